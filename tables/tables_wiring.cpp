/*
 * Links the tables tab to the transfer worker and to the output test window. The tab's signals
 * start or abort a transfer; the request carries the pin's address and the entry counts from the
 * tab's model, and what the worker finds comes back to the tab as queued calls. The output test
 * uses the same model and keeps the tab's window disabled from opening until it finishes, when its
 * value and position go into the settings. A run must be aborted and ended before the report and
 * the test window are taken down.
 */
#include "tables/tables_wiring.h"

#include "gui/feature_host.h"
#include "gui/ui_feedback.h"
#include "link/controller_link.h"
#include "link/unit_kind.h"
#include "settings/settings_store.h"
#include "settings/text_lists.h"
#include "tables/output_test_window.h"
#include "tables/tables_tab.h"

namespace sondeck {

TablesWiring::TablesWiring(FeatureHost& host, QObject* parent)
    : QObject(parent),
      host_(host),
      report_(host.boxes()),
      worker_(std::make_unique<TableTransferWorker>(host.controller(), report_))
{
    tab_ = new TablesTab(host.settings(), host.feedback(), host.boxes());
    host.setTabPage(MainTab::Tables, tab_);
    report_.attach(tab_);
    connect(tab_, &TablesTab::transferRequested, this, &TablesWiring::startTransfer);
    connect(tab_, &TablesTab::abortRequested, this, [this] { worker_->requestAbort(); });
    connect(tab_, &TablesTab::outputTestRequested, this, &TablesWiring::openOutputTest);
}

TablesWiring::~TablesWiring()
{
    // The worker holds a reference to the report, so it is ended here while the report still
    // exists. The test window may be gone already; deleting a null pointer does nothing.
    report_.detach();
    worker_->requestAbort();
    worker_.reset();
    delete outputTest_.data();
}

void TablesWiring::startTransfer(TransferDirection direction)
{
    const OutputTableModel& model = tab_->model();
    TableTransferRequest request;
    request.direction = direction;
    request.tableAddress = model.pin().tableAddress;
    // The counts go along for a read as well as for a write. They are copies, so an edit on screen
    // during the transfer does not reach this request.
    for (int i = 0; i < kGridPoints; ++i)
        request.counts[size_t(i)] = model.table().entries[size_t(i)].dacCount;

    // The worker's entry calls reach the tab on the GUI thread, in order;
    // the report (a GUI-thread object that outlives the worker) carries them.
    QPointer<TablesTab> tab = tab_;
    QObject* carrier = &report_;
    // `fn` is copied into the queued call and runs after the hook has returned, so it must capture
    // by value. The tab pointer is tested only when the call runs: a tab deleted in between makes
    // it do nothing.
    const auto onTab = [tab, carrier](auto fn) {
        QMetaObject::invokeMethod(
            carrier,
            [tab, fn] {
                if (tab)
                    fn(tab.data());
            },
            Qt::QueuedConnection);
    };
    TableTransferHooks hooks;
    hooks.entryStarted = [onTab, direction](int i) {
        onTab([direction, i](TablesTab* t) { t->transferEntryStarted(direction, i); });
    };
    hooks.entryRead = [onTab](int i, int count) { onTab([i, count](TablesTab* t) { t->transferEntryRead(i, count); }); };
    hooks.entryFinished = [onTab](int i) { onTab([i](TablesTab* t) { t->transferEntryFinished(i); }); };
    const auto finished = [onTab](const TableTransferResult& r) { onTab([r](TablesTab* t) { t->transferEnded(r); }); };
    if (!worker_->start(request, hooks, finished))
        host_.feedback()->alert(QStringLiteral("The last transfer is still ending: try again in a moment"));
}

OutputTestWindow* TablesWiring::outputTest() const
{
    return outputTest_.data();
}

void TablesWiring::openOutputTest()
{
    if (outputTest_) {
        outputTest_->raise();
        outputTest_->activateWindow();
        return;
    }
    const SettingsStore& store = host_.settings();
    const PinDefinition& pin = tab_->model().pin();
    const QString type = expandStringRef(store.lists().stringTable, pin.typeText.mid(1));
    const QString model = store.main().deviceSelected == 1 ? store.main().display : store.main().controllerUsed;
    ControllerLink& link = host_.controller();
    // The test drives a controller's output pins: a display unit or a silent
    // line gets nothing.
    if (const UnitCheck unit = checkUnitKind(link, UnitKind::Controller); !unit.ok) {
        host_.feedback()->alert(unit.message);
        host_.boxes()->warning(tab_, unit.message);
        return;
    }
    // Created without a parent, so this object disposes of it: in `outputTestFinished`, or in the
    // destructor if it is still open.
    auto* w = new OutputTestWindow(
        tab_->model(), outputTestTitle(type, model, pin.shortName()), store.conf().pinValue,
        [&link](const QString& command) { link.exchange(command); }, [this] { host_.boxes()->beep(); });
    outputTest_ = w;
    const WindowGeometry g = store.conf().outputTestWindow;
    // A remembered place left of or above the origin is pulled back: (-20, 35) opens at (0, 35).
    w->move(std::max(0, g.x), std::max(0, g.y));
    connect(w, &OutputTestWindow::shown, tab_, &TablesTab::setTestMarker);
    // A second start during a countdown must not connect again, or each beat would tick the window
    // twice.
    connect(w, &OutputTestWindow::countdownStarted, this, [this, w] {
        if (!beat_)
            beat_ = host_.onBeat(w, [w] { w->tick(); });
    });
    connect(w, &OutputTestWindow::countdownEnded, this, [this] {
        disconnect(beat_);
        beat_ = {};
    });
    connect(w, &OutputTestWindow::finished, this, &TablesWiring::outputTestFinished);
    tab_->window()->setEnabled(false);
    w->show();
    w->start();
}

void TablesWiring::outputTestFinished()
{
    disconnect(beat_);
    beat_ = {};
    // The value and position are read before the window is released. `deleteLater` leaves it alive
    // for a while, so the pointer is cleared by hand and the next "Test Output" opens a new window
    // instead of raising this one.
    if (OutputTestWindow* w = outputTest_.data()) {
        ConfSettings& conf = host_.settings().conf();
        conf.pinValue = w->value();
        conf.outputTestWindow.x = w->x();
        conf.outputTestWindow.y = w->y();
        w->deleteLater();
    }
    outputTest_.clear();
    tab_->setTestMarker(0, 0, -1);
    tab_->window()->setEnabled(true);
}

void TablesWiring::shutdown()
{
    // The abort comes before the wait, so that exit does not sit through the rest of a table.
    worker_->requestAbort();
    report_.detach();
    worker_->wait();
    if (outputTest_)
        outputTest_->closeNow();
    tab_->storeSettings();
}

}  // namespace sondeck
