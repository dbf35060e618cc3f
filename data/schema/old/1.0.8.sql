-- Cabinet layout 1.0.8: documents carry their own extension; automatic-download commands and
-- stored searches arrive. The folder-tree cache of 1.0.9 does not exist yet.
CREATE TABLE TSysParam (FName TEXT NOT NULL COLLATE NOCASE PRIMARY KEY, FValue TEXT);
CREATE TABLE TDirectory (
    FDirID INTEGER PRIMARY KEY, FPDirID INTEGER, FDirName TEXT, FPath TEXT, FSort INTEGER,
    FCreateTime REAL, FModifyTime REAL, FProperty INTEGER, FPassword TEXT, FMemo TEXT);
CREATE TABLE TDoc (
    FDocID INTEGER PRIMARY KEY, FDirID INTEGER, FDocName TEXT, FDocExt TEXT, FAuthor TEXT,
    FFormat INTEGER, FFrom TEXT, FPath TEXT, FLabel INTEGER, FCreateTime REAL, FModifyTime REAL,
    FExpiresTime REAL, FKeyword TEXT, FProperty INTEGER, FState INTEGER, FScript INTEGER,
    FPassword TEXT, FContent BLOB, FPostil TEXT);
CREATE TABLE TRes (
    FResID INTEGER PRIMARY KEY, FResType INTEGER, FFrom TEXT, FCreateTime REAL,
    FExpiresTime REAL, FRes BLOB);
CREATE TABLE TDep (FID INTEGER PRIMARY KEY AUTOINCREMENT, FDocID INTEGER, FResID INTEGER, FResName TEXT);
CREATE TABLE TSrhCmdStore (FSID INTEGER, FMethod TEXT, FParam TEXT);
CREATE TABLE TSrhConstruction (FSID INTEGER PRIMARY KEY, FPSID INTEGER, FName TEXT, FMemo TEXT);
CREATE TABLE TAutoDownCmd (FDirPage TEXT, FDocPage TEXT, FDirID INTEGER);
INSERT INTO TSysParam (FName, FValue) VALUES ('DBVer', '1.0.8');
INSERT INTO TSysParam (FName, FValue) VALUES ('DefaultFolder', '1');
INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort) VALUES (1, 0, '新收集的文档', 1);
INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort) VALUES (2, 0, '我的收藏', 2);
INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort) VALUES (3, 0, '垃圾箱', 3);
INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort) VALUES (4, 0, '每日必读', 4);
