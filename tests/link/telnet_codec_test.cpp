// The telnet side of rfc2217:// ports: what the client asks for, how it
// answers the server, and that the line's data passes whole, split anywhere.
#include <gtest/gtest.h>

#include <QByteArray>

#include <initializer_list>
#include <string>
#include <vector>

#include "link/telnet_codec.h"

using namespace sondeck;

namespace {

using T = TelnetCodec;

QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (const int v : values)
        out.append(char(v));
    return out;
}

struct Received {
    QByteArray data;
    QByteArray reply;
};

Received feed(TelnetCodec& codec, const QByteArray& in)
{
    Received r;
    codec.receive(in, r.data, r.reply);
    return r;
}

// What ser2net sends first when a client connects in rfc2217 mode.
const QByteArray kServerHello = bytes({T::kIac, T::kWill, T::kSuppressGoAhead, T::kIac, T::kDo, T::kSuppressGoAhead,
                                       T::kIac, T::kWill, 1 /*echo*/, T::kIac, T::kDont, 1, T::kIac, T::kDo, T::kBinary,
                                       T::kIac, T::kWill, T::kBinary, T::kIac, T::kDo, T::kComPort});

}  // namespace

TEST(TelnetCodec, TheStartAsksForTheOptionsAndSetsTheLine)
{
    TelnetCodec codec;
    const QByteArray start = codec.start(19200);
    const QByteArray expected =
        bytes({T::kIac, T::kWill, T::kComPort, T::kIac, T::kWill, T::kBinary, T::kIac, T::kWill, T::kSuppressGoAhead,
               T::kIac, T::kDo, T::kBinary, T::kIac, T::kDo, T::kSuppressGoAhead,
               // SET-BAUDRATE 19200, DATASIZE 8, PARITY none, STOPSIZE 1, CONTROL none
               T::kIac, T::kSb, T::kComPort, 1, 0, 0, 0x4B, 0x00, T::kIac, T::kSe,
               T::kIac, T::kSb, T::kComPort, 2, 8, T::kIac, T::kSe,
               T::kIac, T::kSb, T::kComPort, 3, 1, T::kIac, T::kSe,
               T::kIac, T::kSb, T::kComPort, 4, 1, T::kIac, T::kSe,
               T::kIac, T::kSb, T::kComPort, 5, 1, T::kIac, T::kSe});
    EXPECT_EQ(start.toHex(' '), expected.toHex(' '));
    // A speed whose bytes hold 255 has it doubled inside the subnegotiation.
    EXPECT_EQ(codec.setBaud(0xFF).toHex(' '),
              bytes({T::kIac, T::kSb, T::kComPort, 1, 0, 0, 0, 0xFF, 0xFF, T::kIac, T::kSe}).toHex(' '));
}

TEST(TelnetCodec, AnswersOnlyWhatWasNotAnsweredAlready)
{
    TelnetCodec codec;
    codec.start(19200);
    // The server's hello crosses our own requests: what it grants needs no
    // answer, the echo it offers is refused once, its DONT ECHO is ignored.
    const Received r = feed(codec, kServerHello);
    EXPECT_TRUE(r.data.isEmpty());
    EXPECT_EQ(r.reply.toHex(' '), bytes({T::kIac, T::kDont, 1}).toHex(' '));
    EXPECT_TRUE(codec.comPortAccepted());
    EXPECT_TRUE(codec.sendsBinary());
    EXPECT_TRUE(codec.receivesBinary());

    // Asked again for what is on: silence (no loop). An unknown option: refused.
    EXPECT_TRUE(feed(codec, bytes({T::kIac, T::kDo, T::kBinary, T::kIac, T::kWill, T::kBinary})).reply.isEmpty());
    EXPECT_EQ(feed(codec, bytes({T::kIac, T::kDo, 24 /*terminal type*/})).reply.toHex(' '),
              bytes({T::kIac, T::kWont, 24}).toHex(' '));
    // Switched off by the server: acknowledged once, then text mode rules.
    EXPECT_EQ(feed(codec, bytes({T::kIac, T::kDont, T::kBinary})).reply.toHex(' '),
              bytes({T::kIac, T::kWont, T::kBinary}).toHex(' '));
    EXPECT_TRUE(feed(codec, bytes({T::kIac, T::kDont, T::kBinary})).reply.isEmpty());
    EXPECT_FALSE(codec.sendsBinary());
}

TEST(TelnetCodec, DataPassesWholeWhereverTheStreamIsSplit)
{
    // Data with IACs (doubled), a command and a subnegotiation between them.
    const QByteArray wire = bytes({'v', T::kIac, T::kIac, 0x00, T::kIac, 241 /*NOP*/, 'x', T::kIac, T::kSb, T::kComPort,
                                   101, 0, 0, 4, 0xB0, T::kIac, T::kSe, T::kIac, T::kIac, '\r', 0x00, '\n'});
    const QByteArray data = bytes({'v', 0xFF, 0x00, 'x', 0xFF, '\r', 0x00, '\n'});
    for (int cut = 0; cut <= wire.size(); ++cut) {
        TelnetCodec codec;
        codec.start(19200);
        feed(codec, kServerHello);  // binary both ways: CR NUL is data
        Received r = feed(codec, wire.left(cut));
        const Received rest = feed(codec, wire.mid(cut));
        r.data += rest.data;
        EXPECT_EQ(r.data.toHex(' '), data.toHex(' ')) << "cut at " << cut;
        EXPECT_EQ(codec.serverBaud(), 1200) << "cut at " << cut;
    }
}

TEST(TelnetCodec, TextModeCarriesCrAsCrNul)
{
    TelnetCodec codec;  // nothing negotiated: text mode both ways
    EXPECT_EQ(feed(codec, QByteArray("v\r\0g\r\n", 6)).data, QByteArray("v\rg\r\n"));
    EXPECT_EQ(codec.encode(QByteArray("v\r", 2)), QByteArray("v\r\0", 3));
    // Binary granted: CR goes out alone; IAC is doubled in either mode.
    codec.start(19200);
    feed(codec, kServerHello);
    EXPECT_EQ(codec.encode(bytes({'v', '\r', 0xFF})).toHex(' '), bytes({'v', '\r', 0xFF, 0xFF}).toHex(' '));
}

TEST(TelnetCodec, AnOverlongOrBrokenSubnegotiationIsSkipped)
{
    TelnetCodec codec;
    QByteArray longSub = bytes({T::kIac, T::kSb, T::kComPort, 101, 0, 0, 0x4B, 0x00});
    longSub += QByteArray(T::kMaxSubnegotiation * 2, 'z');
    longSub += bytes({T::kIac, T::kSe, 'o', 'k'});
    const Received r = feed(codec, longSub);
    EXPECT_EQ(r.data, QByteArray("ok"));
    EXPECT_EQ(codec.serverBaud(), 0) << "an overlong one is not read";

    // A command inside a subnegotiation ends it; the data after it flows.
    const Received broken = feed(codec, bytes({T::kIac, T::kSb, T::kComPort, 101, T::kIac, 241 /*NOP*/, 'a'}));
    EXPECT_EQ(broken.data, QByteArray("a"));
}
