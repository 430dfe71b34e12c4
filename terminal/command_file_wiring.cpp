#include "terminal/command_file_wiring.h"

#include "gui/feature_host.h"
#include "gui/fonts.h"
#include "gui/ui_feedback.h"
#include "link/controller_link.h"
#include "link/serial_port.h"
#include "settings/settings_store.h"
#include "terminal/command_file_worker.h"
#include "terminal/command_window.h"

namespace sondeck {

CommandFileWiring::CommandFileWiring(FeatureHost& host, QObject* parent)
    : QObject(parent),
      host_(host),
      report_(host.boxes()),
      worker_(std::make_unique<CommandFileWorker>(host.controller(), report_))
{
}

CommandFileWiring::~CommandFileWiring()
{
    // A worker waiting on a box goes on at once; then it stops before its
    // next line and is waited for.
    report_.detach();
    worker_->requestAbort();
    worker_.reset();
    delete window_.data();
}

CommandFileWindow* CommandFileWiring::window() const
{
    return window_.data();
}

void CommandFileWiring::open()
{
    if (window_) {
        window_->show();
        window_->raise();
        window_->activateWindow();
        return;
    }
    if (!host_.link().isOpen()) {
        host_.feedback()->notice(kCommandFilesNeedPort);
        return;
    }
    SettingsStore& store = host_.settings();
    auto* w = new CommandFileWindow(store.cmd(), store.options(), host_.boxes(), patternIndex_,
                                    [this] { return host_.fonts().terminal; });
    window_ = w;
    w->setOptionsChanged([this](const QString& key, bool on) {
        if (key.compare(host_.settings().options().record(Option::ShowCommandsInOutput).key, Qt::CaseInsensitive) == 0)
            host_.controller().setShowCommandsInOutput(on);
    });
    connect(w, &CommandFileWindow::executeRequested, this, &CommandFileWiring::execute);
    connect(w, &CommandFileWindow::abortRequested, this, [this] { worker_->requestAbort(); });
    connect(w, &CommandFileWindow::closed, this, &CommandFileWiring::windowClosed);
    report_.attach(w);
    // A run that is still ending (its window was closed) shows as running.
    w->showRunning(worker_->running());
    w->show();
    if (store.options().isOn(Option::AutoOpenCmdFile))
        w->chooseFile();
}

void CommandFileWiring::execute(const QString& fileName)
{
    const OptionTable& options = host_.settings().options();
    CommandFileOptions run;
    run.showSource = options.isOn(Option::ShowSourceInOutput);
    run.showLineNumbers = options.isOn(Option::ShowSourceLineNumbers);
    if (!worker_->start(fileName, run) && window_)
        window_->feedback()->alert(QStringLiteral("The last run is still ending: try again in a moment"));
}

void CommandFileWiring::windowClosed()
{
    worker_->requestAbort();
    report_.detach();
    // The closed window is deleted soon; a new request builds a new one.
    window_.clear();
}

void CommandFileWiring::shutdown()
{
    // Closing the window stops the run (windowClosed); without one, stop it here.
    if (window_)
        window_->close();
    else
        windowClosed();
}

}  // namespace sondeck
