#pragma once
// Single bytes of a unit's memory, read and written so that the caller
// knows whether it worked. The plain protocol calls (`readEeByte`,
// `writeEeByte`) read a missing reply as 0 and never check a write; the
// transfers that must not corrupt a unit (output tables, display EE) use
// these instead: a reply is taken only when it is a byte reply for the
// address asked, a write is checked by reading the byte back, and each is
// tried a few times before it fails with the reason.
//
// The reply of a byte command is "> AAVV": the low byte of the address,
// then the value, both as two hexadecimal digits.
#include <QString>

#include <cstdint>

namespace sondeck {

class ControllerLink;

// How many times a byte is tried before a transfer gives up on it.
inline constexpr int kUnitByteAttempts = 3;

enum class UnitByteFailure {
    None,
    TimedOut,   // no reply within the exchange time-out
    BadReply,   // a reply that is not a byte reply for this address
    Mismatch,   // the byte read back is not the byte written
    Aborted,    // an abort was requested
    PortLost,   // the link port closed (unplugged)
    Unconfirmed,  // the reads of one byte never agreed twice
};

struct UnitByteResult {
    bool ok = false;
    uint8_t value = 0;          // the byte read (read back, for a write)
    UnitByteFailure failure = UnitByteFailure::None;
    int attempts = 0;           // exchanges' rounds used, 1..attempts
    QString reply;              // the last reply, for messages
};

// Command texts: 16-bit EE form and 8-bit register form.
QString eeReadCommand(uint16_t address);                  // "a" AAAA
QString eeWriteCommand(uint16_t address, uint8_t value);  // "e" AAAA VV
QString registerReadCommand(uint8_t address);                   // "g" RR
QString registerWriteCommand(uint8_t address, uint8_t value);   // "s" RR VV

// The value of a byte reply for `address` (its low byte must match), or -1.
int parseByteReply(const QString& reply, uint16_t address);

// Reads the byte with `readCommand` (which addresses `address`), trying up
// to `attempts` times on a time-out or a bad reply.
UnitByteResult readUnitByte(ControllerLink& link, const QString& readCommand, uint16_t address,
                            int attempts = kUnitByteAttempts);

// Writes `value` with `writeCommand`, then reads it back with
// `readCommand`; a round that times out, gets a bad reply or reads back
// another byte is tried again, up to `attempts` rounds.
UnitByteResult writeUnitByteVerified(ControllerLink& link, const QString& writeCommand,
                                     const QString& readCommand, uint16_t address, uint8_t value,
                                     int attempts = kUnitByteAttempts);

// How many reads of one byte a confirmed read makes at most before it gives
// up: the first two, and more only while they disagree.
inline constexpr int kConfirmReads = 5;

// A read confirmed by a second one: the byte is read (each read tried up to
// `attempts` times on a time-out or bad reply) until two reads in a row
// give the same value, at most kConfirmReads reads. A well-formed reply for
// the right address may still carry a corrupted digit; two reads that
// agree make that practically impossible. When they never agree the
// result's reply lists the values read.
UnitByteResult readUnitByteConfirmed(ControllerLink& link, const QString& readCommand, uint16_t address,
                                     int attempts = kUnitByteAttempts);

// The EE forms of the two above ("a"/"e" with four address digits).
UnitByteResult readEeByteAt(ControllerLink& link, uint16_t address, int attempts = kUnitByteAttempts);
// `readUnitByteConfirmed` with "a" AAAA.
UnitByteResult readEeByteConfirmed(ControllerLink& link, uint16_t address, int attempts = kUnitByteAttempts);
UnitByteResult writeEeByteVerified(ControllerLink& link, uint16_t address, uint8_t value,
                                   int attempts = kUnitByteAttempts);

// Words for a failure, e.g. "no reply" or "read back $3F instead of $40".
QString describeFailure(const UnitByteResult& result, uint8_t expected = 0);

}  // namespace sondeck
