#pragma once
// What every verb of `sondeck-cli` shares: the working folder and its
// settings (read only: the window owns "Sondeck.ini"), the link port opened
// by COM name or device path, the command protocol on it, printing to
// standard output and error from any thread, and Ctrl+C.
//
// The first Ctrl+C (or SIGTERM, SIGHUP) asks the verb to stop as the ABORT
// button would; a second one ends the process at once.
#include <QDir>
#include <QString>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <vector>

#include "link/frame_builder.h"
#include "link/controller_link.h"
#include "link/serial_port.h"
#include "settings/settings_store.h"

namespace sondeck::cli {

struct GlobalOptions {
    QString port;      // "COM9", a device path, or empty: the port Sondeck last used
    int baud = 0;      // 1200 or 19200; 0: as the settings say
    QString workdir;   // empty: chosen by the working-folder rules (settings/work_folder.h)
};

class CliSession {
public:
    explicit CliSession(GlobalOptions options);
    ~CliSession();

    // Reads the settings of the working folder. False (message printed) when
    // the folder is not there.
    bool loadSettings();
    // Opens the unit's port. The exit status to end with when it fails (the
    // reason printed), 0 when it is open.
    int openPort();
    // The link's baud rate: 1200 or 19200, by --baud or the settings.
    int linkBaud() const;

    SettingsStore& settings() { return store_; }
    SerialPort& port() { return *port_; }
    ControllerLink& link() { return *link_; }
    const GlobalOptions& options() const { return options_; }
    // A port named after the verb ("replay FILE --port P"), before openPort.
    void setPortName(const QString& name) { options_.port = name; }

    // Printing, one whole line at a time, from any thread. Standard output
    // to a terminal is flushed line by line, to a pipe or file at least every
    // `kOutputFlushMs` (and before anything goes to standard error).
    static constexpr int kOutputFlushMs = 50;
    void out(const QString& line);
    void err(const QString& line);
    void flushOutput();

    // --- Ctrl+C ------------------------------------------------------------
    void interrupt();  // the first termination signal
    bool interrupted() const { return interrupted_.load(); }
    // Called (on the signal's thread) when interrupted; register before the
    // work starts.
    void onInterrupt(std::function<void()> hook);
    // Readable once interrupted: a wait on standard input also polls it.
    int interruptFd() const { return wakeRead_; }

private:
    GlobalOptions options_;
    SettingsStore store_;
    std::unique_ptr<SerialPort> port_;
    FrameBuilder frames_;
    std::unique_ptr<ControllerLink> link_;
    std::mutex printMutex_;
    bool stdoutIsTerminal_ = false;
    bool outputPending_ = false;
    QTimer flushTimer_;  // on the main thread, whose event loop runs while a verb works
    std::atomic<bool> interrupted_{false};
    std::mutex hooksMutex_;
    std::vector<std::function<void()>> hooks_;
    int wakeRead_ = -1;
    int wakeWrite_ = -1;
};

// CR LF and lone CR as line feeds, for a terminal.
QString consoleText(const QString& text);

}  // namespace sondeck::cli
