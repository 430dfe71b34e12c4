/*
 * Records every call a procedure makes and lets a test on another thread read the record or sleep
 * until something appears in it. Each report is stored under mutex_ and moves generation_ on, then
 * changed_ wakes the waiters to look again. A box also keeps the reporting thread waiting while
 * hold_ is set, until closeBox() clears it. The getters return copies, so a test's list does not
 * change as more reports come in.
 */
#include "tests/support/recording_report.h"

namespace sondeck::test {

// `record` runs with mutex_ held and must touch the members directly: a getter would lock the same
// non-recursive mutex again.
void RecordingReport::changed(const std::function<void()>& record)
{
    {
        std::lock_guard lock(mutex_);
        record();
        ++generation_;
    }
    changed_.notify_all();
}

void RecordingReport::status(int field, const QString& text, bool highlighted)
{
    changed([&] { statuses_.push_back({field, text, highlighted}); });
}

void RecordingReport::output(const QString& line)
{
    changed([&] { output_ << line; });
}

void RecordingReport::clearOutput()
{
    changed([&] {
        output_.clear();
        ++clears_;
    });
}

void RecordingReport::progress(int done, int total)
{
    // Recorded before the callback, which runs without the mutex, so onProgress can call
    // lastProgress() and find this very report. The procedure waits until the callback returns.
    changed([&] { progress_.emplace_back(done, total); });
    if (onProgress)
        onProgress(done, total);
}

void RecordingReport::running(bool on)
{
    changed([&] { running_.push_back(on); });
}

// Does not use changed(), because the wait needs the lock itself. Waiting releases the mutex, so
// the test can read the report while the box is open. When nothing is held the wait passes at once
// and the mutex is never let go, so no other thread sees boxOpen_ true.
void RecordingReport::box(QStringList& list, const QString& text)
{
    std::unique_lock lock(mutex_);
    list << text;
    boxes_ << text;
    boxOpen_ = true;
    ++generation_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !hold_; });
    boxOpen_ = false;
}

void RecordingReport::notice(const QString& text) { box(notices_, text); }

void RecordingReport::warning(const QString& text) { box(warnings_, text); }

bool RecordingReport::question(const QString& title, const QString& text)
{
    // Recorded first, so onQuestion already finds its question in questions(). Questions are not
    // held open by holdBoxes().
    changed([&] { questions_ << title + QLatin1Char(':') + text; });
    return onQuestion && onQuestion(title);
}

void RecordingReport::holdBoxes()
{
    std::lock_guard lock(mutex_);
    // Must be set before the box comes up. No waiter is woken, as setting it cannot fulfil what
    // any of them waits for.
    hold_ = true;
}

void RecordingReport::closeBox()
{
    // Wakes the thread waiting in box(). Later boxes pass straight through until holdBoxes() is
    // called again.
    changed([&] { hold_ = false; });
}

bool RecordingReport::waitForBoxShown(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return boxOpen_; });
}

bool RecordingReport::waitForEnd(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // The last change decides, so an end recorded before this call counts too. On a report used
    // for a second run, the first run's end satisfies this until running(true) is recorded.
    return changed_.wait_for(lock, timeout, [&] { return !running_.empty() && !running_.back(); });
}

bool RecordingReport::waitForProgress(int done, std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    // Looks at the latest report only, not the highest: after 50 and then 0, a wait for 50 goes
    // on.
    return changed_.wait_for(lock, timeout, [&] { return !progress_.empty() && progress_.back().first >= done; });
}

bool RecordingReport::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    // The condition reads the report under its own lock, so it is checked
    // with the mutex released; a report that comes meanwhile moves the
    // generation on and is not missed.
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        quint64 seen = 0;
        {
            std::lock_guard lock(mutex_);
            seen = generation_;
        }
        if (condition())
            return true;
        std::unique_lock lock(mutex_);
        // All rounds share the one deadline. When it passes, the condition gets a last check, with
        // the lock released because its getters take the mutex.
        if (!changed_.wait_until(lock, until, [&] { return generation_ != seen; })) {
            lock.unlock();
            return condition();
        }
    }
}

std::vector<RecordingReport::Status> RecordingReport::statuses() const
{
    std::lock_guard lock(mutex_);
    return statuses_;
}

// `which` is called under the mutex, so it may look only at the status it is given. With
// `withField`, field 3 and text "OK" give "3:OK".
QStringList RecordingReport::statusTexts(const std::function<bool(const Status&)>& which, bool withField) const
{
    std::lock_guard lock(mutex_);
    QStringList texts;
    for (const Status& s : statuses_)
        if (which(s))
            texts << (withField ? QStringLiteral("%1:%2").arg(s.field).arg(s.text) : s.text);
    return texts;
}

QStringList RecordingReport::field(int f) const
{
    return statusTexts([f](const Status& s) { return s.field == f; }, false);
}

QStringList RecordingReport::highlighted() const
{
    return statusTexts([](const Status& s) { return s.highlighted; }, false);
}

QStringList RecordingReport::highlightedStatus() const
{
    return statusTexts([](const Status& s) { return s.highlighted; }, true);
}

QStringList RecordingReport::plainStatus() const
{
    return statusTexts([](const Status& s) { return !s.highlighted; }, true);
}

QStringList RecordingReport::output() const
{
    std::lock_guard lock(mutex_);
    return output_;
}

int RecordingReport::clears() const
{
    std::lock_guard lock(mutex_);
    return clears_;
}

QStringList RecordingReport::notices() const
{
    std::lock_guard lock(mutex_);
    return notices_;
}

QStringList RecordingReport::warnings() const
{
    std::lock_guard lock(mutex_);
    return warnings_;
}

QStringList RecordingReport::boxes() const
{
    std::lock_guard lock(mutex_);
    return boxes_;
}

QStringList RecordingReport::questions() const
{
    std::lock_guard lock(mutex_);
    return questions_;
}

std::vector<std::pair<int, int>> RecordingReport::progress() const
{
    std::lock_guard lock(mutex_);
    return progress_;
}

std::vector<int> RecordingReport::progressDone() const
{
    std::lock_guard lock(mutex_);
    std::vector<int> done;
    for (const auto& p : progress_)
        done.push_back(p.first);
    return done;
}

std::pair<int, int> RecordingReport::lastProgress() const
{
    std::lock_guard lock(mutex_);
    return progress_.empty() ? std::pair<int, int>(0, 0) : progress_.back();
}

int RecordingReport::lastPercent() const
{
    std::lock_guard lock(mutex_);
    if (progress_.empty())
        return -1;
    const auto [done, total] = progress_.back();
    // Whole percent, rounded down: 3 of 8 gives 37. A total of zero gives 0 instead of a division
    // by zero.
    return total > 0 ? done * 100 / total : 0;
}

std::vector<bool> RecordingReport::runningChanges() const
{
    std::lock_guard lock(mutex_);
    return running_;
}

}  // namespace sondeck::test
