#include "store/fulltext/FullTextEntry.h"

#include "core/Error.h"
#include "store/fulltext/SearchableText.h"
#include "store/Statement.h"

#include <QList>
#include <algorithm>
#include <zlib.h>
#include <zstd.h>

namespace kestrum::FullTextIndex {

namespace {

constexpr int kColumns = 6;

// The copy is written with every stored page and read for every candidate of a search, so its
// codec is zstd at its fastest level: it decompresses several times faster than zlib and packs
// text as tightly. One context per thread: setting one up per page costs more than compressing
// a page of a few kilobytes. Copies written by earlier builds are zlib streams behind their
// length (the bytes of qCompress) and stay readable: a zstd frame is told apart by its magic
// number, which as a length would be a text of 680 MB.
class Compressor
{
public:
    Compressor() : m_c(ZSTD_createCCtx()) {}
    ~Compressor() { ZSTD_freeCCtx(m_c); }
    Compressor(const Compressor &) = delete;
    Compressor &operator=(const Compressor &) = delete;

    QByteArray compress(const QByteArray &data)
    {
        QByteArray out(qsizetype(ZSTD_compressBound(std::size_t(data.size()))), Qt::Uninitialized);
        const std::size_t n = m_c ? ZSTD_compressCCtx(m_c, out.data(), std::size_t(out.size()), data.constData(),
                                                      std::size_t(data.size()), kLevel)
                                  : ZSTD_compress(out.data(), std::size_t(out.size()), data.constData(),
                                                  std::size_t(data.size()), kLevel);
        if (ZSTD_isError(n))
            throw Error(QStringLiteral("The text of the full-text index cannot be compressed: %1")
                            .arg(QString::fromLatin1(ZSTD_getErrorName(n))));
        out.truncate(qsizetype(n));
        // Copies wait for their batch's commit in numbers: not at the worst case's size.
        out.squeeze();
        return out;
    }

private:
    static constexpr int kLevel = 1;
    ZSTD_CCtx *m_c;
};

// The reading side; anything that is not a whole frame or stream reads as nothing.
class Decompressor
{
public:
    Decompressor() : m_d(ZSTD_createDCtx()) {}
    ~Decompressor()
    {
        ZSTD_freeDCtx(m_d);
        if (m_zlibReady)
            inflateEnd(&m_z);
    }
    Decompressor(const Decompressor &) = delete;
    Decompressor &operator=(const Decompressor &) = delete;

    // Unpacks into OUT, whose memory is reused; false (OUT empty) for anything but a whole copy.
    bool uncompress(QByteArrayView packed, QByteArray &out)
    {
        const bool ok = isZstdFrame(packed) ? fromZstd(packed, out) : fromZlib(packed, out);
        if (!ok)
            out.clear();
        return ok;
    }

    // Whether PACKED unpacks to exactly what MATCH accepts, fed a piece at a time: a check of a
    // large page holds neither it nor the copy whole.
    template <typename Match> bool streams(QByteArrayView packed, quint64 expectedSize, Match &&match)
    {
        if (m_chunk.isEmpty())
            m_chunk.resize(kChunk);
        if (isZstdFrame(packed)) {
            const unsigned long long n = ZSTD_getFrameContentSize(packed.data(), std::size_t(packed.size()));
            if (n != expectedSize || !m_d || ZSTD_isError(ZSTD_DCtx_reset(m_d, ZSTD_reset_session_only)))
                return false;
            ZSTD_inBuffer in {packed.data(), std::size_t(packed.size()), 0};
            for (;;) {
                ZSTD_outBuffer out {m_chunk.data(), std::size_t(m_chunk.size()), 0};
                const std::size_t left = ZSTD_decompressStream(m_d, &out, &in);
                if (ZSTD_isError(left) || !match(QByteArrayView(m_chunk.constData(), qsizetype(out.pos))))
                    return false;
                if (left == 0)
                    return in.pos == in.size;
                if (in.pos == in.size && out.pos < out.size)
                    return false; // cut short
            }
        }
        if (packed.size() < 4)
            return false;
        const auto *b = reinterpret_cast<const uchar *>(packed.data());
        const quint32 n = quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
        if (n != expectedSize)
            return false;
        if (!startInflate())
            return false;
        m_z.next_in = const_cast<Bytef *>(b + 4);
        m_z.avail_in = uInt(packed.size() - 4);
        for (;;) {
            m_z.next_out = reinterpret_cast<Bytef *>(m_chunk.data());
            m_z.avail_out = uInt(m_chunk.size());
            const int rc = inflate(&m_z, Z_NO_FLUSH);
            if ((rc != Z_OK && rc != Z_STREAM_END)
                || !match(QByteArrayView(m_chunk.constData(), m_chunk.size() - qsizetype(m_z.avail_out))))
                return false;
            if (rc == Z_STREAM_END)
                return m_z.total_out == n;
            if (m_z.avail_in == 0 && m_z.avail_out != 0)
                return false;
        }
    }

private:
    static constexpr qsizetype kChunk = 64 * 1024;

