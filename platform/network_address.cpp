#include "platform/network_address.h"

#include <QTcpSocket>

namespace sondeck {

namespace {

const QString kRawScheme = QStringLiteral("tcp://");
const QString kRfc2217Scheme = QStringLiteral("rfc2217://");

// Each return from `parse` fills one member and leaves the other empty, so an empty `problem`
// means that `address` is set. A new refusal has to set `problem`, or `networkAddressProblem`
// would report the name as usable.
struct Parsed {
    std::optional<NetworkAddress> address;
    QString problem;
};

QString example(const QString& scheme) { return scheme + QStringLiteral("carpi.local:2000"); }

Parsed parse(const QString& name)
{
    Parsed result;
    NetworkAddress address;
    QString rest;
    QString scheme;
    if (name.startsWith(kRawScheme, Qt::CaseInsensitive)) {
        scheme = kRawScheme;
        address.protocol = NetworkProtocol::Raw;
    } else if (name.startsWith(kRfc2217Scheme, Qt::CaseInsensitive)) {
        scheme = kRfc2217Scheme;
        address.protocol = NetworkProtocol::Rfc2217;
    } else {
        result.problem = QStringLiteral("%1 is not a network port: write tcp://HOST:PORT or rfc2217://HOST:PORT")
                             .arg(name);
        return result;
    }
    rest = name.mid(scheme.size());
    if (rest.endsWith(QLatin1Char('/')))
        rest.chop(1);
    // The three values go into a single `arg` call, which replaces all markers in one pass: a "%2"
    // typed inside `name` is shown as it is and not filled in.
    const QString bad = QStringLiteral("%1 is not a network port: write %2HOST:PORT, for example %3")
                            .arg(name, scheme, example(scheme));
    int colon = -1;
    if (rest.startsWith(QLatin1Char('['))) {
        const int close = rest.indexOf(QLatin1Char(']'));
        // `close < 2` covers both a missing bracket (-1) and an empty pair "[]" (1). The size test
        // comes before the index, so "[::1]" without a port is refused and not read past its end.
        if (close < 2 || close + 1 >= rest.size() || rest[close + 1] != QLatin1Char(':')) {
            result.problem = bad;
            return result;
        }
        // For "[::1]:2000" `close` is 4, so the host is the 3 characters "::1" and the colon
        // before the port is at 5. The brackets are not stored; `hostAndPort` puts them back.
        address.host = rest.mid(1, close - 1);
        colon = close + 1;
    } else {
        colon = rest.lastIndexOf(QLatin1Char(':'));
        // 0 means an empty host and -1 no colon at all. A further colon to the left means an IPv6
        // address without brackets, such as "::1:2000", where the port cannot be told from the
        // address.
        if (colon <= 0 || rest.left(colon).contains(QLatin1Char(':'))) {
            result.problem = bad;
            return result;
        }
        address.host = rest.left(colon);
    }
    for (const QChar c : address.host) {
        // A bracket belongs around an IPv6 address only, never inside a host.
        if (c.isSpace() || c == QLatin1Char('/') || c == QLatin1Char('@') || c == QLatin1Char('[') ||
            c == QLatin1Char(']') || c.unicode() < 0x20) {
            result.problem = bad;
            return result;
        }
    }
    bool ok = false;
    const QString portText = rest.mid(colon + 1);
    const uint port = portText.toUInt(&ok);
    // An empty or non-numeric text leaves `ok` false. 65536 has to be refused here, because the
    // cast to 16 bits below would turn it into 0; a leading plus is refused separately.
    if (!ok || port == 0 || port > 65535 || portText.startsWith(QLatin1Char('+'))) {
        result.problem = QStringLiteral("%1: the port number must be 1 to 65535, for example %2")
                             .arg(name, example(scheme));
        return result;
    }
    address.port = quint16(port);
    result.address = address;
    return result;
}

}  // namespace

QString NetworkAddress::hostAndPort() const
{
    // Only an IPv6 host can hold a colon, so it gets its brackets back: "::1" with port 2000
    // becomes "[::1]:2000", which `parse` accepts again.
    const QString shownHost = host.contains(QLatin1Char(':')) ? QLatin1Char('[') + host + QLatin1Char(']') : host;
    return shownHost + QLatin1Char(':') + QString::number(port);
}

QString NetworkAddress::text() const
{
    return (protocol == NetworkProtocol::Raw ? kRawScheme : kRfc2217Scheme) + hostAndPort();
}

bool isNetworkPortName(const QString& name)
{
    return name.startsWith(kRawScheme, Qt::CaseInsensitive) || name.startsWith(kRfc2217Scheme, Qt::CaseInsensitive);
}

std::optional<NetworkAddress> parseNetworkAddress(const QString& name) { return parse(name).address; }

QString networkAddressProblem(const QString& name) { return parse(name).problem; }

NetworkFault classifySocketError(QAbstractSocket::SocketError error)
{
    // Gives only faults that a socket error can show. `None`, `BadAddress` and `Silent` do not
    // come from here, and an error without a case of its own becomes `Other`, whose message
    // carries the system's text.
    switch (error) {
    case QAbstractSocket::ConnectionRefusedError:
        return NetworkFault::Refused;
    case QAbstractSocket::HostNotFoundError:
        return NetworkFault::NameNotFound;
    case QAbstractSocket::SocketTimeoutError:
        return NetworkFault::TimedOut;
    case QAbstractSocket::NetworkError:
        return NetworkFault::Unreachable;
    case QAbstractSocket::RemoteHostClosedError:
        return NetworkFault::Closed;
    default:
        return NetworkFault::Other;
    }
}

QString networkFaultMessage(NetworkFault fault, const QString& comName, const NetworkAddress& address,
                            const QString& detail)
{
    const QString where = comName.isEmpty() || comName == address.text()
                              ? address.text()
                              : QStringLiteral("%1 (%2)").arg(comName, address.text());
    const QString server = address.protocol == NetworkProtocol::Raw
                               ? QStringLiteral("ser2net (or the serial bridge)")
                               : QStringLiteral("ser2net (or the RFC 2217 server)");
    switch (fault) {
    case NetworkFault::None:
        return QStringLiteral("%1 accepts connections.").arg(where);
    case NetworkFault::BadAddress:
        return networkAddressProblem(address.text());
    case NetworkFault::NameNotFound:
        return QStringLiteral("%1: name not found: \"%2\" is not a known host name. Check its spelling, "
                              "or use the server's IP address.")
            .arg(where, address.host);
    case NetworkFault::Refused:
        return QStringLiteral("%1: connection refused: nothing listens on port %2 of %3. Check that %4 "
                              "runs there and that its configuration uses port %2.")
            .arg(where, QString::number(address.port), address.host, server);
    case NetworkFault::Unreachable:
        return QStringLiteral("%1: host unreachable: there is no way to %2 from here. Check that it is "
                              "switched on and on the same network as this computer (WiFi joined, cable in).")
            .arg(where, address.host);
    case NetworkFault::TimedOut:
        // The seconds shown are derived from the constant: 4000 ms / 1000 gives 4.
        return QStringLiteral("%1: timed out: %2 did not answer within %3 s. Check the address, that the "
                              "host is on the network, and that no firewall blocks port %4.")
            .arg(where, address.host, QString::number(kNetworkConnectTimeout.count() / 1000),
                 QString::number(address.port));
    case NetworkFault::Closed:
        return QStringLiteral("%1: the server closed the connection (it stopped, restarted, or another "
                              "client took the line). Sondeck opens it again when the server is back.")
            .arg(where);
    case NetworkFault::Silent:
        return QStringLiteral("%1: the connection was lost: %2 stopped answering (out of reach, or switched "
                              "off). Sondeck opens it again when the server is back.")
            .arg(where, address.host);
    case NetworkFault::Other:
        break;
    }
    // Reached by `Other`, which breaks out of the switch. The system's text is put in parentheses
    // only when there is one, so an empty `detail` leaves no "()" behind.
    return QStringLiteral("%1: the connection failed%2.")
        .arg(where, detail.isEmpty() ? QString() : QStringLiteral(" (%1)").arg(detail));
}

NetworkTrial tryNetworkConnection(const NetworkAddress& address, std::chrono::milliseconds timeout)
{
    NetworkTrial trial;
    QTcpSocket socket;
    socket.connectToHost(address.host, address.port);
    // `connectToHost` only starts the attempt; this call blocks until it succeeds, fails or runs
    // out of time. Error and text must be read before `socket` is destroyed on return.
    if (!socket.waitForConnected(int(timeout.count()))) {
        trial.fault = classifySocketError(socket.error());
        trial.detail = socket.errorString();
        return trial;
    }
    socket.disconnectFromHost();
    // With nothing written, the socket is often closed at once, and Qt warns when asked to wait on
    // an unconnected one. Otherwise the wait is at most 200 ms, and its outcome does not change
    // the trial's result.
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(200);
    return trial;
}

}  // namespace sondeck
