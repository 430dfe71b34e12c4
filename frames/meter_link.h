#pragma once
// The ETAS lambda meter on a second serial port (38400 baud). The meter
// answers each one-byte request with one byte: a half of one of its four
// readings, each signed 16 bit, high byte first.
//
//   requests 2, 3     lambda          / 1000    three decimals
//   requests 12, 13   Ip, mA          / 10000   four decimals
//   requests 4, 5     Ri, ohms        / 10      two decimals
//   requests 6, 7     oxygen, %       / 100     two decimals
//
// `MeterPoller` is the request cycle without a port: 2, 3, 12, 13, 4, 5, 6,
// 7 and again. When more than one byte was waiting, the last is taken as a
// lambda high byte and the cycle starts over. A meter silent for
// `kMeterTimeout` (about what the old 101 idle polls came to) restarts the
// cycle with a fresh request 2 and "T/O n" in status field 5.
//
// `MeterLink` runs the poller in a worker thread of its own on its own
// `SerialPort`: it waits for each answer on the port with a deadline and
// wakes at once when closed, so the GUI thread never waits for the meter.
// What the worker learns is kept in a snapshot; `changed()` is emitted once
// until the snapshot is read, so a fast meter costs the window one update
// per event-loop pass at most.
#include <QObject>
#include <QString>

#include <array>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "link/serial_port.h"

namespace sondeck {

class PortMap;

inline constexpr qint32 kMeterBaud = 38400;
inline constexpr std::chrono::milliseconds kMeterTimeout{1000};
inline constexpr int kMeterStatusFields = 6;

// The meter's readings in request order of the log items: lambda, Ri, Ip,
// oxygen (frame items 13 to 16: "ETAS Lambda|ETAS Zi|ETAS Ip|ETAS % o2").
enum MeterValue : int { kMeterLambda = 0, kMeterOhms = 1, kMeterMilliamps = 2, kMeterOxygen = 3 };

// How a reading is shown: "1.000" (lambda), "-0.0200" (Ip), "299.90", "20.90".
QString meterValueText(int which, double value);

class MeterPoller {
public:
    struct Answer {
        uint8_t nextRequest = 2;
        int completed = -1;   // a MeterValue when this byte completed a reading
        double value = 0;
    };

    // The first request, sent when the link opens (as after a time-out).
    uint8_t start();
    // The last of `count` bytes that were waiting.
    Answer onBytes(uint8_t last, int count);
    // Nothing came in time: the request to send again (2).
    uint8_t onTimeout();

    int state() const { return state_; }
    int timeouts() const { return timeouts_; }  // since the last byte received
    int answeredPolls() const { return polls_; }

private:
    int state_ = -1;
    int timeouts_ = 0;
    int polls_ = 0;
    std::array<uint8_t, 4> high_{};
};

// Checks of the ETAS port before it is opened.
struct MeterPortChoice {
    QString comName;      // "COM3"
    QString path;         // the device, from the [Ports] map
    QString error;        // the message when it cannot be used
    bool alert = true;    // the message is an alert with a beep
};
// `etasPort` as "COMn"; `linkIndex` and `linkPath` are the controller's open
// port (-1 and "" for none).
MeterPortChoice chooseMeterPort(const QString& etasPort, const PortMap& map, int linkIndex, const QString& linkPath);

class MeterLink : public QObject {
    Q_OBJECT
public:
    struct Snapshot {
        std::array<std::optional<double>, 4> values{};  // by MeterValue
        std::array<quint64, 4> updates{};               // readings taken so far, per value
        std::array<QString, kMeterStatusFields> fields{};
    };

    explicit MeterLink(QObject* parent = nullptr);
    ~MeterLink() override;  // closes

    // Opens the device at 38400 baud and starts polling. False when the
    // port cannot be opened: "Can't Open ETAS on COMn" and the reason in
    // `error()`.
    bool open(const QString& path, const QString& comName,
              std::chrono::milliseconds timeout = kMeterTimeout);
    // Stops the worker (at once, even mid-wait) and closes the port.
    void close();
    bool isOpen() const { return worker_.joinable(); }
    QString error() const { return error_; }

    // What the meter said so far; reading it re-arms `changed()`.
    Snapshot takeSnapshot();
    SerialPort& port() { return port_; }

signals:
    // The snapshot changed (from the worker thread; connect queued).
    void changed();
    // The meter's port went away while open.
    void lost(const QString& message);

private:
    void run(std::chrono::milliseconds timeout);
    void publish(int field, const QString& text, int value = -1, double reading = 0);

    SerialPort port_;
    std::thread worker_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> notified_{false};
    std::mutex mutex_;
    Snapshot snapshot_;
    QString error_;
    QString openFault_;
};

}  // namespace sondeck
