#include "link/port_reconnect.h"

#include <QFileInfo>
#include <QTcpSocket>

#include "link/serial_port.h"
#include "platform/network_address.h"
#include "platform/serial_device.h"

namespace sondeck {

PortReconnect::PortReconnect(SerialPort& port, Reopen reopen, LinkFree linkFree, QObject* parent)
    : QObject(parent), port_(port), reopen_(std::move(reopen)), linkFree_(std::move(linkFree))
{
    // The port reports a loss from its I/O thread: these run on this
    // object's thread, in the order they were emitted.
    connect(&port_, &SerialPort::portLost, this, [this](const QString& comName, const QString&) { lost(comName); });
    connect(&port_, &SerialPort::linkChanged, this, &PortReconnect::linkChanged);
    networkRetry_.setSingleShot(true);
    networkRetry_.setInterval(kNetworkRetryMs);
    connect(&networkRetry_, &QTimer::timeout, this, &PortReconnect::probeNetwork);
}

PortReconnect::~PortReconnect() = default;

void PortReconnect::lost(const QString& comName)
{
    // The loss is reported from the port's own thread; the user may have
    // opened a port since.
    if (port_.isOpen())
        return;
    lostName_ = comName;
    lostPath_ = port_.linkDevicePath();
    if (lostName_.isEmpty() || lostPath_.isEmpty())
        forget();
    else if (isNetworkPortName(lostPath_))
        networkRetry_.start();
}

void PortReconnect::linkChanged(const QString& comName, bool open)
{
    // The loss itself reports its port closed; any other opening, or a
    // change to another port, is the user's choice.
    if (reopening_ || !waiting())
        return;
    if (open || comName != lostName_)
        forget();
}

void PortReconnect::forget()
{
    lostName_.clear();
    lostPath_.clear();
    networkRetry_.stop();
    if (probe_) {
        probe_->disconnect(this);
        probe_->abort();
        probe_->deleteLater();
        probe_ = nullptr;
    }
}

void PortReconnect::devicesChanged()
{
    if (!waiting() || port_.isOpen() || isNetworkPortName(lostPath_))
        return;
    // Only once the device is there with its permissions set: a device file
    // is made before the system gives it its group.
    if (!QFileInfo::exists(lostPath_) || deviceAccessError(lostPath_) != 0)
        return;
    tryReopen();
}

void PortReconnect::probeNetwork()
{
    if (!waiting() || port_.isOpen() || probe_)
        return;
    const std::optional<NetworkAddress> address = parseNetworkAddress(lostPath_);
    if (!address) {
        forget();
        return;
    }
    auto* socket = new QTcpSocket(this);
    probe_ = socket;
    const auto finished = [this, socket](bool accepted) {
        if (probe_ != socket)
            return;
        probe_->disconnect(this);
        probe_->abort();
        probe_->deleteLater();
        probe_ = nullptr;
        if (accepted)
            tryReopen();
        if (waiting() && !port_.isOpen())
            networkRetry_.start();
    };
    connect(probe_, &QTcpSocket::connected, this, [finished] { finished(true); });
    connect(probe_, &QTcpSocket::errorOccurred, this, [finished] { finished(false); });
    // A server that does not answer at all counts as away until the next try.
    QTimer::singleShot(kNetworkConnectTimeout, probe_, [finished] { finished(false); });
    probe_->connectToHost(address->host, address->port);
}

void PortReconnect::tryReopen()
{
    if (!waiting() || port_.isOpen())
        return;
    if (linkFree_ && !linkFree_())
        return;
    const QString name = lostName_;
    const QString path = lostPath_;
    reopening_ = true;
    const bool open = reopen_(name);
    reopening_ = false;
    if (!open || !port_.isOpen())
        return;  // tried again at the next change
    forget();
    const QString label = name == path ? path : QStringLiteral("%1 (%2)").arg(name, path);
    emit reopened(name, label + QStringLiteral(" is back: the port is open again"));
}

}  // namespace sondeck
