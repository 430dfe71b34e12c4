#pragma once
// A recording: the bytes a controller sent, each run of them with the time
// it arrived, so a drive can be looked at again, exported to a log with any
// items afterwards, or played into a display unit on the bench.
//
// File layout (".sdrec"; data/README.md describes it for other readers):
//
//   SONDECK RECORDING 1\n            the first line, exactly
//   key: value\n ...                 header lines (sondeck, port, baud, unit,
//                                    model, started); unknown keys are kept
//   \n                               an empty line ends the header
//   records, back to back:
//     1 byte   kind: 'D' received bytes, 'M' a marker the user set
//     8 bytes  microseconds since the recording started, little-endian;
//              never less than the record before
//     2 bytes  payload length, little-endian: 1 to 4096 for 'D', 0 for 'M'
//     n bytes  payload
//     1 byte   check: the bitwise complement of the 8-bit sum of the
//              record's bytes before it
//
// The writer appends whole records only and writes the file out at least
// every second (see AppendFile), so a crash or a full disk leaves a file
// that reads up to its last whole record. The reader takes everything up to
// the first record it cannot trust and says where and why it stopped.
#include <QByteArray>
#include <QString>

#include <chrono>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "platform/append_file.h"

namespace sondeck {

inline const QString kRecordingSuffix = QStringLiteral("sdrec");
inline constexpr char kRecordingMagic[] = "SONDECK RECORDING 1";
inline constexpr int kRecordingMaxPayload = 4096;
// Times past this (about 31 years) are damage: no clock of ours reaches
// them, and they would overflow the session clock's nanoseconds.
inline constexpr std::uint64_t kRecordingMaxMicros = 1'000'000'000'000'000;

struct RecordingHeader {
    // In file order; the writer puts "sondeck", "port", "baud", "unit",
    // "model" and "started" (ISO 8601, UTC). A value is one line.
    std::vector<std::pair<QString, QString>> fields;

    QString value(const QString& key) const;
    void set(const QString& key, const QString& value);
};

// A header with Sondeck's version and the start time filled in.
RecordingHeader newRecordingHeader(const QString& port, int baud, const QString& unit, const QString& model);

class RecordingWriter {
public:
    using Clock = AppendFile::Clock;

    // Creates `path` (it must not exist: see freeLogPath) and writes the
    // header; `start` is time 0 of the records. False with `error()`.
    bool open(const QString& path, const RecordingHeader& header, Clock::time_point start);
    // The same into memory (for checks without a disk).
    bool openBuffer(QByteArray* sink, const RecordingHeader& header, Clock::time_point start);
    bool isOpen() const { return file_.isOpen(); }

    // Bytes that arrived at `at`, as one record (more when over 4096 bytes):
    // a batch taken from the line keeps its time, so a log made from the
    // recording sees the bytes as the live log saw them. False once the
    // file has failed.
    bool addBytes(Clock::time_point at, const char* data, std::size_t size, Clock::time_point now = Clock::now());
    // A marker (F8) at `at`.
    bool addMarker(Clock::time_point at, Clock::time_point now = Clock::now());
    // Writes out when due; call it at least every second while open.
    bool flushIfDue(Clock::time_point now = Clock::now());
    // Writes out everything and closes. False when that failed.
    bool close();

    QString error() const;
    QString path() const { return file_.path(); }
    // Received bytes and records so far.
    long long bytes() const { return bytes_; }
    long long records() const { return records_; }

private:
    bool begin(const RecordingHeader& header, Clock::time_point start);
    // One whole record into the buffer: flushes fall between records only,
    // so a file cut back after a failed write ends on a whole one.
    void appendRecord(char kind, std::uint64_t micros, const char* data, std::size_t size);
    std::uint64_t micros(Clock::time_point at);

    AppendFile file_;
    QString openError_;
    Clock::time_point start_{};
    std::uint64_t last_ = 0;  // the time of the last record written
    long long bytes_ = 0;
    long long records_ = 0;
};

// A recording read into memory.
struct Recording {
    struct Record {
        std::uint64_t micros = 0;
        bool marker = false;
        qsizetype offset = 0;  // of the payload in `data`
        int size = 0;
    };
    RecordingHeader header;
    QByteArray data;           // the whole file
    std::vector<Record> records;
    long long bytes = 0;       // received bytes over all records
    // Why reading stopped before the end of the file (a cut last record, a
    // damaged one); empty when the file was read whole.
    QString stoppedEarly;

    QByteArrayView payload(const Record& r) const { return QByteArrayView(data).sliced(r.offset, r.size); }
    std::uint64_t durationMicros() const { return records.empty() ? 0 : records.back().micros; }
};

// Reads a recording held in `data`; nothing with `error` set when it is not
// one (or is made by a newer Sondeck).
std::optional<Recording> parseRecording(QByteArray data, QString* error);
// Reads the file: a plain file of at most `kRecordingMaxFileSize` bytes.
inline constexpr qint64 kRecordingMaxFileSize = qint64(1) << 30;
std::optional<Recording> readRecording(const QString& path, QString* error);

}  // namespace sondeck
