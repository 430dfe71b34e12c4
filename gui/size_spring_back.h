#pragma once
// A window made smaller than its minimum size springs back to it shortly
// after: the window manager normally holds the minimum, and where it does
// not, the window puts it right itself. The window tells it of each resize.
#include <QObject>
#include <QSize>
#include <QTimer>

class QWidget;

namespace sondeck {

class SizeSpringBack : public QObject {
    Q_OBJECT
public:
    static constexpr int kDelayMs = 100;

    // `window` owns this object (or outlives it).
    SizeSpringBack(QWidget* window, QSize minimum);

    void resized(const QSize& size);  // from the window's resizeEvent
    void stop();                      // the window closes

private:
    QWidget* window_;
    QSize minimum_;
    QTimer timer_;
};

}  // namespace sondeck
