// The log file: both formats read back by a reader of the test's own, RFC
// 4180 quoting, never overwriting a log, the flush within a second, and a
// write that fails (a file-size limit standing in for a full disk).
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <unistd.h>

#include "frames/data_logger.h"
#include "frames/log_writer.h"
#include "platform/disk_syncer.h"
#include "tests/live/log_file_reader.h"
#include "tests/support/file_size_limit.h"
#include "tests/tables/qstring_print.h"

namespace sondeck {
namespace {

using Clock = LogWriter::Clock;
using namespace std::chrono_literals;

std::vector<LogColumn> sampleColumns()
{
    return {{QStringLiteral("Lambda-16"), QStringLiteral("lambda"), 4},
            {QStringLiteral("U3 / T4"), QStringLiteral("raw"), 0},
            {QStringLiteral("ETAS % o2"), QStringLiteral("%O2"), 2}};
}

TEST(LogWriterFormats, BothFormatsReadBackWithHeaderUnitsRowsAndMarks)
{
    // Times are handed to the writer rather than waited for, so the steps of 200 ms cost no real
    // time. The first argument of a row is the time that is logged, the last one the clock that
    // decides about flushing.
    for (const bool csv : {true, false}) {
        SCOPED_TRACE(csv ? "csv" : "msl");
        QTemporaryDir dir;
        const QString path = dir.filePath(csv ? QStringLiteral("drive.csv") : QStringLiteral("drive.msl"));
        ASSERT_EQ(logFormatForPath(path), csv ? LogFormat::Csv : LogFormat::Msl);
        LogWriter w;
        const Clock::time_point t0 = Clock::now();
        ASSERT_TRUE(w.open(path, logFormatForPath(path), QStringLiteral("Sondeck data log"), sampleColumns(), t0));
        ASSERT_TRUE(w.writeRow(0.0, {1.0, 812.0, 20.9}, t0));
        // A missing value must leave an empty field, not drop it: the row keeps its four fields,
        // which the reader compares with the number of names.
        ASSERT_TRUE(w.writeRow(0.2, {0.98765, std::nullopt, -0.5}, t0 + 200ms));
        // The mark comes after two rows, hence the 2 expected below. For CSV the call succeeds too
        // but must add no line, as the reader would count it as a fourth row.
        ASSERT_TRUE(w.writeMark(1, t0 + 250ms));
        ASSERT_TRUE(w.writeRow(0.4, {1.5, 4095.0, 0.0}, t0 + 400ms));
        // Close before reading: these rows all fall within the first second, so they may still be
        // collected in the writer until then.
        ASSERT_TRUE(w.close());

        const test::ReadLog log = test::readLogFile(path, csv);
        EXPECT_TRUE(log.wellFormed);
        if (!csv) {
            EXPECT_EQ(log.title, QStringLiteral("Sondeck data log"));
        }
        EXPECT_EQ(log.names, (QStringList{"Time", "Lambda-16", "U3 / T4", "ETAS % o2"}));
        EXPECT_EQ(log.units, (QStringList{"s", "lambda", "raw", "%O2"}));
        // An ASSERT, because the lines below index into the rows and would run past the end if one
        // were absent.
        ASSERT_EQ(log.rows.size(), 3u);
        EXPECT_EQ(log.rows[0], (QStringList{"0.000", "1.0000", "812", "20.90"}));
        EXPECT_EQ(log.rows[1], (QStringList{"0.200", "0.9877", "", "-0.50"}));
        EXPECT_EQ(log.rows[2], (QStringList{"0.400", "1.5000", "4095", "0.00"}));
        // Markers are lines of the tab-separated log only.
        EXPECT_EQ(log.marksAfterRow, csv ? std::vector<int>{} : std::vector<int>{2});
    }
}

// A log into a buffer holds the very bytes the same log puts in a file, a
// failed log included; the data logger routes a whole log there.
TEST(LogWriterFormats, ALogInABufferHoldsTheBytesOfTheFile)
{
    for (const bool csv : {true, false}) {
        SCOPED_TRACE(csv ? "csv" : "msl");
        QTemporaryDir dir;
        const QString path = dir.filePath(csv ? QStringLiteral("drive.csv") : QStringLiteral("drive.msl"));
        const Clock::time_point t0 = Clock::now();
        // The old content must be gone by the end, or the comparison with the file fails.
        QByteArray memory("left over");
        LogWriter toFile, toMemory;
        ASSERT_TRUE(toFile.open(path, logFormatForPath(path), QStringLiteral("log"), sampleColumns(), t0));
        ASSERT_TRUE(toMemory.openBuffer(&memory, logFormatForPath(path), QStringLiteral("log"), sampleColumns(), t0));
        for (LogWriter* w : {&toFile, &toMemory}) {
            ASSERT_TRUE(w->writeRow(0.0, {1.0, 812.0, 20.9}, t0));
            ASSERT_TRUE(w->writeMark(1, t0 + 250ms));
            // This row comes 1.5 s after opening, past the one-second flush, so the comparison
            // covers a log put out in more than one piece.
            ASSERT_TRUE(w->writeRow(1.5, {std::nullopt, 4095.0, 0.0}, t0 + 1500ms));
        }
        EXPECT_TRUE(toMemory.isOpen());
        ASSERT_TRUE(toFile.close());
        ASSERT_TRUE(toMemory.close());
        EXPECT_FALSE(toMemory.isOpen());
        // Raw bytes are compared here, not parsed fields, so line ends and separators count as
        // well.
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(memory, file.readAll());
        // Marks are not counted as rows, and the count can still be read after closing.
        EXPECT_EQ(toMemory.rowsWritten(), 2);
        EXPECT_FALSE(toMemory.writeRow(2.0, {1.0, 1.0, 1.0}, t0 + 2s));
    }

    LiveValues values;
    DataLogger logger(values);
    QByteArray memory;
    // The buffer is set before start, so that the whole log, header included, goes there.
    logger.logInto(&memory);
    LogPlan plan;
    plan.mode = LogMode::OnPress;
    plan.path = QStringLiteral("not/a/folder/drive.csv");  // never made: the log goes to the buffer
    plan.items[1].logged = true;
    DataFrame frame{};
    frame.words[0] = 1234;
    // This is the only frame, and it is given before the start, so the single row at time 0.000
    // can only show its 1234.
    values.onFrame(frame);
    ASSERT_TRUE(logger.start(plan, Clock::now())) << logger.error().toStdString();
    ASSERT_TRUE(logger.stop());
    EXPECT_EQ(logger.rows(), 1);
    EXPECT_TRUE(memory.startsWith("Time,")) << memory.toStdString();
    // The leading CR LF shows that the row begins a line of its own, the trailing one that the
    // line was finished.
    EXPECT_TRUE(memory.contains("\r\n0.000,1234\r\n")) << memory.toStdString();
}

TEST(LogWriterFormats, CsvFieldsAreQuotedAsRfc4180Says)
{
    // A comma, a quote or a line break puts the field in quotes, and quotes inside are doubled. An
    // empty field stays bare.
    const struct {
        const char* in;
        const char* out;
    } cases[] = {
        {"Lambda-16", "Lambda-16"},
        {"a,b", "\"a,b\""},
        {"say \"hi\"", "\"say \"\"hi\"\"\""},
        {"two\r\nlines", "\"two\r\nlines\""},
        {"", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(LogWriter::csvField(QString::fromUtf8(c.in)), QString::fromUtf8(c.out)) << c.in;

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("q.csv"));
    LogWriter w;
    // The name goes out as "a,""b""" and must come back as a,"b". A name with a line break would
    // not do here, because the reader splits the text at CR LF before it looks at quotes. With no
    // rows, the names and units lines are all the reader needs.
    ASSERT_TRUE(w.open(path, LogFormat::Csv, {}, {{QStringLiteral("a,\"b\""), QStringLiteral("x"), 0}}));
    ASSERT_TRUE(w.close());
    const test::ReadLog log = test::readLogFile(path, true);
    EXPECT_TRUE(log.wellFormed);
    EXPECT_EQ(log.names, (QStringList{"Time", "a,\"b\""}));
}

TEST(LogWriterFiles, AnExistingLogIsNeverOverwritten)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Log.txt"));
    EXPECT_EQ(freeLogPath(path), path);
    QFile old(path);
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write("precious");
    old.close();

    LogWriter w;
    // Opening refuses a path that exists, even when the caller did not ask freeLogPath first. The
    // same writer can be opened again afterwards, as happens below.
    EXPECT_FALSE(w.open(path, LogFormat::Msl, {}, sampleColumns()));
    EXPECT_TRUE(w.error().contains(path)) << w.error().toStdString();

    const QString next = freeLogPath(path);
    EXPECT_EQ(next, dir.filePath(QStringLiteral("Log-1.txt")));
    ASSERT_TRUE(w.open(next, LogFormat::Msl, {}, sampleColumns()));
    ASSERT_TRUE(w.close());
    // Log.txt and Log-1.txt are both taken by now, so the number goes up to 2. It is put before
    // the extension.
    EXPECT_EQ(freeLogPath(path), dir.filePath(QStringLiteral("Log-2.txt")));
    EXPECT_EQ(freeLogPath(dir.filePath(QStringLiteral("noext"))), dir.filePath(QStringLiteral("noext")));

    QFile check(path);
    ASSERT_TRUE(check.open(QIODevice::ReadOnly));
    EXPECT_EQ(check.readAll(), QByteArray("precious"));
}

TEST(LogWriterFiles, RowsReachTheFileWithinASecond)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("a.csv"));
    LogWriter w;
    const Clock::time_point t0 = Clock::now();
    ASSERT_TRUE(w.open(path, LogFormat::Csv, {}, sampleColumns(), t0));
    ASSERT_TRUE(w.writeRow(0.1, {1.0, 2.0, 3.0}, t0 + 100ms));
    // The reader opens the file for itself while the writer still has it open, so it sees only
    // what was really passed on.
    EXPECT_EQ(test::readLogFile(path, true).rows.size(), 0u);  // collected, not yet written
    ASSERT_TRUE(w.writeRow(0.9, {1.0, 2.0, 3.0}, t0 + 900ms));
    // Exactly 1000 ms after opening already counts as due. The next second runs from this flush:
    // 1500 ms is too early, 2100 ms is late enough and takes both waiting rows along, which makes
    // four.
    ASSERT_TRUE(w.flushIfDue(t0 + 1000ms));
    EXPECT_EQ(test::readLogFile(path, true).rows.size(), 2u);
    ASSERT_TRUE(w.writeRow(1.5, {1.0, 2.0, 3.0}, t0 + 1500ms));
    EXPECT_EQ(test::readLogFile(path, true).rows.size(), 2u);
    ASSERT_TRUE(w.writeRow(2.1, {1.0, 2.0, 3.0}, t0 + 2100ms));  // a row after a second flushes too
    EXPECT_EQ(test::readLogFile(path, true).rows.size(), 4u);
}

