// The language table, the control file that chooses a language file, and the texts a window
// gets from that file.
#include "TestHome.h"
#include "core/Helpers.h"
#include "core/IniFile.h"
#include "core/Language.h"
#include "core/LanguageApply.h"
#include "core/Paths.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QStringEncoder>
#include <QtTest>

using namespace kestrum;

namespace {

// Parent folders are made first, then the bytes are written raw, so the caller picks the encoding.
// On a failed open, QVERIFY records the failure and returns from this helper only; the calling
// test goes on.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
}

// A program folder of its own, so that fixtures never touch the one the build lays out.
struct FixtureProgramDir
{
    // home must be declared before dir, because dir's initializer calls home.file and members are
    // initialized in declaration order.
    test::TestHome home;
    // dir ends in "/", so ctr() and write() can append relative names directly.
    QString dir = home.file(QStringLiteral("program/"));
    // Paths::setProgramDir points program-folder lookups at this scratch folder. The destructor
    // body clears it before home is destroyed.
    FixtureProgramDir() { QDir().mkpath(dir); Paths::setProgramDir(dir); }
    ~FixtureProgramDir() { Paths::setProgramDir(QString()); }
    QString ctr() const { return dir + QStringLiteral("Language.ctr"); }
    // relative may contain subfolders such as "language/zh.ini", and writeFile creates them. The
    // text is always stored as UTF-8.
    void write(const QString &relative, const QString &text) const
    {
        writeFile(dir + relative, text.toUtf8());
    }
};

// Lists each %s, %d or %u placeholder with its width, in order; "%s of %3d" gives ["s", "3d"]. Two
// texts compare equal only if their placeholders agree in kind, width and order.
QStringList placeholders(const QString &text)
{
    QStringList out;
    QRegularExpressionMatchIterator it =
        QRegularExpression(QStringLiteral("%(\\d*[sdu])")).globalMatch(text);
    while (it.hasNext())
        out << it.next().captured(1);
    return out;
}

} // namespace

