// Recordings: what the writer puts down is what the reader gives back, a
// file cut or damaged anywhere reads up to its last whole record, outside
// files are refused with a reason, and a log made from a recording has the
// rows of the live log of the same bytes.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <sys/stat.h>

#include <future>

#include "frames/live_data_session.h"
#include "frames/recording.h"
#include "frames/recording_play_worker.h"
#include "frames/recording_playback.h"
#include "link/controller_link.h"
#include "link/data_frame.h"
#include "link/frame_builder.h"
#include "link/serial_port.h"
#include "tests/link/link_test_support.h"
#include "tests/support/file_size_limit.h"
#include "tests/support/pty_pair.h"
#include "tests/tables/qstring_print.h"

namespace sondeck {
namespace {

using Clock = RecordingWriter::Clock;
using namespace std::chrono_literals;

struct Chunk {
    std::chrono::microseconds at;
    QByteArray bytes;  // empty: a marker
};

// A stream of frames whose Lambda-16 and Ipx words sweep, cut into runs of
// `piece` bytes, one run every `spacing`.
std::vector<Chunk> frameChunks(int frames, int piece, std::chrono::microseconds spacing)
{
    QByteArray stream;
    for (int i = 0; i < frames; ++i) {
        DataFrame f;
        f.count = uint8_t(i);
        f.words[kWordLambda16 - 1] = uint16_t(3000 + 37 * i);
        f.words[kWordIpx - 1] = uint16_t(2000 + 11 * i);
        f.words[kFrameWordCount - 1] = 0x0300;
        const FrameBytes b = encodeFrame(f);
        stream.append(reinterpret_cast<const char*>(b.data()), qsizetype(b.size()));
    }
    std::vector<Chunk> chunks;
    std::chrono::microseconds at{1500};
    for (qsizetype from = 0; from < stream.size(); from += piece) {
        chunks.push_back({at, stream.mid(from, piece)});
        at += spacing;
    }
    return chunks;
}

QByteArray recordingOf(const std::vector<Chunk>& chunks, const RecordingHeader& header = {})
{
    QByteArray sink;
    RecordingWriter w;
    const Clock::time_point start{};
    EXPECT_TRUE(w.openBuffer(&sink, header, start));
    for (const Chunk& c : chunks) {
        const bool ok = c.bytes.isEmpty() ? w.addMarker(start + c.at, start + c.at)
                                          : w.addBytes(start + c.at, c.bytes.constData(), std::size_t(c.bytes.size()),
                                                       start + c.at);
        EXPECT_TRUE(ok);
    }
    EXPECT_TRUE(w.close());
    return sink;
}

TEST(Recording, ReadsBackEveryRunWithItsTimeAndTheHeader)
{
    RecordingHeader header = newRecordingHeader(QStringLiteral("COM9"), 19200, QStringLiteral("3A30"),
                                                QStringLiteral("LC-2\nsecond line"));
    header.set(QStringLiteral("note"), QStringLiteral("kept: with a colon"));
    QByteArray big(10000, 'x');  // more than one record holds
    big[0] = 'a';
    big[9999] = 'z';
    const std::vector<Chunk> chunks = {
        {0us, QByteArray("\x5a\xa5", 2)},
        {250us, QByteArray(1, '\0')},
        {250us, QByteArray("same time")},
        {9000us, {}},  // a marker
        {1'000'000us, big},
        {3'600'000'000us, QByteArray("an hour on")},
    };
    QString error;
    const std::optional<Recording> r = parseRecording(recordingOf(chunks, header), &error);
    ASSERT_TRUE(r) << error.toStdString();
    EXPECT_TRUE(r->stoppedEarly.isEmpty()) << r->stoppedEarly.toStdString();
    EXPECT_EQ(r->header.value(QStringLiteral("port")), QStringLiteral("COM9"));
    EXPECT_EQ(r->header.value(QStringLiteral("baud")), QStringLiteral("19200"));
    EXPECT_EQ(r->header.value(QStringLiteral("unit")), QStringLiteral("3A30"));
    EXPECT_EQ(r->header.value(QStringLiteral("model")), QStringLiteral("LC-2 second line"));
    EXPECT_EQ(r->header.value(QStringLiteral("note")), QStringLiteral("kept: with a colon"));
    EXPECT_FALSE(r->header.value(QStringLiteral("started")).isEmpty());

    // The runs come back in order with their times; the long one in pieces
    // of at most 4096 bytes, all at its time.
    QByteArray bytes;
    QByteArray expected;
    std::vector<std::uint64_t> markers;
    for (const Recording::Record& rec : r->records) {
        if (rec.marker) {
            markers.push_back(rec.micros);
            continue;
        }
        EXPECT_LE(rec.size, kRecordingMaxPayload);
        bytes += r->payload(rec).toByteArray();
    }
    for (const Chunk& c : chunks)
        expected += c.bytes;
    EXPECT_EQ(bytes, expected);
    EXPECT_EQ(r->bytes, expected.size());
    EXPECT_EQ(markers, std::vector<std::uint64_t>{9000});
    ASSERT_EQ(r->records.size(), 8u);  // 3 + marker + 3 pieces + 1, with the 2nd and 3rd at one time
    EXPECT_EQ(r->records[1].micros, 250u);
    EXPECT_EQ(r->records[2].micros, 250u);
    EXPECT_EQ(r->records[5].micros, 1'000'000u);
    EXPECT_EQ(r->records[6].micros, 1'000'000u);
    EXPECT_EQ(r->durationMicros(), 3'600'000'000u);
}

TEST(Recording, TimeNeverGoesBackAndBeforeTheStartIsZero)
{
    QByteArray sink;
    RecordingWriter w;
    const Clock::time_point start = Clock::time_point{} + 10s;
    ASSERT_TRUE(w.openBuffer(&sink, {}, start));
    w.addBytes(start - 5ms, "a", 1);
    w.addBytes(start + 20ms, "b", 1);
    w.addBytes(start + 10ms, "c", 1);  // a clock that stepped back
    ASSERT_TRUE(w.close());
    QString error;
    const auto r = parseRecording(sink, &error);
    ASSERT_TRUE(r);
    ASSERT_EQ(r->records.size(), 3u);
    EXPECT_EQ(r->records[0].micros, 0u);
    EXPECT_EQ(r->records[1].micros, 20000u);
    EXPECT_EQ(r->records[2].micros, 20000u);
}

// A crash can cut the file anywhere: every cut reads, gives back only whole
// records, and says so when it cut one.
TEST(Recording, ACutFileReadsUpToItsLastWholeRecord)
{
    const QByteArray whole = recordingOf(frameChunks(3, 7, 2000us));
    QString error;
    const auto full = parseRecording(whole, &error);
    ASSERT_TRUE(full);
    const qsizetype headerEnd = whole.indexOf("\n\n") + 2;
    for (qsizetype size = headerEnd; size <= whole.size(); ++size) {
        SCOPED_TRACE(size);
        const auto r = parseRecording(whole.left(size), &error);
        ASSERT_TRUE(r) << error.toStdString();
        ASSERT_LE(r->records.size(), full->records.size());
        for (std::size_t i = 0; i < r->records.size(); ++i) {
            EXPECT_EQ(r->records[i].micros, full->records[i].micros);
            EXPECT_EQ(r->payload(r->records[i]), full->payload(full->records[i]));
        }
        const bool onBoundary = r->records.empty() ? size == headerEnd
                                                   : r->records.back().offset + r->records.back().size + 1 == size;
        EXPECT_EQ(r->stoppedEarly.isEmpty(), onBoundary) << r->stoppedEarly.toStdString();
        if (!onBoundary) {
            EXPECT_TRUE(r->stoppedEarly.contains(QStringLiteral("cut short"))) << r->stoppedEarly.toStdString();
        }
    }
}

TEST(Recording, DamageStopsTheReadingThereAndSaysWhere)
{
    const QByteArray whole = recordingOf(frameChunks(2, 9, 3000us));
    QString error;
    const auto full = parseRecording(whole, &error);
    ASSERT_TRUE(full);
    ASSERT_GE(full->records.size(), 4u);
    const qsizetype third = full->records[2].offset - 11;  // the third record's kind byte
    struct Case {
        const char* name;
        qsizetype at;
        char value;
        const char* says;
    };
    const Case cases[] = {
        {"unknown kind", third, 'Q', "unknown record kind"},
        {"time going back", third + 8, '\x00', "goes back"},  // top byte of the time was 0: lower another
        {"payload byte", third + 11, '\x33', "check byte"},
        {"length", third + 9, '\x00', "record length of 0"},
        {"time past any clock", third + 8, '\x7f', "time beyond any recording"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QByteArray damaged = whole;
        if (std::string_view(c.name) == "time going back") {
            for (int i = 1; i <= 8; ++i)
                damaged[third + i] = 0;  // time 0, before the second record's
        } else {
            if (damaged[c.at] == c.value)
                damaged[c.at] = char(c.value + 1);
            else
                damaged[c.at] = c.value;
        }
        const auto r = parseRecording(damaged, &error);
        ASSERT_TRUE(r);
        EXPECT_EQ(r->records.size(), 2u);
        EXPECT_TRUE(r->stoppedEarly.contains(QStringLiteral("damaged at byte %1").arg(third)))
            << r->stoppedEarly.toStdString();
        EXPECT_TRUE(r->stoppedEarly.contains(QString::fromLatin1(c.says))) << r->stoppedEarly.toStdString();
    }
}

TEST(Recording, RefusesWhatIsNotARecordingWithAReason)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    struct Case {
        const char* name;
        QByteArray content;
        const char* says;
    };
    const Case cases[] = {
        {"empty", "", "not a Sondeck recording"},
        {"a log", "Time\tLambda-16\r\n", "not a Sondeck recording"},
        {"newer", "SONDECK RECORDING 7\nsondeck: 9\n\n", "newer Sondeck (format 7)"},
        {"no end of header", "SONDECK RECORDING 1\nport: COM9\n", "header is not complete"},
        {"header line without key", "SONDECK RECORDING 1\njust words\n\n", "without a key"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const QString path = dir.filePath(QString::fromLatin1(c.name) + QStringLiteral(".sdrec"));
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.content);
        f.close();
        QString error;
        EXPECT_FALSE(readRecording(path, &error));
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.says))) << error.toStdString();
        EXPECT_TRUE(error.contains(QString::fromLatin1(c.name))) << error.toStdString();
    }
    // A named pipe would block the reader: refused by what it is.
    const QString fifo = dir.filePath(QStringLiteral("pipe.sdrec"));
    ASSERT_EQ(mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
    QString error;
    EXPECT_FALSE(readRecording(fifo, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("named pipe"))) << error.toStdString();
    EXPECT_FALSE(readRecording(dir.filePath(QStringLiteral("missing.sdrec")), &error));
    EXPECT_TRUE(error.contains(QStringLiteral("Could not open"))) << error.toStdString();
}

TEST(Recording, NeverOverwritesAFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("drive.sdrec"));
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("precious");
    old.close();
    RecordingWriter w;
    EXPECT_FALSE(w.open(path, {}, Clock::now()));
    EXPECT_TRUE(w.error().contains(QStringLiteral("Could not create the recording"))) << w.error().toStdString();
    ASSERT_TRUE(old.open(QIODevice::ReadOnly));
    EXPECT_EQ(old.readAll(), QByteArray("precious"));
}

// A full disk (a file size limit here) stops the recording with a message,
// and the file reads whole up to the last record written out before it.
TEST(Recording, AFullDiskStopsItAndLeavesAFileThatReadsWhole)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString path = dir.filePath(QStringLiteral("full.sdrec"));
    const std::vector<Chunk> chunks = frameChunks(500, 13, 40000us);
    RecordingWriter w;
    bool ok = true;
    std::size_t written = 0;
    {
        const test::FileSizeLimit limit(3000);
        const Clock::time_point start = Clock::now();
        ok = w.open(path, newRecordingHeader(QStringLiteral("COM9"), 19200, {}, {}), start);
        for (; ok && written < chunks.size(); ++written) {
            const Chunk& c = chunks[written];
            ok = w.addBytes(start + c.at, c.bytes.constData(), std::size_t(c.bytes.size()), start + c.at);
        }
    }
    EXPECT_FALSE(ok);
    EXPECT_TRUE(w.error().startsWith(QStringLiteral("Recording stopped: could not write to ") + path))
        << w.error().toStdString();
    EXPECT_FALSE(w.addBytes(Clock::now(), "x", 1));
    EXPECT_FALSE(w.close());
    QString error;
    const auto r = readRecording(path, &error);
    ASSERT_TRUE(r) << error.toStdString();
    EXPECT_TRUE(r->stoppedEarly.isEmpty()) << r->stoppedEarly.toStdString();  // whole records only
    EXPECT_GT(r->records.size(), 20u);
    EXPECT_LT(r->records.size(), written);
    for (std::size_t i = 0; i < r->records.size(); ++i)
        ASSERT_EQ(r->payload(r->records[i]), chunks[i].bytes) << i;
}