TEST(LogWriterFiles, AWriteThatFailsStopsTheLogAndKeepsWhatWasWritten)
{
    for (const bool csv : {true, false}) {
        SCOPED_TRACE(csv ? "csv" : "msl");
        QTemporaryDir dir;
        const QString path = dir.filePath(csv ? QStringLiteral("full.csv") : QStringLiteral("full.msl"));
        LogWriter w;
        Clock::time_point t = Clock::now();
        bool ok = true;
        // The bound only ends the loop if no write fails. A row takes at least 24 bytes, so 2000
        // rows are far more than the 4000 bytes allowed.
        int rows = 0;
        {
            // A file-size limit makes the system refuse the write as a full disk does.
            const test::FileSizeLimit limit(4000);
            ASSERT_TRUE(w.open(path, logFormatForPath(path), QStringLiteral("t"), sampleColumns(), t));
            for (; rows < 2000 && ok; ++rows) {
                t += 100ms;  // a flush every ten rows
                ok = w.writeRow(rows * 0.1, {1.0 + rows, 812.0, 20.9}, t);
            }
            EXPECT_FALSE(ok);
            EXPECT_TRUE(w.failed());
            EXPECT_TRUE(w.error().startsWith(QStringLiteral("Logging stopped: could not write to ")))
                << w.error().toStdString();
            // The failure itself ends the log. Later rows are refused, and close still reports
            // false, so a caller who checks only the close learns of it too.
            EXPECT_FALSE(w.isOpen());
            EXPECT_FALSE(w.writeRow(0, {1.0, 2.0, 3.0}, t));
            EXPECT_FALSE(w.close());
        }
        // Read after the block above, when the limit object is gone.
        const test::ReadLog log = test::readLogFile(path, csv);
        EXPECT_TRUE(log.wellFormed);  // no half line at the end
        // With ten rows to a flush, more than ten means that data from beyond the first batch was
        // kept. The loop also counts the refused row, so the file must hold fewer than that count.
        EXPECT_GT(log.rows.size(), 10u);
        EXPECT_LT(int(log.rows.size()), rows);
        EXPECT_LE(QFileInfo(path).size(), 4000);
    }
}

