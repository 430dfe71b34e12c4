#pragma once
// A serial line reached over the network (see platform/network_address.h):
// the link port's second transport beside the local device. It lives in the
// link's I/O thread like the device does, and speaks raw bytes or, for
// rfc2217:// ports, telnet with the COM port option, so that its users see
// only the line's data.
#include <QByteArray>
#include <QObject>
#include <QString>

#include <chrono>
#include <memory>

#include "link/telnet_codec.h"
#include "platform/network_address.h"

class QTcpSocket;

namespace sondeck {

class NetworkLine : public QObject {
    Q_OBJECT
public:
    // How long opening an rfc2217:// port waits for the server to agree to
    // binary transmission and the COM port option.
    static constexpr std::chrono::milliseconds kNegotiationWait{1000};

    explicit NetworkLine(QObject* parent = nullptr);
    ~NetworkLine() override;

    // Connects to `address` and, for RFC 2217, sets the server's line to
    // `baud`, 8N1, no flow control. Blocks at most `timeout`; false with
    // what went wrong in `failure`.
    bool open(const NetworkAddress& address, qint32 baud, NetworkTrial* failure,
              std::chrono::milliseconds timeout = kNetworkConnectTimeout);
    // Sends what is still queued (at most `drain`) and disconnects.
    void close(std::chrono::milliseconds drain);
    const NetworkAddress& address() const { return address_; }

    // The line's data received so far (telnet commands answered and removed).
    QByteArray readAll();
    void write(const QByteArray& data);
    qint64 bytesToWrite() const;
    // Drops the data received so far; commands in it are still answered.
    void clearInput();
    // RFC 2217: asks the server for a new speed. A raw port has no way to
    // set it: the server's configuration decides.
    void setBaud(qint32 baud);

signals:
    // Data may be waiting (`readAll` may still find only commands).
    void readyRead();
    // The connection ended while open; emitted once, the line closed.
    void lost(NetworkFault fault, const QString& detail);

private:
    void negotiate(qint32 baud, std::chrono::milliseconds timeout);
    void socketError();
    void acknowledgeAtOnce();
    void watchForSilentLoss();
    QTcpSocket* socket_ = nullptr;
    NetworkAddress address_;
    std::unique_ptr<TelnetCodec> telnet_;  // RFC 2217 only
    bool open_ = false;
    QByteArray pending_;  // data received while negotiating, for the next readAll
};

}  // namespace sondeck
