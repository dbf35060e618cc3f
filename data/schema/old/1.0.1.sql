-- Cabinet layout 1.0.1, unchanged in what the updater reads through 1.0.5 and 1.0.6 (only the
-- DBVer row differs): every resource keeps its content in FRes, and expiry dates appear.
CREATE TABLE TSysParam (FName TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, FValue TEXT);
CREATE TABLE TDirectory (
    FDirID INTEGER PRIMARY KEY, FPDirID INTEGER, FDirName TEXT, FPath TEXT, FSort INTEGER,
    FCreateTime REAL, FModifyTime REAL, FProperty INTEGER, FPassword TEXT, FMemo TEXT);
CREATE TABLE TDoc (
    FDocID INTEGER PRIMARY KEY, FDirID INTEGER, FDocName TEXT, FAuthor TEXT, FFormat INTEGER,
    FFrom TEXT, FPath TEXT, FLabel INTEGER, FCreateTime REAL, FModifyTime REAL,
    FExpiresTime REAL, FKeyword TEXT, FProperty INTEGER, FState INTEGER, FScript INTEGER,
    FPassword TEXT, FContent BLOB, FPostil TEXT);
CREATE TABLE TRes (
    FResID INTEGER PRIMARY KEY, FResType INTEGER, FFrom TEXT, FCreateTime REAL,
    FExpiresTime REAL, FRes BLOB);
CREATE TABLE TDep (FID INTEGER PRIMARY KEY AUTOINCREMENT, FDocID INTEGER, FResID INTEGER, FResName TEXT);
INSERT INTO TSysParam (FName, FValue) VALUES ('DBVer', '1.0.1');
INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort) VALUES (1, 0, '新收集的文档', 1);
INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort) VALUES (2, 0, '我的收藏', 2);
INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort) VALUES (3, 0, '垃圾箱', 3);
INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort) VALUES (4, 0, '每日必读', 4);
