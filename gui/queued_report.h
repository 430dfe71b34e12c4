#pragma once
// The window face of a device procedure: what the procedure reports from its
// worker reaches a `ProcedureView` on the GUI thread.
//
// Output lines and status writes are gathered and handed over in batches
// (`SpacedHandover`, every `kBatchSpacingMs` at most), so a fast procedure
// never floods the event loop; the end of a run is handed over at once. Boxes are shown
// without an owner window (the view's ABORT stays usable) and the worker
// waits until they are closed. `detach` (the view is closing) closes the
// boxes, answers every wait at once and drops what follows.
#include <QObject>
#include <QString>
#include <QStringList>

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <vector>

#include "gui/spaced_handover.h"
#include "link/procedure_report.h"

namespace sondeck {

class BoxPresenter;

// What a window shows of a procedure; called on the GUI thread only.
class ProcedureView {
public:
    virtual ~ProcedureView() = default;
    virtual void showStatus(int field, const QString& text, bool highlighted) = 0;
    virtual void appendOutput(const QStringList& lines) = 0;
    virtual void clearOutput() = 0;
    virtual void showProgress(int done, int total) = 0;
    virtual void showRunning(bool on) = 0;
};

class QueuedProcedureReport : public QObject, public ProcedureReport {
    Q_OBJECT
public:
    static constexpr int kBatchSpacingMs = 100;

    // Lives on the GUI thread; `boxes` must outlive it.
    explicit QueuedProcedureReport(BoxPresenter* boxes, QObject* parent = nullptr);
    ~QueuedProcedureReport() override;

    // The view to show in (GUI thread); reports go to it from now on.
    void attach(ProcedureView* view);
    // The view is going (GUI thread): open boxes close, waiting workers go
    // on at once, nothing more is shown until the next `attach`.
    void detach();

    // Hands what is pending to the view now (GUI thread).
    void flush();

    // --- ProcedureReport (any thread) ------------------------------------------
    void status(int field, const QString& text, bool highlighted = false) override;
    void output(const QString& line) override;
    void clearOutput() override;
    void progress(int done, int total) override;
    void running(bool on) override;
    void notice(const QString& text) override;
    void warning(const QString& text) override;
    bool question(const QString& title, const QString& text) override;

private:
    struct Op {
        enum Kind { Status, Output, Clear, Progress, Running } kind;
        int a = 0;
        int b = 0;
        QString text;
        QStringList lines;
    };
    // One box a worker waits on.
    struct Wait {
        bool done = false;
        bool answer = false;
    };

    void push(Op op);
    void deliver();            // GUI thread: what is pending, to the view
    void forgetBatchPlaces();  // with mutex_ held: nothing pending to merge into
    // Shows a box through `show` on the GUI thread and waits until it is
    // closed or the view detaches.
    bool waitForBox(const std::function<void(const std::shared_ptr<Wait>&)>& show);
    void finish(const std::shared_ptr<Wait>& wait, bool answer);
    void modelessBox(int kind, const QString& text);

    BoxPresenter* boxes_;
    ProcedureView* view_ = nullptr;  // GUI thread only

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Op> pending_;
    bool attached_ = false;
    int lastStatus_[8] = {-1, -1, -1, -1, -1, -1, -1, -1};  // index in pending_ per field
    int lastOutput_ = -1;                                   // index in pending_
    quint64 generation_ = 0;  // grows with every detach: waits of an older view end
    std::set<int> openBoxes_;  // GUI thread only: tokens of modeless boxes
    SpacedHandover handover_;  // last: it calls deliver()
};

}  // namespace sondeck
