#pragma once
// The text command protocol of the controller and of the display units.
//
// A command is one line of ASCII ended by a carriage return. The unit echoes
// the line, then answers with a reply line beginning "> " (or an error
// beginning "Er"). `exchange` sends a command and waits for that reply, for
// at most its time-out (400 ms; 2 s inside `exchangeLong`). Waits block on
// the link port and return as soon as the reply's line feed arrives, or at
// once when an abort is requested.
//
// One procedure owns the link at a time. A procedure that reads the port
// from a worker (calibration, command files, table transfer, re-flash) takes
// a `LinkLease` first: while it is held the terminal leaves received bytes
// alone (`SerialPort::rxSuspended`) and commands from any other thread are
// refused with an alert, so nothing can interleave with the owner's
// exchanges. The GUI thread's own exchanges (tab buttons) need no lease; they
// are refused too while a worker holds one.
//
// Status-bar writes are signals: connected to the status bar they reach the
// GUI thread queued when an exchange runs in a worker.
#include <QObject>
#include <QString>
#include <QStringList>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

namespace sondeck {

class FrameBuilder;
class SerialPort;
struct UnitCatalog;
class ControllerLink;

// Ownership of the link by one procedure; released when destroyed, in any
// thread, and never after the link itself. Saves `rxSuspended`, sets it
// while held and restores the saved value on release.
class LinkLease {
public:
    ~LinkLease();
    LinkLease(const LinkLease&) = delete;
    LinkLease& operator=(const LinkLease&) = delete;
    const QString& procedure() const { return procedure_; }

private:
    friend class ControllerLink;
    LinkLease(ControllerLink& link, QString procedure, int savedRxSuspended);
    ControllerLink& link_;
    QString procedure_;
    int savedRxSuspended_;
};

class ControllerLink : public QObject {
    Q_OBJECT
public:
    // The text warned of when CONFIG mode could not be entered.
    static inline const QString kConfigFailed =
        QStringLiteral("Could not enter CONFIG mode\rPress ABORT to STOP processing");
    // Text of the main status field while a smart command is sent.
    static inline const QString kBatchStatusStart = QStringLiteral("Cmd(s):");
    // CONFIG-mode entry waits this long around its request frame and "v"
    // (once more first while frames are streaming): units rely on it.
    static constexpr std::chrono::milliseconds kConfigSettle{200};

    // `port` and `frames` must outlive this object.
    ControllerLink(SerialPort& port, FrameBuilder& frames, QObject* parent = nullptr);
    ~ControllerLink() override;

    // --- options (set from the GUI thread, read anywhere) -------------------
    void setSmartCommands(bool on);         // Smart_Cmds
    bool smartCommands() const;
    void setShowCommandsInOutput(bool on);  // Show_Commands_in_Output
    bool showCommandsInOutput() const;

    // --- ownership ------------------------------------------------------------
    // Takes the link for `procedure` (e.g. "Calibration") in the calling
    // thread, which alone may then send commands. Nothing when another
    // procedure holds it (`owner()` names it). An operation another thread
    // has under way (a register pair, CONFIG-mode entry) ends first.
    std::unique_ptr<LinkLease> acquire(const QString& procedure);
    // The procedure holding the link, empty when it is free.
    QString owner() const;
    // What a procedure refused the link says: "The link is in use: " + owner.
    QString inUseText() const;

    // --- commands -------------------------------------------------------------
    // Fire and forget: a typed or fixed command, expanded when it is a smart
    // memory command (b/w/q) and smart commands are on.
    void sendCommand(const QString& command);
    // Sends the command and waits for echo and reply; the reply with CR LF
    // removed, or on time-out whatever arrived since the last line end.
    QString exchange(const QString& command);
    QString exchangeLong(const QString& command);  // 2 s time-out
    // `exchange` whose result goes to the command processor's output
    // (signal `logged`); `loggedText`, when given, receives the text logged.
    QString exchangeLogged(const QString& command, QString* loggedText = nullptr);
    // "w": makes the registers permanent; "write" then "OK" in status field 2.
    QString writePermanent();
    // "v"; the version number (0: no valid answer), with one CONFIG request
    // frame and a second "v" when the first answer is not a version.
    int queryVersion();
    // Stops a running emulation, sends a CONFIG request frame and asks for
    // the version; false (with the warning box unless `warnOnFailure` is
    // off, for a caller that shows its own) when no version came. An abort
    // request ends it with false and no box.
    bool enterConfigMode(bool warnOnFailure = true);

    int readRegister(int reg);
    int readRegister16(int reg);
    int setRegister(int reg, int value);
    int setRegister16(int reg, int value);
    int readEeByte();              // "a" at the current EE address
    void writeEeByte(int value);   // "e" at the current EE address

    // --- state of the last exchanges --------------------------------------------
    // Readable from any thread. While a lease is held, the setters refuse
    // other threads as the commands do.
    void setReplyWait(bool on);  // off: an exchange ends after the first line
    bool replyWait() const;
    // Off: exchanges leave status field 1 (their command) to the procedure,
    // which shows what it is doing there; on again when its lease ends.
    void setCommandFieldShown(bool on);
    bool timedOut() const;       // the TIMEOUT flag
    QString echoLine() const;
    int timeoutTicks() const;    // 40, or 200 inside exchangeLong
    uint16_t eeAddress() const;
    void setEeAddress(uint16_t address);
    QString firmwareVersion() const;  // 4 characters, "????" after a failed query
    int hardwareCode() const;
    int versionNumber() const;

    // How CONFIG-mode entry stops a running emulation: returns true when it
    // was running (its last frame is then a CONFIG request). Callable from
    // any thread; set by the emulator window.
    void setEmulationStopper(std::function<bool()> stopper);
    // How a command file's "#emul" starts the emulation: true when it was
    // started (its window is open and was not sending). Set by the emulator
    // window; without one, nothing starts.
    void setEmulationStarter(std::function<bool()> starter);
    bool startEmulation();

    // What the data file says about units, for the procedures that check
    // which kind of unit answers (link/unit_kind.h). Set from the GUI thread
    // when the settings are loaded; read by any. Without one the unit is
    // asked ("i01").
    void setUnitCatalog(std::shared_ptr<const UnitCatalog> catalog);
    std::shared_ptr<const UnitCatalog> unitCatalog() const;

    SerialPort& port() const { return port_; }
    FrameBuilder& frameBuilder() const { return frames_; }

signals:
    // Status bar: field 0..2 written normally; an alert is field 0
    // highlighted with a beep; a warning is the warning box.
    void status(int field, const QString& text);
    void alert(const QString& text);
    void warning(const QString& text);
    // One `exchangeLogged`: the reply, the text to log (with "TIMEOUT"
    // appended after a time-out) and whether it timed out.
    void logged(const QString& reply, const QString& loggedText, bool timedOut);

private:
    friend class LinkLease;
    using ExchangeLock = std::unique_lock<std::recursive_mutex>;
    // False, with the alert, when a lease held by another thread refuses the
    // calling thread.
    bool mayUse();
    // The exchange lock for the calling thread; nothing (with the alert)
    // when another thread's lease refuses it.
    std::optional<ExchangeLock> lockExchanges();

    struct Impl;
    std::unique_ptr<Impl> d;
    SerialPort& port_;
    FrameBuilder& frames_;
};

}  // namespace sondeck
