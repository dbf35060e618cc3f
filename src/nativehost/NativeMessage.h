#pragma once
// The browser side of the hand-over: native messaging frames (a 32-bit length in the machine's
// byte order, then that many bytes of UTF-8 JSON) and the requests the browser extension sends.
// Only web addresses within the size limits below pass; everything else is answered with an
// error and never reaches Kestrum.

#include <QByteArray>
#include <QJsonObject>
#include <QList>
#include <QString>
#include <cstdio>

namespace kestrum::nativehost {

// A message from the browser above this size is refused and the host ends, as the stream can no
// longer be trusted (the browsers' own limit towards a host is far higher).
constexpr quint32 kMaxMessageBytes = 1024 * 1024;
// Longer addresses are refused; longer titles are cut.
constexpr qsizetype kMaxAddressChars = 8192;
constexpr qsizetype kMaxTitleChars = 1024;
// Links of one selection.
constexpr qsizetype kMaxLinks = 1000;

enum class FrameStatus { Ok, End, TooLarge, Truncated };

// Reads the next frame from IN into *BODY. End: the input ended between frames.
FrameStatus readFrame(std::FILE *in, QByteArray *body);
// MESSAGE as one frame.
QByteArray frame(const QJsonObject &message);

struct TLink
{
    QString url;
    QString title;
};

struct TRequest
{
    QList<TLink> links;   // what to hand over, in order
    int skipped = 0;      // links of a selection that were not web addresses
    QString error;        // set when nothing may be handed over
};

// {"type":"link","url":...,"title":...} or {"type":"links","links":[{"url":...,"title":...},...]}.
// A single link must be a web address; a selection keeps its web addresses and counts the rest.
TRequest parseRequest(const QByteArray &body);

// An absolute http or https address with a host, at most kMaxAddressChars long, without blanks
// or control characters. WHY, when given, says what is wrong.
bool isAcceptedAddress(const QString &address, QString *why = nullptr);
// Control characters become blanks, runs of blanks one blank, and the result is cut.
QString cleanTitle(const QString &title);

} // namespace kestrum::nativehost