    // One inflate stream serves every zlib copy: made on first use, reset for the next.
    bool startInflate()
    {
        if (m_zlibReady)
            return inflateReset(&m_z) == Z_OK;
        m_zlibReady = inflateInit(&m_z) == Z_OK;
        return m_zlibReady;
    }

    static bool isZstdFrame(QByteArrayView packed)
    {
        if (packed.size() < 4)
            return false;
        const auto *b = reinterpret_cast<const uchar *>(packed.constData());
        return (quint32(b[0]) | quint32(b[1]) << 8 | quint32(b[2]) << 16 | quint32(b[3]) << 24) == ZSTD_MAGICNUMBER;
    }

    // The copy records its length, and a copy this program wrote is read by it however well the
    // text packed (a page of one repeated word packs several thousand times over). A cabinet may
    // come from anyone, though: a length no copy could have is damage, not a text to allocate
    // for. The index is never given a text SQLite could not hold (a value of at most 10^9
    // bytes), so the six texts of a copy stay well below this.
    static constexpr quint64 kMaxUnpacked = quint64(3) << 30;

    bool fromZstd(QByteArrayView packed, QByteArray &out)
    {
        const unsigned long long n = ZSTD_getFrameContentSize(packed.data(), std::size_t(packed.size()));
        if (n == ZSTD_CONTENTSIZE_UNKNOWN || n == ZSTD_CONTENTSIZE_ERROR || n > kMaxUnpacked)
            return false;
        out.resize(qsizetype(n));
        const std::size_t got = m_d ? ZSTD_decompressDCtx(m_d, out.data(), std::size_t(n), packed.data(), std::size_t(packed.size()))
                                    : ZSTD_decompress(out.data(), std::size_t(n), packed.data(), std::size_t(packed.size()));
        return !ZSTD_isError(got) && got == n;
    }

    bool fromZlib(QByteArrayView packed, QByteArray &out)
    {
        if (packed.size() < 4)
            return false;
        const auto *b = reinterpret_cast<const uchar *>(packed.data());
        const quint32 n = quint32(b[0]) << 24 | quint32(b[1]) << 16 | quint32(b[2]) << 8 | quint32(b[3]);
        if (n > kMaxUnpacked)
            return false;
        if (!startInflate())
            return false;
        out.resize(qsizetype(n));
        m_z.next_in = const_cast<Bytef *>(b + 4);
        m_z.avail_in = uInt(packed.size() - 4);
        m_z.next_out = reinterpret_cast<Bytef *>(out.data());
        m_z.avail_out = uInt(n);
        return inflate(&m_z, Z_FINISH) == Z_STREAM_END && m_z.total_out == n;
    }

