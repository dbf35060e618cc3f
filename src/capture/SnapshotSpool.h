#pragma once
// The spool through which the browser extension's snapshot of a tab (the page as the user saw
// it, with the bytes of its pictures, style sheets and fonts, fetched with the user's session)
// reaches Kestrum. The native host writes each snapshot into an entry of a private folder (0700,
// the user's own, never a link) and hands Kestrum only the entry's name; Kestrum takes the entry,
// which removes it whatever it holds. An entry is complete once its manifest is written, which
// the host does last: an entry without one was cut short and is refused. A snapshot is bounded as
// a whole (MaxSnapshotBytes); names are the spool's own, so an entry can name no file outside it.

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>
#include <optional>

namespace kestrum::spool {

constexpr qint64 MaxSnapshotBytes = qint64(256) * 1024 * 1024;
// An entry older than this at Kestrum's start was left by a host or a Kestrum that ended.
constexpr int StaleSeconds = 600;

// The spool folder, made (0700) when missing; throws kestrum::Error when it exists but is not a
// private folder of this user.
QString folder();

struct TSnapshot
{
    QString url;
    QString title;
    QByteArray page;                       // the document as shown, UTF-8
    QHash<QString, QByteArray> resources;  // by address: frame pages, pictures, sheets, fonts
};

// Writes one entry (the native host's side). Every call may fail with a clear error, after which
// the entry is gone; a writer dropped before finish() leaves nothing behind.
class TSpoolWriter
{
public:
    TSpoolWriter() = default;
    ~TSpoolWriter();
    TSpoolWriter(const TSpoolWriter &) = delete;
    TSpoolWriter &operator=(const TSpoolWriter &) = delete;

    bool begin(const QString &url, const QString &title, QString *error);
    // KIND "page" (once) or "resource" with its address; bytes are appended to the part, so a
    // large part may come in several pieces.
    bool append(const QString &kind, const QString &url, const QByteArray &bytes, QString *error);
    // Writes the manifest; returns the entry's name for the hand-over.
    std::optional<QString> finish(QString *error);
    void abort();
    bool isOpen() const { return !m_dir.isEmpty(); }
    qint64 size() const { return m_size; }

private:
    QString m_dir;
    QString m_name;
    QString m_url, m_title;
    QStringList m_parts;   // "page" or resource address, by part number
    qint64 m_size = 0;
};

// Takes the entry NAME: reads it and removes it. Null with *ERROR set when the name is not one of
// the spool's, the entry is incomplete, too large, or names what it does not hold.
std::optional<TSnapshot> takeEntry(const QString &name, QString *error);

// Removes entries older than StaleSeconds (at the program's start); returns how many.
int sweep();

} // namespace kestrum::spool
