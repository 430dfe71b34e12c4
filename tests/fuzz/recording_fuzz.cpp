// What the recording reader takes from any file: never a crash or undefined
// behaviour; records only inside the file, in time order, with lengths the
// format allows; and what it read, written again, reads back the same.
#include "frames/recording.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

using namespace sondeck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    QString error;
    const std::optional<Recording> r =
        parseRecording(QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)), &error);
    if (!r) {
        if (error.isEmpty())
            abort();
        return 0;
    }
    std::uint64_t last = 0;
    long long bytes = 0;
    for (const Recording::Record& rec : r->records) {
        if (rec.micros < last || rec.offset < 0 || rec.offset + rec.size >= r->data.size())
            abort();
        if (rec.marker ? rec.size != 0 : (rec.size < 1 || rec.size > kRecordingMaxPayload))
            abort();
        last = rec.micros;
        bytes += rec.size;
    }
    if (bytes != r->bytes)
        abort();

    // Written again from what was read: the same records.
    QByteArray copy;
    RecordingWriter w;
    const RecordingWriter::Clock::time_point start{};
    if (!w.openBuffer(&copy, r->header, start))
        abort();
    for (const Recording::Record& rec : r->records) {
        const auto at = start + std::chrono::microseconds(rec.micros);
        const bool ok = rec.marker ? w.addMarker(at, start)
                                   : w.addBytes(at, r->payload(rec).data(), std::size_t(rec.size), start);
        if (!ok)
            abort();
    }
    if (!w.close())
        abort();
    const std::optional<Recording> again = parseRecording(copy, &error);
    if (!again || !again->stoppedEarly.isEmpty() || again->records.size() != r->records.size())
        abort();
    for (std::size_t i = 0; i < r->records.size(); ++i) {
        const Recording::Record& a = r->records[i];
        const Recording::Record& b = again->records[i];
        if (a.micros != b.micros || a.marker != b.marker || r->payload(a) != again->payload(b))
            abort();
    }
    return 0;
}
