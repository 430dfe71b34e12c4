// Messages for serial devices that cannot be used: the classification of
// open failures and of failures while open, the texts, the owning group and
// the other processes that have a device open. Faults a test cannot bring
// about on a pseudo-terminal (permission denied: root ignores file modes)
// are covered here through the classification table.
#include <gtest/gtest.h>

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <cerrno>
#include <chrono>
#include <fcntl.h>
#include <unistd.h>

#include "platform/serial_device.h"
#include "tests/support/other_process.h"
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
        {DeviceFault::Unplugged, "", {"was unplugged", "closed", "Plug it back in"}, {"stopped answering"}},
        {DeviceFault::Unresponsive, "", {"stopped answering", "closed", "cable"}, {"unplugged"}},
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
    // Without a COM name, or with the device path given as the name (as
    // sondeck-cli --port does), the device alone is named.
    EXPECT_TRUE(deviceFaultMessage(DeviceFault::Busy, {}, dev, {}).startsWith(dev + " is busy"));
    EXPECT_TRUE(deviceFaultMessage(DeviceFault::Unplugged, dev, dev, {}).startsWith(dev + " was unplugged"))
        << deviceFaultMessage(DeviceFault::Unplugged, dev, dev, {}).toStdString();

    // The window's last step by default; a shell tool's when it says so.
    for (const DeviceFault fault : {DeviceFault::Busy, DeviceFault::Unplugged, DeviceFault::Unresponsive})
        EXPECT_TRUE(deviceFaultMessage(fault, "COM3", dev, {}).endsWith("choose the port again."));
    setFaultRetryWords("run the command again");
    for (const DeviceFault fault : {DeviceFault::Busy, DeviceFault::Unplugged, DeviceFault::Unresponsive}) {
        const QString text = deviceFaultMessage(fault, "COM3", dev, {});
        EXPECT_TRUE(text.endsWith("run the command again.")) << text.toStdString();
        EXPECT_FALSE(text.contains("choose the port")) << text.toStdString();
    }
    setFaultRetryWords("choose the port again");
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

TEST(DeviceFaults, SharedDeviceMessageNamesEachOtherProcess)
{
    const QString dev = QStringLiteral("/dev/ttyUSB0");
    const struct {
        QList<DeviceHolder> holders;
        const char* text;
    } cases[] = {
        {{}, ""},
        {{{1234, "minicom"}}, "COM9 (/dev/ttyUSB0) is also open in process 1234 (minicom): replies may go there"},
        {{{1234, "minicom"}, {5678, "cat"}},
         "COM9 (/dev/ttyUSB0) is also open in processes 1234 (minicom) and 5678 (cat): replies may go there"},
        {{{7, "a"}, {8, ""}, {9, "c %1"}},
         "COM9 (/dev/ttyUSB0) is also open in processes 7 (a), 8 and 9 (c %1): replies may go there"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(sharedDeviceMessage("COM9", dev, c.holders).toStdString(), c.text);
    EXPECT_EQ(sharedDeviceMessage({}, dev, {{1, "x"}}).toStdString(),
              "/dev/ttyUSB0 is also open in process 1 (x): replies may go there");
    EXPECT_EQ(sharedDeviceMessage(dev, dev, {{1, "x"}}).toStdString(),
              "/dev/ttyUSB0 is also open in process 1 (x): replies may go there");
}

TEST(DeviceFaults, OtherHoldersOfADeviceAreFoundUnderAnyOfItsNames)
{
    test::PtyPair pty;
    ASSERT_TRUE(pty.ok()) << "a pseudo-terminal is needed: " << pty.error().toStdString();
    QTemporaryDir dir;
    const QString link = dir.filePath("wideband");
    ASSERT_TRUE(QFile::link(pty.slavePath(), link));
    // This process holds both sides of the line: it is no other process.
    EXPECT_TRUE(otherDeviceHolders(pty.slavePath()).isEmpty());

    test::DeviceReader reader(pty.slavePath(), "pty-reader", test::DeviceReader::Waits::InPoll);
    ASSERT_TRUE(reader.ok()) << reader.error().toStdString();
    for (const QString& path : {pty.slavePath(), link}) {
        const QList<DeviceHolder> holders = otherDeviceHolders(path);
        ASSERT_EQ(holders.size(), 1) << path.toStdString();
        EXPECT_EQ(holders[0].pid, reader.pid());
        EXPECT_EQ(holders[0].name, "pty-reader");
    }
    // Not a device, or no file at all: nobody.
    QFile plain(dir.filePath("plain"));
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    EXPECT_TRUE(otherDeviceHolders(plain.fileName()).isEmpty());
    EXPECT_TRUE(otherDeviceHolders(dir.filePath("ttyUSB7")).isEmpty());
}

TEST(DeviceFaults, LineFailuresAreJudgedByWhatBecameOfTheLine)
{
    test::PtyPair pty;
    test::PtyPair other;
    ASSERT_TRUE(pty.ok() && other.ok()) << "pseudo-terminals are needed";
    QTemporaryDir dir;
    const QString link = dir.filePath("wideband");
    ASSERT_TRUE(QFile::link(pty.slavePath(), link));
    const int fd = ::open(QFile::encodeName(link).constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    ASSERT_GE(fd, 0);
    // The line is there and sound: whatever failed was passing.
    EXPECT_EQ(classifyLineFailure(fd, link), DeviceFault::None);
    EXPECT_EQ(classifyLineFailure(fd, pty.slavePath()), DeviceFault::None);
    // The name now leads to another device: the one opened is gone.
    ASSERT_TRUE(QFile::remove(link));
    ASSERT_TRUE(QFile::link(other.slavePath(), link));
    EXPECT_EQ(classifyLineFailure(fd, link), DeviceFault::Unplugged);
    ASSERT_TRUE(QFile::remove(link));
    EXPECT_EQ(classifyLineFailure(fd, link), DeviceFault::Unplugged);
    ::close(fd);
    // No descriptor to look at.
    EXPECT_EQ(classifyLineFailure(-1, pty.slavePath()), DeviceFault::Unresponsive);
}
