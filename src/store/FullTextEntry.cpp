#include "store/FullTextEntry.h"

#include "core/Error.h"
#include "store/SearchableText.h"
#include "store/Statement.h"

#include <QList>

namespace kestrum::FullTextIndex {

namespace {

constexpr char kSeparator = '\xFF';
constexpr int kColumns = 6;
// The copy is written with every stored page and read for every candidate of a search: the
// fastest zlib level keeps both cheap and still takes text to about a third.
constexpr int kCompression = 1;

// The stored bytes as text (what SQL's own text functions see), never null.
QString orEmpty(const QByteArray &bytes)
{
    return bytes.isNull() ? QStringLiteral("") : QString::fromUtf8(bytes);
}

} // namespace

QByteArray Entry::pack() const
{
    QByteArray joined;
    joined.reserve(content.size() * 2 + 64);
    for (int i = 0; i < kColumns; ++i) {
        if (i > 0)
            joined.append(kSeparator);
        joined.append(column(i).toUtf8());
    }
    return qCompress(joined, kCompression);
}

Entry Entry::unpack(const QByteArray &packed)
{
    Entry e;
    const QList<QByteArray> parts = qUncompress(packed).split(kSeparator);
    if (parts.size() != kColumns)
        return e;
    e.present = true;
    for (int i = 0; i < 4; ++i)
        e.names[i] = QString::fromUtf8(parts.at(i));
    e.note = QString::fromUtf8(parts.at(4));
    e.content = QString::fromUtf8(parts.at(5));
    return e;
}

QByteArray Entry::contentOf(const QByteArray &packed)
{
    QByteArray joined = qUncompress(packed);
    qsizetype at = -1;
    for (int i = 0; i < kColumns - 1; ++i) {
        at = joined.indexOf(kSeparator, at + 1);
        if (at < 0)
            return QByteArray("");
    }
    joined.remove(0, at + 1);
    return joined;
}

EntryReader::EntryReader(Connection &c)
    : m_doc(std::make_unique<Statement>(c, QStringLiteral(
          "SELECT CAST(FDocName AS BLOB), CAST(FAuthor AS BLOB), CAST(FKeyword AS BLOB), "
          "CAST(FFrom AS BLOB), CAST(FPostil AS BLOB), FContent, FFormat FROM TDoc WHERE FDocID=?1"))),
      m_res(std::make_unique<Statement>(c, QStringLiteral("SELECT FRes FROM TRes WHERE FResID=?1 AND FResType=0")))
{
}

EntryReader::~EntryReader() = default;

Entry EntryReader::read(qint64 key)
{
    Entry e;
    Statement &st = key > 0 ? *m_doc : *m_res;
    st.reset();
    st.bind(1, key > 0 ? key : -key);
    if (!st.step())
        return e;
    e.present = true;
    if (key > 0) {
        for (int i = 0; i < 4; ++i)
            e.names[i] = orEmpty(st.blobValue(i));
        e.note = orEmpty(st.blobValue(4));
        e.content = SearchableText::ofDocument(st.blobValue(5), st.intValue(6));
    } else {
        e.content = SearchableText::ofResource(st.blobValue(0));
    }
    if (e.content.isNull())
        e.content = QLatin1String("");
    // A statement left on its row would hold a read snapshot past the commit, and the
    // write-ahead log could never be checkpointed while a build runs.
    st.reset();
    return e;
}

} // namespace kestrum::FullTextIndex
