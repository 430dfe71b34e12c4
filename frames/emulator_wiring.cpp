#include "frames/emulator_wiring.h"

#include "frames/emulator_model.h"
#include "frames/emulator_sender.h"
#include "frames/emulator_window.h"
#include "gui/feature_host.h"
#include "link/controller_link.h"
#include "settings/settings_store.h"
#include "settings/text_lists.h"

namespace sondeck {

EmulatorWiring::EmulatorWiring(FeatureHost& host, QObject* parent) : QObject(parent), host_(host)
{
    SettingsStore& store = host.settings();
    model_ = std::make_unique<EmulatorModel>();
    model_->load(store.emul());
    model_->setLambdaGrid(store.main().lambdaGrid);
    model_->setPulsesPerRev(double(store.emul().pulsesPerRev));
    // The AFR readout uses the fuel's stoichiometric AFR, kept with the
    // table parameters; the model keeps its default when that is not usable.
    model_->setStoichAfr(listNumber(store.conf().paramList, 10));
    ControllerLink& controller = host.controller();
    sender_ = std::make_unique<EmulationSender>(*model_, host.link(), host.frameBuilder(),
                                                [&controller](const QString& command) { controller.sendCommand(command); });
    // CONFIG-mode entry (from any thread) ends a running emulation first.
    controller.setEmulationStopper([sender = sender_.get()] { return sender->stopForConfigMode(); });
    // A command file's "#emul" starts it only while the window is open.
    controller.setEmulationStarter([this] { return windowOpen_.load() && sender_->startFromProcedure(); });
}

EmulatorWiring::~EmulatorWiring()
{
    host_.controller().setEmulationStarter({});
    delete window_.data();
    host_.controller().setEmulationStopper({});
}

EmulatorWindow* EmulatorWiring::window() const
{
    return window_.data();
}

void EmulatorWiring::open()
{
    if (window_) {
        window_->show();
        window_->raise();
        window_->activateWindow();
        return;
    }
    if (!emulatorMayOpen(host_.link(), *host_.feedback()))
        return;
    auto* w = new EmulatorWindow(*model_, *sender_, host_.settings().emul());
    w->setAttribute(Qt::WA_DeleteOnClose);
    window_ = w;
    windowOpen_.store(true);
    // A closed window is deleted later: forget it now, so that opening again
    // makes a new one instead of showing the one on its way out.
    connect(w, &EmulatorWindow::closed, this, [this] {
        windowOpen_.store(false);
        window_.clear();
    });
    host_.onBeat(w, [w] { w->onBeat(); });
    w->show();
}

void EmulatorWiring::shutdown()
{
    if (window_)
        window_->close();
    model_->store(host_.settings().emul());
}

}  // namespace sondeck