// The push to the disk runs beside the writer: asked for and waited for, it
// covers every byte asked; a file system that cannot sync (a pipe) is no
// failure; a descriptor that is not there is.
TEST(DiskSyncerTest, PushesWhatWasAskedAndSaysWhenItCannot)
{
    QTemporaryDir dir;
    QFile file(dir.filePath(QStringLiteral("data")));
    // Unbuffered, so that the bytes have reached the descriptor before their size is requested;
    // bytes held back in QFile would be out of the syncer's reach.
    ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Unbuffered));
    {
        DiskSyncer syncer(file.handle());
        long long size = 0;
        for (int i = 0; i < 50; ++i) {
            size += file.write(QByteArray(1000, 'x'));
            // The request names the total size so far, not the last piece: 50 writes of 1000 bytes
            // end at 50000.
            syncer.request(size);  // one request after another, none waits
        }
        // Finish comes before the size is checked, since the push runs beside this thread and may
        // lag behind the requests.
        EXPECT_TRUE(syncer.finish());
        EXPECT_EQ(syncer.syncedSize(), 50000);
        EXPECT_TRUE(syncer.failure().isEmpty());
    }
    file.close();  // the syncer had its own descriptor

    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    {
        DiskSyncer syncer(pipeEnds[1]);
        // Nothing is written to the pipe; the request is there to make the syncer try a push,
        // which a pipe refuses.
        syncer.request(1);
        EXPECT_TRUE(syncer.finish()) << syncer.failure().toStdString();
    }
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);

    // The bad descriptor is reported right after construction, before any request, and finish
    // fails although nothing was asked.
    DiskSyncer none(-1);
    EXPECT_FALSE(none.failure().isEmpty());
    EXPECT_FALSE(none.finish());
}

TEST(LogWriterFiles, AFolderThatIsNotThereGivesAClearMessage)
{
    QTemporaryDir dir;
    LogWriter w;
    // Opening does not create the folder that is absent, and the message differs from the one for
    // a write that fails later.
    EXPECT_FALSE(w.open(dir.filePath(QStringLiteral("gone/Log.txt")), LogFormat::Msl, {}, sampleColumns()));
    EXPECT_TRUE(w.error().startsWith(QStringLiteral("Could not create the log file "))) << w.error().toStdString();
    // A writer whose open failed refuses rows just as a closed one does.
    EXPECT_FALSE(w.writeRow(0, {}, Clock::now()));
}

}  // namespace
}  // namespace sondeck
