#include "platform/serial_device.h"

#include <QFile>

#include <cerrno>
#include <grp.h>
#include <linux/serial.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace sondeck {

int deviceAccessError(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::access(native.constData(), R_OK | W_OK) == 0)
        return 0;
    return errno;
}

DeviceFault classifyOpenFailure(QSerialPort::SerialPortError error, int accessError)
{
    if (error == QSerialPort::NoError)
        return DeviceFault::None;
    switch (accessError) {
    case ENOENT:
    case ENOTDIR:
    case ENXIO:
    case ENODEV:
        return DeviceFault::Missing;
    case EACCES:
    case EPERM:
    case EROFS:
        return DeviceFault::NoPermission;
    default:
        break;
    }
    switch (error) {
    case QSerialPort::DeviceNotFoundError:
    case QSerialPort::ResourceError:
        return DeviceFault::Missing;
    case QSerialPort::PermissionError:
        return DeviceFault::Busy;
    default:
        return DeviceFault::Other;
    }
}

QString deviceGroup(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    // getgrgid_r: the port may be opened from any thread.
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    QByteArray buffer(size > 0 ? int(size) : 16384, '\0');
    struct group entry {};
    struct group* found = nullptr;
    while (::getgrgid_r(info.st_gid, &entry, buffer.data(), size_t(buffer.size()), &found) == ERANGE
           && buffer.size() < (1 << 20))
        buffer.resize(buffer.size() * 2);
    if (!found || !found->gr_name)
        return {};
    return QString::fromLocal8Bit(found->gr_name);
}

QString deviceFaultMessage(DeviceFault fault, const QString& comName, const QString& path,
                           const QString& group, const QString& detail)
{
    const QString port = comName.isEmpty() ? path : QStringLiteral("%1 (%2)").arg(comName, path);
    switch (fault) {
    case DeviceFault::None:
        return {};
    case DeviceFault::Missing:
        return QStringLiteral("%1: no such device. Plug the adapter in, or map %2 to its device "
                              "in \"Sondeck.ini\" group \"Ports\".")
            .arg(port, comName.isEmpty() ? QStringLiteral("the port") : comName);
    case DeviceFault::NoPermission:
        if (group == QLatin1String("root"))
            return QStringLiteral("%1: permission denied. The device belongs to group root, so "
                                  "joining a group will not help: ask the administrator to give it "
                                  "to group dialout (a udev rule).")
                .arg(port);
        if (group.isEmpty())
            return QStringLiteral("%1: permission denied. Serial devices usually belong to group "
                                  "dialout: run sudo usermod -aG dialout $USER, then log out and in "
                                  "again.")
                .arg(port);
        return QStringLiteral("%1: permission denied. The device belongs to group %2: run "
                              "sudo usermod -aG %2 $USER, then log out and in again.")
            .arg(port, group);
    case DeviceFault::Busy:
        return QStringLiteral("%1 is busy: another program has it open. Close that program, "
                              "then choose the port again.")
            .arg(port);
    case DeviceFault::Unplugged:
        return QStringLiteral("%1 was unplugged or stopped answering; the port is closed. "
                              "Plug it back in and choose the port again.")
            .arg(port);
    case DeviceFault::Other:
        break;
    }
    return QStringLiteral("%1 cannot be used: %2")
        .arg(port, detail.isEmpty() ? QStringLiteral("unknown error") : detail);
}

bool requestLowLatency(int fd)
{
    if (fd < 0)
        return false;
    struct serial_struct serial {};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return false;
    if (serial.flags & ASYNC_LOW_LATENCY)
        return true;
    serial.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &serial) == 0;
}

}  // namespace sondeck