// The log made from a recording against the live log of the same bytes,
// fed and polled as `sondeck-cli log` does: on each run of bytes, and on
// each record's due time when no bytes come.
QByteArray liveLog(const std::vector<Chunk>& chunks, const LogPlan& plan)
{
    LiveDataSession live;
    QByteArray sink;
    live.logger().logInto(&sink);
    const Clock::time_point start{};
    EXPECT_TRUE(live.logger().start(plan, start));
    for (const Chunk& c : chunks) {
        const Clock::time_point at = start + c.at;
        while (live.logger().nextDue() < at)
            EXPECT_TRUE(live.logger().poll(live.logger().nextDue()));
        if (c.bytes.isEmpty()) {
            live.logger().mark(at);
            continue;
        }
        live.feed(c.bytes);
        EXPECT_TRUE(live.logger().poll(at));
    }
    EXPECT_TRUE(live.logger().stop());
    return sink;
}

QByteArray logFromRecording(const QByteArray& file, const LogPlan& plan, int* markers)
{
    QString error;
    const auto r = parseRecording(file, &error);
    EXPECT_TRUE(r) << error.toStdString();
    LiveDataSession live;
    QByteArray sink;
    live.logger().logInto(&sink);
    const Clock::time_point start{};
    EXPECT_TRUE(live.logger().start(plan, start));
    RecordingPlayback playback(*r, live, start);
    playback.onMarker = [markers](Clock::time_point, int number) { *markers = number; };
    EXPECT_TRUE(playback.playAll());
    EXPECT_TRUE(playback.atEnd());
    EXPECT_TRUE(live.logger().stop());
    return sink;
}

