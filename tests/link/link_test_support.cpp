/*
 * Gives the link tests two ways to wait and a log of what a port reports. waitUntil() keeps the
 * calling thread's event loop running while it polls, whereas LinkRecorder::waitFor() blocks its
 * thread on a condition variable. The recorder's slots store a report under mutex_ and then call
 * changed(), which moves generation_ on and wakes waitFor(). The getters return copies made under
 * the same lock.
 */
#include "tests/link/link_test_support.h"

#include <QEventLoop>
#include <QTimer>

namespace sondeck::test {

void ensureCoreApplication()
{
    if (QCoreApplication::instance())
        return;
    // Static because QCoreApplication keeps a reference to argc and uses argv for as long as it
    // lives.
    static int argc = 1;
    static char name[] = "sondeck-link-test";
    static char* argv[] = {name, nullptr};
    static QCoreApplication app(argc, argv);
}

bool waitUntil(const std::function<bool()>& condition, int ms)
{
    if (condition())
        return true;
    QEventLoop loop;
    QTimer deadline;
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, &loop, &QEventLoop::quit);
    QTimer look;
    QObject::connect(&look, &QTimer::timeout, &loop, [&] {
        if (condition())
            loop.quit();
    });
    deadline.start(ms);
    look.start(5);
    loop.exec();
    // Checked once more, since the condition may have come true after the last 5 ms look and
    // before the deadline ended the loop.
    return condition();
}

LinkRecorder::LinkRecorder(SerialPort& port)
{
    QObject::connect(&port, &SerialPort::statusMessage, &context_, [this](const QString& text, bool alert) {
        {
            // The inner block releases mutex_ before changed() takes it again; std::mutex is not
            // recursive, so nesting the two would deadlock.
            std::lock_guard lock(mutex_);
            statuses_.push_back({text, alert});
        }
        changed();
    }, Qt::DirectConnection);
    QObject::connect(&port, &SerialPort::notice, &context_, [this](const QString& text) {
        {
            std::lock_guard lock(mutex_);
            notices_ << text;
        }
        changed();
    }, Qt::DirectConnection);
    QObject::connect(&port, &SerialPort::portLost, &context_, [this](const QString&, const QString& message) {
        {
            std::lock_guard lock(mutex_);
            lost_ << message;
        }
        changed();
    }, Qt::DirectConnection);
    QObject::connect(&port, &SerialPort::dataArrived, &context_, [this] {
        {
            std::lock_guard lock(mutex_);
            ++data_;
        }
        changed();
    }, Qt::DirectConnection);
    QObject::connect(&port, &SerialPort::linkChanged, &context_, [this](const QString& name, bool open) {
        {
            std::lock_guard lock(mutex_);
            links_.emplace_back(name, open);
        }
        changed();
    }, Qt::DirectConnection);
}

void LinkRecorder::changed()
{
    {
        std::lock_guard lock(mutex_);
        ++generation_;
    }
    cv_.notify_all();
}

std::vector<LinkRecorder::Status> LinkRecorder::statuses() const
{
    std::lock_guard lock(mutex_);
    return statuses_;
}

QStringList LinkRecorder::alerts() const
{
    std::lock_guard lock(mutex_);
    QStringList texts;
    for (const Status& s : statuses_)
        if (s.alert)
            texts << s.text;
    return texts;
}

QStringList LinkRecorder::notices() const
{
    std::lock_guard lock(mutex_);
    return notices_;
}

QStringList LinkRecorder::lostMessages() const
{
    std::lock_guard lock(mutex_);
    return lost_;
}

int LinkRecorder::dataSignals() const
{
    std::lock_guard lock(mutex_);
    return data_;
}

std::vector<std::pair<QString, bool>> LinkRecorder::linkChanges() const
{
    std::lock_guard lock(mutex_);
    return links_;
}

bool LinkRecorder::waitFor(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    // One fixed end point, so repeated reports do not extend the wait.
    const auto until = std::chrono::steady_clock::now() + timeout;
    std::unique_lock lock(mutex_);
    for (;;) {
        // Anything reported after this point moves the generation on, so a
        // report between the check and the wait is not missed.
        const quint64 seen = generation_;
        // The condition runs unlocked because it may call getters such as alerts(), which take
        // mutex_ themselves.
        lock.unlock();
        const bool met = condition();
        lock.lock();
        if (met)
            return true;
        // False means the time ran out with generation_ unchanged; a condition that came true
        // without a report still gets this last look.
        if (!cv_.wait_until(lock, until, [&] { return generation_ != seen; })) {
            lock.unlock();
            return condition();
        }
    }
}

}  // namespace sondeck::test
