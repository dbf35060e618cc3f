// The small helpers whose exact results other parts write to disk or show.
#include "TestHome.h"
#include "core/Helpers.h"

#include <QDir>
#include <QtTest>

using namespace kestrum;

class TestCoreHelpers : public QObject
{
    Q_OBJECT
private Q_SLOTS:
    // Each row is run once by the slot of the same name without "_data". Widths that fit are
    // padded on the left. Placeholders that cannot be filled are copied as written: a missing
    // argument, an unknown letter after "%", a lone trailing "%" and an oversized width.
    void formatTextFillsPlaceholdersInOrder_data()
    {
        QTest::addColumn<QString>("pattern");
        QTest::addColumn<QVariantList>("args");
        QTest::addColumn<QString>("expected");
        QTest::newRow("text") << QStringLiteral("准备下载页面：%s") << QVariantList{QStringLiteral("http://a/")}
                              << QStringLiteral("准备下载页面：http://a/");
        QTest::newRow("two ints") << QStringLiteral("正在下载 %d/%d") << QVariantList{3, 10}
                                  << QStringLiteral("正在下载 3/10");
        // With 7 under "%3d", the number is padded on the left to width 3, giving two spaces and
        // then "7". With 123456 under "%4d", the number is wider than the width and is written in
        // full.
        QTest::newRow("padded 3") << QStringLiteral("共%3d个文件夹") << QVariantList{7}
                                  << QStringLiteral("共  7个文件夹");
        QTest::newRow("padded 4 wider") << QStringLiteral("共%4d个文档") << QVariantList{123456}
                                        << QStringLiteral("共123456个文档");
        QTest::newRow("unsigned") << QStringLiteral("操作耗时 %ums") << QVariantList{qulonglong(42)}
                                  << QStringLiteral("操作耗时 42ms");
        QTest::newRow("negative") << QStringLiteral("%d") << QVariantList{-5} << QStringLiteral("-5");
        QTest::newRow("percent") << QStringLiteral("100%% of %s") << QVariantList{QStringLiteral("x")}
                                 << QStringLiteral("100% of x");
        // Arguments are inserted after the pattern is parsed. So "%s%d" inside the first argument
        // stays literal text and does not take "b".
        QTest::newRow("text with percent not reparsed") << QStringLiteral("%s and %s")
                                 << QVariantList{QStringLiteral("%s%d"), QStringLiteral("b")}
                                 << QStringLiteral("%s%d and b");
        // Only one argument is given, so the first "%s" takes "a" and the second "%s" is copied
        // unchanged rather than emptied.
        QTest::newRow("missing argument kept") << QStringLiteral("%s: %s") << QVariantList{QStringLiteral("a")}
                                               << QStringLiteral("a: %s");
        QTest::newRow("unknown conversion") << QStringLiteral("50%x %") << QVariantList{}
                                            << QStringLiteral("50%x %");
        QTest::newRow("line break suffix") << QStringLiteral("请输入文件柜口令:\n\r%s")
                                           << QVariantList{QStringLiteral("/d/a.cbt")}
                                           << QStringLiteral("请输入文件柜口令:\n\r/d/a.cbt");
        // Widths a language file may carry beyond any sense are copied, never padded to.
        QTest::newRow("huge width") << QStringLiteral("%11618942387s") << QVariantList{QStringLiteral("x")}
                                    << QStringLiteral("%11618942387s");
        // 4294967297 is 2^32 + 1, so a width held in 32 bits would wrap to 1. The expected text
        // keeps the whole placeholder, so the width is refused rather than wrapped.
        QTest::newRow("width wrapping to 1") << QStringLiteral("%4294967297d") << QVariantList{5}
                                             << QStringLiteral("%4294967297d");
        // Even width 65 is copied literally. By these rows, accepted widths stop somewhere between
        // 4 and 65.
        QTest::newRow("width 65") << QStringLiteral("%65s") << QVariantList{QStringLiteral("x")}
                                  << QStringLiteral("%65s");
    }
    void formatTextFillsPlaceholdersInOrder()
    {
        QFETCH(QString, pattern);
        QFETCH(QVariantList, args);
        QFETCH(QString, expected);
        QCOMPARE(formatText(pattern, args), expected);
    }

