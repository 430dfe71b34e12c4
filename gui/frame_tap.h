#pragma once
// Where the data viewer takes the received bytes from while it is open: the
// terminal hands them over as data frames (its display mode 5) and gets them
// back, in the display mode it had, when the viewer closes. The Terminal tab
// is one; the two features meet through this in app/.
#include <QByteArrayView>

#include <functional>

class QWidget;

namespace sondeck {

class FrameTap {
public:
    using FrameSink = std::function<void(QByteArrayView bytes)>;

    virtual ~FrameTap() = default;

    // Every received byte goes to `sink` (none: back to the terminal alone).
    virtual void setFrameSink(FrameSink sink) = 0;
    // The display mode, to put back later, and the frames mode.
    virtual int displayMode() const = 0;
    virtual void setDisplayMode(int mode) = 0;
    virtual void showFrames() = 0;
    // The main window the terminal is in (disabled while the viewer is open).
    virtual QWidget* hostWindow() const = 0;
};

}  // namespace sondeck
