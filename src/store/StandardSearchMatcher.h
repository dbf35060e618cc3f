#pragma once
// Substring search that folds only the ASCII letters A-Z, straight on the stored bytes. Content
// is UTF-8 or GBK: folding ASCII alone is safe for both and needs no conversion per document,
// which keeps a content search close to the speed of reading the cabinet.

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <cstddef>

namespace kestrum {

class TFoldedMatcher
{
public:
    // The text is taken as UTF-8 and folded the same way as the content.
    explicit TFoldedMatcher(const QString &needle);
    explicit TFoldedMatcher(QByteArray needle);

    const QByteArray &needle() const { return m_needle; }   // folded
    // An empty needle is found in everything.
    bool contains(const char *data, std::size_t size) const;
    bool contains(QByteArrayView bytes) const { return contains(bytes.data(), static_cast<std::size_t>(bytes.size())); }

    static QByteArray fold(QByteArray bytes);

private:
    bool matchesAt(const unsigned char *p) const;

    QByteArray m_needle;
};

} // namespace kestrum
