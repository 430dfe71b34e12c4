/*
 * Classifies failures on a Linux serial device, words them for the user, and finds out who else
 * has the device open. A failed open passes through deviceAccessError and classifyOpenFailure, an
 * error on an open line through classifyLineFailure; deviceFaultAdvice turns the resulting fault
 * into a sentence, using the group and holders the caller supplies. Devices are matched by device
 * number rather than by path. The retry wording is the one piece of state shared between calls.
 */
#include "platform/serial_device.h"

#include <QFile>
#include <QStringList>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <grp.h>
#include <linux/serial.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <termios.h>
#include <unistd.h>

namespace sondeck {

// access() follows links, so a by-id link is tested at the device it leads to. errno is read right
// after the failed call, before another call can replace it.
int deviceAccessError(const QString& path)
{
    const QByteArray native = QFile::encodeName(path);
    if (::access(native.constData(), R_OK | W_OK) == 0)
        return 0;
    return errno;
}

// The access result is asked first; Qt's error decides only when that result names none of the
// listed causes. PermissionError with EACCES gives NoPermission, while PermissionError with 0, a
// device the user may open, gives Busy.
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

QString groupNameOf(unsigned gid)
{
    // getgrgid_r: the port may be opened from any thread.
    long size = ::sysconf(_SC_GETGR_R_SIZE_MAX);
    // sysconf may return -1 for no fixed limit, hence the 16384 fallback. The loop below doubles
    // the buffer while it is too small: from 16384 it can grow six times, to 1048576 bytes, and
    // then gives up.
    QByteArray buffer(size > 0 ? int(size) : 16384, '\0');
    struct group entry {};
    struct group* found = nullptr;
    while (::getgrgid_r(gid_t(gid), &entry, buffer.data(), size_t(buffer.size()), &found) == ERANGE
           && buffer.size() < (1 << 20))
        buffer.resize(buffer.size() * 2);
    if (!found || !found->gr_name)
        return {};
    // gr_name points into `buffer`, so the name is converted before the buffer goes.
    return QString::fromLocal8Bit(found->gr_name);
}

QString deviceGroup(const QString& path)
{
    struct stat info {};
    if (::stat(QFile::encodeName(path).constData(), &info) != 0)
        return {};
    return groupNameOf(info.st_gid);
}

namespace {

// "COM3 (/dev/ttyUSB0)"; the device alone when it has no COM name or was
// given by its path.
QString portLabel(const QString& comName, const QString& path)
{
    if (comName.isEmpty() || comName == path)
        return path;
    return QStringLiteral("%1 (%2)").arg(comName, path);
}

}  // namespace

QString deviceFaultMessage(DeviceFault fault, const QString& comName, const QString& path,
                           const QString& group, const QString& detail)
{
    // Membership stays Unknown and the holders stay empty, so a busy device is worded without
    // process names and a permission fault is judged by the group alone.
    FaultContext context;
    context.group = group;
    context.detail = detail;
    return deviceFaultAdvice(fault, comName, path, context);
}

namespace {

// "process 1234 (minicom)", "processes 12 (a) and 34 (b)".
QString holderList(const QList<DeviceHolder>& holders)
{
    // Needs at least one holder, because takeLast() must not be called on an empty list; both
    // callers test for that. The word in front is chosen by `holders`, as `named` is one shorter
    // by then.
    QStringList named;
    for (const DeviceHolder& h : holders)
        named << (h.name.isEmpty() ? QString::number(h.pid) : QStringLiteral("%1 (%2)").arg(h.pid).arg(h.name));
    QString list = named.takeLast();
    if (!named.isEmpty())
        list = named.join(QStringLiteral(", ")) + QStringLiteral(" and ") + list;
    return (holders.size() == 1 ? QStringLiteral("process ") : QStringLiteral("processes ")) + list;
}

}  // namespace

namespace {

// What a person does once the fault is cleared: the window's words unless
// the program said otherwise (the command-line tool: run it again).
QString& retryWords()
{
    static QString words = QStringLiteral("choose the port again");
    return words;
}

}  // namespace

void setFaultRetryWords(const QString& words) { retryWords() = words; }

QString deviceFaultAdvice(DeviceFault fault, const QString& comName, const QString& path,
                          const FaultContext& context)
{
    const QString port = portLabel(comName, path);
    const QString& group = context.group;
    switch (fault) {
    case DeviceFault::None:
        return {};
    case DeviceFault::Missing:
        return QStringLiteral("%1: no such device. Plug the adapter in, or map %2 to its device "
                              "in \"Sondeck.ini\" group \"Ports\".")
            .arg(port, comName.isEmpty() || comName == path ? QStringLiteral("the port") : comName);
    case DeviceFault::NoPermission:
        // The order of these tests matters: the empty group must be dealt with before the
        // sentences that name the group. Unknown and NotMember both end at the usermod advice at
        // the bottom.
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
        if (context.membership == GroupMembership::AddedNotLoggedIn)
            return QStringLiteral("%1: permission denied. You were added to group %2, the device's "
                                  "group, after this login began: log out and in again (or restart "
                                  "the computer) for it to count.")
                .arg(port, group);
        if (context.membership == GroupMembership::Member)
            return QStringLiteral("%1: permission denied, although you are in group %2, the device's "
                                  "group: the device does not let its group read and write. Ask the "
                                  "administrator for a udev rule giving it mode 0660.")
                .arg(port, group);
        return QStringLiteral("%1: permission denied. The device belongs to group %2: run "
                              "sudo usermod -aG %2 $USER, then log out and in again.")
            .arg(port, group);
    case DeviceFault::Busy:
        if (!context.holders.isEmpty())
            return QStringLiteral("%1 is busy: %2 has it open. Close that program, then %3.")
                .arg(port, holderList(context.holders), retryWords());
        return QStringLiteral("%1 is busy: another program has it open. Close that program, then %2.")
            .arg(port, retryWords());
    case DeviceFault::Unplugged:
        return QStringLiteral("%1 was unplugged; the port is closed. Plug it back in and %2.").arg(port, retryWords());
    case DeviceFault::Unresponsive:
        return QStringLiteral("%1 stopped answering; the port is closed. Check the adapter and its cable, then %2.")
            .arg(port, retryWords());
    case DeviceFault::Other:
        break;
    }
    return QStringLiteral("%1 cannot be used: %2")
        .arg(port, context.detail.isEmpty() ? QStringLiteral("unknown error") : context.detail);
}

// Tests the descriptor, then whether the path still leads to the same device, then the line
// itself. The path comes before the poll because an unplugged device can hang up too and would
// then be reported as Unresponsive.
DeviceFault classifyLineFailure(int fd, const QString& path)
{
    struct stat opened {};
    if (fd < 0 || ::fstat(fd, &opened) != 0)
        return DeviceFault::Unresponsive;
    // A device that was unplugged takes its file with it; a new device may
    // have come under the same name.
    struct stat now {};
    // st_rdev is the number of the device a node stands for. If 188:0 was opened and the path now
    // leads to 188:1, the opened device counts as unplugged.
    if (::stat(QFile::encodeName(path).constData(), &now) != 0 || !S_ISCHR(now.st_mode)
        || now.st_rdev != opened.st_rdev)
        return DeviceFault::Unplugged;
    // A timeout of 0 makes this a check, not a wait. POLLHUP, POLLERR and POLLNVAL are reported
    // without being asked for; POLLIN alone is no fault.
    pollfd line{fd, POLLIN, 0};
    int ready;
    do
        ready = ::poll(&line, 1, 0);
    while (ready < 0 && errno == EINTR);
    if (ready < 0 || (line.revents & (POLLHUP | POLLERR | POLLNVAL)))
        return DeviceFault::Unresponsive;
    termios settings {};
    if (::tcgetattr(fd, &settings) != 0)
        return DeviceFault::Unresponsive;
    return DeviceFault::None;
}

namespace {

// The first pseudo-terminal slave major and how many there are; a slave's
// index counts across them.
constexpr unsigned kPtySlaveMajor = 136;
constexpr unsigned kPtySlaveMajors = 8;
// The pseudo-terminal multiplexer (/dev/ptmx): each descriptor opened on it
// is the master of one pseudo-terminal.
constexpr unsigned kPtmxMajor = 5;
constexpr unsigned kPtmxMinor = 2;

// Each slave major covers 256 minors, so 136:5 is index 5 and 137:3 is (137 - 136) * 256 + 3 =
// 259. A major outside 136 to 143 gives -1, meaning no pseudo-terminal slave.
int ptySlaveIndex(dev_t device)
{
    const unsigned major = ::major(device);
    if (major < kPtySlaveMajor || major >= kPtySlaveMajor + kPtySlaveMajors)
        return -1;
    return int((major - kPtySlaveMajor) * 256 + ::minor(device));
}

// The pseudo-terminal index a master descriptor stands for, from its
// "tty-index:" line in /proc/PID/fdinfo/FD; -1 when it does not say.
int ptyMasterIndex(const QByteArray& fdinfoPath)
{
    QFile file(QString::fromLocal8Bit(fdinfoPath));
    if (!file.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray key("tty-index:");
    for (const QByteArray& line : file.readAll().split('\n')) {
        if (line.startsWith(key)) {
            bool ok = false;
            const int index = line.mid(key.size()).trimmed().toInt(&ok);
            return ok ? index : -1;
        }
    }
    return -1;
}

QString commandName(const QByteArray& procDir)
{
    QFile file(QString::fromLocal8Bit(procDir + "/comm"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).trimmed();
}

bool isNumber(const char* text)
{
    if (!*text)
        return false;
    for (; *text; ++text)
        if (*text < '0' || *text > '9')
            return false;
    return true;
}

}  // namespace

// Compares the target's device number with the open descriptors of each process in /proc. A path
// that leads to no character device gives the same empty list as a device nobody else holds.
QList<DeviceHolder> otherDeviceHolders(const QString& path)
{
    struct stat target {};
    if (::stat(QFile::encodeName(path).constData(), &target) != 0 || !S_ISCHR(target.st_mode))
        return {};
    const int ptyIndex = ptySlaveIndex(target.st_rdev);
    const long self = long(::getpid());

    QList<DeviceHolder> holders;
    DIR* proc = ::opendir("/proc");
    if (!proc)
        return {};
    while (const dirent* process = ::readdir(proc)) {
        if (!isNumber(process->d_name))
            continue;
        const long pid = std::strtol(process->d_name, nullptr, 10);
        if (pid == self)
            continue;
        const QByteArray procDir = QByteArray("/proc/") + process->d_name;
        DIR* fds = ::opendir((procDir + "/fd").constData());
        if (!fds)
            continue;  // gone meanwhile, or another user's
        bool holds = false;
        bool playsDevice = false;
        // There is no early exit once the device is found: the master of the pair may turn up
        // after the slave, and it must cancel the hold.
        while (const dirent* fd = ::readdir(fds)) {
            if (!isNumber(fd->d_name))
                continue;
            const QByteArray link = procDir + "/fd/" + fd->d_name;
            // Sockets, pipes and the like need no closer look.
            char where[16];
            // readlink() adds no terminator and cuts long targets to 16 bytes, which is enough
            // because only the first five are compared. The length test also catches the -1 of a
            // failed call.
            const ssize_t length = ::readlink(link.constData(), where, sizeof where);
            if (length < 5 || std::memcmp(where, "/dev/", 5) != 0)
                continue;
            struct stat file {};
            if (::stat(link.constData(), &file) != 0 || !S_ISCHR(file.st_mode))
                continue;
            if (file.st_rdev == target.st_rdev)
                holds = true;
            else if (ptyIndex >= 0 && ::major(file.st_rdev) == kPtmxMajor && ::minor(file.st_rdev) == kPtmxMinor
                     && ptyMasterIndex(procDir + "/fdinfo/" + fd->d_name) == ptyIndex)
                playsDevice = true;
        }
        ::closedir(fds);
        if (holds && !playsDevice)
            holders.append({qint64(pid), commandName(procDir)});
    }
    ::closedir(proc);
    std::sort(holders.begin(), holders.end(),
              [](const DeviceHolder& a, const DeviceHolder& b) { return a.pid < b.pid; });
    return holders;
}

QString sharedDeviceMessage(const QString& comName, const QString& path, const QList<DeviceHolder>& holders)
{
    if (holders.isEmpty())
        return {};
    return QStringLiteral("%1 is also open in %2: replies may go there").arg(portLabel(comName, path), holderList(holders));
}

bool requestLowLatency(int fd)
{
    if (fd < 0)
        return false;
    // The present settings are read first and one flag is added, so the other fields go back as
    // they were. If the flag is already set, nothing is written.
    struct serial_struct serial {};
    if (::ioctl(fd, TIOCGSERIAL, &serial) != 0)
        return false;
    if (serial.flags & ASYNC_LOW_LATENCY)
        return true;
    serial.flags |= ASYNC_LOW_LATENCY;
    return ::ioctl(fd, TIOCSSERIAL, &serial) == 0;
}

QByteArray takeDriverInput(int fd)
{
    int waiting = 0;
    // FIONREAD gives the number of bytes waiting, which sizes the buffer and the read. With none
    // waiting the read is skipped, as it could block.
    if (fd < 0 || ::ioctl(fd, FIONREAD, &waiting) != 0 || waiting <= 0)
        return {};
    QByteArray bytes(waiting, Qt::Uninitialized);
    ssize_t got;
    do {
        got = ::read(fd, bytes.data(), size_t(waiting));
    } while (got < 0 && errno == EINTR);
    if (got <= 0)
        return {};
    // read() may return fewer bytes than asked for; the rest of the buffer is uninitialised and
    // must be cut off.
    bytes.truncate(qsizetype(got));
    return bytes;
}

}  // namespace sondeck
