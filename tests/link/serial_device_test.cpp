// Messages for serial devices that cannot be used: the classification of
// open failures, the texts and the owning group. Faults a test cannot bring
// about on a pseudo-terminal (permission denied: root ignores file modes)
// are covered here through the classification table.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include "platform/serial_device.h"
#include "tests/support/pty_pair.h"

using namespace sondeck;

TEST(DeviceFaults, OpenFailuresAreClassifiedByQtErrorAndAccess)
{
    const struct {
        QSerialPort::SerialPortError error;
        int accessError;
        DeviceFault fault;
    } cases[] = {
        {QSerialPort::NoError, 0, DeviceFault::None},
        {QSerialPort::DeviceNotFoundError, ENOENT, DeviceFault::Missing},
        {QSerialPort::DeviceNotFoundError, 0, DeviceFault::Missing},
        {QSerialPort::ResourceError, 0, DeviceFault::Missing},
        {QSerialPort::OpenError, ENOTDIR, DeviceFault::Missing},
        {QSerialPort::PermissionError, EACCES, DeviceFault::NoPermission},
        {QSerialPort::PermissionError, EPERM, DeviceFault::NoPermission},
        {QSerialPort::UnknownError, EROFS, DeviceFault::NoPermission},
        // The user may open it, yet Qt says permission: another holder's
        // lock file or exclusive mode.
        {QSerialPort::PermissionError, 0, DeviceFault::Busy},
        {QSerialPort::UnknownError, 0, DeviceFault::Other},
        {QSerialPort::UnsupportedOperationError, 0, DeviceFault::Other},
        {QSerialPort::OpenError, 0, DeviceFault::Other},
    };
    for (const auto& c : cases)
        EXPECT_EQ(classifyOpenFailure(c.error, c.accessError), c.fault)
            << "Qt error " << int(c.error) << ", access errno " << c.accessError;
}

TEST(DeviceFaults, MessagesNameThePortAndTheDeviceAndSayWhatToDo)
{
    const QString dev = QStringLiteral("/dev/ttyUSB0");
    const struct {
        DeviceFault fault;
        const char* group;
        QStringList contains;
        QStringList lacks;
    } cases[] = {
        {DeviceFault::NoPermission, "dialout", {"permission denied", "sudo usermod -aG dialout $USER", "log out"}, {}},
        {DeviceFault::NoPermission, "uucp", {"permission denied", "group uucp", "sudo usermod -aG uucp $USER"}, {"dialout"}},
        {DeviceFault::NoPermission, "", {"permission denied", "usually", "usermod -aG dialout $USER"}, {}},
        {DeviceFault::NoPermission, "root", {"permission denied", "administrator"}, {"usermod"}},
        {DeviceFault::Busy, "", {"busy", "another program"}, {}},
        {DeviceFault::Missing, "", {"no such device", "\"Sondeck.ini\"", "\"Ports\""}, {}},
        {DeviceFault::Unplugged, "", {"unplugged", "closed"}, {}},
        {DeviceFault::Other, "", {"cannot be used", "Input/output error"}, {}},
    };
    for (const auto& c : cases) {
        const QString text =
            deviceFaultMessage(c.fault, "COM3", dev, QString::fromLatin1(c.group), "Input/output error");
        EXPECT_TRUE(text.contains("COM3 (/dev/ttyUSB0)")) << text.toStdString();
        for (const QString& part : c.contains)
            EXPECT_TRUE(text.contains(part)) << text.toStdString() << "\n  lacks: " << part.toStdString();
        for (const QString& part : c.lacks)
            EXPECT_FALSE(text.contains(part)) << text.toStdString() << "\n  has: " << part.toStdString();
    }
    EXPECT_TRUE(deviceFaultMessage(DeviceFault::None, "COM3", dev, {}).isEmpty());
    // Without a COM name the device alone is named.
    EXPECT_TRUE(deviceFaultMessage(DeviceFault::Busy, {}, dev, {}).startsWith(dev));
}

TEST(DeviceFaults, AccessAndOwningGroupOfRealFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString missing = dir.filePath("ttyUSB7");
    EXPECT_EQ(deviceAccessError(missing), ENOENT);
    EXPECT_EQ(deviceGroup(missing), QString());
    EXPECT_EQ(classifyOpenFailure(QSerialPort::PermissionError, deviceAccessError(missing)),
              DeviceFault::Missing);

    test::PtyPair pty;
    ASSERT_TRUE(pty.ok()) << "a pseudo-terminal is needed: " << pty.error().toStdString();
    EXPECT_EQ(deviceAccessError(pty.slavePath()), 0);
    const QString group = QFileInfo(pty.slavePath()).group();
    ASSERT_FALSE(group.isEmpty());
    EXPECT_EQ(deviceGroup(pty.slavePath()), group);
}

TEST(DeviceFaults, LowLatencyRequestIsRefusedQuietlyWhereTheDriverCannot)
{
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok()) << "a pseudo-terminal is needed: " << pty.error().toStdString();
    QTemporaryDir dir;
    QFile file(dir.filePath("plain"));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // A pseudo-terminal and a plain file do not know the request; a closed
    // descriptor is no device at all. None of them may harm the caller.
    for (int fd : {pty.slaveFd(), file.handle(), -1})
        EXPECT_FALSE(requestLowLatency(fd)) << fd;
    EXPECT_TRUE(pty.write("ok"));
}
