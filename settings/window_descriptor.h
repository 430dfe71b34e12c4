#pragma once
// Window records: each top-level window of Sondeck has a title, a style and a
// remembered position and size (kept in the settings as "Window_Params" of
// the window's group). No widgets here; the windows read these records when
// they open and write them back when they close.
#include <QPoint>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>

namespace sondeck {

// Program-wide texts shown by the frame of the application.
inline constexpr char kProgramName[] = "Sondeck";
inline constexpr char kMainTitle[] = " Sondeck (Beta 6it) ";
inline constexpr char kNoticeTitle[] = "Sondeck Notice!";  // program name, a blank, "Notice!"

enum class WindowId : int {
    Main = 0,
    DataViewer,
    LoggingPreferences,
    Emulator,
    EtasMeter,
    CommandProcessor,
    OutputTest,
    Flashing,
};

// Style flags of a window record.
enum WindowStyle : int {
    kTitleBar = 1,
    kSystemMenu = 2,
    kMinimiseButton = 4,
    kResizable = 8,
};

struct WindowDescriptor {
    WindowId id = WindowId::Main;
    QString title;
    int style = kTitleBar;
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    std::uintptr_t nativeHandle = 0;  // set while the window is open

    // Where the window opens: a negative x or y becomes 0.
    QPoint openPosition() const;
    QSize size() const { return QSize(width, height); }
    QRect openGeometry() const { return QRect(openPosition(), size()); }

    // Stores where a window is now (when it closes and at exit).
    void remember(const QPoint& pos, const QSize& size);
};

// The record of a window with its title, style and default geometry.
WindowDescriptor defaultDescriptor(WindowId id);

// The main window's default size, which is also its minimum size.
inline constexpr int kMainMinWidth = 425;
inline constexpr int kMainMinHeight = 540;
inline QSize mainMinimumSize() { return QSize(kMainMinWidth, kMainMinHeight); }

// A size raised to at least `minimum` in each direction.
QSize raisedToMinimum(const QSize& size, const QSize& minimum);

// Status bar field 1 while the main window is resized: width + " x " +
// height + five blanks.
QString resizeText(const QSize& size);

// " Sondeck (Beta 6it) " + " " + port name + " " + device name, once a port
// or a device is known; the bare title before that.
QString mainWindowTitle(const QString& portName, const QString& deviceName);

}  // namespace sondeck
