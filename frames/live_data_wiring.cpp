/*
 * Joins the controller's line, recordings being played, the meter, the log and the chart to one
 * `LiveDataSession` and its windows. While the viewer is open the terminal's frame sink delivers
 * the bytes: they pass the recorder, then the session, and the newest frame goes to the viewer and
 * a sample to the chart history. Times come from `recording_.now()` unless a played run brings its
 * own. Closing the viewer ends log, recording and playback and restores the terminal.
 */
#include "frames/live_data_wiring.h"

#include <QFileInfo>
#include <QLabel>

#include "frames/data_viewer_window.h"
#include "frames/etas_window.h"
#include "frames/live_chart_window.h"
#include "frames/logging_preferences_window.h"
#include "gui/feature_host.h"
#include "gui/frame_tap.h"
#include "gui/ui_feedback.h"
#include "link/controller_link.h"
#include "link/serial_port.h"
#include "settings/general_model.h"
#include "settings/settings_store.h"
#include "settings/text_lists.h"

namespace sondeck {

namespace {

using Clock = DataLogger::Clock;

// Longest the log goes without a flush.
constexpr auto kLogFlushMs = std::chrono::milliseconds(1000);

}  // namespace

LiveDataWiring::LiveDataWiring(FeatureHost& host, FrameTap& terminal, QObject* parent)
    : QObject(parent), host_(host), terminal_(terminal), recording_(host, session_)
{
    recording_.onPlayed = [this](int frames) { onPlayed(frames); };
    // A played run is sampled at its own time, so runs handed over together keep their spacing on
    // the chart; `onPlayed` then just refreshes the windows.
    recording_.onPlayedRun = [this](Clock::time_point at) {
        chartHistory_.sampleFrame(sessionSeconds(at), session_.values());
    };
    recording_.onMessage = [this](const QString& text, bool alert) {
        if (viewer_)
            viewer_->showLogMessage(text, alert);
    };
    recording_.onStateChanged = [this] { onRecordingState(); };
    logTimer_.setObjectName(QStringLiteral("log rows"));
    logTimer_.setSingleShot(true);
    logTimer_.setTimerType(Qt::PreciseTimer);
    connect(&logTimer_, &QTimer::timeout, this, &LiveDataWiring::onLogTimer);
    // Queued, so the handlers run from the event loop and not inside the link's own call. The one
    // for `lost` closes the meter window, which in turn closes the link.
    connect(&meter_, &MeterLink::changed, this, &LiveDataWiring::onMeterChanged, Qt::QueuedConnection);
    connect(&meter_, &MeterLink::lost, this, [this](const QString& message) {
        if (UiFeedback* f = host_.feedback())
            f->alert(message);
        if (meterWindow_)
            meterWindow_->close();
    }, Qt::QueuedConnection);
    SettingsStore& store = host_.settings();
    session_.setConversions(store.main().oxygenGrid, double(store.emul().pulsesPerRev));
    stoichAfr_ = afrFromText(listField(store.conf().paramList, 10)).value_or(kDefaultStoichAfr);
}

// The chart window refers to `chartHistory_`, so it must be deleted before the members go. The
// frame sink captures `this`, so it is taken off the terminal too.
LiveDataWiring::~LiveDataWiring()
{
    session_.logger().stop();
    delete chart_.data();
    delete preferences_.data();
    if (viewer_) {
        terminal_.setFrameSink({});
        delete viewer_.data();
    }
    meter_.close();
    delete meterWindow_.data();
}

DataViewerWindow* LiveDataWiring::viewer() const { return viewer_.data(); }
LoggingPreferencesWindow* LiveDataWiring::preferences() const { return preferences_.data(); }
LiveChartWindow* LiveDataWiring::chart() const { return chart_.data(); }
EtasWindow* LiveDataWiring::meterWindow() const { return meterWindow_.data(); }

// Seconds from `clockStart_` to `at`, or to the present if no time is given: 2500 ms after the
// start gives 2.5.
double LiveDataWiring::sessionSeconds(std::optional<Clock::time_point> at) const
{
    return std::chrono::duration<double>(at.value_or(recording_.now()) - clockStart_).count();
}

// --- viewer -------------------------------------------------------------------------

void LiveDataWiring::openViewer()
{
    if (viewer_) {
        viewer_->show();
        viewer_->raise();
        viewer_->activateWindow();
        return;
    }
    ControllerLink& controller = host_.controller();
    if (!host_.link().isOpen()) {
        // Refused by the link with "no COM port, or not open".
        controller.sendCommand(QStringLiteral("s03e1"));
        controller.sendCommand(QStringLiteral("t1"));
        return;
    }
    SettingsStore& store = host_.settings();
    auto* w = new DataViewerWindow(store.data());
    w->setAttribute(Qt::WA_DeleteOnClose);
    viewer_ = w;
    connect(w, &DataViewerWindow::logPressed, this, &LiveDataWiring::pressLog);
    connect(w, &DataViewerWindow::fileRequested, this, &LiveDataWiring::chooseLogFile);
    connect(w, &DataViewerWindow::optionsRequested, this, &LiveDataWiring::openPreferences);
    connect(w, &DataViewerWindow::chartRequested, this, &LiveDataWiring::openChart);
    connect(w, &DataViewerWindow::markRequested, this, &LiveDataWiring::setMarker);
    connect(w, &DataViewerWindow::recordRequested, this, [this] { recording_.toggleRecord(viewer_); });
    connect(w, &DataViewerWindow::openRecordingRequested, this, [this] {
        // A log on the line's clock ends before the recording's clock starts.
        if (!recording_.playing() && session_.logger().running())
            stopLog(QStringLiteral("Logging stopped: a recording is opened."));
        recording_.togglePlay(viewer_, viewer_->playFast());
    });
    // `pressLog` judges a running log by the mode now in the settings, so a log must not run on
    // under a mode it was not started with.
    connect(w, &DataViewerWindow::modeChanged, this, [this] {
        if (session_.logger().running())
            stopLog(QStringLiteral("Logging stopped: the log mode changed."));
    });
    connect(w, &DataViewerWindow::closed, this, &LiveDataWiring::onViewerClosed);

    session_.setIgnoreCrc(store.options().isOn(Option::IgnoreCrc));
    // The items are settled before `restartChart`, which takes them from the values.
    if (!session_.logger().running())
        session_.values().setPrefs(loadItemPrefs(store.data()));
    restartChart();
    w->showCounters(frameCountersText(session_.counters()));
    // The user works in the viewer while it is open.
    if (QWidget* main = terminal_.hostWindow())
        main->setEnabled(false);
    // The mode is read before `showFrames`, since closing the viewer puts it back. The sink is set
    // before the two commands go out, so that what they bring in reaches `onBytes`.
    savedMode_ = terminal_.displayMode();
    terminal_.setFrameSink([this](QByteArrayView bytes) { onBytes(bytes); });
    terminal_.showFrames();
    controller.sendCommand(QStringLiteral("s03e1"));
    controller.sendCommand(QStringLiteral("t1"));
    applyDisplayRates();
    w->show();
}

void LiveDataWiring::onViewerClosed()
{
    // These end while `viewer_` is still set, so their last messages can be shown. With the log
    // stopped first, a state change from `stopPlaying` finds none running to report again.
    stopLog();
    recording_.stopRecording();
    recording_.stopPlaying();
    viewer_ = nullptr;  // closed: deleted later, never shown again
    // `viewer_` is already null, so the preferences' `closed` handler does not enable or activate
    // a viewer that is going away.
    if (preferences_)
        preferences_->close();
    if (chart_)
        chart_->close();
    terminal_.setDisplayMode(savedMode_);
    terminal_.setFrameSink({});
    if (QWidget* main = terminal_.hostWindow()) {
        main->setEnabled(true);
        main->activateWindow();
    }
}

void LiveDataWiring::onBytes(QByteArrayView bytes)
{
    // The recorder gets the line's bytes during playback too, though the session does not.
    recording_.takeLineBytes(bytes);
    // While a recording plays, the viewer shows it and not the line.
    if (recording_.playing())
        return;
    const int frames = session_.feed(bytes);
    if (!viewer_)
        return;
    // One view update per batch of bytes, whatever the frame rate.
    if (frames > 0 && session_.lastFrame()) {
        // If a batch completes five frames, the values take in all five, but the viewer shows the
        // fifth and the chart gets one sample.
        viewer_->showFrame(*session_.lastFrame());
        sampleChart(false);
    }
    viewer_->showCounters(frameCountersText(session_.counters()));
}

void LiveDataWiring::onPlayed(int frames)
{
    if (!viewer_)
        return;
    if (frames > 0 && session_.lastFrame()) {
        viewer_->showFrame(*session_.lastFrame());
        if (chart_)
            chart_->dataChanged();  // sampled run by run as they were played
    }
    viewer_->showCounters(frameCountersText(session_.counters()));
}

void LiveDataWiring::onRecordingState()
{
    if (viewer_) {
        viewer_->setRecording(recording_.recording());
        viewer_->setPlaying(recording_.playing());
    }
    // A log on the recording's clock ends with the recording.
    if (logOnRecordingClock_ && !recording_.playing()) {
        logOnRecordingClock_ = false;
        if (session_.logger().running()) {
            // Text and row count are read before `stopLog`, which shows a message of its own. They
            // are then joined: 120 rows add "; 120 records logged to" and the path to the
            // playback's text. After a logger error the message from `stopLog` stays.
            const QString played = viewer_ ? viewer_->logMessage()->text() : QString();
            const long long rows = session_.logger().rows();
            stopLog();
            if (viewer_ && session_.logger().error().isEmpty())
                viewer_->showLogMessage(QStringLiteral("%1; %2 records logged to %3")
                                            .arg(played)
                                            .arg(rows)
                                            .arg(session_.logger().path()),
                                        false);
        }
    }
}

void LiveDataWiring::applyDisplayRates()
{
    if (!viewer_)
        return;
    const auto prefs = loadItemPrefs(host_.settings().data());
    std::array<int, kFrameItemCount> rates{};
    for (std::size_t i = 0; i < rates.size(); ++i)
        rates[i] = prefs[i].displayRateMs;
    viewer_->setDisplayRates(rates);
}

// The history is sampled with or without a chart window, so a chart opened later can show earlier
// values.
void LiveDataWiring::sampleChart(bool meter)
{
    if (meter)
        chartHistory_.sampleMeter(sessionSeconds(), session_.values());
    else
        chartHistory_.sampleFrame(sessionSeconds(), session_.values());
    if (chart_)
        chart_->dataChanged();
}

void LiveDataWiring::restartChart()
{
    chartHistory_.restart(sessionSeconds());
    chartHistory_.followItems(session_.values());
    if (chart_)
        chart_->dataChanged();
}

void LiveDataWiring::setStoichAfr(double afr)
{
    stoichAfr_ = afr;
    if (chart_)
        chart_->setStoichAfr(afr);
}

// --- logging ---------------------------------------------------------------------------

void LiveDataWiring::pressLog()
{
    if (!viewer_)
        return;
    DataLogger& logger = session_.logger();
    // The plan is read anew at each press. With no log running a press starts one; in `OnPress`
    // mode a further press writes one record, in other modes it stops the log. An `OnPress` log
    // therefore ends by other means, such as a mode change or closing the viewer.
    const LogPlan plan = logPlanFrom(host_.settings().data());
    const Clock::time_point now = recording_.now();
    if (logger.running()) {
        if (plan.mode == LogMode::OnPress) {
            if (!logger.recordNow(now))
                stopLog(logger.error());
            return;
        }
        stopLog();
        return;
    }
    LogPlan started = plan;
    // A name without a folder goes into the working folder, beside the settings.
    started.path = host_.settings().workingDir().absoluteFilePath(plan.path);
    if (!logger.start(started, now)) {
        viewer_->showLogMessage(logger.error(), true);
        if (host_.boxes())
            host_.boxes()->beep();
        return;
    }
    logOnRecordingClock_ = recording_.playing();
    QString text = QStringLiteral("Logging to ") + logger.path();
    // The logger may use another name than the one asked for. If that was "run.csv", the message
    // then ends in " (run.csv exists)".
    if (QFileInfo(logger.path()) != QFileInfo(started.path))
        text += QStringLiteral(" (") + QFileInfo(started.path).fileName() + QStringLiteral(" exists)");
    viewer_->showLogMessage(text, false);
    restartChart();  // the chart's times are the log's from here
    if (plan.mode != LogMode::OnPress)
        viewer_->setLogging(true);
    armLogTimer();
}

// May be called with no log running: it then resets the viewer's logging state and shows a message
// just when `why` is given. State and row count are read before `stop`, for the closing message.
void LiveDataWiring::stopLog(const QString& why)
{
    logTimer_.stop();
    DataLogger& logger = session_.logger();
    const bool wasRunning = logger.running();
    const long long rows = logger.rows();
    const bool ok = logger.stop();
    if (!viewer_)
        return;
    viewer_->setLogging(false);
    // An error of an earlier refused start is not said again here.
    if (!why.isEmpty() || (wasRunning && !ok)) {
        viewer_->showLogMessage(why.isEmpty() ? logger.error() : why, true);
        if (host_.boxes())
            host_.boxes()->beep();
    } else if (wasRunning) {
        viewer_->showLogMessage(QStringLiteral("%1 records logged to %2").arg(rows).arg(logger.path()), false);
    }
}

// Arms the single-shot timer for the next record, or for a flush after one second if that is
// sooner. A record due in 250.4 ms gives 251, rounded up so the timer is not set short of it; one
// due in 3 s gives 1000, an overdue one 0.
void LiveDataWiring::armLogTimer()
{
    DataLogger& logger = session_.logger();
    if (!logger.running())
        return;
    auto wait = std::chrono::duration_cast<std::chrono::milliseconds>(kLogFlushMs);
    // While a recording plays, its playback writes the records as their
    // times come; the timer only flushes.
    if (logger.interval() > Clock::duration::zero() && !recording_.playing()) {
        const auto untilDue = std::chrono::ceil<std::chrono::milliseconds>(logger.nextDue() - recording_.now());
        wait = std::clamp(untilDue, std::chrono::milliseconds(0), wait);
    }
    logTimer_.start(wait);
}

void LiveDataWiring::onLogTimer()
{
    DataLogger& logger = session_.logger();
    if (!logger.poll(recording_.now())) {
        stopLog(logger.error());
        return;
    }
    armLogTimer();
}

void LiveDataWiring::setMarker()
{
    // The logger supplies the marker's number. The chart gets its line whatever the number is; the
    // message needs one above 0.
    recording_.mark();
    const int n = session_.logger().mark(recording_.now());
    chartHistory_.addMarker(sessionSeconds(), n);
    if (chart_)
        chart_->dataChanged();
    if (n > 0 && viewer_)
        viewer_->showLogMessage(QStringLiteral("MARK %1 in %2").arg(n).arg(session_.logger().path()), false);
}

void LiveDataWiring::chooseLogFile()
{
    if (!viewer_ || !host_.boxes())
        return;
    DataSettings& data = host_.settings().data();
    // The dialog gets the address of `patternIndex_`, so the chosen file type can be used for the
    // name below and kept for the next dialog. A running log is not touched.
    const std::optional<QString> chosen = host_.boxes()->saveFileName(viewer_, kLogFileDialogTitle, data.logFilename,
                                                                      kLogFilePatterns, &patternIndex_);
    if (!chosen)
        return;
    data.logFilename = logFileNameForChoice(*chosen, patternIndex_);
    viewer_->setLogFileName(data.logFilename);
}

void LiveDataWiring::openPreferences()
{
    if (!viewer_)
        return;
    if (preferences_) {
        preferences_->raise();
        preferences_->activateWindow();
        return;
    }
    auto* p = new LoggingPreferencesWindow(host_.settings().data(), selectedItem_);
    p->setAttribute(Qt::WA_DeleteOnClose);
    preferences_ = p;
    viewer_->setEnabled(false);
    connect(p, &LoggingPreferencesWindow::closed, this, [this] {
        preferences_ = nullptr;
        if (viewer_) {
            viewer_->setEnabled(true);
            viewer_->activateWindow();
        }
        // A running log keeps the items it started with; the values follow
        // the new filters and formats from now on.
        if (!session_.logger().running())
            session_.values().setPrefs(loadItemPrefs(host_.settings().data()));
        // Display rates concern the viewer and not the log, so they are applied even while
        // logging.
        applyDisplayRates();
    });
    p->show();
}

void LiveDataWiring::openChart()
{
    if (chart_) {
        chart_->raise();
        chart_->activateWindow();
        return;
    }
    session_.values().setPrefs(loadItemPrefs(host_.settings().data()));
    chartHistory_.followItems(session_.values());
    auto* c = new LiveChartWindow(chartHistory_);
    c->setStoichAfr(stoichAfr_);
    c->setAttribute(Qt::WA_DeleteOnClose);
    chart_ = c;
    connect(c, &LiveChartWindow::closed, this, [this] { chart_ = nullptr; });
    c->show();
}

// --- meter ------------------------------------------------------------------------------

void LiveDataWiring::openMeter()
{
    UiFeedback* feedback = host_.feedback();
    SerialPort& link = host_.link();
    SettingsStore& store = host_.settings();
    // With the line closed, -1 and an empty path are passed for the controller's port. The choice
    // comes before the check for an open meter window, so a port error is reported even then.
    const MeterPortChoice choice = chooseMeterPort(store.etas().port, store.portMap(),
                                                   link.isOpen() ? link.linkPortIndex() : -1,
                                                   link.isOpen() ? link.linkDevicePath() : QString());
    if (!choice.error.isEmpty()) {
        if (feedback)
            feedback->alert(choice.error);
        return;
    }
    if (meterWindow_) {
        meterWindow_->raise();
        meterWindow_->activateWindow();
        return;
    }
    auto* w = new EtasWindow(store.etas());
    w->setAttribute(Qt::WA_DeleteOnClose);
    meterWindow_ = w;
    connect(w, &EtasWindow::closed, this, [this] {
        meterWindow_ = nullptr;
        meter_.close();
    });
    if (feedback)
        feedback->status(QStringLiteral("Opening ETAS on ") + choice.comName);
    // The `closed` handler is already connected, so on failure closing the window also clears
    // `meterWindow_` and closes the link. The error is read before that.
    if (!meter_.open(choice.path, choice.comName)) {
        if (feedback)
            feedback->alert(meter_.error());
        w->close();
        return;
    }
    w->show();
}

void LiveDataWiring::onMeterChanged()
{
    const MeterLink::Snapshot s = meter_.takeSnapshot();
    if (meterWindow_)
        meterWindow_->showSnapshot(s);
    // Several queued `changed` signals may find the same readings; the first takes them, the later
    // ones get 0 and add no chart sample.
    if (session_.takeMeter(s) > 0)
        sampleChart(true);
}

void LiveDataWiring::shutdown()
{
    // The log ends first, while the viewer can still show its result. Closing the viewer then runs
    // `onViewerClosed`, which gives the terminal and its main window back.
    stopLog();
    if (chart_)
        chart_->close();
    if (preferences_)
        preferences_->close();
    if (viewer_)
        viewer_->close();
    if (meterWindow_)
        meterWindow_->close();
    meter_.close();
}

}  // namespace sondeck
