/*
 * Grows an undersized window back to its minimum: resized() arms a single-shot timer, and the
 * timeout judges the window by its size at that moment, not by the size reported earlier.
 */
#include "gui/size_spring_back.h"

#include <QWidget>

#include "settings/window_descriptor.h"

namespace sondeck {

SizeSpringBack::SizeSpringBack(QWidget* window, QSize minimum) : QObject(window), window_(window), minimum_(minimum)
{
    timer_.setSingleShot(true);
    timer_.setInterval(kDelayMs);
    connect(&timer_, &QTimer::timeout, this, [this] {
        const QSize target = raisedToMinimum(window_->size(), minimum_);
        if (target != window_->size())
            window_->resize(target);
    });
}

void SizeSpringBack::resized(const QSize& size)
{
    // Starting a running timer begins its 100 ms again.
    if (raisedToMinimum(size, minimum_) != size)
        timer_.start();
}

void SizeSpringBack::stop()
{
    timer_.stop();
}

}  // namespace sondeck
