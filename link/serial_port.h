#pragma once
// The link port: the one place where Sondeck touches serial hardware.
//
// The port lives in an I/O thread of its own, which moves every received byte
// into a thread-safe receive queue. Every operation below may be called from
// any thread; the timed waits block on that queue until data arrives, their
// deadline passes or an abort is requested, and wake at once on either.
// While a procedure owns a serial device's link (`rxSuspended`), the thread
// that waits for a reply reads the device itself and commands go out from the
// caller's thread: an exchange then costs about what bare reads and writes on
// the device cost, with no hand-over to the I/O thread.
//
// Port names keep the COM vocabulary: "COMn" is port index n-1 and maps to a
// device path through a `PortMap` (see port_map.h). Where a device path may
// stand, a network port may too (tcp://HOST:PORT, rfc2217://HOST:PORT; see
// platform/network_address.h): it is opened over the network in the same
// I/O thread, and everything below works on it alike.
#include <QByteArray>
#include <QList>
#include <QObject>
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <cstdint>
#include <memory>
#include <optional>

#include "link/ticks.h"

namespace sondeck {

class PortMap;

// One entry of the COM port chooser.
struct PortEntry {
    QString name;         // "COM3"
    QString path;         // "/dev/ttyUSB0"
    QString description;  // what the system says about the device, may be empty
    // The device the path leads to now when the path is a link (a by-id
    // name, e.g. /dev/ttyUSB1); empty when the path is the device itself.
    QString device = {};
};

// The link's baud rate: 1200 with the LSS option ("LSS_Baud"), else 19200.
qint32 linkBaudFor(bool lssBaud);

class SerialPort : public QObject {
    Q_OBJECT
public:
    explicit SerialPort(QObject* parent = nullptr);
    ~SerialPort() override;  // closes the port and ends the I/O thread

    // --- port list and opening (GUI thread) ---------------------------------
    // The COM names map to device paths through `map`; devices the system
    // reports without a name yet get the lowest free numbers (the map is
    // updated, so a caller can save it). Lists indices 0..highestIndex whose
    // device exists. No device is opened to find out (opening can reset a
    // board), so the open link port stays open and is listed like the rest.
    QList<PortEntry> enumeratePorts(PortMap& map, int highestIndex);
    // Closes the old link port and opens the one named (e.g. "COM3"). Returns
    // false and reports (statusMessage/alert) when it cannot be opened; the
    // name is kept all the same, as the chooser shows it. Other processes
    // that have the device open too (their reads take the replies) are named
    // in an alert once it is open; the port is held in exclusive mode, so
    // later openers are refused (root excepted). A link to a device opens the
    // device itself, so that every name of one device shares one lock, while
    // the messages show the path as given.
    bool openLinkPort(const QString& comName, const PortMap& map, bool lssBaud);
    // Opens a device path directly under a given COM name (tests, pty).
    bool openDevice(const QString& path, const QString& comName, bool lssBaud);
    void closeLinkPort();
    bool isOpen() const;
    QString linkPortName() const;  // as last chosen, may be empty
    QString linkDevicePath() const;  // device path of the last chosen port, may be empty
    int linkPortIndex() const;     // COMn -> n-1; -1 for none
    // Sets 1200 baud when `lssBaud` is on, else 19200.
    void applyLinkBaud(bool lssBaud);
    // Sets any speed on the open port (a second port for an instrument, such
    // as the ETAS meter at 38400 baud).
    void applyBaud(qint32 baud);

    // --- receive tap (recordings) ------------------------------------------
    // Called with every run of bytes read from the device and the time it was
    // read, before any reader takes them (the loopback ring's bytes are not
    // read from the device and do not pass it), one call at a time, on the
    // thread that read them: the I/O thread, or a procedure's thread reading
    // its replies itself. Once `setReceiveTap` has returned, the tap it
    // replaced is never called again.
    using ReceiveTap = std::function<void(const QByteArray& bytes, std::chrono::steady_clock::time_point at)>;
    void setReceiveTap(ReceiveTap tap);

    // --- loopback (Emulate -> Data) ----------------------------------------
    void setLoopback(bool on);
    bool loopback() const;

