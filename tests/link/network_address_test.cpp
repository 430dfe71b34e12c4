// Network port names (tcp://, rfc2217://) and the words for their faults.
#include <gtest/gtest.h>

#include <QString>

#include "link/port_list.h"
#include "platform/network_address.h"
#include "platform/port_help.h"
#include "settings/port_map.h"

using namespace sondeck;

TEST(NetworkAddress, WellFormedNamesAreReadAndShownAsWritten)
{
    struct Case {
        const char* name;
        NetworkProtocol protocol;
        const char* host;
        quint16 port;
        const char* shown;
    };
    // The second name shows what is normalised: the scheme is matched without regard to case and
    // shown in lower case, and a trailing slash is dropped. In the third, the brackets of an IPv6
    // address are not part of host, but text() puts them back so that the port stays
    // distinguishable. 65535 is the highest port accepted.
    const Case cases[] = {
        {"tcp://carpi.local:2000", NetworkProtocol::Raw, "carpi.local", 2000, "tcp://carpi.local:2000"},
        {"RFC2217://192.168.4.1:23/", NetworkProtocol::Rfc2217, "192.168.4.1", 23, "rfc2217://192.168.4.1:23"},
        {"tcp://[::1]:65535", NetworkProtocol::Raw, "::1", 65535, "tcp://[::1]:65535"},
    };
    for (const Case& c : cases) {
        const auto address = parseNetworkAddress(QString::fromLatin1(c.name));
        // Fatal, because the lines below dereference the optional.
        ASSERT_TRUE(address) << c.name;
        EXPECT_EQ(address->protocol, c.protocol) << c.name;
        EXPECT_EQ(address->host, QString::fromLatin1(c.host)) << c.name;
        EXPECT_EQ(address->port, c.port) << c.name;
        EXPECT_EQ(address->text(), QString::fromLatin1(c.shown)) << c.name;
        EXPECT_TRUE(networkAddressProblem(QString::fromLatin1(c.name)).isEmpty()) << c.name;
    }
}

TEST(NetworkAddress, MalformedNamesSayWhatToWrite)
{
    struct Case {
        const char* name;
        const char* says;
    };
    // The expected words fall into two groups. A name whose host and port cannot be told apart, or
    // whose host is empty or holds a blank, an @ or a stray bracket, gets the HOST:PORT pattern
    // with its own scheme; "::1:2000" belongs here because an IPv6 address without brackets hides
    // where the port begins. A name of the right shape with a bad number gets the range, and a
    // leading plus sign counts as a bad number.
    const Case cases[] = {
        {"tcp://carpi.local", "write tcp://HOST:PORT, for example tcp://carpi.local:2000"},
        {"rfc2217://:2000", "write rfc2217://HOST:PORT"},
        {"tcp://carpi.local:0", "the port number must be 1 to 65535"},
        {"tcp://carpi.local:70000", "the port number must be 1 to 65535"},
        {"tcp://carpi.local:+20", "the port number must be 1 to 65535"},
        {"tcp://a b:2000", "write tcp://HOST:PORT"},
        {"tcp://user@carpi:2000", "write tcp://HOST:PORT"},
        {"tcp://::1:2000", "write tcp://HOST:PORT"},
        {"tcp://[::1]2000", "write tcp://HOST:PORT"},
        {"rfc2217://[[1]:2", "write rfc2217://HOST:PORT"},
        {"tcp://a]b:2000", "write tcp://HOST:PORT"},
    };
    for (const Case& c : cases) {
        const QString name = QString::fromLatin1(c.name);
        // The scheme alone makes a name a network port name, even when the rest is malformed. That
        // is why a mistyped address gets advice about its form instead of being taken for a device
        // path.
        EXPECT_TRUE(isNetworkPortName(name)) << c.name;
        EXPECT_FALSE(parseNetworkAddress(name)) << c.name;
        EXPECT_TRUE(networkAddressProblem(name).contains(QString::fromLatin1(c.says)))
            << c.name << ": " << networkAddressProblem(name).toStdString();
    }
    EXPECT_FALSE(isNetworkPortName(QStringLiteral("/dev/ttyUSB0")));
    EXPECT_FALSE(isNetworkPortName(QStringLiteral("udp://host:1")));
}

