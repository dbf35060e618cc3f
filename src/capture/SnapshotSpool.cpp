/*
 * Implements both sides of the spool. The writer makes an entry folder with a random 32-digit hex
 * name, appends each part to a numbered file p0, p1, … and writes the manifest last, under a
 * temporary name that is then renamed. takeEntry checks the name, the folder, the manifest and
 * every part's name, size and kind before reading any part, and a scoped guard removes the entry
 * on every return once its folder has been checked. Files are examined with lstat or opened with
 * O_NOFOLLOW, so a link standing in for the manifest or a part is refused rather than followed.
 */
#include "SnapshotSpool.h"

#include "core/Error.h"
#include "core/Paths.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QList>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace kestrum::spool {

namespace {

// takeEntry refuses a larger manifest before reading it into memory.
constexpr qint64 kMaxManifestBytes = 16 * 1024 * 1024;
constexpr qsizetype kMaxAddressChars = 8192;

// Exactly the form begin() makes: 32 lowercase hex digits, with no slash or dot, so a name from
// outside cannot climb out of the spool.
bool isEntryName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^[0-9a-f]{32}$"));
    return pattern.match(name).hasMatch();
}

// Matches the "p" plus index names that append() writes; with no slash or dot allowed, a manifest
// cannot point at a file outside its entry.
bool isPartName(const QString &name)
{
    static const QRegularExpression pattern(QStringLiteral("^p[0-9]{1,7}$"));
    return pattern.match(name).hasMatch();
}

bool isWebAddress(const QString &url)
{
    return url.size() <= kMaxAddressChars
        && (url.startsWith(QLatin1String("http://"), Qt::CaseInsensitive)
            || url.startsWith(QLatin1String("https://"), Qt::CaseInsensitive));
}

// A folder of this user's that no one else may enter, and not a link to one.
bool isPrivateFolder(const QString &path, bool *exists)
{
    // lstat reports a link as a link, so S_ISDIR fails for a link to a folder; *exists is true
    // whenever anything is at the path, which lets the caller tell "missing" from "wrong". The 077
    // test demands no group or other permission bits.
    struct stat st{};
    *exists = ::lstat(QFile::encodeName(path).constData(), &st) == 0;
    return *exists && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() && (st.st_mode & 077) == 0;
}

