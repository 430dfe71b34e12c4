/*
 * Translates between plain serial data and a telnet stream, and negotiates the options that carry
 * the line's settings. `start` marks its requests as asked and returns the opening bytes;
 * `receive` then runs a byte-wise state machine whose state lives in members, so a command cut off
 * at the end of one call continues in the next. Completed option requests go to `option`,
 * completed subnegotiations to `subnegotiation`. The on flags that `option` sets decide how
 * `encode` and `receive` treat a CR, so both directions begin in text mode until binary is agreed.
 */
#include "link/telnet_codec.h"

#include <initializer_list>

namespace sondeck {

namespace {

QByteArray bytesOf(std::initializer_list<uint8_t> values)
{
    QByteArray out;
    out.reserve(qsizetype(values.size()));
    for (const uint8_t v : values)
        out.append(char(v));
    return out;
}

QByteArray command(uint8_t verb, uint8_t opt) { return bytesOf({TelnetCodec::kIac, verb, opt}); }

// IAC SB COM-PORT-OPTION `code` `value...` IAC SE, IACs in the value doubled.
QByteArray comPortCommand(uint8_t code, const QByteArray& value)
{
    QByteArray out = bytesOf({TelnetCodec::kIac, TelnetCodec::kSb, TelnetCodec::kComPort, code});
    for (const char c : value) {
        out.append(c);
        if (uint8_t(c) == TelnetCodec::kIac)
            out.append(c);
    }
    out.append(char(TelnetCodec::kIac));
    out.append(char(TelnetCodec::kSe));
    return out;
}

// Most significant byte first, the order RFC 2217 uses for the speed: 115200 becomes 00 01 C2 00.
QByteArray bigEndian(int32_t value)
{
    const auto v = uint32_t(value);
    return bytesOf({uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)});
}

}  // namespace

bool TelnetCodec::wantLocal(uint8_t opt)
{
    return opt == kBinary || opt == kSuppressGoAhead || opt == kComPort;
}

bool TelnetCodec::wantRemote(uint8_t opt) { return opt == kBinary || opt == kSuppressGoAhead; }

QByteArray TelnetCodec::start(int32_t baud)
{
    QByteArray out;
    for (const uint8_t opt : {kComPort, kBinary, kSuppressGoAhead}) {
        // Set before the bytes leave, so that `option` takes the server's DO as the answer to this
        // WILL and sends nothing back.
        local_[opt].asked = true;
        out += command(kWill, opt);
    }
    for (const uint8_t opt : {kBinary, kSuppressGoAhead}) {
        remote_[opt].asked = true;
        out += command(kDo, opt);
    }
    // The line settings follow at once, without waiting for the server to accept the COM port
    // option.
    out += setBaud(baud);
    out += comPortCommand(kSetDataSize, QByteArray(1, char(8)));
    out += comPortCommand(kSetParity, QByteArray(1, char(1)));    // none
    out += comPortCommand(kSetStopSize, QByteArray(1, char(1)));  // one
    out += comPortCommand(kSetControl, QByteArray(1, char(1)));   // no flow control
    return out;
}

QByteArray TelnetCodec::setBaud(int32_t baud) const { return comPortCommand(kSetBaudRate, bigEndian(baud)); }

QByteArray TelnetCodec::encode(const QByteArray& data) const
{
    QByteArray out;
    out.reserve(data.size() + 8);
    const bool binary = local_[kBinary].on;
    for (const char c : data) {
        out.append(c);
        // The two cases exclude each other, as 255 is not a CR. In text mode CR LF leaves as CR
        // NUL LF; in binary mode it is unchanged.
        if (uint8_t(c) == kIac)
            out.append(c);
        else if (c == '\r' && !binary)
            out.append('\0');
    }
    return out;
}

