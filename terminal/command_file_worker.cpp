/*
 * Runs a command file on a background thread. A successful start launches body, which vets the
 * file, passes it to a CommandFileProcessor, stores the summary and then reports the end. Two
 * atomics carry the abort request and the running state between threads; one mutex guards the
 * thread object and another the last summary.
 */
#include "terminal/command_file_worker.h"

#include <QFile>

#include "link/procedure_report.h"
#include "platform/input_file.h"

namespace sondeck {

QString binaryFileMessage(const QString& fileName)
{
    return fileName + QStringLiteral(" holds binary data: it is not a command file");
}

CommandFileWorker::CommandFileWorker(ControllerLink& link, ProcedureReport& report) : link_(link), report_(report) {}

CommandFileWorker::~CommandFileWorker()
{
    // Without this request the destructor would sit through the rest of the file.
    requestAbort();
    wait();
}

bool CommandFileWorker::start(const QString& fileName, CommandFileOptions options, Finished finished)
{
    std::lock_guard lock(threadMutex_);
    if (running_.load())
        return false;
    if (thread_.joinable())
        thread_.join();  // the last run has ended; its thread is done
    // Cleared after the join, so a request meant for the previous run cannot stop this one.
    // running_ is set before the thread exists, so a second start is refused at once.
    abort_.store(false);
    running_.store(true);
    thread_ = std::thread([this, fileName, options, finished = std::move(finished)] {
        body(fileName, options, finished);
    });
    return true;
}

void CommandFileWorker::requestAbort()
{
    abort_.store(true);
}

void CommandFileWorker::wait()
{
    std::lock_guard lock(threadMutex_);
    if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id())
        thread_.join();
}

CommandFileSummary CommandFileWorker::lastSummary() const
{
    std::lock_guard lock(summaryMutex_);
    return last_;
}

void CommandFileWorker::body(const QString& fileName, CommandFileOptions options, const Finished& finished)
{
    report_.running(true);
    CommandFileSummary summary;
    QFile file(fileName);
    if (const QString why = notAPlainFile(fileName); !why.isEmpty()) {
        summary.unreadable = true;
        report_.status(0, why, true);
    } else if (!file.open(QIODevice::ReadOnly)) {
        summary.unreadable = true;
        report_.status(0, QStringLiteral("Error opening ") + fileName, true);
    } else if (holdsBinaryData(file) || !file.seek(0)) {
        summary.unreadable = true;
        report_.status(0, binaryFileMessage(fileName), true);
    } else {
        report_.status(0, QStringLiteral("Opened ") + fileName);
        report_.clearOutput();
        CommandFileProcessor processor(link_, report_, abort_, options);
        summary = processor.run(file);
    }
    file.close();
    {
        // Stored before running_ turns false, so whoever sees the run ended finds its summary
        // here.
        std::lock_guard lock(summaryMutex_);
        last_ = summary;
    }
    running_.store(false);
    report_.running(false);
    if (finished)
        finished(summary);
}

}  // namespace sondeck
