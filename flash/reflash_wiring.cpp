/*
 * Ties the re-flash tab to the worker that talks to the unit. The tab's signals lead to
 * readFile(), flash(), getEe() and identify(); the last three refuse to start while the worker is
 * still running. flash() and getEe() hand the worker a catalog taken from the settings, and what a
 * run reports goes to the tab through report_. The unit kind that identify() finds is kept in
 * unitKind_ and passed to later flash and EE runs.
 */
#include "flash/reflash_wiring.h"

#include <QDir>
#include <QPointer>

#include "flash/flash_worker.h"
#include "flash/reflash_tab.h"
#include "gui/feature_host.h"
#include "gui/ui_feedback.h"
#include "link/controller_link.h"
#include "link/serial_port.h"
#include "settings/settings_store.h"

namespace sondeck {

// The members are built in declaration order: the worker is given report_, so report_ must stay
// declared before worker_, which also makes the worker go first at destruction.
ReflashWiring::ReflashWiring(FeatureHost& host, QObject* parent)
    : QObject(parent),
      host_(host),
      tab_(new ReflashTab(host.settings().flash(), host.boxes(), host.feedback())),
      report_(host.boxes()),
      worker_(std::make_unique<FlashWorker>(host.controller(), report_))
{
    host_.setTabPage(MainTab::Reflash, tab_);
    report_.attach(tab_);
    connect(tab_, &ReflashTab::readRequested, this, &ReflashWiring::readFile);
    connect(tab_, &ReflashTab::flashRequested, this, &ReflashWiring::flash);
    connect(tab_, &ReflashTab::getEeRequested, this, &ReflashWiring::getEe);
    connect(tab_, &ReflashTab::identifyRequested, this, [this] { identify(); });
    connect(tab_, &ReflashTab::abortRequested, this, [this] { worker_->requestAbort(); });
    // What "ROM?" found holds for the unit on this port only.
    connect(&host.link(), &SerialPort::linkChanged, tab_, [tab = tab_] { tab->showUnitDevice(QString()); });
}

ReflashWiring::~ReflashWiring()
{
    shutdown();
}

void ReflashWiring::shutdown()
{
    // A worker waiting on a box goes on at once; then it stops where it is
    // safe and is waited for.
    report_.detach();
    if (worker_) {
        if (worker_->running())
            worker_->requestAbort();
        worker_->wait();
    }
}

bool ReflashWiring::readFile()
{
    // Each read starts from empty images: no byte of an earlier file can
    // be programmed as part of this one.
    image_ = HxfImage{};
    const HxfReadResult result = readHxfFile(tab_->fileName(), image_);
    tab_->setInformation(image_.information);
    UiFeedback* fb = host_.feedback();
    // An empty name leaves status field 1 as it was.
    if (!result.fileName.isEmpty())
        fb->setField(1, result.fileName);
    result.statusAlert ? fb->alert(result.statusMessage) : fb->status(result.statusMessage);
    return image_.fileOk;
}

void ReflashWiring::refuseBusy()
{
    host_.feedback()->alert(QStringLiteral("The last re-flash operation is still ending: try again in a moment"));
}

void ReflashWiring::flash()
{
    // Tested before readFile(), which replaces image_ and the tab's information text, so a refused
    // press changes neither.
    if (worker_->running())
        return refuseBusy();
    // The file is read afresh on each press, so the name now in the field counts, whether or not
    // it was read before.
    if (!readFile()) {
        host_.feedback()->warning(QStringLiteral("No flash file found"));
        return;
    }
    FlashOptions options;
    options.rescue = tab_->option(ReflashTab::Rescue);
    options.noPrompt = tab_->option(ReflashTab::NoPrompt);
    options.codeOnly = tab_->option(ReflashTab::CodeOnly);
    options.dataOnly = tab_->option(ReflashTab::DataOnly);
    options.ignoreErrors = tab_->option(ReflashTab::IgnoreErrors);
    // Stays 0 until an identification has been answered.
    options.unitKind = unitKind_.load();
    const MainSettings& main = host_.settings().main();
    // The order depends on the kind: 1 puts the display's model first; any other value, 0
    // included, puts the controller's first.
    options.rescueModels = options.unitKind == 1 ? QStringList{main.display, main.controllerUsed}
                                                 : QStringList{main.controllerUsed, main.display};
    options.backupFolder = host_.settings().workingDir().path();
    if (const QString problem = flashFileProblem(image_, options); !problem.isEmpty()) {
        host_.feedback()->warning(problem);
        return;
    }
    tab_->setProgressWindowWanted(true);
    worker_->startFlash(flashCatalogFrom(host_.settings()), image_, options);
}

void ReflashWiring::getEe()
{
    if (worker_->running())
        return refuseBusy();
    tab_->setProgressWindowWanted(true);
    worker_->startGetEe(flashCatalogFrom(host_.settings()),
                        QDir(host_.settings().workingDir()).filePath(kUnitEeFileName), unitKind_.load());
}

void ReflashWiring::identify(std::function<void(const UnitIdentity&)> then)
{
    if (worker_->running())
        return refuseBusy();
    // Clears the wish that an earlier flash() or getEe() left set.
    tab_->setProgressWindowWanted(false);
    // When the worker is busy, the method has already returned and `then` is not called.
    worker_->startIdentify(flashCatalogFrom(host_.settings()), [this, then = std::move(then)](const UnitIdentity& identity) {
        // Without an answer the kind found earlier stays. The store is done here directly, not in
        // the queued part, so unitKind_ is atomic.
        if (identity.answered())
            unitKind_.store(identity.unitKind);
        // Queued to this object's thread, because the tab and `then` belong to the GUI. The
        // QPointer covers a tab deleted before the call is delivered.
        QMetaObject::invokeMethod(this, [tab = QPointer<ReflashTab>(tab_), then, identity] {
            if (tab)
                tab->showUnitDevice(identity.answered() ? unitDeviceText(identity) : QString());
            if (then)
                then(identity);
        }, Qt::QueuedConnection);
    });
}

}  // namespace sondeck
