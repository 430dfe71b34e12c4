/*
 * Checks the default record of each listed window, how a remembered position and size become the
 * opening geometry, and the texts and minimum size of the main window. Records start from
 * defaultDescriptor, may be changed by remember or by direct assignment, and are then read through
 * openPosition, size or openGeometry. Stored coordinates stay as they were given; only the opening
 * values are corrected. The defaults held by the settings must equal those in the records, because
 * either can supply the geometry of a window that was never saved.
 */
#include <gtest/gtest.h>

#include "settings/settings_store.h"
#include "settings/window_descriptor.h"

using namespace sondeck;

TEST(WindowDescriptor, OpensAtZeroForNegativePosition)
{
    // Each axis is corrected on its own, so {-20, 30} opens at {0, 30} and keeps its valid y.
    const struct {
        int x, y;
        QPoint expected;
    } cases[] = {
        {-20, 30, {0, 30}}, {40, -1, {40, 0}}, {-5, -7, {0, 0}}, {0, 0, {0, 0}}, {120, 80, {120, 80}},
    };
    for (const auto& c : cases) {
        WindowDescriptor d = defaultDescriptor(WindowId::Main);
        d.x = c.x;
        d.y = c.y;
        EXPECT_EQ(d.openPosition(), c.expected) << c.x << "," << c.y;
        // The record itself keeps what was remembered.
        EXPECT_EQ(d.x, c.x);
        EXPECT_EQ(d.y, c.y);
    }
}

TEST(WindowDescriptor, RecordsOfTheWindows)
{
    // The spaces at the ends of the titles are part of the expected text; trimming one in the
    // record breaks the comparison.
    const struct {
        WindowId id;
        const char* title;
        int width, height;  // 0: the window's own part decides
    } cases[] = {
        {WindowId::Main, " Sondeck (Beta 6it) ", 425, 540},
        {WindowId::DataViewer, " Data Viewer 0.8d ", 0, 0},
        {WindowId::LoggingPreferences, "Select Logging Preferences", 0, 0},
        {WindowId::Emulator, " Emulator 0.9e ", 520, 372},
        {WindowId::EtasMeter, " ETAS Lambda 0.8 ", 0, 0},
        {WindowId::CommandProcessor, " Command Processor 0.4e ", 524, 345},
        {WindowId::OutputTest, "Test Hardware Output - ", 365, 155},
        {WindowId::Flashing, "Flashing in Progress", 519, 130},
    };
    for (const auto& c : cases) {
        const WindowDescriptor d = defaultDescriptor(c.id);
        EXPECT_EQ(d.id, c.id);
        EXPECT_EQ(d.title.toStdString(), c.title);
        EXPECT_TRUE(d.style & kTitleBar);
        // A zero width in the table skips the exact comparison, but the record must still hold a
        // positive size.
        if (c.width) {
            EXPECT_EQ(d.size(), QSize(c.width, c.height)) << c.title;
        } else {
            EXPECT_GT(d.width, 0) << c.title;
            EXPECT_GT(d.height, 0) << c.title;
        }
    }
    EXPECT_TRUE(defaultDescriptor(WindowId::Main).style & kMinimiseButton);
    EXPECT_TRUE(defaultDescriptor(WindowId::Main).style & kResizable);
    EXPECT_FALSE(defaultDescriptor(WindowId::Emulator).style & kResizable);
    EXPECT_FALSE(defaultDescriptor(WindowId::Flashing).style & kSystemMenu);
}

TEST(WindowDescriptor, SettingsDefaultsAreTheWindowsOwnDefaults)
{
    // A window whose geometry was never saved opens as its record says.
    const struct {
        WindowId id;
        WindowGeometry settingsDefault;
    } cases[] = {
        {WindowId::Main, kMainWindowDefault},
        {WindowId::DataViewer, kDataViewerDefault},
        {WindowId::EtasMeter, kEtasWindowDefault},
        {WindowId::Emulator, kEmulatorWindowDefault},
        {WindowId::CommandProcessor, kCommandWindowDefault},
        {WindowId::OutputTest, kOutputTestWindowDefault},
        {WindowId::Flashing, kFlashingWindowDefault},
    };
    for (const auto& c : cases) {
        const WindowDescriptor d = defaultDescriptor(c.id);
        SCOPED_TRACE(d.title.toStdString());
        // EXPECT_EQ is a macro, so without the outer parentheses the commas inside the braces
        // would be taken as argument separators.
        EXPECT_EQ((WindowGeometry{d.x, d.y, d.width, d.height}), c.settingsDefault);
    }
}

TEST(WindowDescriptor, RememberTakesPositionAndSize)
{
    WindowDescriptor d = defaultDescriptor(WindowId::CommandProcessor);
    // The negative x is stored as it is and becomes 0 only in openGeometry, while the size passes
    // through unchanged.
    d.remember(QPoint(-3, 250), QSize(700, 400));
    EXPECT_EQ(d.x, -3);
    EXPECT_EQ(d.y, 250);
    EXPECT_EQ(d.size(), QSize(700, 400));
    EXPECT_EQ(d.openGeometry(), QRect(0, 250, 700, 400));
}

TEST(MainWindowSize, RaisedToMinimumInEachDirection)
{
    // Width and height are raised separately: 300 x 800 becomes 425 x 800, not the full minimum
    // size. Larger sizes are left alone.
    const struct {
        QSize in, out;
    } cases[] = {
        {{300, 200}, {425, 540}}, {{300, 800}, {425, 800}}, {{900, 200}, {900, 540}},
        {{425, 540}, {425, 540}}, {{1000, 1000}, {1000, 1000}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(raisedToMinimum(c.in, mainMinimumSize()), c.out);
}

TEST(MainWindowSize, ResizeText)
{
    // The five trailing spaces belong to the text.
    EXPECT_EQ(resizeText(QSize(425, 540)).toStdString(), "425 x 540     ");
    EXPECT_EQ(resizeText(QSize(1024, 77)).toStdString(), "1024 x 77     ");
}

TEST(MainWindowTitle, PortAndDevice)
{
    // With neither port nor device the title stays bare. Otherwise a space, the port, another
    // space and the device are appended, even if one of them is empty. An empty port therefore
    // leaves three spaces before "RV22": the title's own last one and the two added.
    const struct {
        const char* port;
        const char* device;
        const char* title;
    } cases[] = {
        {"", "", " Sondeck (Beta 6it) "},
        {"COM3", "", " Sondeck (Beta 6it)  COM3 "},
        {"COM3", "T6B", " Sondeck (Beta 6it)  COM3 T6B"},
        {"", "RV22", " Sondeck (Beta 6it)   RV22"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mainWindowTitle(QString::fromLatin1(c.port), QString::fromLatin1(c.device)).toStdString(),
                  c.title);
}
