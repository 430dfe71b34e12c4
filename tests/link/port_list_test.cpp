// The COM port list: names that follow an adapter through its by-id link,
// old maps of plain device paths, and the watch on the device folders. Plain
// files stand in for device files: only their names and links matter here.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include "link/port_list.h"
#include "platform/serial_device_watch.h"
#include "settings/port_map.h"

using namespace sondeck;

namespace {

// Each test gets its own temporary tree with a "dev" and a "by-id" folder, and a port map that
// starts empty. plug, link and unplug change the tree, while list hands a chosen set of devices to
// listPorts together with the map. The map lives as long as the fixture, so a second list call in
// a test meets the names the first one made.
class FakeDev : public ::testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        ASSERT_TRUE(QDir(dir.path()).mkpath("dev"));
        ASSERT_TRUE(QDir(dir.path()).mkpath("by-id"));
    }
    QString dev(const QString& name) const { return dir.filePath("dev/" + name); }
    QString byId(const QString& name) const { return dir.filePath("by-id/" + name); }
    void plug(const QString& device)
    {
        // Opening for writing creates the file, and f closes it on leaving the scope. A failed
        // ASSERT returns from this helper only; the calling test runs on.
        QFile f(dev(device));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    }
    void link(const QString& name, const QString& device)
    {
        // QFile::link does not replace an existing name, so an earlier link goes first. That lets
        // a test point the same adapter link at another device.
        QFile::remove(byId(name));
        ASSERT_TRUE(QFile::link(dev(device), byId(name)));
    }
    void unplug(const QString& device, const QString& linkName = {})
    {
        QFile::remove(dev(device));
        if (!linkName.isEmpty())
            QFile::remove(byId(linkName));
    }
    QList<PortEntry> list(const QStringList& devices)
    {
        // The devices come from the caller, not from the dev folder, so a test has to keep its
        // plug calls and this list in step.
        QList<SystemSerialDevice> system;
        for (const QString& d : devices)
            system.append({dev(d), QStringLiteral("FT232R USB UART")});
        return listPorts(map, 32, system, dir.filePath("by-id"));
    }
    static PortEntry find(const QList<PortEntry>& entries, const QString& name)
    {
        for (const PortEntry& e : entries)
            if (e.name == name)
                return e;
        // No match gives a default entry instead of a failure, so it is an expected non-empty path
        // or device that shows the name was listed.
        return {};
    }

    QTemporaryDir dir;
    PortMap map;
};

}  // namespace

TEST_F(FakeDev, ANameFollowsTheAdapterWhateverTheKernelCallsIt)
{
    const QString ftdi = QStringLiteral("usb-FTDI_FT232R_A10K-if00-port0");
    plug("ttyUSB0");
    link(ftdi, "ttyUSB0");
    plug("ttyUSB1");  // a second adapter without a by-id link

    QList<PortEntry> ports = list({"ttyUSB0", "ttyUSB1"});
    EXPECT_EQ(map.pathFor("COM1"), byId(ftdi)) << "mapped by the adapter's link";
    EXPECT_EQ(map.pathFor("COM2"), dev("ttyUSB1")) << "no link: the device path";
    EXPECT_EQ(find(ports, "COM1").path, byId(ftdi));
    // path is what the map stores and device is where that link leads now. For COM2 the path is
    // already the device, so device stays empty.
    EXPECT_EQ(find(ports, "COM1").device, dev("ttyUSB0")) << "the device it is today is shown";
    EXPECT_EQ(find(ports, "COM1").description, "FT232R USB UART");
    EXPECT_TRUE(find(ports, "COM2").device.isEmpty());

    // Both unplugged; the FTDI adapter comes back first, as ttyUSB1 now.
    unplug("ttyUSB0", ftdi);
    unplug("ttyUSB1");
    // The listing is empty although the map still holds both names; the kept entry is what gives
    // COM1 back below.
    ports = list({});
    EXPECT_TRUE(ports.isEmpty());
    // The linked adapter now sits on the very path COM2 is mapped to. Both names lead to one
    // device, and a single entry is expected, under the link's name.
    plug("ttyUSB1");
    link(ftdi, "ttyUSB1");
    ports = list({"ttyUSB1"});
    ASSERT_EQ(ports.size(), 1);
    EXPECT_EQ(ports[0].name, "COM1") << "the same adapter keeps its name";
    EXPECT_EQ(ports[0].device, dev("ttyUSB1"));
    EXPECT_EQ(map.entries().size(), 2) << "no new name was made for it";
    EXPECT_EQ(map.pathFor("COM2"), dev("ttyUSB1")) << "a plain path keeps meaning that path";
}

