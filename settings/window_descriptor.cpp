/*
 * Supplies the starting record for each window and the small calculations on its geometry and
 * title. A record begins in defaultDescriptor, remember overwrites its geometry with the window's
 * current one, and openPosition corrects the position only when it is read. The remaining
 * functions depend on their arguments alone.
 */
#include "settings/window_descriptor.h"

#include <algorithm>

namespace sondeck {

QPoint WindowDescriptor::openPosition() const
{
    // The stored x and y stay as they are: a remembered (-8, 40) opens at (0, 40) but is still
    // kept as -8.
    return QPoint(std::max(x, 0), std::max(y, 0));
}

void WindowDescriptor::remember(const QPoint& pos, const QSize& sz)
{
    x = pos.x();
    y = pos.y();
    width = sz.width();
    height = sz.height();
}

WindowDescriptor defaultDescriptor(WindowId id)
{
    WindowDescriptor d;
    d.id = id;
    // There is no default branch, so a new WindowId needs its own case; without one the record
    // keeps an empty title and a size of 0 x 0. Position and native handle stay 0 for every
    // window.
    switch (id) {
    case WindowId::Main:
        d.title = QString::fromLatin1(kMainTitle);
        d.style = kTitleBar | kSystemMenu | kMinimiseButton | kResizable;
        d.width = kMainMinWidth;
        d.height = kMainMinHeight;
        break;
    case WindowId::DataViewer:
        d.title = QStringLiteral(" Data Viewer 0.8d ");
        d.style = kTitleBar | kSystemMenu | kResizable;
        d.width = 560;
        d.height = 420;
        break;
    case WindowId::LoggingPreferences:
        d.title = QStringLiteral("Select Logging Preferences");
        d.style = kTitleBar | kSystemMenu;
        d.width = 400;
        d.height = 300;
        break;
    case WindowId::Emulator:
        d.title = QStringLiteral(" Emulator 0.9e ");
        d.style = kTitleBar | kSystemMenu;
        d.width = 520;  // fixed: only the position is remembered
        d.height = 372;
        break;
    case WindowId::EtasMeter:
        d.title = QStringLiteral(" ETAS Lambda 0.8 ");
        d.style = kTitleBar | kSystemMenu | kResizable;
        d.width = 420;  // room for its large digits
        d.height = 300;
        break;
    case WindowId::CommandProcessor:
        d.title = QStringLiteral(" Command Processor 0.4e ");
        d.style = kTitleBar | kSystemMenu | kResizable;
        d.width = 524;
        d.height = 345;
        break;
    case WindowId::OutputTest:
        d.title = QStringLiteral("Test Hardware Output - ");  // the pin name is appended
        d.style = kTitleBar;
        d.width = 365;
        d.height = 155;
        break;
    case WindowId::Flashing:
        d.title = QStringLiteral("Flashing in Progress");
        d.style = kTitleBar;
        d.width = 519;
        d.height = 130;
        break;
    }
    return d;
}

QSize raisedToMinimum(const QSize& size, const QSize& minimum)
{
    // Width and height are raised separately: 300 x 600 with a minimum of 425 x 540 gives 425 x
    // 600.
    return size.expandedTo(minimum);
}

QString resizeText(const QSize& size)
{
    return QStringLiteral("%1 x %2     ").arg(size.width()).arg(size.height());
}

QString mainWindowTitle(const QString& portName, const QString& deviceName)
{
    const QString base = QString::fromLatin1(kMainTitle);
    if (portName.isEmpty() && deviceName.isEmpty())
        return base;
    // The base title already ends in a blank, so two blanks stand before the port name. Both
    // separators are added even if one name is empty.
    return base + QLatin1Char(' ') + portName + QLatin1Char(' ') + deviceName;
}

}  // namespace sondeck
