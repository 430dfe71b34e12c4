#pragma once
// Hands what other threads gather over to the GUI thread in batches: at most
// one hand-over is pending at a time, and none comes sooner than the spacing
// after the last, so a worker that reports a thousand times a second costs
// the window a few passes, not a thousand events.
#include <QObject>
#include <QTimer>

#include <atomic>
#include <functional>

namespace sondeck {

class SpacedHandover : public QObject {
    Q_OBJECT
public:
    // `take` runs on this object's thread and takes whatever is gathered.
    SpacedHandover(int spacingMs, std::function<void()> take, QObject* parent = nullptr);

    // Any thread, after something was gathered: a hand-over follows. Cheap
    // while one is already on its way.
    void request();
    // This object's thread: takes now, counting as the last hand-over.
    void takeNow();
    // This object's thread: a hand-over on its way is dropped.
    void cancel();

private:
    void schedule();

    const int spacingMs_;
    std::function<void()> take_;
    std::atomic<bool> posted_{false};
    QTimer timer_;
    qint64 lastMs_ = 0;
};

}  // namespace sondeck
