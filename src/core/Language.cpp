/*
 * Holds the table of texts shown to the user. A built-in list of keys, default texts and suffixes
 * seeds the single TLanguage instance. create or loadTexts then replaces each text from the
 * [String] section of a language file, which is chosen through a control file. lang and langArg
 * fetch texts by key from that instance, and langArg fills placeholders through formatText. Only
 * keys in the built-in list are ever loaded, so that list fixes both the set of keys and the order
 * keys() reports them in.
 */
#include "Language.h"

#include "Helpers.h"
#include "IniFile.h"
#include "Paths.h"

#include <QDir>
#include <QFileInfo>

namespace kestrum {
namespace {

// One built-in text: its key, the default used when a language file lacks the key or leaves it
// empty, and a suffix.
struct TBuiltInText
{
    const char *key;
    const char *text;     // UTF-8
    const char *suffix;   // appended to whatever text is read for the key
};

// The built-in texts, in file order.
constexpr TBuiltInText kBuiltIn[] = {
    {"AppTitle", "Pellary", ""},
    {"FolderNameFavorite", "我的收藏", ""},
    {"FolderNameLog", "新收集的文档", ""},
    {"FolderNameRecycle", "垃圾箱", ""},
    {"FolderNameDailyReload", "每日必读", ""},
    {"DocFormatTextText", "文本文档", ""},
    {"DocFormatTextHtml", "HTML 文档", ""},
    {"DocFormatTextMhtml", "MHtml 文档", ""},
    {"DocFormatTextImg", "图片文档", ""},
    {"MsgReadingFolder", "正在读取文件夹...", ""},
    {"MsgReadingDoc", "正在读取文档...", ""},
    {"MsgFolderCount", "共%3d个文件夹", ""},
    {"MsgDocCount", "共%4d个文档", ""},
    {"MsgReady", "就绪", ""},
    {"MsgOperatorTime", "操作耗时 %ums", ""},
    {"MsgPwdBlanks", "口令的开头和结尾不能是空格,请重新输入.", ""},
    {"MsgSaveAsFailed", "不能把文件柜保存为: %s, 原来的文件柜已重新打开.", ""},
    {"MsgPwdNotChanged", "文件柜口令没有改变: %s", ""},
    {"FolderNameDefault", "新文件夹", ""},
    {"DocNameDefault", "新文档", ""},
    {"Str_1", "文件柜 (*.cbt)", ""},
    {"Str_2", "所有文件 (*.*)", ""},
    {"Str_3", "保存文件柜", ""},
    {"Str_4", "文件柜已经存在,您要覆盖它吗?", ""},
    {"Str_5", "打开文件柜", ""},
    {"Str_6", "保存文件柜为", ""},
    {"Str_7", "正在压缩文件柜。", ""},
    {"Str_8", "准备下载页面：%s", ""},
    {"Str_9", "下载完成", ""},
    {"Str_10", "下载错误", ""},
    {"Str_11", "开始下载页面: %s", ""},
    {"Str_12", "%s 已经存在于数据库中", ""},
    {"Str_13", "完成", ""},
    {"Str_14", "终止", ""},
    {"Str_15", "下载出错", ""},
    {"Str_16", "重定向到: %s", ""},
    {"Str_17", "准备下载", ""},
    {"Str_18", "开始下载", ""},
    {"Str_19", "正在下载 %d/%d", ""},
    {"Str_20", "文本文件 (*.txt)", ""},
    {"Str_21", "Html 文件 (*.htm,*.html)", ""},
    {"Str_22", "文档另存为", ""},
    {"Str_23", "正在检索文档...", ""},
    {"Str_24", "检索用时 %u 毫秒", ""},
    {"Str_25", "口令", ""},
    {"Str_26", "请输入文件柜口令:", "\n\r%s"},
    {"Str_27", "请在完成所有下载任务后在设置文件柜口令.", ""},
    {"Str_28", "确认口令", ""},
    {"Str_29", "请再次输入您指定的新的文件柜口令", ""},
    {"Str_30", "您两次输入的新口令不一致,请重新输入.", ""},
    {"Str_31", "准备内容...", ""},
    {"Str_32", "选择文件", ""},
    {"Str_33", "正在处理目录：", "\r\n%s"},
    {"Str_34", "开始导入文件...", ""},
    {"Str_35", "重试 %d", ""},
    {"Str_36", "等待 %ds 后重试", ""},
    {"Str_37", "共 %d 个任务", ""},
    {"Str_38", "等待下载: %d", ""},
    {"Str_39", "正在下载: %d", ""},
    {"Str_40", "已经完成: %d", ""},
    {"Str_41", "出错: %d", ""},
    {"Str_42", "开始下载新闻", ""},
    {"Str_43", "输入名称", ""},
    {"Str_44", "请输入查询名称", ""},
    {"Str_45", "正在载入查询结果...", ""},
    {"Str_46", "查询定义文件 (*.iss)", ""},
    {"Str_47", "导出查询定义", ""},
    {"Str_48", "导入查询定义", ""},
    {"Str_49", "您确定要永久删除文件夹：%s 吗?", ""},
    {"Str_50", "您输入的文件柜口令不正确", ""},
    {"Str_53", "Kestrum", ""},
    {"Str_55", "您还有下载任务没有完成，不能关闭文件柜。", ""},
    {"Str_56", "还有下载任务正在执行中，不能压缩文件柜。", ""},
    {"Str_57", "正在压缩文件柜，请稍候...", ""},
    {"Str_58", "删除确认", ""},
    {"Str_59", "您确定要清空回收站吗？", ""},
    {"Str_60", "您还有下载任务没有完成，不能新键文件柜。", ""},
    {"Str_61", "您还有下载任务没有完成，不能打开文件柜。", ""},
    {"Str_62", "您还有下载任务没有完成，不能另存文件柜。", ""},
    {"Str_63", "您还有下载任务没有完成，不能压缩文件柜。", ""},
    {"Str_64", "用户终止操作", ""},
    {"ErrInner", "[内部错误] %s: %s", ""},
    {"ErrMsg_1", "系统文件错误,请重新安装 Pellary!", ""},
    {"ErrMsg_2", "文件柜的格式错误!", "\r\n%s"},
    {"ErrMsg_3", "文件柜版本不正确!", "\r\n%s"},
    {"ErrMsg_4", "文件: %s 不存在.", ""},
    {"ErrMsg_5", "不能打开文件: %s, 确认您输入的口令正确或者尝试另外一个.", ""},
    {"ErrMsg_6", "被删除的文件不能设置为默认文件夹!", ""},
    {"ErrMsg_7", "您还没有安装打印机.", ""},
    {"ErrMsg_8", "您没有安装打印机!", ""},
    {"ErrMsg_9", "无法读取源文档!", ""},
    {"ErrMsg_10", "检索字符串必须大于2个字符!", ""},
    {"ErrMsg_11",
        "文件柜 %s 含有不是本程序建立的触发器：%s。它们会随每次写入一起执行，所以文件柜以只读方式打开。"
        "确认要删除它们时，请运行 kestrum-cli triggers --drop-foreign。",
        ""},
};

constexpr int kBuiltInCount = static_cast<int>(sizeof(kBuiltIn) / sizeof(kBuiltIn[0]));
// The count is checked at compile time, so adding or removing an entry needs this number changed
// too.
static_assert(kBuiltInCount == 93);

const TBuiltInText *findBuiltIn(const QString &key)
{
    // A linear search with exact case, unlike the case-insensitive ini lookups.
    for (const TBuiltInText &t : kBuiltIn)
        if (key == QLatin1String(t.key))
            return &t;
    return nullptr;
}

QString fullDefault(const TBuiltInText &t)
{
    return QString::fromUtf8(t.text) + QString::fromUtf8(t.suffix);
}

QString normalisedPath(QString path)
{
    // Forward slashes become backslashes, so "language/English.ini" compares equal to the default
    // file name.
    return path.replace(QLatin1Char('/'), QLatin1Char('\\'));
}

} // namespace

TLanguage &TLanguage::instance()
{
    // Built on first use with the built-in texts only; nothing is read from disk until create or
    // loadTexts runs.
    static TLanguage table;
    return table;
}

TLanguage::TLanguage()
{
    m_texts.reserve(kBuiltInCount);
    for (const TBuiltInText &t : kBuiltIn)
        m_texts.insert(QLatin1String(t.key), fullDefault(t));
}

void TLanguage::create(const QString &controlFile)
{
    const IniFile control = IniFile::load(controlFile);
    // The language number comes from key "language" of section [CurrentSet]. It is 1033 when the
    // key is missing or not an integer.
    loadTexts(control.intValue(QStringLiteral("CurrentSet"), QStringLiteral("language"), 1033),
              controlFile);
}

void TLanguage::loadTexts(int languageNumber, const QString &controlFile)
{
    // loadTexts reads the control file itself, so it does not depend on create having run.
    const IniFile control = IniFile::load(controlFile);
    // Section [language] maps each number to a language file name. An unlisted number or an empty
    // entry falls back to the default file.
    QString path = control.value(QStringLiteral("language"), QString::number(languageNumber)).trimmed();
    if (path.isEmpty())
        path = defaultLanguageFile();
    m_languageFile = path;
    // Any path that names the default file is recorded under 1033, whatever number was asked for.
    m_currentLanguage = normalisedPath(path) == defaultLanguageFile() ? 1033 : languageNumber;

    // languageFilePath gives an empty path for a file outside the language folder. Nothing is then
    // loaded, and every key keeps its built-in text.
    const IniFile file = IniFile::load(languageFilePath(path));
    const QString section = QStringLiteral("String");
    for (const TBuiltInText &t : kBuiltIn) {
        const QString key = QLatin1String(t.key);
        // An empty value is an untranslated key, not a wish for an empty message.
        QString value = file.value(section, key);
        if (value.isEmpty())
            value = QString::fromUtf8(t.text);
        // The suffix is added to translated texts too, so Str_26 always ends with its line-break
        // characters and a %s placeholder.
        m_texts.insert(key, value + QString::fromUtf8(t.suffix));
    }
}

QString TLanguage::text(const QString &key) const
{
    // An unknown key gives an empty text.
    return m_texts.value(key);
}

QStringList TLanguage::keys()
{
    QStringList out;
    out.reserve(kBuiltInCount);
    for (const TBuiltInText &t : kBuiltIn)
        out << QLatin1String(t.key);
    return out;
}

QString TLanguage::defaultText(const QString &key)
{
    const TBuiltInText *t = findBuiltIn(key);
    return t ? fullDefault(*t) : QString();
}

QString TLanguage::controlFilePath()
{
    const QString user = userControlFilePath();
    // A control file in the user's config folder wins over the one in the program folder.
    return QFileInfo::exists(user) ? user : Paths::programFile(QStringLiteral("Language.ctr"));
}

QString TLanguage::userControlFilePath()
{
    return Paths::configDir() + QStringLiteral("Language.ctr");
}

QString TLanguage::languageFilePath(const QString &named)
{
    const QString folder = Paths::programFile(QStringLiteral("language/"));
    // The name is cleaned before the prefix test, so ".." steps that leave the language folder do
    // not pass.
    const QString path = QDir::cleanPath(Paths::programFile(named));
    return path.startsWith(folder) ? path : QString();
}

QString TLanguage::defaultLanguageFile()
{
    return QStringLiteral("language\\English.ini");
}

QString TLanguage::defaultDocName(const QDateTime &now) const
{
    // The text of DocNameDefault, a blank, then the date and time as yyyy-MM-dd HH:mm:ss.
    return text(QStringLiteral("DocNameDefault")) + QLatin1Char(' ') + dateTimeText(now);
}

QString TLanguage::defaultFolderName(const QDate &today) const
{
    return text(QStringLiteral("FolderNameDefault")) + QLatin1Char(' ') + shortDate(today);
}

QString TLanguage::searchFileFilter() const
{
    // Descriptions and patterns alternate, separated by "|": the Str_46 label, *.iss, the Str_2
    // label and *.*.
    return formatText(QStringLiteral("%s|%s|%s|%s"),
                      {text(QStringLiteral("Str_46")), QStringLiteral("*.iss"),
                       text(QStringLiteral("Str_2")), QStringLiteral("*.*")});
}

QString TLanguage::textFileFilter() const
{
    return formatText(QStringLiteral("%s|%s|%s|%s"),
                      {text(QStringLiteral("Str_20")), QStringLiteral("*.txt"),
                       text(QStringLiteral("Str_2")), QStringLiteral("*.*")});
}

QString lang(const char *key)
{
    return TLanguage::instance().text(QLatin1String(key));
}

QString langArg(const char *key, const QVariantList &args)
{
    // The key's current text is the pattern, so Str_19 with 3 and 10 fills its two %d as 3/10.
    return formatText(lang(key), args);
}

} // namespace kestrum
