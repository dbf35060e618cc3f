// The WARC reader over any file: records, their HTTP payloads, and reading back by position.
#include "FuzzInput.h"
#include "exchange/warc/WarcReader.h"

using namespace kestrum;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // The reader takes a path, so the input goes to this process's scratch file first.
    const QString path = fuzz::scratchFile(fuzz::bytes(data, size), QStringLiteral("input.warc"));
    warc::Reader::Limits limits;
    // 1 << 20 is 1,048,576 bytes, the same cap the body decoding below is given.
    limits.maxRecordBytes = 1 << 20;
    warc::Reader reader(limits);
    if (!reader.open(path))
        return 0;
    QList<warc::Location> seen;
    warc::Record record;
    while (reader.next(record) == warc::Reader::Got) {
        // Only the first four positions are kept, so the second pass re-reads a bounded number of
        // records however many the file holds.
        if (seen.size() < 4)
            seen.append(record.at);
        warc::HttpHead head;
        if (warc::parseHttpResponse(record.block, &head)) {
            QByteArray body;
            QString error;
            warc::httpBody(record.block, head, 1 << 20, &body, &error);
        }
        (void)record.targetUri();
        (void)record.date();
    }
    // A fresh reader checks that positions taken during one pass can be read back without the
    // first reader's state.
    warc::Reader again(limits);
    if (again.open(path)) {
        for (const warc::Location &at : seen)
            again.readAt(at, record);
    }
    return 0;
}
