/*
 * Checks the conversion between COM names and zero-based indexes, with -1 for names that are none,
 * and the map that ties COM names to device paths and numbers new devices.
 */
#include <gtest/gtest.h>

#include "settings/port_map.h"

using namespace sondeck;

TEST(ComNames, IndexFromName)
{
    const struct {
        const char* name;
        int index;
    } cases[] = {
        {"COM1", 0}, {"COM12", 11}, {"COM3", 2}, {"COM", -1}, {"", -1}, {"COMx", -1},
        {"COM123", 11},  // only the two characters after "COM" count
        {"ttyUSB0", -1}, {"com4", 3},
    };
    for (const auto& c : cases)
        EXPECT_EQ(comIndexFromName(QString::fromLatin1(c.name)), c.index) << c.name;
}

TEST(ComNames, NameFromIndexRoundTrips)
{
    // Stops at COM99, because a third digit would not be read back.
    for (int i = 0; i < 99; ++i)
        EXPECT_EQ(comIndexFromName(comNameFromIndex(i)), i);
}

TEST(PortMap, NewDevicesTakeLowestFreeNumbers)
{
    PortMap map;
    map.set("COM3", "/dev/ttyUSB0");
    EXPECT_EQ(map.assign("/dev/ttyACM0"), "COM1");
    EXPECT_EQ(map.assign("/dev/ttyUSB1"), "COM2");
    EXPECT_EQ(map.assign("/dev/ttyS0"), "COM4");
    // A known device keeps its name.
    EXPECT_EQ(map.assign("/dev/ttyUSB0"), "COM3");
    EXPECT_EQ(map.pathFor("com3"), "/dev/ttyUSB0");
    // Frees number 1, which is lower than the unused 5, so the next device gets it.
    map.remove("COM1");
    EXPECT_EQ(map.assign("/dev/pts/7"), "COM1");
}
