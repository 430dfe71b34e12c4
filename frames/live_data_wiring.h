#pragma once
// Live data in the running program: the data viewer with its logging and
// preferences windows and the live chart, and the ETAS meter window. One
// `LiveDataSession` (parser, item values, logger) and one `MeterLink` serve
// them for the whole run; the windows are views.
//
// While the viewer is open the Terminal tab hands its received bytes to the
// session (display mode 5), the main window is disabled, and the terminal's
// mode comes back when it closes. The meter polls in a worker of its own;
// its readings reach the windows and the log through queued snapshots.
#include <optional>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <memory>

#include "frames/chart_history.h"
#include "frames/live_data_session.h"
#include "frames/meter_link.h"
#include "frames/viewer_recording.h"

namespace sondeck {

class DataViewerWindow;
class EtasWindow;
class FeatureHost;
class LiveChartWindow;
class LoggingPreferencesWindow;
class FrameTap;

class LiveDataWiring : public QObject {
    Q_OBJECT
public:
    // `host` and `terminal` must outlive this object.
    LiveDataWiring(FeatureHost& host, FrameTap& terminal, QObject* parent = nullptr);
    ~LiveDataWiring() override;

    // "DATA": the viewer (or brings it to the front). Without an open port the
    // start commands are refused by the link as typed commands are.
    void openViewer();
    // "ETAS": the meter window on the ETAS port, refused with an alert when
    // that port is not set, is the controller's or cannot be opened.
    void openMeter();
    // At exit: the log is closed, the windows keep their positions.
    void shutdown();

    // The windows while they are open, else nullptr.
    DataViewerWindow* viewer() const;
    LoggingPreferencesWindow* preferences() const;
    LiveChartWindow* chart() const;
    EtasWindow* meterWindow() const;
    LiveDataSession& session() { return session_; }
    // What the live chart shows: the run since the viewer opened or the log
    // started, kept whether or not the chart is open.
    const ChartHistory& chartHistory() const { return chartHistory_; }
    // The fuel's stoichiometric AFR, for the chart's AFR.
    void setStoichAfr(double afr);
    MeterLink& meter() { return meter_; }
    ViewerRecording& recordings() { return recording_; }

    // What the viewer's buttons do, callable directly.
    void pressLog();
    void chooseLogFile();
    void openPreferences();
    void openChart();
    void setMarker();

private:
    void onBytes(QByteArrayView bytes);
    void onMeterChanged();
    void onViewerClosed();
    void onPlayed(int frames);
    void onRecordingState();
    void applyDisplayRates();
    void stopLog(const QString& why = {});
    void armLogTimer();
    void onLogTimer();
    void sampleChart(bool meter);
    void restartChart();
    // Seconds on the session's clock (the recordings' clock: see
    // ViewerRecording::now) since this object was made; now when not given.
    double sessionSeconds(std::optional<DataLogger::Clock::time_point> at = std::nullopt) const;

    FeatureHost& host_;
    FrameTap& terminal_;
    LiveDataSession session_;
    MeterLink meter_;
    ViewerRecording recording_;
    bool logOnRecordingClock_ = false;  // the log was started while a recording played
    QPointer<DataViewerWindow> viewer_;
    QPointer<LoggingPreferencesWindow> preferences_;
    QPointer<LiveChartWindow> chart_;
    QPointer<EtasWindow> meterWindow_;
    ChartHistory chartHistory_;
    double stoichAfr_ = 0;
    QTimer logTimer_;
    const DataLogger::Clock::time_point clockStart_ = DataLogger::Clock::now();
    int savedMode_ = 1;
    int selectedItem_ = 0;
    int patternIndex_ = 2;  // "*.txt", as the default "Log.txt"
};

}  // namespace sondeck
