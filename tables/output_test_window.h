#pragma once
// The output test window: a value for the selected output pin, set with a
// slider, "<" and ">" or typed, shown as volts, lambda, AFR and % O2 through
// the current table, and sent to the controller once its countdown has put
// the outputs under test. A thin view over `OutputTest`; `tick` is called on
// the application's 10 ms beat while a countdown runs.
#include <QWidget>

#include <functional>

#include "tables/output_test.h"

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;

namespace sondeck {

class OutputTableModel;

class OutputTestWindow : public QWidget {
    Q_OBJECT
public:
    // `model` must outlive the window; `exchange` sends a command and waits
    // for its reply; `beep` sounds the refusal beep.
    OutputTestWindow(const OutputTableModel& model, const QString& title, int value, OutputTest::Exchange exchange,
                     std::function<void()> beep, QWidget* parent = nullptr);

    // "m0" and the entering countdown.
    void start();
    // One 10 ms beat.
    void tick();
    // "Exit": "m0" and the leaving countdown; the window closes at its end.
    void leave();
    // Closes at once, sending nothing (the program is ending).
    void closeNow();

    OutputTest::State state() const { return test_.state(); }
    bool countingDown() const { return test_.countingDown(); }
    int value() const { return value_; }
    void setValue(int value);
    void step(int delta);
    const OutputTestReadout& readout() const { return readout_; }

signals:
    void countdownStarted();
    void countdownEnded();
    // The value as shown, for the tab's marker and row; ipx 0 clears.
    void shown(int ipx, int value, int row);
    void finished();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void showValue();  // the readout of the value; sends it once the outputs are under test
    QLineEdit* readOnlyField(const QString& objectName);

    const OutputTableModel& model_;
    OutputTest test_;
    std::function<void()> beep_;
    int value_ = 0;
    OutputTestReadout readout_;
    bool closing_ = false;

    QProgressBar* countdown_ = nullptr;
    QLineEdit* lambda_ = nullptr;
    QLineEdit* afr_ = nullptr;
    QLineEdit* oxygen_ = nullptr;
    QLineEdit* volts_ = nullptr;
    QSlider* slider_ = nullptr;
    QLineEdit* valueField_ = nullptr;
    QLineEdit* dac_ = nullptr;
    QLineEdit* data_ = nullptr;
};

}  // namespace sondeck
