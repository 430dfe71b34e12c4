/*
 * Ties the emulation to the running program: the model, the sender and the recording player last
 * as long as this object, while the window comes and goes as a view over the first two. The
 * constructor hands the controller link a stopper and a starter, so command procedures and
 * CONFIG-mode entry reach the sender without the window. A recording goes from `playOrStop()`
 * through `playFile()` to the player, whose reports return as queued calls that update the window
 * if one is open. The window is therefore checked for null wherever a report or a refusal is
 * shown.
 */
#include "frames/emulator_wiring.h"

#include <QFileInfo>
#include <QProgressBar>

#include "frames/emulator_model.h"
#include "frames/emulator_sender.h"
#include "frames/emulator_window.h"
#include "frames/recording_play_worker.h"
#include "frames/viewer_recording.h"
#include "gui/feature_host.h"
#include "gui/ui_feedback.h"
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
    // The sender keeps working on `*model_`, so the model is created first; the member order in
    // the class also destroys the sender before the model.
    sender_ = std::make_unique<EmulationSender>(*model_, host.link(), host.frameBuilder(),
                                                [&controller](const QString& command) { controller.sendCommand(command); });
    // CONFIG-mode entry (from any thread) ends a running emulation first.
    controller.setEmulationStopper([sender = sender_.get()] { return sender->stopForConfigMode(); });
    // A command file's "#emul" starts it only while the window is open.
    controller.setEmulationStarter([this] { return windowOpen_.load() && sender_->startFromProcedure(); });
    // The player reports from its thread; the window hears it on its own.
    player_ = std::make_unique<RecordingPlayWorker>(controller);
    // The values are captured by copy because the queued call runs later, on this object's thread,
    // after the player's own call has returned.
    player_->onProgress = [this](double seconds, long long bytes, int pass) {
        QMetaObject::invokeMethod(this, [this, seconds, bytes, pass] { onPlayProgress(seconds, bytes, pass); },
                                  Qt::QueuedConnection);
    };
    player_->onDone = [this](RecordingSender::Outcome outcome, const QString& text) {
        const bool whole = outcome == RecordingSender::Outcome::Done;
        QMetaObject::invokeMethod(this, [this, whole, text] { onPlayDone(whole, text); }, Qt::QueuedConnection);
    };
}

EmulatorWiring::~EmulatorWiring()
{
    // The order matters: the player's callbacks use this object, so its thread ends first. The
    // starter goes before the window, and the stopper last, yet still before the members are
    // destroyed, because it holds a bare pointer to the sender.
    player_.reset();  // stops a recording playing and waits for it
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
    // The starter may run on a procedure's thread, which must not touch the `QPointer`; this
    // atomic flag tells it whether a window is open.
    windowOpen_.store(true);
    // A closed window is deleted later: forget it now, so that opening again
    // makes a new one instead of showing the one on its way out.
    connect(w, &EmulatorWindow::closed, this, [this] {
        windowOpen_.store(false);
        window_.clear();
        player_->requestStop();  // closing the window stops all sending
    });
    connect(w, &EmulatorWindow::playRecordingRequested, this, &EmulatorWiring::playOrStop);
    // A window reopened while the player is still winding down starts with the button in the right
    // state.
    w->setPlaying(player_->playing());
    host_.onBeat(w, [w] { w->onBeat(); });
    w->show();
}

void EmulatorWiring::playOrStop()
{
    if (player_->playing()) {
        player_->requestStop();
        return;
    }
    BoxPresenter* boxes = host_.boxes();
    if (!window_ || !boxes)
        return;
    const std::optional<QString> chosen =
        boxes->openFileName(window_, ViewerRecording::kOpenDialogTitle, host_.settings().workingDir().path(),
                            ViewerRecording::kPatterns, &patternIndex_);
    if (chosen)
        playFile(*chosen);
}

bool EmulatorWiring::playFile(const QString& path)
{
    // Shows the reason in the window if there is one, beeps if it can, and returns false so that
    // each check can end with `return refuse(...)`.
    auto refuse = [this](const QString& why) {
        if (window_)
            window_->showPlayProgress(0, why);
        if (host_.boxes())
            host_.boxes()->beep();
        return false;
    };
    if (sender_->running())
        return refuse(QStringLiteral("The words are being sent: press Stop before playing a recording."));
    QString error;
    std::optional<Recording> recording = readRecording(path, &error);
    if (!recording)
        return refuse(error);
    if (recording->bytes == 0)
        return refuse(QStringLiteral("The recording holds no bytes to send"));
    // Taken before the recording is moved into the player, and in seconds: 2500000 microseconds
    // give 2.5. `onPlayProgress()` divides by it.
    playLength_ = double(recording->durationMicros()) / 1e6;
    if (!player_->start(std::move(*recording), {}, &error))
        return refuse(error);
    if (window_) {
        window_->setPlaying(true);
        window_->showPlayProgress(0, QStringLiteral("Playing ") + QFileInfo(path).fileName());
    }
    return true;
}

void EmulatorWiring::onPlayProgress(double seconds, long long bytes, int)
{
    // Thousandths of the whole: 30 s of 120 s give 250. A recording without duration shows a full
    // bar instead of dividing by zero.
    if (window_)
        window_->showPlayProgress(playLength_ > 0 ? int(seconds / playLength_ * 1000) : 1000,
                                  QStringLiteral("%1 s of %2 s, %3 bytes sent")
                                      .arg(seconds, 0, 'f', 0)
                                      .arg(playLength_, 0, 'f', 0)
                                      .arg(bytes));
}

void EmulatorWiring::onPlayDone(bool whole, const QString& text)
{
    if (!window_)
        return;
    window_->setPlaying(false);
    // A recording that was stopped or failed leaves the bar where it had got to; only a complete
    // one fills it.
    window_->showPlayProgress(whole ? 1000 : window_->playProgress()->value(), text);
}

void EmulatorWiring::shutdown()
{
    // The player's thread is waited for before the window closes, and the words are stored last,
    // so the settings receive their final state.
    player_->requestStop();
    player_->wait();
    if (window_)
        window_->close();
    model_->store(host_.settings().emul());
}

}  // namespace sondeck