    // --- byte operations (any thread) --------------------------------------
    void putByte(uint8_t byte);
    uint8_t getByte();
    int bytesWaiting() const;
    // Takes up to `max` of the bytes waiting now (the ring's with loopback
    // on) in one go, without waiting; empty when none are.
    QByteArray takeWaiting(int max);
    // Sends the text and a carriage return; "no COM port, or not open" as an
    // alert when there is no port.
    void sendLine(const QByteArray& text);
    void sendBytes(const QByteArray& bytes);  // raw bytes, real port only
    // Bytes waiting to go out are bounded: a sender faster than the line
    // (64 KiB behind) has further writes dropped whole, with one alert per
    // opening of the port.
    // Drops every received byte not yet read, including what the driver
    // holds; bytes arriving after it returns are kept.
    void clearReceive();
    // `clearReceive` then `sendLine`, without waiting for the clear: the
    // bytes received before the call are dropped (they count as none until
    // the I/O thread has dropped them), and every reply to the line is kept.
    void clearAndSendLine(const QByteArray& text);

    // Blocks until a byte is waiting (returns it), the deadline passes, an
    // abort is requested or the open port is closed or lost (returns
    // nothing). With loopback on, it waits on the ring instead.
    std::optional<uint8_t> waitByte(Deadline deadline = Deadline::never());
    // Blocks until at least one byte is waiting; false on deadline or abort.
    bool waitForData(Deadline deadline);
    // Up to `count` bytes; fewer when the deadline passes or on abort.
    QByteArray readChars(int count, Deadline deadline = Deadline::never());
    // Like `waitByte`, but always from the port's receive queue, never the
    // loopback ring: the replies to commands come from the device even while
    // the ring carries emulator frames. Returns nothing at once when no port
    // is open and nothing is queued, and once the deadline has passed or an
    // abort is requested even while bytes are waiting.
    std::optional<uint8_t> waitPortByte(Deadline deadline);
    // From the port's receive queue like `waitPortByte`: blocks until
    // `lineFeeds` line feeds are waiting and takes the bytes through the last
    // of them. Bytes without a line feed do not wake the caller, so a reply
    // that trickles in byte by byte costs one wake-up. When the deadline
    // passes or the port goes away first, takes what came; empty on abort,
    // or when the deadline had passed already.
    QByteArray takePortLines(int lineFeeds, Deadline deadline);
    // Waits `duration`; false at once when an abort is requested (or the
    // port object is being destroyed), true when the time has passed.
    bool pause(std::chrono::milliseconds duration);
    // Frame senders: loopback on, each byte goes into the ring as `putByte`
    // puts it (notices included); off, all the bytes go out in one write.
    void putBytes(const QByteArray& bytes);

    // --- abort request (re-flash "ABORT", shutdown) -------------------------
    void requestAbort();
    void clearAbort();
    bool abortRequested() const;

    // Whether waits read the device themselves now (a procedure owns a
    // serial device's link), and how many runs of bytes they have read so
    // (diagnostics and tests).
    bool readsDirectly() const;
    quint64 directReads() const;

    // How many errors the port object has reported so far (diagnostics: a
    // device that goes away is closed at its first error, so this stays small).
    quint64 portErrorReports() const;

    // While set, the terminal renderer leaves the received bytes to the
    // procedure that owns the link, and a reader that empties the queue does
    // not re-arm `dataArrived` (the procedure reads its own replies).
    std::atomic<int> rxSuspended{0};
    // A procedure took the link (`rxSuspended` set): received bytes are
    // passed on as they come, not gathered while nobody waits, and a serial
    // device is read by the waits themselves.
    void deliverPromptly();
    // The procedure handed the link back: the I/O thread reads the device
    // again, `dataArrived` is armed again, and emitted now when bytes are
    // waiting.
    void resumeArrivals();

signals:
    // Emitted (from the I/O thread) when bytes have been queued. Connected
    // queued to the GUI, it drives the terminal renderer. It is emitted once
    // and then not again until a reader has emptied the queue, so a line that
    // delivers byte by byte does not wake the reader for every byte.
    void dataArrived();
    // Status bar field 0 text; `alert` asks for the light-yellow bar and a beep.
    void statusMessage(const QString& text, bool alert);
    // A notice box (loopback ring full or empty), at most one per episode.
    void notice(const QString& text);
    // The port went away while open (unplugged, or its line hung up); reported
    // once, port closed. A passing read error (another reader took the bytes)
    // leaves the port open and is not reported as lost.
    void portLost(const QString& comName, const QString& message);
    // The open port or its name changed: the main window refreshes its title.
    void linkChanged(const QString& comName, bool open);

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

}  // namespace sondeck
