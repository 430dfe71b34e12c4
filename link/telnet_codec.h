#pragma once
// The client side of telnet with the COM port option (RFC 854/855, RFC 2217),
// as far as a serial line needs it: binary transmission both ways, the line's
// speed and framing set on the server, and IAC (255) bytes of the data
// doubled on the way out and undoubled on the way in.
//
// Pure byte work: the network port feeds it what the socket received and
// sends what it returns.
#include <QByteArray>

#include <array>
#include <utility>
#include <cstdint>

namespace sondeck {

class TelnetCodec {
public:
    // Telnet bytes and options used here.
    static constexpr uint8_t kIac = 255, kDont = 254, kDo = 253, kWont = 252, kWill = 251, kSb = 250,
                             kSe = 240;
    static constexpr uint8_t kBinary = 0, kSuppressGoAhead = 3, kComPort = 44;
    // COM port option commands (client to server; the server answers +100).
    static constexpr uint8_t kSetBaudRate = 1, kSetDataSize = 2, kSetParity = 3, kSetStopSize = 4,
                             kSetControl = 5;
    static constexpr int kServerOffset = 100;
    // The longest subnegotiation kept; longer ones are skipped whole.
    static constexpr int kMaxSubnegotiation = 64;

    // What the client sends first: the options it wants, and the line set to
    // `baud`, 8 data bits, no parity, one stop bit, no flow control.
    QByteArray start(int32_t baud);
    // A new speed for the server's line.
    QByteArray setBaud(int32_t baud) const;
    // Data for the server: every IAC doubled; with the server's side not
    // binary, a CR followed by NUL as telnet's text mode wants it.
    QByteArray encode(const QByteArray& data) const;

    // Bytes from the server: the data in them is appended to `data`, and the
    // answers to the server's requests to `reply` (to be sent back). Commands
    // may be split across calls anywhere.
    void receive(const QByteArray& bytes, QByteArray& data, QByteArray& reply);

    // The speed the server last said its line has; 0 before it said one.
    int32_t serverBaud() const { return serverBaud_; }
    // Whether the server agreed to the COM port option.
    bool comPortAccepted() const { return local_[kComPort].on; }
    bool sendsBinary() const { return local_[kBinary].on; }
    bool receivesBinary() const { return remote_[kBinary].on; }

private:
    enum class State { Data, Iac, Option, Sub, SubIac, Cr };
    struct Side {
        bool on = false;
        bool asked = false;  // we asked for it and have no answer yet
    };
    void option(uint8_t verb, uint8_t opt, QByteArray& reply);
    void subnegotiation();
    static bool wantLocal(uint8_t opt);
    static bool wantRemote(uint8_t opt);

    State state_ = State::Data;
    uint8_t verb_ = 0;
    QByteArray sub_;
    bool subTooLong_ = false;
    std::array<Side, 256> local_{};   // options this side does (WILL/WONT)
    std::array<Side, 256> remote_{};  // options the server does (DO/DONT)
    int32_t serverBaud_ = 0;
};

}  // namespace sondeck