// Everything after the title line (which holds the wall-clock time).
QByteArray withoutTitle(const QByteArray& log)
{
    return log.startsWith('"') ? log.mid(log.indexOf('\n') + 1) : log;
}

TEST(RecordingLog, RowsEqualTheLiveLogOfTheSameBytes)
{
    // A paced line: bytes in small runs; a 2.5 s silence in the middle, where
    // the live log still writes its records; a marker.
    std::vector<Chunk> chunks = frameChunks(60, 5, 2600us);
    const std::vector<Chunk> later = frameChunks(40, 28, 15000us);
    const auto gap = chunks.back().at + 2500ms;
    chunks.push_back({chunks.back().at + 700us, {}});
    for (const Chunk& c : later)
        chunks.push_back({gap + c.at, c.bytes});

    struct Case {
        const char* name;
        LogMode mode;
        int rate;
        const char* file;
        std::vector<int> formats;  // of Lambda-16, Ipx, Status
    };
    const Case cases[] = {
        {"10 a second, msl", LogMode::PerSecond, 10, "drive.msl", {3, 4, 0}},
        {"7 a second, csv", LogMode::PerSecond, 7, "drive.csv", {0, 0, 1}},
        {"every second", LogMode::SecondsPerLog, 1, "drive.msl", {3, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        LogPlan plan;
        plan.mode = c.mode;
        plan.logsPerSec = c.rate;
        plan.secsPerLog = c.rate;
        plan.path = QString::fromLatin1(c.file);
        const int items[] = {kWordLambda16, kWordIpx, kFrameWordCount};
        for (int i = 0; i < 3; ++i) {
            plan.items[std::size_t(items[i])].logged = true;
            plan.items[std::size_t(items[i])].format = c.formats[std::size_t(i)];
        }
        plan.items[kWordIpx].filter = 0.5;  // filters see the same values in the same order
        const QByteArray live = liveLog(chunks, plan);
        int markers = 0;
        const QByteArray replayed = logFromRecording(recordingOf(chunks), plan, &markers);
        EXPECT_EQ(withoutTitle(replayed), withoutTitle(live));
        EXPECT_GT(live.count('\n'), 5);  // the head and rows through the silence
        EXPECT_EQ(markers, plan.path.endsWith(QStringLiteral(".msl")) ? 1 : 0);
    }
}

TEST(RecordingLog, PlayingUntilATimeStopsThere)
{
    const std::vector<Chunk> chunks = frameChunks(10, 28, 15000us);
    QString error;
    const auto r = parseRecording(recordingOf(chunks), &error);
    ASSERT_TRUE(r);
    LiveDataSession live;
    const Clock::time_point start = Clock::time_point{} + 1h;
    RecordingPlayback playback(*r, live, start);
    int runs = 0;
    int frames = 0;
    playback.onBytes = [&](QByteArrayView, int n) {
        ++runs;
        frames += n;
    };
    ASSERT_TRUE(playback.playUntil(start + 1500us + 45ms));  // runs at 1.5, 16.5, 31.5 and 46.5 ms
    EXPECT_EQ(runs, 4);
    EXPECT_EQ(frames, 4);
    EXPECT_EQ(playback.nextTime(), start + 1500us + 60ms);
    ASSERT_TRUE(playback.playAll());
    EXPECT_EQ(runs, 10);
    EXPECT_EQ(live.counters().good, 10u);
    EXPECT_TRUE(playback.atEnd());
}

// The emulator's player: it holds the link while it plays, Stop ends it at
// once wherever it waits, and afterwards the link and the port's waits are
// free for the next procedure.
TEST(RecordingPlayWorkerTest, PlaysUnderALeaseStopsAtOnceAndFreesTheLink)
{
    test::ensureCoreApplication();
    test::PtyPair device;
    ASSERT_TRUE(device.ok()) << device.error().toStdString();
    SerialPort port;
    ASSERT_TRUE(port.openDevice(device.slavePath(), QStringLiteral("COM9"), false));
    FrameBuilder frames;
    ControllerLink link(port, frames);
    RecordingPlayWorker worker(link);
    std::promise<std::pair<RecordingSender::Outcome, QString>> ended;
    worker.onDone = [&ended](RecordingSender::Outcome outcome, const QString& text) {
        ended.set_value({outcome, text});
    };
    auto recordingOf = [](int runs, std::chrono::milliseconds spacing) {
        std::vector<Chunk> chunks;
        for (int i = 0; i < runs; ++i)
            chunks.push_back({spacing * i, QByteArray("run ") + QByteArray::number(i) + ';'});
        QString error;
        return *parseRecording(sondeck::recordingOf(chunks), &error);
    };

    // Ten seconds of runs, stopped after the first few.
    QString error;
    ASSERT_TRUE(worker.start(recordingOf(1000, 10ms), {}, &error)) << error.toStdString();
    EXPECT_EQ(link.owner(), RecordingPlayWorker::kProcedure);
    EXPECT_FALSE(link.acquire(QStringLiteral("Write table")));
    EXPECT_FALSE(worker.start(recordingOf(1, 1ms), {}, &error));
    EXPECT_EQ(error, QStringLiteral("A recording is playing already"));
    EXPECT_TRUE(device.read(12, 3000ms).startsWith("run 0;run 1;"));
    worker.requestStop();
    auto done = ended.get_future();
    ASSERT_EQ(done.wait_for(5s), std::future_status::ready);
    const auto [outcome, text] = done.get();
    EXPECT_EQ(outcome, RecordingSender::Outcome::Stopped);
    EXPECT_TRUE(text.startsWith(QStringLiteral("Stopped: "))) << text.toStdString();
    // Told its end: the link and the port's waits are free already, and a
    // new run may start at once, while the old thread may still be ending.
    EXPECT_FALSE(worker.playing());
    EXPECT_TRUE(link.owner().isEmpty());
    EXPECT_FALSE(port.abortRequested());

    // A whole short one, every byte in order (after what the stopped one
    // sent).
    ended = {};
    ASSERT_TRUE(worker.start(recordingOf(20, 2ms), {}, &error)) << error.toStdString();
    auto whole = ended.get_future();
    ASSERT_EQ(whole.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(whole.get().first, RecordingSender::Outcome::Done);
    QByteArray expected;
    for (int i = 0; i < 20; ++i)
        expected += QByteArray("run ") + QByteArray::number(i) + ';';
    EXPECT_TRUE(device.readUntilQuiet(200ms).endsWith(expected));
    worker.wait();
    // Held by another procedure, the link refuses the player.
    const auto lease = link.acquire(QStringLiteral("Write table"));
    ASSERT_TRUE(lease);
    EXPECT_FALSE(worker.start(recordingOf(1, 1ms), {}, &error));
    EXPECT_EQ(error, link.inUseText());
}

}  // namespace
}  // namespace sondeck
