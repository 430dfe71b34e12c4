#pragma once
// Serial lines reached over the network: a serial server (ser2net on a small
// computer in the car) or a WiFi-serial bridge that exposes the unit's UART
// as a TCP port. Such a port is named like a device path, wherever one may
// stand ("Sondeck.ini" group "Ports", --port):
//   tcp://HOST:PORT      raw bytes both ways (ser2net's raw mode, most bridges)
//   rfc2217://HOST:PORT  telnet with the COM port option: the line's speed and
//                        framing are set on the server
// HOST is a name, an IPv4 address or an IPv6 address in brackets.
#include <QAbstractSocket>
#include <QString>

#include <chrono>
#include <optional>

namespace sondeck {

enum class NetworkProtocol { Raw, Rfc2217 };

struct NetworkAddress {
    NetworkProtocol protocol = NetworkProtocol::Raw;
    QString host;
    quint16 port = 0;

    // "tcp://carpi.local:2000", as the user would write it.
    QString text() const;
    // "carpi.local:2000" ("[::1]:2000" for IPv6).
    QString hostAndPort() const;
};

// How long connecting to a serial server may take before it counts as "timed
// out" (name lookup included).
inline constexpr std::chrono::milliseconds kNetworkConnectTimeout{4000};

// True when `name` starts with "tcp://" or "rfc2217://" (any case): it is
// meant as a network port, well formed or not.
bool isNetworkPortName(const QString& name);

// The address in `name`; nothing when it is not a well-formed network port
// name (see `networkAddressProblem` for why).
std::optional<NetworkAddress> parseNetworkAddress(const QString& name);

// Why `name`, meant as a network port, is not a usable one; empty when it is.
QString networkAddressProblem(const QString& name);

// What went wrong with a connection, in the words of the advice below.
enum class NetworkFault {
    None,
    BadAddress,    // not HOST:PORT
    NameNotFound,  // the host name is not known
    Refused,       // the host is there, nothing listens on the port
    Unreachable,   // no route to the host or its network
    TimedOut,      // no answer in time
    Closed,        // the server ended the connection while it was open
    Silent,        // the server stopped answering while the connection was open
    Other,
};

NetworkFault classifySocketError(QAbstractSocket::SocketError error);

// The message for `fault` on port `comName` (reached at `address`), with
// what to check; `detail` is the system's own text, used for `Other`.
QString networkFaultMessage(NetworkFault fault, const QString& comName, const NetworkAddress& address,
                            const QString& detail = {});

// The outcome of connecting once and closing again (port help, doctor, the
// reconnect's look for a server that went away).
struct NetworkTrial {
    NetworkFault fault = NetworkFault::None;
    QString detail;  // the system's own text
};
// Connects to `address` and disconnects again, within `timeout`. Blocks: for
// a caller that may wait (a command-line verb, a help window being built).
NetworkTrial tryNetworkConnection(const NetworkAddress& address,
                                  std::chrono::milliseconds timeout = kNetworkConnectTimeout);

}  // namespace sondeck
