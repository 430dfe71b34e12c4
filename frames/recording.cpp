/*
 * Turns timed runs of received bytes into a recording file and reads such a file back. On the way
 * out, open() or openBuffer() writes the header through begin(); addBytes() and addMarker() then
 * take a time from micros() and build records with appendRecord() in the file's buffer, which is
 * flushed between records. On the way in, readRecording() checks and loads the file and
 * parseRecording() walks it, after readHeader() has found the first record. Both directions share
 * the little-endian and check byte helpers, so a change to the layout must be made on both sides.
 */
#include "frames/recording.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

#include <algorithm>

#include "platform/build_info.h"
#include "platform/input_file.h"

namespace sondeck {

namespace {

constexpr char kDataKind = 'D';
constexpr char kMarkerKind = 'M';
// 1 + 8 + 2 bytes. With the check byte added, a marker takes 12 bytes, the shortest record there
// is.
constexpr int kRecordHead = 11;  // kind, time, length
constexpr qsizetype kMaxHeader = 64 * 1024;

// One line of text, as a header value must be.
QString oneLine(QString text)
{
    // A line break inside a value would start a new header line when read back, and two in a row
    // would end the header early.
    text.replace(u'\r', u' ');
    text.replace(u'\n', u' ');
    return text.trimmed();
}

// Lowest byte first: 4096 in two bytes goes out as 0x00, 0x10. Bits above the given width are
// dropped, so the caller must pass a value that fits.
void putLittle(std::string& out, std::uint64_t value, int bytes)
{
    for (int i = 0; i < bytes; ++i)
        out += char((value >> (8 * i)) & 0xFF);
}

std::uint64_t getLittle(const char* in, int bytes)
{
    // Each byte passes through uint8_t first: where char is signed, a byte of 0x80 or more would
    // otherwise widen to a negative number and set all the higher bits.
    std::uint64_t value = 0;
    for (int i = 0; i < bytes; ++i)
        value |= std::uint64_t(std::uint8_t(in[i])) << (8 * i);
    return value;
}

// The sum wraps at 256. A marker at time 0 is 0x4D followed by ten zero bytes, so its sum is 0x4D
// and its check byte 0xB2.
char checkByte(const char* from, std::size_t size)
{
    std::uint8_t sum = 0;
    for (std::size_t i = 0; i < size; ++i)
        sum = std::uint8_t(sum + std::uint8_t(from[i]));
    return char(std::uint8_t(~sum));
}

QString secondsText(std::uint64_t micros)
{
    return QString::number(double(micros) / 1e6, 'f', 3);
}

}  // namespace

// --- header ------------------------------------------------------------------------------

QString RecordingHeader::value(const QString& key) const
{
    for (const auto& [k, v] : fields) {
        if (k == key)
            return v;
    }
    // A key that is absent and a key with an empty value look the same to the caller.
    return {};
}

// Replaces the first field with this key, the same one value() finds, and otherwise appends, so
// the fields keep the order in which they were first set.
void RecordingHeader::set(const QString& key, const QString& value)
{
    for (auto& [k, v] : fields) {
        if (k == key) {
            v = oneLine(value);
            return;
        }
    }
    fields.emplace_back(key, oneLine(value));
}

RecordingHeader newRecordingHeader(const QString& port, int baud, const QString& unit, const QString& model)
{
    RecordingHeader h;
    h.set(QStringLiteral("sondeck"), sondeckVersion());
    h.set(QStringLiteral("port"), port);
    h.set(QStringLiteral("baud"), QString::number(baud));
    h.set(QStringLiteral("unit"), unit.isEmpty() ? QStringLiteral("unknown") : unit);
    h.set(QStringLiteral("model"), model.isEmpty() ? QStringLiteral("unknown") : model);
    // Wall-clock time, for information only: the record times count from the `start` handed to the
    // writer.
    h.set(QStringLiteral("started"), QDateTime::currentDateTimeUtc().toString(Qt::ISODate));
    return h;
}

// --- writer ------------------------------------------------------------------------------

bool RecordingWriter::open(const QString& path, const RecordingHeader& header, Clock::time_point start)
{
    close();
    openError_.clear();
    if (!file_.open(path, start)) {
        openError_ = QStringLiteral("Could not create the recording %1: %2").arg(path, file_.failure());
        return false;
    }
    return begin(header, start);
}

bool RecordingWriter::openBuffer(QByteArray* sink, const RecordingHeader& header, Clock::time_point start)
{
    close();
    openError_.clear();
    if (!file_.openBuffer(sink, start)) {
        openError_ = QStringLiteral("Could not open the recording buffer");
        return false;
    }
    return begin(header, start);
}

bool RecordingWriter::begin(const RecordingHeader& header, Clock::time_point start)
{
    // Everything counted per recording starts again here, so one writer can make several
    // recordings in turn. A `last_` left over from a longer one would hold back the first times of
    // the next.
    start_ = start;
    last_ = 0;
    bytes_ = 0;
    records_ = 0;
    std::string& out = file_.buffer();
    out += kRecordingMagic;
    out += '\n';
    for (const auto& [key, value] : header.fields) {
        QString k = oneLine(key);
        // The reader splits a line at its first colon, so a key may not contain one: "a:b" is
        // written as "ab". Values keep theirs.
        k.remove(u':');
        // The reader refuses a header line that begins with its colon, so a field without a key is
        // left out.
        if (k.isEmpty())
            continue;
        out += (k + QStringLiteral(": ") + oneLine(value)).toUtf8().toStdString();
        out += '\n';
    }
    out += '\n';
    // The header goes out at once, before any record. If that fails, `openError_` is still empty
    // and error() takes its text from the file's own state.
    return file_.flush(start);
}

// Keeps the times in the order the reader insists on. With `last_` at 5000, a time 3000
// microseconds after the start is recorded as 5000. A time before the start becomes 0 while still
// signed; converted first, it would turn into a huge number, be clamped to the maximum and hold
// all later records there.
std::uint64_t RecordingWriter::micros(Clock::time_point at)
{
    const auto since = std::chrono::duration_cast<std::chrono::microseconds>(at - start_).count();
    last_ = std::clamp(std::uint64_t(std::max<long long>(since, 0)), last_, kRecordingMaxMicros);
    return last_;
}

void RecordingWriter::appendRecord(char kind, std::uint64_t micros, const char* data, std::size_t size)
{
    std::string& out = file_.buffer();
    // An index and not a pointer, because the buffer may already hold records waiting for a flush
    // and may move as it grows.
    const std::size_t from = out.size();
    out += kind;
    putLittle(out, micros, 8);
    putLittle(out, size, 2);
    if (size > 0)
        out.append(data, size);
    // Covers kind, time, length and payload, so it has to come after all of them.
    out += checkByte(out.data() + from, out.size() - from);
    ++records_;
}

bool RecordingWriter::addBytes(Clock::time_point at, const char* data, std::size_t size, Clock::time_point now)
{
    if (!file_.isOpen())
        return false;
    // Taken once, so that all pieces of a large batch carry the same time.
    const std::uint64_t t = micros(at);
    // 10000 bytes become records of 4096, 4096 and 1808. A size of 0 adds no record, as the reader
    // takes a 'D' record without payload for damage.
    while (size > 0) {
        const std::size_t n = std::min(size, std::size_t(kRecordingMaxPayload));
        appendRecord(kDataKind, t, data, n);
        bytes_ += qint64(n);
        data += n;
        size -= n;
    }
    return file_.flushIfDue(now);
}

bool RecordingWriter::addMarker(Clock::time_point at, Clock::time_point now)
{
    if (!file_.isOpen())
        return false;
    appendRecord(kMarkerKind, micros(at), nullptr, 0);
    return file_.flushIfDue(now);
}

bool RecordingWriter::flushIfDue(Clock::time_point now)
{
    return file_.flushIfDue(now);
}

bool RecordingWriter::close()
{
    return file_.close();
}

QString RecordingWriter::error() const
{
    // A failed open comes first; its text stays until the next open clears it.
    if (!openError_.isEmpty())
        return openError_;
    if (file_.failed())
        return QStringLiteral("Recording stopped: could not write to %1: %2. What was recorded before is kept.")
            .arg(file_.path(), file_.failure());
    return {};
}

// --- reader ------------------------------------------------------------------------------

namespace {

// The header lines after the magic line; the offset of the first record,
// or -1 with `error` set.
qsizetype readHeader(const QByteArray& data, RecordingHeader& header, QString* error)
{
    const QByteArray magic(kRecordingMagic);
    const QByteArray family("SONDECK RECORDING ");
    qsizetype pos = data.indexOf('\n');
    // Without any line end the whole data counts as the first line. Trimming also lets a first
    // line ending in "\r\n" pass.
    const QByteArray first = (pos < 0 ? data : data.left(pos)).trimmed();
    if (first != magic) {
        *error = first.startsWith(family) && pos >= 0
                     ? QStringLiteral("it was made by a newer Sondeck (format %1)")
                           .arg(QString::fromUtf8(first.mid(family.size()).left(20)))
                     : QStringLiteral("it is not a Sondeck recording");
        return -1;
    }
    // If the data is the magic alone with no line end, this gives 0, and the search below finds no
    // line end and reports an incomplete header.
    ++pos;
    for (;;) {
        const qsizetype end = data.indexOf('\n', pos);
        // The limit is an offset from the start of the file, so it covers the magic line and all
        // header lines together.
        if (end < 0 || end > kMaxHeader) {
            *error = QStringLiteral("its header is not complete");
            return -1;
        }
        const QByteArray line = data.mid(pos, end - pos).trimmed();
        pos = end + 1;
        if (line.isEmpty())
            return pos;
        // Only the first colon separates, so a value such as a time of day keeps its own colons.
        const qsizetype colon = line.indexOf(':');
        if (colon <= 0) {
            *error = QStringLiteral("its header has a line without a key: %1").arg(QString::fromUtf8(line.left(60)));
            return -1;
        }
        header.fields.emplace_back(QString::fromUtf8(line.left(colon)).trimmed(),
                                   QString::fromUtf8(line.mid(colon + 1)).trimmed());
    }
}

}  // namespace

// Fails only when the header cannot be read. Damage among the records still returns a recording,
// with the whole records before it and the reason in `stoppedEarly`, so callers should look at
// that too.
std::optional<Recording> parseRecording(QByteArray data, QString* error)
{
    Recording r;
    // Moved in before anything points into it. The records keep offsets into this data and not
    // addresses, so they stay valid when the recording is moved or copied.
    r.data = std::move(data);
    const qsizetype first = readHeader(r.data, r.header, error);
    if (first < 0)
        return std::nullopt;
    const char* base = r.data.constData();
    const qsizetype size = r.data.size();
    qsizetype pos = first;
    std::uint64_t last = 0;
    while (pos < size) {
        if (size - pos < kRecordHead + 1) {
            r.stoppedEarly = QStringLiteral("its last record is cut short (the recording was not closed); "
                                            "read up to %1 s").arg(secondsText(last));
            break;
        }
        const char kind = base[pos];
        const std::uint64_t micros = getLittle(base + pos + 1, 8);
        const int length = int(getLittle(base + pos + 9, 2));
        QString damage;
        // The fields are judged before the length is used, so a nonsensical length is reported as
        // damage and not as a cut record. Equal times are accepted, since the pieces of a split
        // batch share one.
        if (kind != kDataKind && kind != kMarkerKind)
            damage = QStringLiteral("an unknown record kind");
        else if (kind == kDataKind ? (length < 1 || length > kRecordingMaxPayload) : length != 0)
            damage = QStringLiteral("a record length of %1").arg(length);
        else if (micros < last)
            damage = QStringLiteral("a time that goes back");
        else if (micros > kRecordingMaxMicros)
            damage = QStringLiteral("a time beyond any recording");
        if (damage.isEmpty() && size - pos < kRecordHead + length + 1) {
            r.stoppedEarly = QStringLiteral("its last record is cut short (the recording was not closed); "
                                            "read up to %1 s").arg(secondsText(last));
            break;
        }
        // Reached only when the whole record is in the data. With a payload of 5 bytes the check
        // byte is at offset 16 from the record's start and the next record begins at 17.
        if (damage.isEmpty() && base[pos + kRecordHead + length] != checkByte(base + pos, std::size_t(kRecordHead + length)))
            damage = QStringLiteral("a record whose check byte does not match");
        if (!damage.isEmpty()) {
            r.stoppedEarly = QStringLiteral("it is damaged at byte %1 (%2); read up to %3 s")
                                 .arg(pos).arg(damage, secondsText(last));
            break;
        }
        r.records.push_back({micros, kind == kMarkerKind, pos + kRecordHead, length});
        r.bytes += length;
        last = micros;
        pos += kRecordHead + length + 1;
    }
    return r;
}

std::optional<Recording> readRecording(const QString& path, QString* error)
{
    const QString name = QFileInfo(path).fileName();
    if (const QString why = notAPlainFile(path); !why.isEmpty()) {
        *error = why;
        return std::nullopt;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = QStringLiteral("Could not open %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    // Checked before reading, because the whole file is held in memory.
    if (file.size() > kRecordingMaxFileSize) {
        *error = QStringLiteral("%1 is too large to be a recording (%2 MiB)").arg(name).arg(file.size() >> 20);
        return std::nullopt;
    }
    QByteArray data = file.readAll();
    // readAll() returns just the bytes it got, so a read error shows only here.
    if (file.error() != QFileDevice::NoError) {
        *error = QStringLiteral("Could not read %1: %2").arg(path, file.errorString());
        return std::nullopt;
    }
    QString why;
    std::optional<Recording> r = parseRecording(std::move(data), &why);
    if (!r)
        *error = QStringLiteral("%1 cannot be read: %2").arg(name, why);
    return r;
}

}  // namespace sondeck
