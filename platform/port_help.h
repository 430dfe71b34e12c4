#pragma once
// Port help: why a serial port will not open, or may misbehave, in words a
// user can act on. The facts are gathered from the system in one place
// (`gatherPortFacts`) and judged by pure functions, so every check can be
// tried with facts made up for it.
//
// Besides the device itself (there, reachable, free) two system services are
// known to get in a serial adapter's way on Linux: ModemManager, which probes
// every newly plugged port with modem commands for some seconds, and brltty,
// the braille display driver, whose device rules claim some common
// USB-serial chips and take the adapter away as soon as it is plugged in.
#include <QList>
#include <QString>
#include <QStringList>

#include "platform/network_address.h"
#include "platform/serial_device.h"

namespace sondeck {

// A system service known to get in the way of serial adapters.
struct ServiceFacts {
    bool installed = false;
    bool running = false;
};

struct PortFacts {
    // --- the port (all empty when only the system is checked) ---
    QString comName;  // as the user knows it, e.g. "COM3"; may equal the path
    QString path;     // as mapped, e.g. /dev/serial/by-id/usb-...
    QString device;   // what the path leads to now, e.g. /dev/ttyUSB1; empty when missing
    bool exists = false;
    bool isCharDevice = false;
    int accessError = 0;  // errno of a read/write access check, 0 when allowed
    // errno of a trial open for reading and writing, 0 when it opened; -1
    // when not tried (the port is open in this program, or it was not asked).
    int openError = -1;
    bool openHere = false;  // it is this program's open link port
    QString ownerGroup;
    QList<DeviceHolder> holders;  // other processes that have it open
    QString usbId;  // "vendor:product" of its USB adapter, lower case; empty when unknown
    // A network port (tcp://, rfc2217://): none of the device facts above
    // apply; a trial connection tells instead.
    bool network = false;
    std::optional<NetworkTrial> networkTrial;  // not set when not tried

    // --- the user and the system ---
    QString userName;
    bool root = false;
    QStringList loginGroups;    // the groups this login has
    QStringList accountGroups;  // the groups the group database gives the user now
    QStringList usbIdsOnBus;    // "vendor:product" of every USB device plugged in
    ServiceFacts modemManager;
    ServiceFacts brltty;
};

// Reads the facts for `path` (may be empty: the system alone) from the
// running system. For a network port `trialOpen` connects to its server once
// (at most `kNetworkConnectTimeout`). `trialOpen`: open the device once for reading and writing
// and close it again, to see whether it would open (a serial adapter's
// control lines may move, as they do whenever a program opens it);
// `openHere`: the port is this program's open link port, so it is not opened
// again.
PortFacts gatherPortFacts(const QString& comName, const QString& path, bool trialOpen, bool openHere = false);

// Whether the user is in `group`, from the facts.
GroupMembership groupMembership(const PortFacts& facts, const QString& group);

// USB-serial chips that brltty's device rules claim, as "vendor:product",
// with the chip's common name.
struct UsbChip {
    const char* id;
    const char* name;
};
const QList<UsbChip>& brlttyClaimedChips();

struct PortFinding {
    enum class Kind { Problem, Caution, Fine };
    Kind kind = Kind::Fine;
    QString text;
};

// Every finding for the facts, the port's first, then the system's.
QList<PortFinding> checkPort(const PortFacts& facts);
bool hasProblem(const QList<PortFinding>& findings);

// The findings as a text for a window or a terminal: a heading line, then
// one paragraph per finding ("Problem: ", "Note: ", "Fine: "), joined by
// `lineBreak`.
QString portHelpText(const PortFacts& facts, const QList<PortFinding>& findings,
                     const QString& lineBreak = QStringLiteral("\n"));

// The message for a port that would not open: the fault's advice with all
// the system can tell (group membership, the processes holding it, a service
// known to take new adapters).
QString openFailureAdvice(DeviceFault fault, const PortFacts& facts, const QString& detail);
// The same, the facts read from the system now.
QString openFailureMessage(DeviceFault fault, const QString& comName, const QString& path, const QString& detail);

}  // namespace sondeck
