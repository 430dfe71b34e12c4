#include "link/network_line.h"

#include <QTcpSocket>

#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>

#include "link/ticks.h"

namespace sondeck {

NetworkLine::NetworkLine(QObject* parent) : QObject(parent), socket_(new QTcpSocket(this))
{
    connect(socket_, &QTcpSocket::readyRead, this, &NetworkLine::readyRead);
    connect(socket_, &QTcpSocket::errorOccurred, this, [this] { socketError(); });
    connect(socket_, &QTcpSocket::disconnected, this, [this] { socketError(); });
}

NetworkLine::~NetworkLine() = default;

bool NetworkLine::open(const NetworkAddress& address, qint32 baud, NetworkTrial* failure,
                       std::chrono::milliseconds timeout)
{
    close(std::chrono::milliseconds(0));
    address_ = address;
    telnet_.reset();
    socket_->connectToHost(address.host, address.port);
    if (!socket_->waitForConnected(int(timeout.count()))) {
        if (failure) {
            failure->fault = classifySocketError(socket_->error());
            failure->detail = socket_->errorString();
        }
        socket_->abort();
        return false;
    }
    // Each byte of a command goes out at once, not held back to fill a packet.
    socket_->setSocketOption(QAbstractSocket::LowDelayOption, 1);
    watchForSilentLoss();
    open_ = true;
    if (address.protocol == NetworkProtocol::Rfc2217)
        negotiate(baud, timeout);
    return true;
}

void NetworkLine::negotiate(qint32 baud, std::chrono::milliseconds timeout)
{
    telnet_ = std::make_unique<TelnetCodec>();
    socket_->write(telnet_->start(baud));
    // Data goes out in binary only once the server has agreed (before, a CR
    // would have to go as CR NUL), so its answers are waited for; a server
    // that never agrees gets text mode once the time is up.
    const auto until = SteadyClock::now() + std::min(timeout, kNegotiationWait);
    while (!(telnet_->sendsBinary() && telnet_->receivesBinary() && telnet_->comPortAccepted())) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now());
        if (left.count() <= 0 || !socket_->waitForReadyRead(int(left.count())))
            break;
        pending_ += readAll();
    }
}

void NetworkLine::close(std::chrono::milliseconds drain)
{
    const bool wasOpen = std::exchange(open_, false);
    pending_.clear();
    if (socket_->state() == QAbstractSocket::UnconnectedState)
        return;
    if (wasOpen && drain.count() > 0) {
        const auto until = SteadyClock::now() + drain;
        while (socket_->bytesToWrite() > 0) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - SteadyClock::now());
            if (left.count() <= 0 || !socket_->waitForBytesWritten(int(left.count())))
                break;
        }
    }
    socket_->abort();
}

QByteArray NetworkLine::readAll()
{
    const QByteArray bytes = socket_->readAll();
    acknowledgeAtOnce();
    if (!telnet_)
        return bytes;
    QByteArray data = std::exchange(pending_, {});
    QByteArray reply;
    telnet_->receive(bytes, data, reply);
    if (!reply.isEmpty() && open_)
        socket_->write(reply);
    return data;
}

void NetworkLine::watchForSilentLoss()
{
    // A server that vanishes without a word (WiFi out of reach, power off)
    // sends no end of the connection. Keep-alive probes after 5 quiet
    // seconds, 3 of them 2 s apart, and a bound on unanswered sends find it
    // in about 11 s, so the port is reported lost and tried again; the
    // system's defaults would take hours.
    const qintptr fd = socket_->socketDescriptor();
    if (fd < 0)
        return;
    const int on = 1, idle = 5, interval = 2, count = 3;
    const unsigned userTimeoutMs = 11000;
    ::setsockopt(int(fd), SOL_SOCKET, SO_KEEPALIVE, &on, sizeof on);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPIDLE, &idle, sizeof idle);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPINTVL, &interval, sizeof interval);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_KEEPCNT, &count, sizeof count);
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_USER_TIMEOUT, &userTimeoutMs, sizeof userTimeoutMs);
}

void NetworkLine::acknowledgeAtOnce()
{
    // A server that sends each reply in small pieces and waits for the
    // acknowledgement of one before the next (Nagle's rule, on by default)
    // would otherwise wait for this side's delayed acknowledgement, up to
    // 40 ms a piece. The system forgets the request after a while, so it is
    // made again at each read.
    const qintptr fd = socket_->socketDescriptor();
    if (fd < 0)
        return;
    const int on = 1;
    ::setsockopt(int(fd), IPPROTO_TCP, TCP_QUICKACK, &on, sizeof on);
}

void NetworkLine::write(const QByteArray& data)
{
    if (!open_)
        return;
    socket_->write(telnet_ ? telnet_->encode(data) : data);
}

qint64 NetworkLine::bytesToWrite() const { return socket_->bytesToWrite(); }

void NetworkLine::clearInput() { readAll(); }

void NetworkLine::setBaud(qint32 baud)
{
    if (open_ && telnet_)
        socket_->write(telnet_->setBaud(baud));
}

void NetworkLine::socketError()
{
    if (!open_)
        return;
    const QAbstractSocket::SocketError error = socket_->error();
    // A write that the system could not take at once is not a lost line.
    if (socket_->state() == QAbstractSocket::ConnectedState &&
        (error == QAbstractSocket::TemporaryError || error == QAbstractSocket::UnknownSocketError))
        return;
    // What came before the end is still the line's.
    if (socket_->bytesAvailable() > 0)
        emit readyRead();
    open_ = false;
    // While open, a time-out or a lost route means the far end went quiet.
    NetworkFault fault = classifySocketError(error);
    if (fault == NetworkFault::TimedOut || fault == NetworkFault::Unreachable)
        fault = NetworkFault::Silent;
    else if (error == QAbstractSocket::UnknownSocketError)
        fault = NetworkFault::Closed;
    const QString detail = socket_->errorString();
    socket_->abort();
    emit lost(fault, detail);
}

}  // namespace sondeck
