#pragma once
// Linux specifics of serial devices: what went wrong when one cannot be
// opened or fails while open (in words a user can act on), who owns it,
// which other processes have it open, and the driver's low-latency mode.
#include <QByteArray>
#include <QList>
#include <QSerialPort>
#include <QString>

namespace sondeck {

enum class DeviceFault {
    None,
    Missing,       // no such device (never plugged in, or mapped to a wrong path)
    NoPermission,  // the user may not open it
    Busy,          // another program (or another port object) holds it
    Unplugged,     // it went away while open (its device file is gone)
    Unresponsive,  // it is still there, but its line failed while open (hung up)
    Other,
};

// The result of access(path, R_OK | W_OK): 0 when it would succeed, else errno.
int deviceAccessError(const QString& path);

// Why an open failed, from Qt's error and the result of `deviceAccessError`
// taken at the same time. Qt reports a device held by another program (its
// lock file or exclusive mode) as a permission error, so a permission error on
// a device the user may open means "busy".
DeviceFault classifyOpenFailure(QSerialPort::SerialPortError error, int accessError);

// The group that owns the device file; empty when it cannot be told.
QString deviceGroup(const QString& path);

// The name of group `gid`; empty when it has none.
QString groupNameOf(unsigned gid);

// A process that has a device open.
struct DeviceHolder {
    qint64 pid = 0;
    QString name;  // its command name, as the system shows it (may be empty)
};

// Whether the user is in the group that owns a device.
enum class GroupMembership {
    Unknown,
    NotMember,         // not in the group at all
    AddedNotLoggedIn,  // in the group database, but not in this login's groups yet
    Member,            // in the group for this login too
};

// What is known around a fault, for a message a user can act on.
struct FaultContext {
    QString group;  // the device's owning group, empty when unknown
    GroupMembership membership = GroupMembership::Unknown;
    QList<DeviceHolder> holders;  // other processes that have it open
    QString detail;  // the system's own text, used when nothing better can be said
};

// The words of the last step in the advice ("choose the port again" unless
// set); set once at start, before any port is opened.
void setFaultRetryWords(const QString& words);

// The message for a fault on port `comName` (device `path`). `group` is the
// device's owning group (for the permission fix); `detail` is the system's own
// text, used when nothing better can be said.
QString deviceFaultMessage(DeviceFault fault, const QString& comName, const QString& path,
                           const QString& group, const QString& detail = {});
// The same with all that is known: a permission fault says whether joining
// the group or a new login is what is missing; a busy device names the
// processes that hold it.
QString deviceFaultAdvice(DeviceFault fault, const QString& comName, const QString& path,
                          const FaultContext& context);

// What a read or write error on the open device `fd` means; `path` is the
// path it was opened by. None: the line is still there and sound, so the
// error was passing (another reader took the bytes first, an interrupted or
// would-block call); the port stays open. Unplugged: the device file is gone
// or now names another device. Unresponsive: the device is still there but
// the line hung up or no longer answers the driver. The system's error
// number is not used: Qt reports a hung-up line as a failed read with
// whatever error number an earlier call left.
DeviceFault classifyLineFailure(int fd, const QString& path);

// The processes other than this one that have the character device at
// `path` open, under any of its names (the device number is compared), in
// order of process id. A process holding the master side of a
// pseudo-terminal plays the device at its other end (a virtual unit) and is
// left out even when it also holds the slave side open. Processes whose open
// files this user may not see (other users' ones, unless root) are not found.
QList<DeviceHolder> otherDeviceHolders(const QString& path);

// The alert for a port that other processes have open as well, e.g.
// "COM9 (/dev/ttyUSB0) is also open in process 1234 (minicom): replies may go
// there". Empty when `holders` is.
QString sharedDeviceMessage(const QString& comName, const QString& path, const QList<DeviceHolder>& holders);

// Asks the driver of the open serial device `fd` to pass received bytes on at
// once instead of holding them for up to 16 ms (USB-serial adapters). Drivers
// that do not know the request (a pseudo-terminal) refuse it; that is fine,
// and the result only says whether it was taken.
bool requestLowLatency(int fd);

// Takes, without waiting, every byte the driver holds for `fd`; empty when
// there is none (or on an error, which the next regular read reports).
QByteArray takeDriverInput(int fd);

}  // namespace sondeck
