#include "store/FullTextEntry.h"

#include "core/Error.h"
#include "store/SearchableText.h"
#include "store/Statement.h"

#include <QList>
#include <cstring>
#include <zlib.h>

namespace kestrum::FullTextIndex {

namespace {

constexpr char kSeparator = '\xFF';
constexpr int kColumns = 6;

// The copy is written with every stored page and read for every candidate of a search. One
// zlib stream per thread, reset for each text: setting one up allocates and clears a few hundred
// kilobytes, which for a page of a few kilobytes cost more than compressing it. The fastest
// level and a small hash table keep writing cheap and still take text to about a third. The
// bytes are those of qCompress (the length, big-endian, then a zlib stream).
class Deflater
{
public:
    Deflater() { m_ok = deflateInit2(&m_z, 1, Z_DEFLATED, MAX_WBITS, 6, Z_DEFAULT_STRATEGY) == Z_OK; }
    ~Deflater() { deflateEnd(&m_z); }
    Deflater(const Deflater &) = delete;
    Deflater &operator=(const Deflater &) = delete;

    QByteArray compress(const QByteArray &data)
    {
        if (!m_ok || deflateReset(&m_z) != Z_OK)
            return qCompress(data, 1);
        QByteArray out(4 + qsizetype(deflateBound(&m_z, uLong(data.size()))), Qt::Uninitialized);
        const quint32 n = quint32(data.size());
        const uchar size[4] = {uchar(n >> 24), uchar(n >> 16), uchar(n >> 8), uchar(n)};
        std::memcpy(out.data(), size, 4);
        m_z.next_in = reinterpret_cast<Bytef *>(const_cast<char *>(data.constData()));
        m_z.avail_in = uInt(data.size());
        m_z.next_out = reinterpret_cast<Bytef *>(out.data() + 4);
        m_z.avail_out = uInt(out.size() - 4);
        if (deflate(&m_z, Z_FINISH) != Z_STREAM_END)
            return qCompress(data, 1);
        out.truncate(4 + qsizetype(m_z.total_out));
        return out;
    }

private:
    z_stream m_z{};
    bool m_ok = false;
};

// The reading side, for the same reason; anything that is not a whole stream reads as nothing.
class Inflater
{
public:
    Inflater() { m_ok = inflateInit(&m_z) == Z_OK; }
    ~Inflater() { inflateEnd(&m_z); }
    Inflater(const Inflater &) = delete;
    Inflater &operator=(const Inflater &) = delete;

    QByteArray uncompress(const QByteArray &packed)
    {
        if (packed.size() < 4)
            return {};
        const auto *b = reinterpret_cast<const uchar *>(packed.constData());
        const quint32 n = quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
        if (!m_ok || inflateReset(&m_z) != Z_OK || n > quint32(packed.size()) * 1100u)
            return qUncompress(packed);
        QByteArray out(qsizetype(n), Qt::Uninitialized);
        m_z.next_in = const_cast<Bytef *>(b + 4);
        m_z.avail_in = uInt(packed.size() - 4);
        m_z.next_out = reinterpret_cast<Bytef *>(out.data());
        m_z.avail_out = uInt(n);
        if (inflate(&m_z, Z_FINISH) != Z_STREAM_END || m_z.total_out != n)
            return {};
        return out;
    }

private:
    z_stream m_z{};
    bool m_ok = false;
};

thread_local Deflater t_deflater;
thread_local Inflater t_inflater;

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
    return t_deflater.compress(joined);
}

Entry Entry::unpack(const QByteArray &packed)
{
    Entry e;
    const QList<QByteArray> parts = t_inflater.uncompress(packed).split(kSeparator);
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
    QByteArray joined = t_inflater.uncompress(packed);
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