    // Tab, line feed, carriage return, double quote, colon, asterisk, question mark, slash, angle
    // brackets, backslash and bar each become "_". Control codes such as 0, 0x01, 0x1f and 0x7f do
    // too. Chinese letters, spaces, "&", parentheses and "#" pass through unchanged.
    void safeFileNameReplacesOnlyTheListedCharacters()
    {
        QCOMPARE(safeFileName(QStringLiteral(".hidden:file?.txt")), QStringLiteral("_hidden_file_.txt"));
        QCOMPARE(safeFileName(QStringLiteral("新闻.htm")), QStringLiteral("新闻.htm"));
        QCOMPARE(safeFileName(QString()), QString());
        QCOMPARE(safeFileName(QStringLiteral("a\tb\nc\rd\"e*f/g<h>i\\j|k")),
                 QStringLiteral("a_b_c_d_e_f_g_h_i_j_k"));
        // The zero character is appended as its own QChar so that the string really holds it. Each
        // of the four control codes turns into one "_".
        QCOMPARE(safeFileName(QStringLiteral("a") + QChar(0) + QStringLiteral("b\x01" "c\x1f\x7f")), QStringLiteral("a_b_c__"));
        // A dot is replaced only in the first position. ".hidden" becomes "_hidden", while inner
        // dots and extension dots stay.
        QCOMPARE(safeFileName(QStringLiteral("..x")), QStringLiteral("_.x"));   // only the first dot
        QCOMPARE(safeFileName(QStringLiteral("a b&c(1)#.htm")), QStringLiteral("a b&c(1)#.htm"));
    }

    // The fourth argument selects case-sensitive matching. False matches "Abc", "abc" and "ABC"
    // alike; true matches only the exact "abc". Text outside the matches keeps its own case.
    void replaceAllKeepsTheTextsOwnCase()
    {
        const QString s = QStringLiteral("Abc abc ABC");
        QCOMPARE(replaceAll(s, QStringLiteral("abc"), QStringLiteral("x"), false), QStringLiteral("x x x"));
        QCOMPARE(replaceAll(s, QStringLiteral("abc"), QStringLiteral("x"), true), QStringLiteral("Abc x ABC"));
        // An empty search string returns the text unchanged instead of inserting the replacement
        // everywhere.
        QCOMPARE(replaceAll(s, QString(), QStringLiteral("x"), false), s);
        // The replacement is not searched again.
        QCOMPARE(replaceAll(QStringLiteral("aaa"), QStringLiteral("a"), QStringLiteral("aa"), true),
                 QStringLiteral("aaaaaa"));
        // The search text is upper case but still matches both lower-case "a.gif" occurrences. The
        // attribute names "src" and "SRC" around them keep their case.
        QCOMPARE(replaceAll(QStringLiteral("src=\"a.gif\" SRC=\"a.gif\""), QStringLiteral("A.GIF"),
                            QStringLiteral("b/1.gif"), false),
                 QStringLiteral("src=\"b/1.gif\" SRC=\"b/1.gif\""));
    }

    void trailingSeparatorsAndRightPart()
    {
        QCOMPARE(withTrailingSlash(QStringLiteral("/a/b")), QStringLiteral("/a/b/"));
        QCOMPARE(withTrailingSlash(QStringLiteral("/a/b/")), QStringLiteral("/a/b/"));
        QCOMPARE(withTrailingSlash(QString()), QString());   // never the root folder
        QCOMPARE(withTrailingBackslash(QStringLiteral("a\\b")), QStringLiteral("a\\b\\"));
        QCOMPARE(withTrailingBackslash(QStringLiteral("a\\b\\")), QStringLiteral("a\\b\\"));
        // rightPart returns the last n characters. When n exceeds the length (5 on "ab") it
        // returns the whole string, and for 0 it returns an empty string.
        QCOMPARE(rightPart(QStringLiteral("abcdef"), 2), QStringLiteral("ef"));
        QCOMPARE(rightPart(QStringLiteral("ab"), 5), QStringLiteral("ab"));
        QCOMPARE(rightPart(QStringLiteral("ab"), 0), QString());
    }

