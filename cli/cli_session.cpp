#include "cli/cli_session.h"

#include "cli/cli_verb.h"
#include "link/unit_kind.h"
#include "settings/work_folder.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace sondeck::cli {

QString consoleText(const QString& text)
{
    QString out = text;
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

CliSession::CliSession(GlobalOptions options)
    : options_(std::move(options)),
      port_(std::make_unique<SerialPort>()),
      link_(std::make_unique<ControllerLink>(*port_, frames_))
{
    stdoutIsTerminal_ = ::isatty(STDOUT_FILENO) == 1;
    flushTimer_.setInterval(kOutputFlushMs);
    QObject::connect(&flushTimer_, &QTimer::timeout, [this] { flushOutput(); });
    flushTimer_.start();
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC | O_NONBLOCK) == 0) {
        wakeRead_ = fds[0];
        wakeWrite_ = fds[1];
    }
    // What the port has to say about itself (cannot open, lost, shared):
    // printed as it happens, from whichever thread reports it.
    QObject::connect(port_.get(), &SerialPort::statusMessage, port_.get(), [this](const QString& text, bool alert) {
        if (alert)
            err(text);
    }, Qt::DirectConnection);
    QObject::connect(port_.get(), &SerialPort::notice, port_.get(), [this](const QString& text) { err(text); },
                     Qt::DirectConnection);
}

CliSession::~CliSession()
{
    flushOutput();
    port_->requestAbort();
    port_->closeLinkPort();
    link_.reset();
    port_.reset();
    if (wakeRead_ >= 0)
        ::close(wakeRead_);
    if (wakeWrite_ >= 0)
        ::close(wakeWrite_);
}

bool CliSession::loadSettings()
{
    const WorkFolder folder = prepareWorkFolder(options_.workdir, WorkFolderPlaces::fromSystem());
    if (!folder.ok()) {
        err(folder.error);
        return false;
    }
    if (const QString first = firstStartMessage(folder, QStringLiteral("\n")); !first.isEmpty())
        err(first);
    // Verbs that name files by the working folder (the log's default name)
    // mean the folder chosen here.
    options_.workdir = folder.path;
    // Missing data files matter to the verbs that use them, not here.
    store_.load(QDir(folder.path));
    link_->setSmartCommands(store_.options().isOn(Option::SmartCmds));
    link_->setShowCommandsInOutput(store_.options().isOn(Option::ShowCommandsInOutput));
    link_->setUnitCatalog(std::make_shared<const UnitCatalog>(unitCatalogFrom(store_)));
    return true;
}

int CliSession::linkBaud() const
{
    return linkBaudFor(options_.baud == 0 ? store_.options().isOn(Option::LssBaud) : options_.baud == 1200);
}

int CliSession::openPort()
{
    QString name = options_.port.isEmpty() ? store_.main().comPort : options_.port;
    const bool lss = linkBaud() == 1200;
    if (name.isEmpty()) {
        err(QStringLiteral("No port: name one with --port COMn, --port /dev/ttyUSB0 or --port rfc2217://HOST:PORT"));
        return kBadInput;
    }
    if (name.contains(QLatin1Char('/'))) {
        // A device path: known under its COM name when it has one.
        const QString known = store_.portMap().nameFor(name);
        return port_->openDevice(name, known.isEmpty() ? name : known, lss) ? 0 : kUnitFailed;
    }
    if (comIndexFromName(name) < 0) {
        err(QStringLiteral("%1 is not a port name: use COMn (see \"sondeck-cli ports\"), a device path "
                           "or a network address (tcp://HOST:PORT, rfc2217://HOST:PORT)")
                .arg(name));
        return kBadInput;
    }
    name = name.toUpper();
    if (store_.portMap().pathFor(name).isEmpty()) {
        // Devices the settings have no name for yet get theirs as the window
        // would give them.
        port_->enumeratePorts(store_.portMap(), store_.main().maxComPort);
    }
    return port_->openLinkPort(name, store_.portMap(), lss) ? 0 : kUnitFailed;
}

void CliSession::out(const QString& line)
{
    const QByteArray bytes = consoleText(line).toLocal8Bit() + '\n';
    std::lock_guard lock(printMutex_);
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stdout);
    // A person watching sees each line at once; a pipe or a file gets them
    // in blocks at most `kOutputFlushMs` old (a write per line would cost a
    // fast run a fifth of its time).
    if (stdoutIsTerminal_)
        std::fflush(stdout);
    else
        outputPending_ = true;
}

void CliSession::flushOutput()
{
    std::lock_guard lock(printMutex_);
    if (!outputPending_)
        return;
    std::fflush(stdout);
    outputPending_ = false;
}

void CliSession::err(const QString& line)
{
    const QByteArray bytes = consoleText(line).toLocal8Bit() + '\n';
    std::lock_guard lock(printMutex_);
    std::fflush(stdout);  // what came before stays before
    outputPending_ = false;
    std::fwrite(bytes.constData(), 1, size_t(bytes.size()), stderr);
    std::fflush(stderr);
}

void CliSession::interrupt()
{
    if (interrupted_.exchange(true))
        return;
    if (wakeWrite_ >= 0) {
        const char byte = 1;
        [[maybe_unused]] const ssize_t n = ::write(wakeWrite_, &byte, 1);
    }
    std::vector<std::function<void()>> hooks;
    {
        std::lock_guard lock(hooksMutex_);
        hooks = hooks_;
    }
    for (const auto& hook : hooks)
        hook();
}

void CliSession::onInterrupt(std::function<void()> hook)
{
    std::lock_guard lock(hooksMutex_);
    hooks_.push_back(std::move(hook));
}

}  // namespace sondeck::cli
