-- Cabinet layout 0.9.0, as the updater reads it: documents have no extension, script flag or
-- expiry date yet. Resources and links exist but the updater does not carry them over.
CREATE TABLE TSysParam (FName TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, FValue TEXT);
CREATE TABLE TDirectory (
    FDirID INTEGER PRIMARY KEY, FPDirID INTEGER, FDirName TEXT, FPath TEXT, FSort INTEGER,
    FCreateTime REAL, FModifyTime REAL, FProperty INTEGER, FPassword TEXT, FMemo TEXT);
CREATE TABLE TDoc (
    FDocID INTEGER PRIMARY KEY, FDirID INTEGER, FDocName TEXT, FAuthor TEXT, FFormat INTEGER,
    FFrom TEXT, FPath TEXT, FLabel INTEGER, FCreateTime REAL, FModifyTime REAL, FKeyword TEXT,
    FProperty INTEGER, FState INTEGER, FPassword TEXT, FContent BLOB, FPostil TEXT);
CREATE TABLE TRes (FResID INTEGER PRIMARY KEY, FFrom TEXT, FRes BLOB);
CREATE TABLE TDep (FID INTEGER PRIMARY KEY AUTOINCREMENT, FDocID INTEGER, FResID INTEGER, FResName TEXT);
INSERT INTO TSysParam (FName, FValue) VALUES ('DBVer', '0.9.0');
INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort) VALUES (1, 0, '新收集的文档', 1);
INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort) VALUES (2, 0, '我的收藏', 2);
INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort) VALUES (3, 0, '垃圾箱', 3);