    ZSTD_DCtx *m_d;
    z_stream m_z{};
    bool m_zlibReady = false;
    QByteArray m_chunk;
};

thread_local Compressor t_compressor;
thread_local Decompressor t_decompressor;

// The stored bytes as text (what SQL's own text functions see), never null.
QString orEmpty(const QByteArray &bytes)
{
    return bytes.isNull() ? QStringLiteral("") : QString::fromUtf8(bytes);
}

} // namespace

Entry::Columns Entry::utf8() const
{
    Columns out;
    for (int i = 0; i < kColumns; ++i) {
        out[std::size_t(i)] = column(i).toUtf8();
        out[std::size_t(i)].squeeze();
    }
    return out;
}

Entry::Columns Entry::indexed(const Columns &utf8)
{
    const QByteArray names = utf8[0] + ' ' + utf8[1] + ' ' + utf8[2] + ' ' + utf8[3];
    return {names, QByteArray(""), QByteArray(""), QByteArray(""), utf8[4], utf8[5]};
}

QByteArray Entry::pack(const Columns &utf8)
{
    qsizetype size = kColumns - 1;
    for (const QByteArray &text : utf8)
        size += text.size();
    QByteArray joined;
    joined.reserve(size);
    for (int i = 0; i < kColumns; ++i) {
        if (i > 0)
            joined.append(kSeparator);
        joined.append(utf8[std::size_t(i)]);
    }
    return t_compressor.compress(joined);
}

Entry Entry::unpack(QByteArrayView packed)
{
    Entry e;
    QByteArray joined;
    t_decompressor.uncompress(packed, joined);
    const QList<QByteArray> parts = joined.split(kSeparator);
    if (parts.size() != kColumns)
        return e;
    e.present = true;
    for (int i = 0; i < 4; ++i)
        e.names[i] = QString::fromUtf8(parts.at(i));
    e.note = QString::fromUtf8(parts.at(4));
    e.content = QString::fromUtf8(parts.at(5));
    return e;
}

Entry::Texts Entry::textsOf(QByteArrayView packed, QByteArray &buffer)
{
    if (!t_decompressor.uncompress(packed, buffer))
        return {};
    qsizetype at = -1;
    qsizetype noteAt = -1;
    for (int i = 0; i < kColumns - 1; ++i) {
        noteAt = at + 1;
        at = buffer.indexOf(kSeparator, at + 1);
        if (at < 0)
            return {};
    }
    const QByteArrayView all(buffer);
    return {.names = all.first(noteAt - 1), .note = all.sliced(noteAt, at - noteAt), .content = all.sliced(at + 1)};
}

bool Entry::holds(QByteArrayView packed, const Columns &utf8)
{
    quint64 size = kColumns - 1;
    for (const QByteArray &text : utf8)
        size += quint64(text.size());
    // Where the next bytes must come from: column COLUMN at AT, its end being the separator.
    std::size_t column = 0;
    qsizetype at = 0;
    const bool streamed = t_decompressor.streams(packed, size, [&](QByteArrayView piece) {
        while (!piece.isEmpty()) {
            const QByteArray &text = utf8[column];
            if (at == text.size()) {
                if (column + 1 == utf8.size() || piece.front() != kSeparator)
                    return false;
                piece = piece.sliced(1);
                ++column;
                at = 0;
                continue;
            }
            const qsizetype take = std::min(piece.size(), text.size() - at);
            if (piece.first(take) != QByteArrayView(text).sliced(at, take))
                return false;
            piece = piece.sliced(take);
            at += take;
        }
        return true;
    });
    return streamed && column + 1 == utf8.size() && at == utf8.back().size();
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
        // The row's own bytes, not a copy of them: a page may be large.
        const QByteArrayView content = st.bytesView(5);
        e.content = SearchableText::ofDocument(QByteArray::fromRawData(content.data(), content.size()), st.intValue(6));
    } else {
        const QByteArrayView bytes = st.bytesView(0);
        e.content = SearchableText::ofResource(QByteArray::fromRawData(bytes.data(), bytes.size()));
    }
    if (e.content.isNull())
        e.content = QLatin1String("");
    // A statement left on its row would hold a read snapshot past the commit, and the
    // write-ahead log could never be checkpointed while a build runs.
    st.reset();
    return e;
}

} // namespace kestrum::FullTextIndex
