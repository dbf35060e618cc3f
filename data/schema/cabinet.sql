-- The layout of a cabinet, version 1.0.9. The build turns this file into "template.tcb"; every
-- new cabinet is a byte copy of that file. Dates are REAL days since 1899-12-30 (0 = none).
-- Texts compare without regard to ASCII letter case, as names and addresses always have.
PRAGMA page_size = 4096;
PRAGMA encoding = 'UTF-8';

CREATE TABLE TSysParam (
    FName  TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    FValue TEXT COLLATE NOCASE
);

CREATE TABLE TDirectory (
    FDirID      INTEGER PRIMARY KEY,
    FPDirID     INTEGER NOT NULL DEFAULT 0,
    FDirName    TEXT COLLATE NOCASE,
    FPath       TEXT COLLATE NOCASE,
    FSort       INTEGER DEFAULT 100,
    FCreateTime REAL DEFAULT 0,
    FModifyTime REAL DEFAULT 0,
    FProperty   INTEGER DEFAULT 0,
    FPassword   TEXT,
    FMemo       TEXT
);
CREATE INDEX TDirectory_FPDirID ON TDirectory (FPDirID);

CREATE TABLE TDoc (
    FDocID       INTEGER PRIMARY KEY,
    FDirID       INTEGER NOT NULL DEFAULT 0,
    FDocName     TEXT COLLATE NOCASE,
    FDocExt      TEXT COLLATE NOCASE,
    FAuthor      TEXT COLLATE NOCASE,
    FFormat      INTEGER DEFAULT 0,
    FFrom        TEXT COLLATE NOCASE,
    FPath        TEXT COLLATE NOCASE,
    FLabel       INTEGER DEFAULT 0,
    FCreateTime  REAL DEFAULT 0,
    FModifyTime  REAL DEFAULT 0,
    FExpiresTime REAL DEFAULT 0,
    FKeyword     TEXT COLLATE NOCASE,
    FProperty    INTEGER DEFAULT 0,
    FState       INTEGER DEFAULT 6,
    FScript      INTEGER DEFAULT 0,
    FPassword    TEXT,
    FContent     BLOB,
    FPostil      TEXT COLLATE NOCASE
);
CREATE INDEX TDoc_FDirID ON TDoc (FDirID);
CREATE INDEX TDoc_FFrom ON TDoc (FFrom);

CREATE TABLE TRes (
    FResID       INTEGER PRIMARY KEY,
    FResType     INTEGER DEFAULT 1,
    FFrom        TEXT COLLATE NOCASE,
    FCreateTime  REAL DEFAULT 0,
    FExpiresTime REAL DEFAULT 0,
    FRes         BLOB
);
CREATE INDEX TRes_FFrom ON TRes (FFrom);

CREATE TABLE TDep (
    FID      INTEGER PRIMARY KEY AUTOINCREMENT,
    FDocID   INTEGER NOT NULL,
    FResID   INTEGER NOT NULL,
    FResName TEXT COLLATE NOCASE
);
CREATE INDEX TDep_FDocID ON TDep (FDocID);
CREATE INDEX TDep_FResID ON TDep (FResID);

CREATE TABLE TCache (
    FName    TEXT NOT NULL COLLATE NOCASE PRIMARY KEY,
    FContent BLOB
);

CREATE TABLE TSrhCmdStore (
    FSID    INTEGER NOT NULL DEFAULT 0,
    FMethod TEXT COLLATE NOCASE,
    FParam  TEXT
);
CREATE INDEX TSrhCmdStore_FSID ON TSrhCmdStore (FSID);

CREATE TABLE TSrhConstruction (
    FSID  INTEGER PRIMARY KEY,
    FPSID INTEGER NOT NULL DEFAULT 0,
    FName TEXT COLLATE NOCASE,
    FMemo TEXT
);

CREATE TABLE TAutoDownCmd (
    FDirPage TEXT COLLATE NOCASE,
    FDocPage TEXT,
    FDirID   INTEGER DEFAULT 0
);

INSERT INTO TSysParam (FName, FValue) VALUES ('DBVer', '1.0.9');
INSERT INTO TSysParam (FName, FValue) VALUES ('DefaultFolder', '1');

INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort, FProperty) VALUES (1, 0, '新收集的文档', 1, 0);
INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort, FProperty) VALUES (2, 0, '我的收藏', 2, 0);
INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort, FProperty) VALUES (3, 0, '垃圾箱', 3, 0);
INSERT INTO TDirectory (FDirID, FPDirID, FDirName, FSort, FProperty) VALUES (4, 0, '每日必读', 4, 0);