    // freeFolderName accepts a path with or without a trailing slash. It returns the first name
    // not on disk, always ending in "/": the path itself, or else the path with a counter. Here
    // "out" and "out(1)" exist, so it gives "out(2)/".
    void freeFolderNameCountsUpPastExistingFolders()
    {
        test::TestHome home;
        const QString out = home.file(QStringLiteral("out"));
        // "out" is not created yet, so the first call returns it unchanged apart from the slash.
        QCOMPARE(freeFolderName(out + QLatin1Char('/')), out + QLatin1Char('/'));
        QVERIFY(QDir().mkpath(out));
        QVERIFY(QDir().mkpath(out + QStringLiteral("(1)")));
        QCOMPARE(freeFolderName(out + QLatin1Char('/')), out + QStringLiteral("(2)/"));
        QCOMPARE(freeFolderName(out), out + QStringLiteral("(2)/"));
        // The root folder gets no candidate name at all, only an empty string.
        QCOMPARE(freeFolderName(QStringLiteral("/")), QString());
    }

    // setBit and bit address positions 0 to 31 of an int, and position 31 is the sign bit.
    // Positions 33 and -1 are ignored by setBit, leaving v as it was. bit reads 0 at position 40
    // even from -1, where every bit is set.
    void bitsZeroToThirtyOne()
    {
        int v = 0;
        setBit(v, 0, true);
        setBit(v, 31, true);
        QCOMPARE(bit(v, 0), 1);
        QCOMPARE(bit(v, 31), 1);
        QCOMPARE(bit(v, 1), 0);
        setBit(v, 0, false);
        QCOMPARE(bit(v, 0), 0);
        const int before = v;
        setBit(v, 33, true);
        setBit(v, -1, true);
        QCOMPARE(v, before);
        QCOMPARE(bit(-1, 40), 0);
    }

    // A leap day checks the calendar. The forms are yyyy-MM-dd and HH:mm:ss with zero padding, and
    // parsing the formatted text gives back an equal QDateTime. A month of 13 or free text gives
    // an invalid value, not a nearby date.
    void datesReadBackExactly()
    {
        const QDateTime dt(QDate(2024, 2, 29), QTime(7, 5, 9));
        QCOMPARE(shortDate(dt.date()), QStringLiteral("2024-02-29"));
        QCOMPARE(longTime(dt.time()), QStringLiteral("07:05:09"));
        QCOMPARE(dateTimeText(dt), QStringLiteral("2024-02-29 07:05:09"));
        QCOMPARE(dateTimeFromText(dateTimeText(dt)), dt);
        QCOMPARE(dateFromText(QStringLiteral("2024-02-29")), dt.date());
        QVERIFY(!dateFromText(QStringLiteral("2024-13-01")).isValid());
        QVERIFY(!dateTimeFromText(QStringLiteral("yesterday")).isValid());
    }

    // OLE dates count days from 1899-12-30, with the time of day as a fraction. So 1899-12-31
    // 00:00 is 1.0, and 1900-01-01 18:00 is 2 + 18/24 = 2.75. An invalid QDateTime maps to 0.0 and
    // 0.0 maps back to invalid, so the epoch itself does not round-trip.
    void oleDatesCountDaysFromTheEpoch()
    {
        QCOMPARE(toOleDate(QDateTime(QDate(1899, 12, 31), QTime(0, 0))), 1.0);
        QCOMPARE(toOleDate(QDateTime(QDate(1900, 1, 1), QTime(18, 0))), 2.75);
        QCOMPARE(toOleDate(QDateTime()), 0.0);
        QVERIFY(!fromOleDate(0.0).isValid());
        QCOMPARE(fromOleDate(2.75), QDateTime(QDate(1900, 1, 1), QTime(18, 0)));
        const QDateTime now(QDate(2026, 12, 13), QTime(8, 30, 15, 250));
        // The 250 milliseconds must survive the round trip through a double.
        QCOMPARE(fromOleDate(toOleDate(now)), now);
        // A value a hair below midnight rounds to the next day, not to 24:00.
        QCOMPARE(fromOleDate(45000.0 - 1e-10), QDateTime(QDate(1899, 12, 30).addDays(45000), QTime(0, 0)));
        // NaN gives an invalid QDateTime rather than some arbitrary date.
        QVERIFY(!fromOleDate(std::numeric_limits<double>::quiet_NaN()).isValid());
    }

    void fileVersionIsFourNumbers()
    {
        QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                    .match(fileVersionText()).hasMatch());
    }
};

// QTEST_GUILESS_MAIN builds a main that runs every private slot under a QCoreApplication, so no
// display is needed.
QTEST_GUILESS_MAIN(TestCoreHelpers)
#include "tst_core_helpers.moc"
