#pragma once
// The data viewer: the controller's live frames (the lambda readout in large
// digits, the word line, thirteen status fields) and the logging controls
// (log mode and rate, "Log", the log file, "Options Setup..."). A thin view:
// the wiring feeds it frames and acts on its requests; the settings it
// edits are the working copy of group "Data".
#include <QElapsedTimer>
#include <QWidget>

#include <array>

#include "link/data_frame.h"
#include "frames/data_viewer_rules.h"

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QStatusBar;

namespace sondeck {

struct DataSettings;

class DataViewerWindow : public QWidget {
    Q_OBJECT
public:
    // `settings` must outlive the window.
    explicit DataViewerWindow(DataSettings& settings, QWidget* parent = nullptr);

    void showFrame(const DataFrame& frame);
    // The parser's counters, after the title.
    void showCounters(const QString& counters);
    // "Log" or "Stop" on the button (modes 1 and 2).
    void setLogging(bool on);
    // A message under the controls ("Logging to ...", why logging stopped).
    void showLogMessage(const QString& text, bool alert);
    // The file name field, after the dialog chose one.
    void setLogFileName(const QString& name);
    // "Record" / "Stop recording", and "Open recording..." / "Stop playing".
    void setRecording(bool on);
    void setPlaying(bool on);
    // "As fast as possible" chosen for playing recordings.
    bool playFast() const;
    // Each item's "Display Update" in ms (0: every frame): a status field,
    // the word line and the lambda readout change no more often than that.
    void setDisplayRates(const std::array<int, kFrameItemCount>& ratesMs);

    QLabel* lambdaReadout() const { return lambda_; }
    QLabel* wordLine() const { return wordLine_; }
    QLabel* statusField(int i) const { return fields_[std::size_t(i)]; }
    QPushButton* logButton() const { return log_; }
    QComboBox* modeChooser() const { return mode_; }
    QLineEdit* rateField() const { return rate_; }
    QLineEdit* fileField() const { return file_; }
    QPushButton* optionsButton() const { return options_; }
    QPushButton* fileButton() const { return fileButton_; }
    QPushButton* chartButton() const { return chart_; }
    QPushButton* recordButton() const { return record_; }
    QPushButton* openRecordingButton() const { return openRecording_; }
    QComboBox* playSpeedChooser() const { return playSpeed_; }
    QLabel* logMessage() const { return message_; }

signals:
    void logPressed();
    void optionsRequested();
    void fileRequested();
    void chartRequested();
    void recordRequested();
    void openRecordingRequested();
    void markRequested();  // F8 while logging
    void modeChanged(int mode);
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void refreshRate();

    DataSettings& settings_;
    QLabel* lambda_ = nullptr;
    QLabel* wordLine_ = nullptr;
    QPushButton* log_ = nullptr;
    QComboBox* mode_ = nullptr;
    QLineEdit* rate_ = nullptr;
    QPushButton* options_ = nullptr;
    QLineEdit* file_ = nullptr;
    QPushButton* fileButton_ = nullptr;
    QPushButton* chart_ = nullptr;
    QPushButton* record_ = nullptr;
    QPushButton* openRecording_ = nullptr;
    QComboBox* playSpeed_ = nullptr;
    QLabel* message_ = nullptr;
    QStatusBar* bar_ = nullptr;
    std::array<QLabel*, kViewerStatusFields> fields_{};
    std::array<int, kFrameItemCount> ratesMs_{};
    // When each status field (frame items 0 to 12), the word line and the
    // lambda readout last changed, in ms of `shown_`.
    std::array<qint64, kViewerStatusFields + 2> lastShown_{};
    QElapsedTimer shown_;
};

}  // namespace sondeck
