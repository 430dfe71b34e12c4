#include "gui/spaced_handover.h"

#include <QDateTime>
#include <QMetaObject>

#include <algorithm>

namespace sondeck {

SpacedHandover::SpacedHandover(int spacingMs, std::function<void()> take, QObject* parent)
    : QObject(parent), spacingMs_(spacingMs), take_(std::move(take))
{
    timer_.setSingleShot(true);
    connect(&timer_, &QTimer::timeout, this, &SpacedHandover::takeNow);
}

void SpacedHandover::request()
{
    if (!posted_.exchange(true))
        QMetaObject::invokeMethod(this, &SpacedHandover::schedule, Qt::QueuedConnection);
}

void SpacedHandover::schedule()
{
    if (timer_.isActive())
        return;
    const qint64 since = QDateTime::currentMSecsSinceEpoch() - lastMs_;
    timer_.start(int(std::clamp<qint64>(spacingMs_ - since, 0, spacingMs_)));
}

void SpacedHandover::takeNow()
{
    timer_.stop();
    lastMs_ = QDateTime::currentMSecsSinceEpoch();
    // Cleared before taking: whatever is gathered from now on asks for a
    // hand-over of its own, so nothing waits for a request that never comes.
    posted_.store(false);
    take_();
}

void SpacedHandover::cancel()
{
    timer_.stop();
    posted_.store(false);
}

}  // namespace sondeck
