#pragma once
// Linux specifics of serial devices: what went wrong when one cannot be
// opened (in words a user can act on), who owns it, and the driver's
// low-latency mode.
#include <QSerialPort>
#include <QString>

namespace sondeck {

enum class DeviceFault {
    None,
    Missing,       // no such device (never plugged in, or mapped to a wrong path)
    NoPermission,  // the user may not open it
    Busy,          // another program (or another port object) holds it
    Unplugged,     // it went away while open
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

// The message for a fault on port `comName` (device `path`). `group` is the
// device's owning group (for the permission fix); `detail` is the system's own
// text, used when nothing better can be said.
QString deviceFaultMessage(DeviceFault fault, const QString& comName, const QString& path,
                           const QString& group, const QString& detail = {});

// Asks the driver of the open serial device `fd` to pass received bytes on at
// once instead of holding them for up to 16 ms (USB-serial adapters). Drivers
// that do not know the request (a pseudo-terminal) refuse it; that is fine,
// and the result only says whether it was taken.
bool requestLowLatency(int fd);

}  // namespace sondeck
