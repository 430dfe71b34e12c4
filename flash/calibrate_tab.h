#pragma once
// The "Calibrate" tab: Start/STOP, "Manual Adjust?", "Ignore Heater
// status?", the heater's state, Ipx on a coloured field and a slider, the
// gauge, the Cal. Value controls and UPDATE. A view over the core
// `Calibration`: the wiring runs it and hands each measurement here.
#include <QImage>
#include <QWidget>

#include "gui/queued_report.h"
#include "link/calibration.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QSlider;
class QSpinBox;

namespace sondeck {

class UiFeedback;

// The gauge: pale green, the red target at its middle, the blue state.
QImage drawCalibrationGauge(int horizontal, int vertical);

class CalibrateTab : public QWidget, public ProcedureView {
    Q_OBJECT
public:
    // `feedback` must outlive the tab.
    CalibrateTab(UiFeedback* feedback, int calValue, bool manual, bool ignoreHeater, QWidget* parent = nullptr);

    int calValue() const { return calValue_; }
    // Sets the Cal. Value and every control showing it.
    void setCalValue(int value);
    bool manualAdjust() const;
    bool ignoreHeater() const;
    void setIgnoreHeater(bool on);
    // A measurement of the run (GUI thread).
    void showPass(const CalibrationPass& pass);
    // A run has read registers 3 and 4 (UPDATE may put them back).
    void setRunning(bool on);

    QPushButton* startButton() const { return start_; }
    QPushButton* updateButton() const { return update_; }
    QCheckBox* manualBox() const { return manual_; }
    QCheckBox* heaterBox() const { return heater_; }
    QLineEdit* ipxField() const { return ipx_; }
    QSlider* ipxSlider() const { return ipxSlider_; }
    QSpinBox* fineSpin() const { return fine_; }
    QSpinBox* coarseSpin() const { return coarse_; }
    QSlider* coarseSlider() const { return coarseSlider_; }
    QLabel* gauge() const { return gauge_; }
    QLabel* heaterState() const { return heaterState_; }
    // Why a not-ready heater status was ignored in this run; hidden otherwise.
    QLabel* heaterNote() const { return heaterNote_; }

    // --- ProcedureView: the run's status writes and its start and end ----------------
    void showStatus(int field, const QString& text, bool highlighted) override;
    void appendOutput(const QStringList&) override {}
    void clearOutput() override {}
    void showProgress(int, int) override {}
    void showRunning(bool on) override { setRunning(on); }

signals:
    void startRequested();
    void stopRequested();
    void updateRequested();
    void calValueChanged(int value);
    void manualChanged(bool on);
    void ignoreHeaterChanged(bool on);

private:
    void applyEnabling();
    void coarseStepped(int value);

    UiFeedback* feedback_;
    int calValue_;
    bool running_ = false;
    bool updating_ = false;  // controls being set from code
    bool typing_ = false;    // the fine field holds a value not yet entered
    QPushButton* start_;
    QCheckBox* manual_;
    QCheckBox* heater_;
    QLabel* heaterState_;
    QLabel* heaterNote_ = nullptr;
    QLabel* statusWord_;
    QLabel* heaterVLabel_;
    QLabel* heaterV_;
    QLabel* heaterZLabel_;
    QLabel* heaterZ_;
    QLineEdit* ipx_;
    QSlider* ipxSlider_;
    QLabel* gauge_;
    QSpinBox* fine_;
    QSpinBox* coarse_;
    QSlider* coarseSlider_;
    QPushButton* update_;
};

}  // namespace sondeck
