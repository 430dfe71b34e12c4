/*
 * Writes the line's bytes to a recording file and plays such files back through the viewer's
 * session. While recording, the port's tap queues each run with its read time in tappedRuns_ under
 * tapMutex_, and drainTap moves the queue into writer_ when the viewer takes bytes, the flush
 * timer fires, a mark is set or the recording stops. Playing is driven by playTimer_, which feeds
 * the session up to now() and finishes in endPlaying. The toggle methods refuse to start one
 * activity during the other; that check is made there, not in startRecording or play.
 */
#include "frames/viewer_recording.h"

#include <QFileInfo>

#include "frames/log_writer.h"
#include "frames/recording_playback.h"
#include "gui/feature_host.h"
#include "gui/ui_feedback.h"
#include "link/controller_link.h"
#include "link/serial_port.h"
#include "platform/input_file.h"
#include "settings/settings_store.h"

namespace sondeck {

ViewerRecording::ViewerRecording(FeatureHost& host, LiveDataSession& session, QObject* parent)
    : QObject(parent), host_(host), session_(session)
{
    // Written out at least every second even while the line is quiet.
    flushTimer_.setObjectName(QStringLiteral("recording flush"));
    flushTimer_.setInterval(AppendFile::kFlushInterval);
    connect(&flushTimer_, &QTimer::timeout, this, &ViewerRecording::onFlushTimer);
    playTimer_.setObjectName(QStringLiteral("recording play"));
    playTimer_.setTimerType(Qt::PreciseTimer);
    connect(&playTimer_, &QTimer::timeout, this, &ViewerRecording::onPlayTimer);
}

ViewerRecording::~ViewerRecording()
{
    // The tap's callback captures this object, so it is taken off the port before the members it
    // uses go.
    stopTap();
    writer_.close();
}

void ViewerRecording::stopTap()
{
    if (tapped_)
        host_.link().setReceiveTap({});
    tapped_ = false;
}

bool ViewerRecording::drainTap()
{
    // Only the swap happens under the lock, so writing the file does not hold up the callback that
    // fills the queue. An empty queue, as in loopback, counts as success.
    std::vector<std::pair<Clock::time_point, QByteArray>> runs;
    {
        std::lock_guard lock(tapMutex_);
        runs.swap(tappedRuns_);
    }
    const Clock::time_point now = Clock::now();
    for (const auto& [at, bytes] : runs) {
        if (!writer_.addBytes(at, bytes.constData(), std::size_t(bytes.size()), now))
            return false;
    }
    return true;
}

void ViewerRecording::say(const QString& text, bool alert)
{
    if (onMessage)
        onMessage(text, alert);
    if (alert && host_.boxes())
        host_.boxes()->beep();
}

void ViewerRecording::changed()
{
    if (onStateChanged)
        onStateChanged();
}

// --- record ---------------------------------------------------------------------------------

void ViewerRecording::toggleRecord(QWidget* parent)
{
    if (recording()) {
        stopRecording();
        return;
    }
    if (playing()) {
        say(QStringLiteral("A recording is playing: stop it before recording the line."), true);
        return;
    }
    BoxPresenter* boxes = host_.boxes();
    if (!boxes)
        return;
    const QString start = host_.settings().workingDir().absoluteFilePath(QStringLiteral("drive.") + kRecordingSuffix);
    const std::optional<QString> chosen = boxes->saveFileName(parent, kRecordDialogTitle, start, kPatterns, &patternIndex_);
    if (!chosen)
        return;
    startRecording(withDefaultSuffix(*chosen, u'.' + kRecordingSuffix));
}

bool ViewerRecording::startRecording(const QString& chosen)
{
    const QString path = freeLogPath(chosen);
    SerialPort& link = host_.link();
    const ControllerLink& controller = host_.controller();
    const QString version = controller.firmwareVersion();
    const RecordingHeader header =
        newRecordingHeader(link.linkPortName(), linkBaudFor(host_.settings().options().isOn(Option::LssBaud)),
                           version.contains(u'?') ? QString() : version, QString());
    if (!writer_.open(path, header, Clock::now())) {
        say(writer_.error(), true);
        return false;
    }
    recordingActive_ = true;
    flushTimer_.start();
    // The device's bytes with the time each run was read: the viewer takes
    // them in batches for its view, later. The loopback ring has no device.
    tapped_ = !link.loopback();
    if (tapped_) {
        link.setReceiveTap([this](const QByteArray& bytes, Clock::time_point at) {
            std::lock_guard lock(tapMutex_);
            tappedRuns_.emplace_back(at, bytes);
        });
    }
    QString text = QStringLiteral("Recording to ") + path;
    if (path != chosen)
        text += QStringLiteral(" (") + QFileInfo(chosen).fileName() + QStringLiteral(" exists)");
    say(text, false);
    changed();
    return true;
}

void ViewerRecording::stopRecording(const QString& why)
{
    if (!recordingActive_)
        return;
    recordingActive_ = false;
    flushTimer_.stop();
    // The tap comes off before the last drain, so the runs it has queued still reach the file and
    // are not left for the next recording.
    stopTap();
    const bool ok = drainTap() && writer_.close();
    // A reason passed in takes the place of both the write error and the byte count, so one stop
    // gives one message.
    if (!why.isEmpty())
        say(why, true);
    else if (!ok)
        say(writer_.error(), true);
    else
        say(QStringLiteral("%1 bytes recorded to %2").arg(writer_.bytes()).arg(writer_.path()), false);
    changed();
}

void ViewerRecording::takeLineBytes(QByteArrayView bytes)
{
    if (!recordingActive_ || bytes.isEmpty())
        return;
    const Clock::time_point now = Clock::now();
    // With the tap on, the argument is only a sign that bytes arrived: writing it too would record
    // them twice. In loopback no tap is set and the batch gets the present time.
    const bool ok = tapped_ ? drainTap() : writer_.addBytes(now, bytes.data(), std::size_t(bytes.size()), now);
    if (!ok)
        stopRecording(writer_.error());
}

void ViewerRecording::onFlushTimer()
{
    if (recordingActive_ && (!drainTap() || !writer_.flushIfDue(Clock::now())))
        stopRecording(writer_.error());
}

void ViewerRecording::mark()
{
    // After the bytes that came before it.
    if (recordingActive_ && (!drainTap() || !writer_.addMarker(Clock::now())))
        stopRecording(writer_.error());
}

// --- play -----------------------------------------------------------------------------------

void ViewerRecording::togglePlay(QWidget* parent, bool fast)
{
    if (playing()) {
        stopPlaying();
        return;
    }
    if (recording()) {
        say(QStringLiteral("The line is being recorded: stop the recording before playing one."), true);
        return;
    }
    BoxPresenter* boxes = host_.boxes();
    if (!boxes)
        return;
    int index = 0;
    const std::optional<QString> chosen =
        boxes->openFileName(parent, kOpenDialogTitle, host_.settings().workingDir().path(), kPatterns, &index);
    if (chosen)
        play(*chosen, fast);
}

bool ViewerRecording::play(const QString& path, bool fast)
{
    stopPlaying();
    QString error;
    recording_ = readRecording(path, &error);
    if (!recording_) {
        say(error, true);
        return false;
    }
    playName_ = QFileInfo(path).fileName();
    if (!recording_->stoppedEarly.isEmpty())
        say(QStringLiteral("Note: %1 %2").arg(playName_, recording_->stoppedEarly), true);
    playedFrames_ = 0;
    // stopPlaying has left playback_ null, so this is the steady clock plus ahead_, and a
    // recording started after a fast one does not begin before the time that one reached.
    playStart_ = now();
    playedUntil_ = playStart_;
    fast_ = fast;
    playback_ = std::make_unique<RecordingPlayback>(*recording_, session_, playStart_);
    // An interval of 0 fires once the event loop has handled its waiting events, so the window can
    // still react during fast play.
    playTimer_.start(fast ? std::chrono::milliseconds(0) : kPlayStep);
    if (recording_->stoppedEarly.isEmpty())
        say(QStringLiteral("Playing %1 (%2 s)").arg(playName_).arg(playLength(), 0, 'f', 1), false);
    changed();
    return true;
}

void ViewerRecording::onPlayTimer()
{
    if (!playback_)
        return;
    int frames = 0;
    playback_->onBytes = [this, &frames](QByteArrayView, int n) {
        frames += n;
        if (n > 0 && onPlayedRun)
            onPlayedRun(playback_->timeOf(playback_->played() - 1));
    };
    // Each tick moves fast play on by 2 s, capped at the end: a recording that ends 5 s after its
    // start is played up to 2, 4 and then 5 s.
    if (fast_)
        playedUntil_ = std::min(playedUntil_ + kFastStep, playback_->timeOf(recording_->records.size()));
    const bool ok = playback_->playUntil(now());
    // The callback refers to the local frames, so it must not outlive this call.
    playback_->onBytes = nullptr;
    playedFrames_ += frames;
    if (frames > 0 && onPlayed)
        onPlayed(frames);
    if (!ok) {
        stopPlaying(session_.logger().error());
        return;
    }
    if (playback_->atEnd())
        endPlaying(QStringLiteral("Played %1 to its end: %2 frames").arg(playName_).arg(playedFrames_), false);
}

void ViewerRecording::stopPlaying(const QString& why)
{
    if (playback_)
        endPlaying(why.isEmpty() ? QStringLiteral("Stopped playing ") + playName_ : why, !why.isEmpty());
}

void ViewerRecording::endPlaying(const QString& text, bool alert)
{
    playTimer_.stop();
    // Played faster than its time: the session's clock goes on from where
    // the recording got to, never back.
    if (fast_)
        ahead_ = std::max(ahead_, playedUntil_ - Clock::now());
    // The playback was built on *recording_, so it goes first. With it gone, now() returns to the
    // steady clock plus ahead_, which therefore had to be worked out before.
    playback_.reset();
    recording_.reset();
    say(text, alert);
    // Time moves on the line's clock again: the viewer ends a log that ran
    // on the recording's.
    changed();
}

// If fast play starts with ahead_ at 0 and reaches 60 s of recording after 1 s, endPlaying sets
// ahead_ to 59 s and the clock carries on from 60 s. The offset is not reduced afterwards.
ViewerRecording::Clock::time_point ViewerRecording::now() const
{
    if (playback_ && fast_)
        return playedUntil_;
    return Clock::now() + ahead_;
}

double ViewerRecording::playedSeconds() const
{
    if (!playback_)
        return 0;
    // At recorded speed now() can pass the recording's end before the next timer tick notices it,
    // so the value is capped there.
    return std::chrono::duration<double>(std::min(now(), playback_->timeOf(recording_->records.size())) - playStart_)
        .count();
}

double ViewerRecording::playLength() const
{
    return recording_ ? double(recording_->durationMicros()) / 1e6 : 0;
}

}  // namespace sondeck