// TLanguageApply is used through static calls, so its chosen file carries over between calls.
// Tests therefore choose or set it before asking for window texts. Most tests build their own
// program folder with FixtureProgramDir.
class TestCoreLanguage : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    void builtInTableHoldsTheChineseDefaults()
    {
        // keys() gives the built-in keys in a fixed order: 93 of them from AppTitle to ErrMsg_11.
        // Str_51 is absent, and Str_55 directly follows Str_53, so nothing lies between them.
        const QStringList keys = TLanguage::keys();
        QCOMPARE(keys.size(), 93);
        QCOMPARE(keys.first(), QStringLiteral("AppTitle"));
        QCOMPARE(keys.last(), QStringLiteral("ErrMsg_11"));
        QCOMPARE(keys.indexOf(QStringLiteral("Str_53")) + 1, keys.indexOf(QStringLiteral("Str_55")));
        QVERIFY(!keys.contains(QStringLiteral("Str_51")));

        // A default-constructed table reports language 1033 yet holds the built-in texts. An
        // unknown key gives an empty string; every listed key gives a non-empty one.
        const TLanguage table;
        QCOMPARE(table.currentLanguage(), 1033);
        QCOMPARE(table.text(QStringLiteral("AppTitle")), QStringLiteral("Pellary"));
        QCOMPARE(table.text(QStringLiteral("Str_49")), QStringLiteral("您确定要永久删除文件夹：%s 吗?"));
        QCOMPARE(table.text(QStringLiteral("MsgFolderCount")), QStringLiteral("共%3d个文件夹"));
        QCOMPARE(table.text(QStringLiteral("ErrInner")), QStringLiteral("[内部错误] %s: %s"));
        // Some defaults end in a line break plus "%s", and the break differs: "\n\r" for Str_26
        // but "\r\n" for Str_33, ErrMsg_2 and ErrMsg_3. Each order must stay exactly as it is.
        QCOMPARE(table.text(QStringLiteral("Str_26")), QStringLiteral("请输入文件柜口令:\n\r%s"));
        QCOMPARE(table.text(QStringLiteral("Str_33")), QStringLiteral("正在处理目录：\r\n%s"));
        QCOMPARE(table.text(QStringLiteral("ErrMsg_2")), QStringLiteral("文件柜的格式错误!\r\n%s"));
        QCOMPARE(table.text(QStringLiteral("ErrMsg_3")), QStringLiteral("文件柜版本不正确!\r\n%s"));
        QCOMPARE(table.text(QStringLiteral("NoSuchKey")), QString());
        for (const QString &key : keys)
            QVERIFY2(!table.text(key).isEmpty(), qPrintable(key));

        QCOMPARE(formatText(table.text(QStringLiteral("Str_26")), {QStringLiteral("/d/a.cbt")}),
                 QStringLiteral("请输入文件柜口令:\n\r/d/a.cbt"));
        // langArg looks the key up in the table and fills its placeholders with formatText, in
        // argument order.
        QCOMPARE(langArg("ErrInner", {QStringLiteral("Directoris.CreateFolder"), QStringLiteral("APDirID<=0")}),
                 QStringLiteral("[内部错误] Directoris.CreateFolder: APDirID<=0"));
    }

    void missingControlFileKeepsDefaultsAnd1033()
    {
        // create with a control file that does not exist keeps the defaults and language 1033. It
        // also keeps the default file name, written with a backslash.
        FixtureProgramDir program;
        TLanguage table;
        table.create(program.ctr());
        QCOMPARE(table.currentLanguage(), 1033);
        QCOMPARE(table.text(QStringLiteral("MsgReady")), QStringLiteral("就绪"));
        QCOMPARE(table.languageFile(), QStringLiteral("language\\English.ini"));

        // No control file at all: nothing to apply, windows keep their design texts.
        QVERIFY(!TLanguageApply::chooseLanguageFile(program.ctr()));
        // The chosen file is cleared explicitly because it carries over between calls. With no
        // file chosen, windowTexts reports applied as false.
        TLanguageApply::setChosenFile(QString());
        QVERIFY(!TLanguageApply::windowTexts(QStringLiteral("frmMain")).applied);
    }

    void fileTextsReplaceDefaultsKeyByKey()
    {
        FixtureProgramDir program;
        // [CurrentSet] language gives the number to use. [language] maps numbers to files relative
        // to the program folder, written with backslashes.
        program.write(QStringLiteral("Language.ctr"),
                      QStringLiteral("[CurrentSet]\nlanguage=2052\n[language]\n1033=language\\English.ini\n"
                                     "2052=language\\zh.ini\n"));
        program.write(QStringLiteral("language/zh.ini"),
                      QStringLiteral("[String]\nAppTitle=收藏\nStr_26=Password for\nErrMsg_3=Bad version\n"
                                     "MsgReady=\n"));
        TLanguage table;
        table.create(program.ctr());
        QCOMPARE(table.currentLanguage(), 2052);
        QCOMPARE(table.text(QStringLiteral("AppTitle")), QStringLiteral("收藏"));
        // A text from the file gets the default's trailing line break and "%s" appended again,
        // keeping that default's own "\n\r" or "\r\n" order.
        QCOMPARE(table.text(QStringLiteral("Str_26")), QStringLiteral("Password for\n\r%s"));
        QCOMPARE(table.text(QStringLiteral("ErrMsg_3")), QStringLiteral("Bad version\r\n%s"));
        QCOMPARE(table.text(QStringLiteral("MsgReady")), QStringLiteral("就绪"));      // empty in the file
        QCOMPARE(table.text(QStringLiteral("Str_8")), QStringLiteral("准备下载页面：%s"));   // missing

        // A language number without an entry takes the default path, and the default path means
        // language 1033 whatever number was asked for.
        program.write(QStringLiteral("language/English.ini"), QStringLiteral("[String]\nMsgReady=Ready\n"));
        // There is no 1041 entry, so English.ini is read. AppTitle returns to "Pellary" although
        // zh.ini had set it, so loadTexts starts again from the defaults rather than keeping the
        // previous file's texts.
        table.loadTexts(1041, program.ctr());
        QCOMPARE(table.currentLanguage(), 1033);
        QCOMPARE(table.text(QStringLiteral("MsgReady")), QStringLiteral("Ready"));
        QCOMPARE(table.text(QStringLiteral("AppTitle")), QStringLiteral("Pellary"));
    }

    void controlFileNamingAMissingFileGivesDefaults()
    {
        FixtureProgramDir program;
        program.write(QStringLiteral("Language.ctr"),
                      QStringLiteral("[CurrentSet]\nlanguage=1036\n[language]\n1036=language\\French.ini\n"));
        TLanguage table;
        table.create(program.ctr());
        // The number from the control file becomes the current language even though its file does
        // not exist, and the texts stay at their defaults. chooseLanguageFile still returns true
        // and records the name, yet windowTexts reports applied as false.
        QCOMPARE(table.currentLanguage(), 1036);
        QCOMPARE(table.text(QStringLiteral("Str_2")), QStringLiteral("所有文件 (*.*)"));
        QVERIFY(TLanguageApply::chooseLanguageFile(program.ctr()));
        QCOMPARE(TLanguageApply::chosenFile(), QStringLiteral("language\\French.ini"));
        QVERIFY(!TLanguageApply::windowTexts(QStringLiteral("frmMain")).applied);
    }

    // The control file may only choose among the files of the language folder.
    void languageFilesStayInTheLanguageFolder_data()
    {
        // Each row climbs out with "..", using either separator, toward the program folder or its
        // parent.
        QTest::addColumn<QString>("named");
        QTest::newRow("parent of the program") << QStringLiteral("..\\outside.ini");
        QTest::newRow("through the folder") << QStringLiteral("language\\..\\..\\outside.ini");
        QTest::newRow("program folder") << QStringLiteral("language/../outside.ini");
    }
    void languageFilesStayInTheLanguageFolder()
    {
        QFETCH(QString, named);
        FixtureProgramDir program;
        program.write(QStringLiteral("Language.ctr"),
                      QStringLiteral("[CurrentSet]\nlanguage=2052\n[language]\n2052=%1\n").arg(named));
        // The same outside file is written to both places those names could reach. It carries a
        // String text, a font and a frmMain caption, so reading it would show up in the table or
        // in the window texts.
        const QString outside = QStringLiteral("[String]\nAppTitle=Outside\n[language]\nfont=X\n[frmMain]\nCaption=Outside\n");
        writeFile(program.dir + QStringLiteral("../outside.ini"), outside.toUtf8());
        program.write(QStringLiteral("outside.ini"), outside);
        program.write(QStringLiteral("language/English.ini"), QStringLiteral("[String]\n"));
        TLanguage table;
        table.create(program.ctr());
        // AppTitle stays the default, so no outside text was taken. chooseLanguageFile still
        // returns true, but the window texts are not applied.
        QCOMPARE(table.text(QStringLiteral("AppTitle")), QStringLiteral("Pellary"));
        QVERIFY(TLanguageApply::chooseLanguageFile(program.ctr()));
        QVERIFY(!TLanguageApply::windowTexts(QStringLiteral("frmMain")).applied);
    }

    void legacyGbkLanguageFileReads()
    {
        FixtureProgramDir program;
        program.write(QStringLiteral("Language.ctr"),
                      QStringLiteral("[CurrentSet]\nlanguage=2052\n[language]\n2052=language\\gb.ini\n"));
        // The file is stored as GB18030 bytes, not as UTF-8. The table must still decode the text
        // correctly.
        QStringEncoder gb("GB18030");
        writeFile(program.dir + QStringLiteral("language/gb.ini"),
                  gb.encode(QStringLiteral("[String]\nMsgReady=准备好了\n")));
        TLanguage table;
        table.create(program.ctr());
        QCOMPARE(table.text(QStringLiteral("MsgReady")), QStringLiteral("准备好了"));
    }

    void builtTextsUseTheTableAndTheDateForms()
    {
        // Default names join a table text, a space and the helper date forms: yyyy-MM-dd HH:mm:ss
        // for a document, yyyy-MM-dd for a folder. Filters alternate descriptions and patterns,
        // separated by "|".
        const TLanguage table;
        QCOMPARE(table.defaultDocName(QDateTime(QDate(2024, 3, 5), QTime(9, 8, 7))),
                 QStringLiteral("新文档 2024-03-05 09:08:07"));
        QCOMPARE(table.defaultFolderName(QDate(2024, 3, 5)), QStringLiteral("新文件夹 2024-03-05"));
        QCOMPARE(table.searchFileFilter(), QStringLiteral("查询定义文件 (*.iss)|*.iss|所有文件 (*.*)|*.*"));
        QCOMPARE(table.textFileFilter(), QStringLiteral("文本文件 (*.txt)|*.txt|所有文件 (*.*)|*.*"));
    }

    void userControlFileWinsOverTheProgramOne()
    {
        FixtureProgramDir program;
        program.write(QStringLiteral("Language.ctr"), QStringLiteral("[CurrentSet]\nlanguage=1033\n"));
        // With only the program copy present, controlFilePath returns it. Once the user copy
        // exists, that copy is returned instead, and it lies under the test home.
        QCOMPARE(TLanguage::controlFilePath(), program.ctr());
        writeFile(TLanguage::userControlFilePath(), "[CurrentSet]\nlanguage=2052\n");
        QVERIFY(TLanguage::userControlFilePath().startsWith(program.home.path()));
        QCOMPARE(TLanguage::controlFilePath(), TLanguage::userControlFilePath());
    }

    void emptyCurrentLanguageGetsTheLocaleWrittenToTheUserCopy()
    {
        FixtureProgramDir program;
        program.write(QStringLiteral("Language.ctr"),
                      QStringLiteral("[CurrentSet]\nlanguage=\n[language]\n1033=language\\English.ini\n"));
        // An empty language= makes chooseLanguageFile write the system locale number into the user
        // copy, along with the program copy's [language] entries.
        QVERIFY(TLanguageApply::chooseLanguageFile(program.ctr()));
        const QString locale = QString::number(TLanguageApply::systemLocaleId());
        const IniFile user = IniFile::load(TLanguage::userControlFilePath());
        QCOMPARE(user.value(QStringLiteral("CurrentSet"), QStringLiteral("language")), locale);
        QCOMPARE(user.value(QStringLiteral("language"), QStringLiteral("1033")), QStringLiteral("language\\English.ini"));
        // The program folder's copy is left alone; unknown locales fall back to 1033's file.
        QCOMPARE(IniFile::load(program.ctr()).value(QStringLiteral("CurrentSet"), QStringLiteral("language")),
                 QString());
        QCOMPARE(TLanguageApply::chosenFile(), QStringLiteral("language\\English.ini"));
    }

    void windowTextsFollowTheWindowSections()
    {
        FixtureProgramDir program;
        program.write(QStringLiteral("Language.ctr"),
                      QStringLiteral("[CurrentSet]\nlanguage=1033\n[language]\n1033=language\\Test.ini\n"));
        // [language] carries the font. [frmTask] maps component names to texts, [frmTask_HINT]
        // maps them to hints, and [frmTask_<component>] holds item lists.
        program.write(QStringLiteral("language/Test.ini"), QStringLiteral(
            "[language]\nfont=Tahoma\nfont_size=9\n"
            "[frmTask]\nCaption=Tasks\nbtnAdd=&Add\ncmTaskStop=Stop\nrgView=View\nlstTask=\nlvLog=\n"
            "[frmTask_HINT]\nbtnAdd=Add a task\n"
            "[frmTask_rgView]\nItem0=All\nItem1 = Waiting = now \njust a line\n"
            "[frmTask_lstTask]\n"
            "[frmTask_lvLog]\nc0=Time\n"));
        QVERIFY(TLanguageApply::chooseLanguageFile(program.ctr()));
        const TWindowTexts w = TLanguageApply::windowTexts(QStringLiteral("frmTask"));
        QVERIFY(w.applied);
        QCOMPARE(w.caption, QStringLiteral("Tasks"));
        QCOMPARE(w.fontName, QStringLiteral("Tahoma"));
        QCOMPARE(w.fontSize, 9);
        QCOMPARE(w.charSet, 1);   // missing: its default
        // Caption is the window's own text, not a component. That leaves five entries, including
        // lstTask and lvLog, which have empty values.
        QCOMPARE(w.components.size(), 5);
        QVERIFY(!w.component(QStringLiteral("Caption")));

        // Component lookup ignores case, so "btnadd" finds btnAdd.
        const TComponentTexts *add = w.component(QStringLiteral("btnadd"));
        QVERIFY(add);
        QCOMPARE(add->text, QStringLiteral("&Add"));
        QCOMPARE(add->hint, QStringLiteral("Add a task"));
        QVERIFY(!add->hasItemSection);
        QCOMPARE(w.component(QStringLiteral("cmTaskStop"))->hint, QString());   // no hint entry
        // For an item line, the text after the first "=" is kept with surrounding spaces trimmed:
        // "Item1 = Waiting = now " gives "Waiting = now". A line with no "=" is taken whole.
        const TComponentTexts *view = w.component(QStringLiteral("rgView"));
        QCOMPARE(view->items, QStringList({QStringLiteral("All"), QStringLiteral("Waiting = now"),
                                           QStringLiteral("just a line")}));
        // An empty item section still sets hasItemSection. That is what tells it apart from
        // btnAdd, which has no item section.
        QVERIFY(w.component(QStringLiteral("lstTask"))->hasItemSection);
        QVERIFY(w.component(QStringLiteral("lstTask"))->items.isEmpty());
        QCOMPARE(w.component(QStringLiteral("lvLog"))->items, QStringList{QStringLiteral("Time")});

        // A window the file does not name still gets the font; its design texts stay.
        const TWindowTexts other = TLanguageApply::windowTexts(QStringLiteral("frmAbout"));
        // applied here means only that the font is set; the caption and components stay empty.
        QVERIFY(other.applied);
        QVERIFY(other.caption.isEmpty());
        QVERIFY(other.components.isEmpty());
    }

    void emptyLanguageSectionAppliesNothing()
    {
        FixtureProgramDir program;
        program.write(QStringLiteral("language/NoFont.ini"),
                      QStringLiteral("[language]\n[frmMain]\nCaption=Main\n"));
        // windowTextsFromFile reads the given path directly, without any control file. An empty
        // [language] section gives applied as false, and the frmMain caption is dropped as well.
        const TWindowTexts w = TLanguageApply::windowTextsFromFile(
            QStringLiteral("frmMain"), program.dir + QStringLiteral("language/NoFont.ini"));
        QVERIFY(!w.applied);
        QVERIFY(w.caption.isEmpty());
    }

    void shippedEnglishFileCoversEveryKey()
    {
        test::TestHome home;   // the program folder the build lays out
        // This reads the real program folder, so the checks hold for the files shipped with the
        // build.
        const IniFile ctr = IniFile::load(test::programDir() + QStringLiteral("Language.ctr"));
        // The program speaks Simplified Chinese unless the user picks English.
        QCOMPARE(ctr.value(QStringLiteral("CurrentSet"), QStringLiteral("language")), QStringLiteral("2052"));
        const IniFile english = IniFile::load(Paths::programFile(
            ctr.value(QStringLiteral("language"), QStringLiteral("1033"))));
        // The shipped English file must have a non-empty [language] section, since window texts
        // apply only when that section has entries.
        QVERIFY(!english.keys(QStringLiteral("language")).isEmpty());
        for (const QString &key : TLanguage::keys()) {
            const QString text = english.value(QStringLiteral("String"), key);
            QVERIFY2(!text.isEmpty(), qPrintable(key));
            // The program appends the line break and "%s" itself; the rest must match in order.
            QString builtIn = TLanguage::defaultText(key);
            // A trailing run of \r and \n followed by "%s" is removed before comparing.
            // "text\r\n%s" becomes "text", while a "%s" elsewhere stays.
            builtIn.remove(QRegularExpression(QStringLiteral("[\\r\\n]+%s$")));
            QVERIFY2(placeholders(text) == placeholders(builtIn), qPrintable(key));
        }

        TLanguage table;
        // The shipped control file selects 2052, where AppTitle stays "Pellary". loadTexts(1033)
        // then switches to the English texts and appends Str_26's "\n\r%s".
        table.create(test::programDir() + QStringLiteral("Language.ctr"));
        QCOMPARE(table.currentLanguage(), 2052);
        QCOMPARE(table.text(QStringLiteral("AppTitle")), QStringLiteral("Pellary"));
        table.loadTexts(1033, test::programDir() + QStringLiteral("Language.ctr"));
        QCOMPARE(table.currentLanguage(), 1033);
        QCOMPARE(table.text(QStringLiteral("AppTitle")), QStringLiteral("Kestrum"));
        QCOMPARE(table.text(QStringLiteral("Str_26")), QStringLiteral("Please enter the cabinet password:\n\r%s"));

        // The table's languageFile is handed to setChosenFile, so the window texts follow whatever
        // language the table loaded.
        TLanguageApply::setChosenFile(table.languageFile());
        const TWindowTexts main = TLanguageApply::windowTexts(QStringLiteral("frmMain"));
        QVERIFY(main.applied);
        QCOMPARE(main.component(QStringLiteral("cmExit"))->text, QStringLiteral("Exit"));
        QCOMPARE(TLanguageApply::windowTexts(QStringLiteral("frmTask")).caption, QStringLiteral("Download Tasks"));

        // Chinese has a file of its own that leaves the built-in texts and the design alone.
        table.loadTexts(2052, test::programDir() + QStringLiteral("Language.ctr"));
        QCOMPARE(table.currentLanguage(), 2052);
        QCOMPARE(table.text(QStringLiteral("AppTitle")), QStringLiteral("Pellary"));
        TLanguageApply::setChosenFile(table.languageFile());
        QVERIFY(!TLanguageApply::windowTexts(QStringLiteral("frmMain")).applied);
    }
};

// The main runs each slot under a QCoreApplication with no display.
QTEST_GUILESS_MAIN(TestCoreLanguage)
#include "tst_core_language.moc"