void TelnetCodec::receive(const QByteArray& bytes, QByteArray& data, QByteArray& reply)
{
    for (const char c : bytes) {
        const auto b = uint8_t(c);
        switch (state_) {
        // The CR itself is already in `data`. Only a NUL is swallowed here; another byte falls
        // through and is handled as if no CR had come before, so an IAC still opens a command and
        // a second CR is kept and waits for its own NUL.
        case State::Cr:
            // Text mode sends CR as CR NUL: the NUL is not data.
            state_ = State::Data;
            if (b == 0)
                break;
            [[fallthrough]];
        case State::Data:
            if (b == kIac) {
                state_ = State::Iac;
            } else {
                data.append(c);
                if (c == '\r' && !remote_[kBinary].on)
                    state_ = State::Cr;
            }
            break;
        case State::Iac:
            if (b == kIac) {
                data.append(c);
                state_ = State::Data;
            } else if (b == kWill || b == kWont || b == kDo || b == kDont) {
                // Kept in a member because the option byte may only arrive with the next call.
                verb_ = b;
                state_ = State::Option;
            } else if (b == kSb) {
                sub_.clear();
                subTooLong_ = false;
                state_ = State::Sub;
            } else {
                state_ = State::Data;  // NOP, GA, AYT, ... carry nothing for a serial line
            }
            break;
        case State::Option:
            option(verb_, b, reply);
            state_ = State::Data;
            break;
        case State::Sub:
            if (b == kIac)
                state_ = State::SubIac;
            else if (sub_.size() < kMaxSubnegotiation)
                sub_.append(c);
            else
                subTooLong_ = true;
            break;
        case State::SubIac:
            if (b == kIac) {
                state_ = State::Sub;
                if (sub_.size() < kMaxSubnegotiation)
                    sub_.append(c);
                else
                    subTooLong_ = true;
            } else if (b == kSe) {
                if (!subTooLong_)
                    subnegotiation();
                state_ = State::Data;
            } else {
                // A command inside a subnegotiation ends it unfinished.
                state_ = State::Data;
            }
            break;
        }
    }
}

void TelnetCodec::option(uint8_t verb, uint8_t opt, QByteArray& reply)
{
    // Each side of each option is on or off; a request for the state it is
    // already in, or the answer to our own request, is not answered (so two
    // ends never loop).
    const bool local = verb == kDo || verb == kDont;
    // DO and DONT concern what this side does, WILL and WONT what the server does, so one option
    // number has two independent states.
    Side& side = local ? local_[opt] : remote_[opt];
    const bool enable = verb == kDo || verb == kWill;
    const bool wanted = local ? wantLocal(opt) : wantRemote(opt);
    const uint8_t yes = local ? kWill : kDo;
    const uint8_t no = local ? kWont : kDont;
    // Reads and clears the flag in one step: the first answer uses up our request, and a later
    // change by the server counts as its own and is acknowledged.
    const bool wasAsked = std::exchange(side.asked, false);
    if (enable) {
        if (!wanted) {
            reply += command(no, opt);
            return;
        }
        if (!side.on) {
            side.on = true;
            if (!wasAsked)
                reply += command(yes, opt);
        }
        return;
    }
    // Unasked and already off means nothing changes, so there is no reply. A refusal of our
    // request only clears the flag; switching off an option that was on is confirmed with WONT or
    // DONT.
    if (side.on || wasAsked) {
        side.on = false;
        if (!wasAsked)
            reply += command(no, opt);
    }
}

void TelnetCodec::subnegotiation()
{
    if (sub_.size() < 2 || uint8_t(sub_[0]) != kComPort)
        return;
    const int code = uint8_t(sub_[1]);
    // Six bytes are the option, the code and a four-byte speed; doubled IACs were already reduced
    // by `receive`, so they don't upset the count. 2C 65 00 00 25 80 gives 9600.
    if (code == kServerOffset + kSetBaudRate && sub_.size() == 6) {
        uint32_t v = 0;
        for (int i = 2; i < 6; ++i)
            v = v << 8 | uint8_t(sub_[i]);
        serverBaud_ = int32_t(v);
    }
    // Line and modem state notices (106, 107) and the other answers tell a
    // raw serial link nothing it acts on.
}

}  // namespace sondeck