// A link or a special file is refused; *size is left untouched on failure.
bool isPlainFile(const QString &path, qint64 *size)
{
    struct stat st{};
    if (::lstat(QFile::encodeName(path).constData(), &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    *size = st.st_size;
    return true;
}

// O_NOFOLLOW refuses a link at the final name and new files get 0600; append mode adds to a part,
// otherwise the file is truncated. The loop goes on after partial writes and retries on EINTR; a
// write of 0 bytes counts as failure.
bool writeAll(const QString &path, const QByteArray &bytes, bool append)
{
    const int fd = ::open(QFile::encodeName(path).constData(),
                          O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC | (append ? O_APPEND : O_TRUNC), 0600);
    if (fd < 0)
        return false;
    qsizetype done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(fd, bytes.constData() + done, size_t(bytes.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            ::close(fd);
            return false;
        }
        done += n;
    }
    // The result of close is returned because it can report a write error that the earlier write
    // calls did not.
    return ::close(fd) == 0;
}

// Reads at most SIZE bytes and truncates to what arrived, so a caller detects a file that shrank
// by comparing the length; an open failure gives an empty array.
QByteArray readPlain(const QString &path, qint64 size)
{
    const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return {};
    QByteArray out(size, Qt::Uninitialized);
    qsizetype done = 0;
    while (done < out.size()) {
        const ssize_t n = ::read(fd, out.data() + done, size_t(out.size() - done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        done += n;
    }
    ::close(fd);
    out.truncate(done);
    return out;
}

} // namespace

QString folder()
{
    // The spool sits beside the temporary folder rather than inside it; mkpath makes the parent
    // only.
    const QString path = QDir::cleanPath(Paths::tempDir() + QStringLiteral("../spool"));
    QDir().mkpath(QFileInfo(path).absolutePath());
    ::mkdir(QFile::encodeName(path).constData(), 0700);
    bool exists = false;
    // The mkdir result is ignored because this check decides in every case, including a folder
    // that already existed or one that was replaced by a link.
    if (!isPrivateFolder(path, &exists))
        throw Error(QStringLiteral("The snapshot spool %1 is not a private folder of this user.").arg(path));
    return path + QLatin1Char('/');
}

TSpoolWriter::~TSpoolWriter()
{
    // An unfinished entry is removed; after finish() m_dir is empty, so the finished entry
    // survives.
    abort();
}

// Safe to call repeatedly; m_name, m_url and m_title are left as they were.
void TSpoolWriter::abort()
{
    if (!m_dir.isEmpty())
        QDir(m_dir).removeRecursively();
    m_dir.clear();
    m_parts.clear();
    m_size = 0;
}

bool TSpoolWriter::begin(const QString &url, const QString &title, QString *error)
{
    // A new begin() always discards an unfinished entry from before.
    abort();
    if (!isWebAddress(url)) {
        *error = QStringLiteral("not a web address");
        return false;
    }
    QString base;
    try {
        base = folder();
    } catch (const Error &e) {
        *error = e.message();
        return false;
    }
    // Two 64-bit system random numbers in hex, each padded to 16 digits, give the 32-character
    // name that isEntryName accepts.
    const QByteArray random = QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0')
        + QByteArray::number(QRandomGenerator::system()->generate64(), 16).rightJustified(16, '0');
    m_name = QString::fromLatin1(random);
    const QString dir = base + m_name;
    // On a name collision mkdir fails with EEXIST, so an existing entry is never reused.
    if (::mkdir(QFile::encodeName(dir).constData(), 0700) != 0) {
        *error = QStringLiteral("the spool entry could not be made: %1").arg(QString::fromLocal8Bit(strerror(errno)));
        return false;
    }
    m_dir = dir;
    m_url = url;
    m_title = title;
    return true;
}

bool TSpoolWriter::append(const QString &kind, const QString &url, const QByteArray &bytes, QString *error)
{
    if (m_dir.isEmpty()) {
        *error = QStringLiteral("no snapshot was begun");
        return false;
    }
    // The bound is checked before writing, so the bytes on disk never pass MaxSnapshotBytes; going
    // over it discards the whole entry.
    if (m_size + bytes.size() > MaxSnapshotBytes) {
        abort();
        *error = QStringLiteral("the snapshot is larger than %1 MB").arg(MaxSnapshotBytes / (1024 * 1024));
        return false;
    }
    QString key;
    if (kind == QLatin1String("page")) {
        key = QStringLiteral("page");
    } else if (kind == QLatin1String("resource") && isWebAddress(url)) {
        key = QStringLiteral("resource\n") + url;
    } else {
        abort();
        *error = QStringLiteral("a part that is neither the page nor a resource with a web address");
        return false;
    }
    // Successive pieces with the same key extend the current part; a key seen earlier but not last
    // is refused. Sequence page, page, resource A gives p0 (page) and p1 (A); a further page then
    // fails as sent twice.
    if (m_parts.isEmpty() || m_parts.last() != key) {
        if (m_parts.contains(key)) {
            abort();
            *error = QStringLiteral("a part sent twice");
            return false;
        }
        m_parts << key;
    }
    // The part's file number is its index in m_parts, which is how finish() names it in the
    // manifest.
    if (!writeAll(m_dir + QStringLiteral("/p") + QString::number(m_parts.size() - 1), bytes, true)) {
        abort();
        *error = QStringLiteral("the spool entry could not be written");
        return false;
    }
    m_size += bytes.size();
    return true;
}

std::optional<QString> TSpoolWriter::finish(QString *error)
{
    // A snapshot without a page part is discarded here, so takeEntry never sees one from this
    // writer.
    if (m_dir.isEmpty() || !m_parts.contains(QStringLiteral("page"))) {
        abort();
        *error = QStringLiteral("the snapshot has no page");
        return std::nullopt;
    }
    QJsonArray parts;
    for (qsizetype i = 0; i < m_parts.size(); ++i) {
        const QString file = m_dir + QStringLiteral("/p") + QString::number(i);
        qint64 size = 0;
        // The size comes from the file on disk rather than m_size, so takeEntry compares against
        // what was really written; if the stat fails the size stays 0.
        isPlainFile(file, &size);
        const bool page = m_parts[i] == QLatin1String("page");
        parts.append(QJsonObject{{QStringLiteral("file"), QStringLiteral("p") + QString::number(i)},
                                 {QStringLiteral("kind"), page ? QStringLiteral("page") : QStringLiteral("resource")},
                                 {QStringLiteral("url"), page ? m_url : m_parts[i].section(QLatin1Char('\n'), 1)},
                                 {QStringLiteral("size"), size}});
    }
    const QJsonObject manifest{{QStringLiteral("url"), m_url}, {QStringLiteral("title"), m_title}, {QStringLiteral("parts"), parts}};
    // Written under another name and renamed: an entry has its manifest whole or not at all.
    const QString temp = m_dir + QStringLiteral("/manifest.tmp");
    if (!writeAll(temp, QJsonDocument(manifest).toJson(QJsonDocument::Compact), false)
        || ::rename(QFile::encodeName(temp).constData(), QFile::encodeName(m_dir + QStringLiteral("/manifest.json")).constData()) != 0) {
        abort();
        *error = QStringLiteral("the spool entry could not be written");
        return std::nullopt;
    }
    const QString name = m_name;
    m_dir.clear();   // it is Kestrum's now
    m_parts.clear();
    return name;
}

std::optional<TSnapshot> takeEntry(const QString &name, QString *error)
{
    if (!isEntryName(name)) {
        *error = QStringLiteral("not the name of a spool entry: %1").arg(name.left(80));
        return std::nullopt;
    }
    QString dir;
    try {
        dir = folder() + name;
    } catch (const Error &e) {
        *error = e.message();
        return std::nullopt;
    }
    bool exists = false;
    // Something that exists but is not a private folder is unlinked; this removes a link or a
    // file, while a folder with the wrong owner or mode stays.
    if (!isPrivateFolder(dir, &exists)) {
        *error = exists ? QStringLiteral("the spool entry is not a private folder") : QStringLiteral("no such spool entry");
        if (exists)
            ::unlink(QFile::encodeName(dir).constData());   // a link or a file in its place
        return std::nullopt;
    }
    // From here on every return, whether a refusal or success, removes the entry folder.
    struct Removal
    {
        QString dir;
        ~Removal() { QDir(dir).removeRecursively(); }
    } removal{dir};

    // Each refusal sets *error and converts to an empty optional<TSnapshot>.
    auto refuse = [error](const QString &why) {
        *error = why;
        return std::nullopt;
    };
    qint64 manifestSize = 0;
    if (!isPlainFile(dir + QStringLiteral("/manifest.json"), &manifestSize))
        return refuse(QStringLiteral("the snapshot was cut short (it has no manifest)"));
    if (manifestSize > kMaxManifestBytes)
        return refuse(QStringLiteral("the snapshot's manifest is too large"));
    // A manifest that is not a JSON object yields an empty object; its missing url then fails the
    // address check below.
    const QJsonObject manifest = QJsonDocument::fromJson(readPlain(dir + QStringLiteral("/manifest.json"), manifestSize)).object();
    TSnapshot snapshot;
    snapshot.url = manifest.value(QLatin1String("url")).toString();
    snapshot.title = manifest.value(QLatin1String("title")).toString().left(1024);
    if (!isWebAddress(snapshot.url))
        return refuse(QStringLiteral("the snapshot's page has no web address"));
    // Every part is checked before any is read, so that a snapshot over the bound costs nothing.
    struct Part
    {
        QString file, kind, url;
        qint64 size = 0;
    };
    QList<Part> parts;
    qint64 total = 0;
    // A missing or non-array "parts" leaves the list empty, and the entry is later refused for
    // having no page.
    for (const QJsonValue &v : manifest.value(QLatin1String("parts")).toArray()) {
        const QJsonObject o = v.toObject();
        Part part{o.value(QLatin1String("file")).toString(), o.value(QLatin1String("kind")).toString(),
                  o.value(QLatin1String("url")).toString()};
        if (!isPartName(part.file) || !isPlainFile(dir + QLatin1Char('/') + part.file, &part.size))
            return refuse(QStringLiteral("the snapshot names a part it does not hold: %1").arg(part.file.left(80)));
        // The default of -1 makes a missing or non-integer size differ from any real file size.
        if (part.size != o.value(QLatin1String("size")).toInteger(-1))
            return refuse(QStringLiteral("the snapshot was cut short (a part is incomplete)"));
        if (part.kind != QLatin1String("page") && !(part.kind == QLatin1String("resource") && isWebAddress(part.url)))
            return refuse(QStringLiteral("the snapshot holds a part of no known kind"));
        total += part.size;
        // The running total is checked after each part, so the refusal comes at the first part
        // that crosses the bound.
        if (total > MaxSnapshotBytes)
            return refuse(QStringLiteral("the snapshot is larger than %1 MB").arg(MaxSnapshotBytes / (1024 * 1024)));
        parts << part;
    }
    bool hasPage = false;
    for (const Part &part : std::as_const(parts)) {
        QByteArray bytes = readPlain(dir + QLatin1Char('/') + part.file, part.size);
        // A part that changed size since it was checked fails here.
        if (bytes.size() != part.size)
            return refuse(QStringLiteral("the snapshot could not be read"));
        if (part.kind == QLatin1String("page")) {
            if (hasPage)
                return refuse(QStringLiteral("the snapshot holds two pages"));
            hasPage = true;
            snapshot.page = std::move(bytes);
        } else {
            // A second resource with the same address replaces the first in the hash.
            snapshot.resources.insert(part.url, std::move(bytes));
        }
    }
    if (!hasPage)
        return refuse(QStringLiteral("the snapshot has no page"));
    return snapshot;
}

int sweep()
{
    QString base;
    try {
        base = folder();
    } catch (const Error &) {
        return 0;
    }
    int removed = 0;
    // Entries changed within the last StaleSeconds (600 s) are kept.
    const QDateTime limit = QDateTime::currentDateTime().addSecs(-StaleSeconds);
    // Hidden and system entries are listed as well, so stray files and links are also cleared.
    const QFileInfoList entries = QDir(base).entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden | QDir::System);
    for (const QFileInfo &e : entries) {
        if (e.lastModified() > limit)
            continue;   // a host may be writing it now
        // isDir follows links, so the link test keeps a link to a folder from having its target's
        // contents removed; the link itself is deleted as a file.
        if (e.isDir() && !e.isSymLink())
            QDir(e.absoluteFilePath()).removeRecursively();
        else
            QFile::remove(e.absoluteFilePath());
        ++removed;
    }
    return removed;
}

} // namespace kestrum::spool
