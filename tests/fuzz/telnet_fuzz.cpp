// The telnet side of rfc2217:// ports, and network port names: any bytes are
// taken without a crash or undefined behaviour; a stream gives the same data
// and answers however it is split; data encoded for the server decodes to
// itself in text and in binary mode; and a port name that reads as an
// address reads back the same from the text it shows.
#include "link/telnet_codec.h"
#include "platform/network_address.h"

#include <QByteArray>
#include <QString>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sondeck;

namespace {

void check(bool promise)
{
    if (!promise)
        abort();
}

// A codec on each side of a line, both binary once `hello` is fed.
QByteArray roundTrip(const QByteArray& data, bool binary)
{
    TelnetCodec client;
    TelnetCodec server;  // used only as a decoder of what the client sends
    QByteArray unused;
    QByteArray ignored;
    if (binary) {
        client.start(19200);
        const QByteArray grant("\xff\xfd\x00\xff\xfb\x00", 6);  // DO BINARY, WILL BINARY
        client.receive(grant, unused, ignored);
        server.receive(QByteArray("\xff\xfb\x00\xff\xfd\x00", 6), unused, ignored);
        check(client.sendsBinary() && client.receivesBinary());
    }
    QByteArray decoded;
    server.receive(client.encode(data), decoded, ignored);
    return decoded;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const QByteArray bytes(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1));
    const qsizetype cut = bytes.isEmpty() ? 0 : data[0] % (bytes.size() + 1);

    TelnetCodec whole;
    QByteArray wholeData, wholeReply;
    whole.receive(bytes, wholeData, wholeReply);
    check(wholeData.size() <= bytes.size());

    TelnetCodec split;
    QByteArray splitData, splitReply;
    split.receive(bytes.left(cut), splitData, splitReply);
    split.receive(bytes.mid(cut), splitData, splitReply);
    check(splitData == wholeData);
    check(splitReply == wholeReply);
    check(split.serverBaud() == whole.serverBaud());

    check(roundTrip(bytes, false) == bytes);
    check(roundTrip(bytes, true) == bytes);

    const QString name = QString::fromUtf8(bytes);
    if (const auto address = parseNetworkAddress(name)) {
        check(address->port != 0 && !address->host.isEmpty());
        const auto again = parseNetworkAddress(address->text());
        check(again && again->host == address->host && again->port == address->port &&
              again->protocol == address->protocol);
        check(networkAddressProblem(name).isEmpty());
    } else {
        check(!networkAddressProblem(name).isEmpty());
    }
    return 0;
}