TEST(NetworkAddress, EachFaultSaysWhatToCheck)
{
    // Host, port and protocol all show up in the messages: the refused case names port 2000 and
    // the RFC 2217 server.
    const NetworkAddress address{NetworkProtocol::Rfc2217, QStringLiteral("carpi.local"), 2000};
    struct Case {
        QAbstractSocket::SocketError error;
        NetworkFault fault;
        const char* says;
    };
    const Case cases[] = {
        {QAbstractSocket::ConnectionRefusedError, NetworkFault::Refused,
         "COM12 (rfc2217://carpi.local:2000): connection refused: nothing listens on port 2000 of carpi.local. "
         "Check that ser2net (or the RFC 2217 server) runs there"},
        {QAbstractSocket::HostNotFoundError, NetworkFault::NameNotFound, "name not found: \"carpi.local\""},
        {QAbstractSocket::NetworkError, NetworkFault::Unreachable, "host unreachable"},
        {QAbstractSocket::SocketTimeoutError, NetworkFault::TimedOut, "timed out: carpi.local did not answer within 4 s"},
        {QAbstractSocket::RemoteHostClosedError, NetworkFault::Closed, "the server closed the connection"},
    };
    for (const Case& c : cases) {
        // Two steps are checked in a row: the socket error is reduced to a fault, and the fault is
        // then worded for this port and address.
        EXPECT_EQ(classifySocketError(c.error), c.fault) << c.says;
        const QString text = networkFaultMessage(c.fault, QStringLiteral("COM12"), address);
        EXPECT_TRUE(text.contains(QString::fromLatin1(c.says))) << text.toStdString();
    }
    // Silent is given directly, as no socket error in the table above leads to it. The whole text
    // is compared, including the promise to open the port again.
    EXPECT_EQ(networkFaultMessage(NetworkFault::Silent, QStringLiteral("COM12"), address),
              QStringLiteral("COM12 (rfc2217://carpi.local:2000): the connection was lost: carpi.local stopped "
                             "answering (out of reach, or switched off). Sondeck opens it again when the server "
                             "is back."));
    // For a fault without words of its own, the detail passed last is quoted in parentheses.
    EXPECT_TRUE(networkFaultMessage(NetworkFault::Other, QStringLiteral("COM12"), address, QStringLiteral("odd"))
                    .endsWith(QStringLiteral("the connection failed (odd).")));
}

TEST(NetworkAddress, MappedNetworkPortsAreListedWithTheirAddress)
{
    PortMap map;
    map.set(QStringLiteral("COM12"), QStringLiteral("rfc2217://carpi.local:2000"));
    map.set(QStringLiteral("COM13"), QStringLiteral("tcp://192.168.4.1:23"));
    // An address without a port number is still listed, so that the user can see the entry, but
    // its description says that it cannot be used.
    map.set(QStringLiteral("COM14"), QStringLiteral("tcp://nowhere"));
    map.set(QStringLiteral("COM40"), QStringLiteral("tcp://beyond.the.list:1"));
    // With 31 as the highest number, COM40 is left out and three of the four mapped ports remain,
    // in the order of their numbers.
    const QList<PortEntry> ports = listPorts(map, 31, {});
    ASSERT_EQ(ports.size(), 3);
    EXPECT_EQ(ports[0].name, QStringLiteral("COM12"));
    EXPECT_EQ(ports[0].path, QStringLiteral("rfc2217://carpi.local:2000"));
    EXPECT_EQ(ports[0].description, QStringLiteral("network, RFC 2217"));
    EXPECT_EQ(ports[1].description, QStringLiteral("network, raw"));
    EXPECT_EQ(ports[2].description, QStringLiteral("not a usable network address"));
}

TEST(NetworkAddress, PortHelpJudgesTheConnectionOnly)
{
    PortFacts facts;
    facts.comName = QStringLiteral("COM12");
    facts.path = QStringLiteral("tcp://127.0.0.1:2000");
    facts.network = true;
    facts.modemManager.running = true;  // about USB adapters: not said for a network port
    // The outcome of a connection attempt is filled in by hand, so the verdict does not depend on
    // what listens on this computer.
    facts.networkTrial = NetworkTrial{NetworkFault::Refused, {}};
    QList<PortFinding> findings = checkPort(facts);
    ASSERT_EQ(findings.size(), 1);
    EXPECT_EQ(findings[0].kind, PortFinding::Kind::Problem);
    EXPECT_TRUE(findings[0].text.contains(QStringLiteral("connection refused")));
    EXPECT_TRUE(hasProblem(findings));

    // A default NetworkTrial stands for an attempt that succeeded, which turns the single finding
    // from Problem to Fine.
    facts.networkTrial = NetworkTrial{};
    findings = checkPort(facts);
    ASSERT_EQ(findings.size(), 1);
    EXPECT_EQ(findings[0].kind, PortFinding::Kind::Fine);
    EXPECT_TRUE(findings[0].text.startsWith(QStringLiteral("COM12 (tcp://127.0.0.1:2000) accepts connections.")))
        << findings[0].text.toStdString();
    EXPECT_TRUE(findings[0].text.contains(QStringLiteral("speed is set in the server's configuration")));

    facts.path = QStringLiteral("tcp://nohost");
    // Here the facts come from gatherPortFacts() instead of being made up: the address has no port
    // number, and the finding must carry the advice on how to write it.
    findings = checkPort(gatherPortFacts(facts.comName, facts.path, true));
    ASSERT_EQ(findings.size(), 1);
    EXPECT_TRUE(hasProblem(findings));
    EXPECT_TRUE(findings[0].text.contains(QStringLiteral("write tcp://HOST:PORT")));
}
