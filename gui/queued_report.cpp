/*
 * Carries a procedure's reports from its worker thread to a view on the GUI thread. Each report
 * becomes an Op that push merges into pending_ under mutex_; handover_ later calls deliver, which
 * takes the whole batch and replays it on the view in order. Boxes take another path: waitForBox
 * queues the opening to the GUI thread and puts the worker to sleep on changed_ until finish or
 * detach wakes it. Reports made while no view is attached are dropped, and a question then returns
 * false.
 */
#include "gui/queued_report.h"

#include <QMetaObject>

#include <algorithm>

#include "gui/ui_feedback.h"

namespace sondeck {

namespace {

// Must not exceed the length of lastStatus_; status fields outside this range are queued without
// merging.
constexpr int kFieldSlots = 8;

}  // namespace

QueuedProcedureReport::QueuedProcedureReport(BoxPresenter* boxes, QObject* parent)
    : QObject(parent), boxes_(boxes), handover_(kBatchSpacingMs, [this] { deliver(); }, this)
{
}

void QueuedProcedureReport::forgetBatchPlaces()
{
    std::fill(std::begin(lastStatus_), std::end(lastStatus_), -1);
    lastOutput_ = -1;
}

QueuedProcedureReport::~QueuedProcedureReport()
{
    detach();
}

void QueuedProcedureReport::attach(ProcedureView* view)
{
    view_ = view;
    std::lock_guard lock(mutex_);
    attached_ = view != nullptr;
}

void QueuedProcedureReport::detach()
{
    view_ = nullptr;
    {
        std::lock_guard lock(mutex_);
        attached_ = false;
        ++generation_;
        pending_.clear();
        forgetBatchPlaces();
    }
    changed_.notify_all();
    handover_.cancel();
    // Loops over a copy, because closing a box may run its callback, which erases the token from
    // openBoxes_.
    const std::set<int> open = openBoxes_;
    for (const int token : open)
        boxes_->closeModeless(token);
    openBoxes_.clear();
}

void QueuedProcedureReport::push(Op op)
{
    // The end of a run shows at once, not after the batch spacing.
    const bool endOfRun = op.kind == Op::Running && op.a == 0;
    {
        std::lock_guard lock(mutex_);
        if (!attached_)
            return;
        // Within a batch only the last text of each status field counts, and
        // the output lines join one hand-over; a clear or a start/end of the
        // run keeps its place among them.
        if (op.kind == Op::Status && op.a >= 0 && op.a < kFieldSlots && lastStatus_[op.a] >= 0) {
            // The text is replaced at its earlier place. Status 2 "a", output x, status 2 "b",
            // output y leaves two entries: status 2 "b" and output x, y.
            Op& earlier = pending_[std::size_t(lastStatus_[op.a])];
            earlier.text = std::move(op.text);
            earlier.b = op.b;
        } else if (op.kind == Op::Output && lastOutput_ >= 0) {
            pending_[std::size_t(lastOutput_)].lines << op.lines;
        } else {
            // Later reports must not merge into entries ahead of this one: output A, clear, output
            // B stays three entries, otherwise B would be cleared along with A.
            if (op.kind == Op::Clear || op.kind == Op::Running)
                forgetBatchPlaces();
            pending_.push_back(std::move(op));
            const int index = int(pending_.size()) - 1;
            const Op& added = pending_.back();
            if (added.kind == Op::Status && added.a >= 0 && added.a < kFieldSlots)
                lastStatus_[added.a] = index;
            else if (added.kind == Op::Output)
                lastOutput_ = index;
        }
    }
    handover_.request();
    // Queued, because push may run on the worker while the view belongs to the GUI thread.
    if (endOfRun)
        QMetaObject::invokeMethod(this, &QueuedProcedureReport::flush, Qt::QueuedConnection);
}

void QueuedProcedureReport::flush()
{
    handover_.takeNow();
}

void QueuedProcedureReport::deliver()
{
    std::vector<Op> ops;
    {
        // The view is called after the lock is released, so workers can go on reporting and the
        // view may itself cause a report without a deadlock.
        std::lock_guard lock(mutex_);
        ops.swap(pending_);
        forgetBatchPlaces();
    }
    if (!view_)
        return;
    for (const Op& op : ops) {
        switch (op.kind) {
        case Op::Status:
            view_->showStatus(op.a, op.text, op.b != 0);
            break;
        case Op::Output:
            view_->appendOutput(op.lines);
            break;
        case Op::Clear:
            view_->clearOutput();
            break;
        case Op::Progress:
            view_->showProgress(op.a, op.b);
            break;
        case Op::Running:
            view_->showRunning(op.a != 0);
            break;
        }
    }
}

void QueuedProcedureReport::status(int field, const QString& text, bool highlighted)
{
    push(Op{Op::Status, field, highlighted ? 1 : 0, text, {}});
}

void QueuedProcedureReport::output(const QString& line)
{
    push(Op{Op::Output, 0, 0, {}, QStringList{line}});
}

void QueuedProcedureReport::clearOutput()
{
    push(Op{Op::Clear, 0, 0, {}, {}});
}

void QueuedProcedureReport::progress(int done, int total)
{
    push(Op{Op::Progress, done, total, {}, {}});
}

void QueuedProcedureReport::running(bool on)
{
    push(Op{Op::Running, on ? 1 : 0, 0, {}, {}});
}

void QueuedProcedureReport::finish(const std::shared_ptr<Wait>& wait, bool answer)
{
    {
        std::lock_guard lock(mutex_);
        if (wait->done)
            return;
        wait->done = true;
        wait->answer = answer;
    }
    changed_.notify_all();
}

bool QueuedProcedureReport::waitForBox(const std::function<void(const std::shared_ptr<Wait>&)>& show)
{
    // Shared, because after a detach the worker returns while the queued call or an open box may
    // still hold the wait and finish it later.
    auto wait = std::make_shared<Wait>();
    quint64 generation = 0;
    {
        std::lock_guard lock(mutex_);
        if (!attached_)
            return false;
        generation = generation_;
    }
    QMetaObject::invokeMethod(this, [this, wait, show] {
        if (!view_) {
            finish(wait, false);
            return;
        }
        flush();  // what led to the box is shown before it
        show(wait);
    }, Qt::QueuedConnection);
    std::unique_lock lock(mutex_);
    // Comparing generations, not attached_, also ends the wait when a new view was attached before
    // this thread woke up.
    changed_.wait(lock, [&] { return wait->done || generation_ != generation; });
    return wait->done && wait->answer;
}

void QueuedProcedureReport::modelessBox(int kind, const QString& text)
{
    waitForBox([this, kind, text](const std::shared_ptr<Wait>& wait) {
        // The box may close before openModeless returns (a presenter that
        // answers at once): the token then never counts as open.
        auto token = std::make_shared<int>(-1);
        // The token is -1 until openModeless returns, then the open box's number, and -2 once
        // closed. If the presenter answers at once, the callback sets -2 first and the number is
        // never put into openBoxes_.
        const int opened = boxes_->openModeless(BoxPresenter::BoxKind(kind), text, [this, wait, token] {
            if (*token >= 0)
                openBoxes_.erase(*token);
            *token = -2;
            finish(wait, true);
        });
        if (*token != -2) {
            *token = opened;
            openBoxes_.insert(opened);
        }
    });
}

void QueuedProcedureReport::notice(const QString& text)
{
    modelessBox(int(BoxPresenter::BoxKind::Notice), text);
}

void QueuedProcedureReport::warning(const QString& text)
{
    modelessBox(int(BoxPresenter::BoxKind::Warning), text);
}

bool QueuedProcedureReport::question(const QString& title, const QString& text)
{
    // This box has no token, so detach does not close it; the worker is released by the generation
    // change, and a later answer goes only to the shared wait.
    return waitForBox([this, title, text](const std::shared_ptr<Wait>& wait) {
        finish(wait, boxes_->question(nullptr, title, text));
    });
}

}  // namespace sondeck