TEST_F(FakeDev, AnOldMapOfPlainPathsKeepsWorking)
{
    plug("ttyUSB0");
    link("usb-Prolific_PL2303-if00-port0", "ttyUSB0");
    // The name is tied to the device path before the first listing, although a by-id link to the
    // same device exists.
    map.set("COM5", dev("ttyUSB0"));
    const QList<PortEntry> ports = list({"ttyUSB0"});
    ASSERT_EQ(ports.size(), 1);
    EXPECT_EQ(ports[0].name, "COM5");
    EXPECT_EQ(ports[0].path, dev("ttyUSB0"));
    EXPECT_EQ(map.entries().size(), 1) << "the device has its name: its by-id link gets none of its own";
}

TEST_F(FakeDev, StableDevicePath)
{
    plug("ttyACM0");
    EXPECT_EQ(stableDevicePath(dev("ttyACM0"), dir.filePath("by-id")), dev("ttyACM0"));
    // "b" is made before "a", so the expected "a" cannot come from the order of creation.
    link("usb-b-if00", "ttyACM0");
    link("usb-a-if00", "ttyACM0");
    EXPECT_EQ(stableDevicePath(dev("ttyACM0"), dir.filePath("by-id")), byId("usb-a-if00")) << "the first by name";
    // With no such folder, or no link to the device, the given path comes back unchanged, even for
    // a device that does not exist.
    EXPECT_EQ(stableDevicePath(dev("ttyACM0"), dir.filePath("nowhere")), dev("ttyACM0"));
    EXPECT_EQ(stableDevicePath(dev("gone"), dir.filePath("by-id")), dev("gone"));
}

namespace {

// Runs the event loop until `spy` counts `count` signals or `ms` pass.
bool waitForSignals(const int& counter, int count, int ms)
{
    // The counter is a reference, so each look reads the present value. The local loop lets this
    // thread's events run, which the watch needs to report anything.
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer look;  // the counter is bumped by a signal of this thread: look after each event batch
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (counter >= count)
            loop.quit();
    });
    deadline.start(ms);
    look.start(10);
    loop.exec();
    // Compared again after the loop, because either timer may have ended it.
    return counter >= count;
}

}  // namespace

TEST_F(FakeDev, TheWatchSeesDevicesComeAndGoAndAByIdFolderAppear)
{
    // QCoreApplication keeps references to argc and argv, so they are declared before app and
    // outlive it.
    int argc = 1;
    char name[] = "test";
    char* argv[] = {name};
    std::unique_ptr<QCoreApplication> app;
    if (!QCoreApplication::instance())
        app = std::make_unique<QCoreApplication>(argc, argv);

    const QString later = dir.filePath("serial/by-id");  // made with the first adapter
    SerialDeviceWatch watch({dir.filePath("dev"), later});
    int changes = 0;
    QObject::connect(&watch, &SerialDeviceWatch::devicesChanged, [&] { ++changes; });

    plug("ttyUSB0");
    plug("ttyUSB0.extra");  // a burst of changes is one signal
    ASSERT_TRUE(waitForSignals(changes, 1, 5000));
    // This wait is meant to run out: a second signal gets twice the settle time to show up, and
    // changes must still be 1.
    EXPECT_TRUE(waitForSignals(changes, 2, 2 * SerialDeviceWatch::kSettleMs) == false) << "once per burst";

    ASSERT_TRUE(QDir(dir.path()).mkpath("serial/by-id"));
    // The counts add up over the whole test: 1 for the burst, 2 for the folder, 3 for the link, 4
    // for the removal. Waiting here keeps the link below from merging into the folder's signal.
    ASSERT_TRUE(waitForSignals(changes, 2, 5000));
    ASSERT_TRUE(QFile::link(dev("ttyUSB0"), later + "/usb-x-if00-port0"));
    EXPECT_TRUE(waitForSignals(changes, 3, 5000)) << "the new folder itself is watched";

    unplug("ttyUSB0");
    EXPECT_TRUE(waitForSignals(changes, 4, 5000));
}
