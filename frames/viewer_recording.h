#pragma once
// The data viewer's recordings: "Record" keeps the bytes of the line with
// their arrival times in a recording, "Open recording..." plays one through
// the viewer's live session (parser, values, chart, log) at its recorded
// speed or as fast as the window allows. While a recording plays, the
// line's bytes are not shown, and the session's clock is the recording's:
// a log started then is stamped with the recording's times.
#include <QByteArrayView>
#include <QObject>
#include <QString>
#include <QTimer>

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "frames/live_data_session.h"
#include "frames/recording.h"

namespace sondeck {

class FeatureHost;
class RecordingPlayback;

}  // namespace sondeck

class QWidget;

namespace sondeck {

class ViewerRecording : public QObject {
    Q_OBJECT
public:
    using Clock = LiveDataSession::Clock;
    inline static const QString kRecordDialogTitle = QStringLiteral("Record to");
    inline static const QString kOpenDialogTitle = QStringLiteral("Open recording");
    inline static const QStringList kPatterns{QStringLiteral("Recording (*.sdrec)"), QStringLiteral("All (*)")};
    // Played runs are fed in steps this far apart at recorded speed, and in
    // steps of this much recording time as fast as possible.
    static constexpr std::chrono::milliseconds kPlayStep{20};
    static constexpr std::chrono::seconds kFastStep{2};

    // `host` and `session` must outlive this object.
    ViewerRecording(FeatureHost& host, LiveDataSession& session, QObject* parent = nullptr);
    ~ViewerRecording() override;

    // What the viewer does with played runs (show the frames), messages
    // (the viewer's message line) and changes of state (its buttons).
    std::function<void(int frames)> onPlayed;
    // Each played run that completed frames, at its time on the session's
    // clock (for the chart's history), before `onPlayed` of its step.
    std::function<void(Clock::time_point at)> onPlayedRun;
    std::function<void(const QString& text, bool alert)> onMessage;
    std::function<void()> onStateChanged;

    // --- record ---------------------------------------------------------------------
    bool recording() const { return recordingActive_; }
    // "Record": asks for the file and starts, or stops a recording.
    void toggleRecord(QWidget* parent);
    // Starts recording into `path` (the next free name when it exists).
    bool startRecording(const QString& path);
    void stopRecording(const QString& why = {});
    // Every batch of bytes the viewer takes from the line. The bytes read
    // from the device are recorded through the port's receive tap, with the
    // time each run was read; this writes them out (and, with loopback on,
    // records the ring's bytes themselves at this time).
    void takeLineBytes(QByteArrayView bytes);
    QString recordingPath() const { return writer_.path(); }
    // A marker (F8) in the recording.
    void mark();

    // --- play ------------------------------------------------------------------------
    bool playing() const { return playback_ != nullptr; }
    // "Open recording...": asks for the file and plays it; stops one playing.
    void togglePlay(QWidget* parent, bool fast);
    bool play(const QString& path, bool fast);
    void stopPlaying(const QString& why = {});
    // The session's clock: the steady clock, moved on by the recordings
    // played faster than their time; while one plays as fast as possible,
    // the time it has reached. It never goes back.
    Clock::time_point now() const;
    // Played so far and in all, in seconds of the recording.
    double playedSeconds() const;
    double playLength() const;

private:
    void onFlushTimer();
    // The runs the tap collected, into the file.
    bool drainTap();
    void stopTap();
    void onPlayTimer();
    void endPlaying(const QString& text, bool alert);
    void say(const QString& text, bool alert);
    void changed();

    FeatureHost& host_;
    LiveDataSession& session_;
    RecordingWriter writer_;
    QTimer flushTimer_;
    bool recordingActive_ = false;  // until stopped, also after a failed write
    bool tapped_ = false;  // the port's tap records (not loopback)
    std::mutex tapMutex_;
    std::vector<std::pair<Clock::time_point, QByteArray>> tappedRuns_;
    int patternIndex_ = 0;

    std::optional<Recording> recording_;
    std::unique_ptr<RecordingPlayback> playback_;
    QTimer playTimer_;
    Clock::time_point playStart_{};   // the session time of the recording's time 0
    Clock::time_point playedUntil_{}; // as fast as possible: how far it has played
    bool fast_ = false;
    Clock::duration ahead_{};  // how far the session's clock runs before the steady clock
    long long playedFrames_ = 0;
    QString playName_;
};

}  // namespace sondeck
