#pragma once
// Command files in the running program: the worker that runs them lives for
// the whole run of Sondeck; the command processor window opens on request
// (refused while no port is open) and is a view over it. Closing the window
// during a run stops the run cooperatively: it ends before its next line,
// within one exchange time-out, and hands the link back.
#include <QObject>
#include <QPointer>

#include <memory>

#include "gui/queued_report.h"

namespace sondeck {

class CommandFileWindow;
class CommandFileWorker;
class FeatureHost;

class CommandFileWiring : public QObject {
    Q_OBJECT
public:
    // `host` must outlive this object.
    explicit CommandFileWiring(FeatureHost& host, QObject* parent = nullptr);
    ~CommandFileWiring() override;  // stops a run and waits for it to end

    // Opens the window (or brings it to the front).
    void open();
    CommandFileWindow* window() const;  // nullptr when closed
    CommandFileWorker& worker() { return *worker_; }
    QueuedProcedureReport& report() { return report_; }

    // At exit: a run stops, the window closes and keeps its place.
    void shutdown();

private:
    void execute(const QString& fileName);
    void windowClosed();

    FeatureHost& host_;
    QueuedProcedureReport report_;
    std::unique_ptr<CommandFileWorker> worker_;
    QPointer<CommandFileWindow> window_;
    int patternIndex_ = 0;  // the file dialog's pattern, for the run of the program
};

}  // namespace sondeck
