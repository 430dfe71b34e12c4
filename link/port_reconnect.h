#pragma once
// Reopening the link port when its adapter comes back after an unplug.
//
// When the open link port is lost, the COM name and the device path it was
// opened by are remembered. Each time the system's serial devices change
// (`devicesChanged`, from a `SerialDeviceWatch`) and that path is there
// again and may be opened, the port is reopened under its name: a by-id
// path brings back the same adapter whatever the kernel calls it now, a
// plain path whatever is plugged in there. Nothing is reopened once the user
// has opened a port meanwhile (another one, or the same one by hand), nor
// while a procedure still holds the link: a procedure that the loss ended
// stays ended.
//
// A network port (tcp://, rfc2217://) has no device file to watch: while its
// server is away, a connection is tried every `kNetworkRetryMs` without
// waiting for it (the window never blocks on it), and once the server
// accepts one the port is reopened the same way.
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>

class QTcpSocket;

namespace sondeck {

class SerialPort;

class PortReconnect : public QObject {
    Q_OBJECT
public:
    // Opens the port by its COM name as the chooser would; true when open.
    using Reopen = std::function<bool(const QString& comName)>;
    // True while no procedure holds the link.
    using LinkFree = std::function<bool()>;

    static constexpr int kNetworkRetryMs = 1500;

    PortReconnect(SerialPort& port, Reopen reopen, LinkFree linkFree = {}, QObject* parent = nullptr);
    ~PortReconnect() override;

    // The system's serial devices changed: reopens the lost port when its
    // device is back.
    void devicesChanged();
    // Stops waiting for the lost port.
    void forget();

    bool waiting() const { return !lostName_.isEmpty(); }
    QString waitingFor() const { return lostName_; }

signals:
    // The lost port is open again; `text` is for the status bar, e.g.
    // "COM3 (/dev/serial/by-id/usb-...) is back: the port is open again".
    void reopened(const QString& comName, const QString& text);

private:
    void lost(const QString& comName);
    void linkChanged(const QString& comName, bool open);
    void tryReopen();
    void probeNetwork();

    SerialPort& port_;
    Reopen reopen_;
    LinkFree linkFree_;
    QString lostName_;
    QString lostPath_;
    bool reopening_ = false;
    QTimer networkRetry_;
    QTcpSocket* probe_ = nullptr;  // a trial connection to a lost network port's server
};

}  // namespace sondeck
