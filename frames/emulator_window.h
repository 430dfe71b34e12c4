#pragma once
// The emulator window " Emulator 0.9e ": a view over an `EmulatorModel` and
// an `EmulationSender` that outlive it (the program keeps both for the whole
// run, so the CONFIG-mode stopper never points at a closed window).
//
// Left, the nine word fields of words 2 to 10, the mode choosers of words 2
// and 10 in the places of their labels; in the middle the selected word's
// slider, "<" ">", hex field, maximum and readouts, then the RPM; right the
// status word with its editors and the "Emulation Control " frame. Below, a
// status bar of six fields: the last frame's count and time (0, 1) and the
// text and state of the control that raised the last event (3, 4).
//
// Every change is written to the settings at once; closing the window ends
// the sending at once (no last frame) and keeps its position. The window has
// no timer of its own: the program calls `onBeat()` every 10 ms.
#include <QColor>
#include <QPointer>
#include <QString>
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;
class QSlider;
class QStatusBar;

namespace sondeck {

class EmulationSender;
class EmulatorModel;
class SerialPort;
class UiFeedback;
struct EmulSettings;
enum class FieldColour;

// Shown highlighted in the main status bar, with a beep, when the emulator
// is asked for while no port is open.
inline const QString kEmulatorNeedsPort = QStringLiteral("Emulation requires an open COM port!");

// True when the emulator may open (the link port is open); otherwise the
// alert above goes to the main status bar and the result is false.
bool emulatorMayOpen(const SerialPort& port, UiFeedback& feedback);

// Background of an edit field in each colour state.
QColor fieldBackground(FieldColour colour);

class EmulatorWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral(" Emulator 0.9e ");
    static constexpr int kStatusFieldCount = 6;

    // `model`, `sender` and `settings` must outlive the window.
    EmulatorWindow(EmulatorModel& model, EmulationSender& sender, EmulSettings& settings,
                   QWidget* parent = nullptr);
    ~EmulatorWindow() override;

    // One 10 ms beat of the main loop.
    void onBeat();
    // The General tab changed the pulses per revolution / the fuel.
    void setPulsesPerRev(double ppr);
    void setStoichAfr(double afr);

    QString statusFieldText(int field) const;

    // The controls, for the program's wiring and for tests.
    QLineEdit* wordField(int index) const { return wordFields_[std::size_t(index)]; }
    QComboBox* word2ModeBox() const { return word2Mode_; }
    QComboBox* word10ModeBox() const { return word10Mode_; }
    QSlider* slider() const { return slider_; }
    QPushButton* stepDownButton() const { return stepDown_; }
    QPushButton* stepUpButton() const { return stepUp_; }
    QLineEdit* hexField() const { return hexField_; }
    QLabel* maximumHexLabel() const { return maxHex_; }
    QLabel* maximumDecimalLabel() const { return maxDecimal_; }
    QLabel* readoutLabel(int n) const { return n == 1 ? readout1Label_ : readout2Label_; }
    QLineEdit* readoutField(int n) const { return n == 1 ? readout1_ : readout2_; }
    QLineEdit* rpmCountField() const { return rpmCount_; }
    QLabel* rpmCountHexLabel() const { return rpmCountHex_; }
    QLineEdit* rpmField() const { return rpm_; }
    QSlider* rpmSlider() const { return rpmSlider_; }
    QLineEdit* pulsesPerRevField() const { return pulsesPerRev_; }
    QLineEdit* statusWordField() const { return statusWord_; }
    QLabel* statusHexLabel() const { return statusHex_; }
    QComboBox* statusCombo(int n) const { return statusCombos_[std::size_t(n)]; }  // the first four editors
    QCheckBox* statusCheck(int n) const { return statusChecks_[std::size_t(n)]; }  // editors 4..7
    QPushButton* startButton() const { return start_; }
    QPushButton* minButton() const { return min_; }
    QPushButton* maxButton() const { return max_; }
    QLineEdit* frameDelayField() const { return frameDelay_; }
    QCheckBox* minMaxBox() const { return minMax_; }
    QCheckBox* forceCrcBox() const { return forceCrc_; }
    QPushButton* playButton() const { return play_; }
    QProgressBar* playProgress() const { return playProgress_; }
    QLabel* playText() const { return playText_; }

    // A recording playing into the port: "Stop playing" on the button, the
    // part played (0 to 1000) and a line of text.
    void setPlaying(bool on);
    void showPlayProgress(int permille, const QString& text);

signals:
    void closed();
    void playRecordingRequested();  // "Play recording..." or its "Stop playing"

protected:
    void closeEvent(QCloseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void showAll();
    void showSelection(bool hexToo = true, bool fieldToo = true);
    void showWordColours();
    void showReadouts();
    // The RPM fields, slider and colours; a field being typed in is left as it is.
    void showRpm(bool rpmTextToo = true, bool countTextToo = true);
    void showStatus(bool wordTextToo = true);
    void persist();
    void noteEvent(const QString& text, int state);

    void wordEdited(int index, const QString& text);
    void sliderMoved(int position);
    void hexEdited(const QString& text);
    void step(int delta);
    void startToggled(bool down);
    void releaseStart();

    EmulatorModel& model_;
    EmulationSender& sender_;
    // A closed window is deleted later, possibly after the sender's owner
    // has gone (as Sondeck closes): then there is nothing left to close.
    QPointer<QObject> senderAlive_;
    EmulSettings& settings_;

    std::array<QLineEdit*, 9> wordFields_{};
    std::array<QLabel*, 9> wordLabels_{};
    QComboBox* word2Mode_ = nullptr;
    QComboBox* word10Mode_ = nullptr;
    QSlider* slider_ = nullptr;
    QPushButton* stepDown_ = nullptr;
    QPushButton* stepUp_ = nullptr;
    QLineEdit* hexField_ = nullptr;
    QLabel* maxHex_ = nullptr;
    QLabel* maxDecimal_ = nullptr;
    QLabel* readout1Label_ = nullptr;
    QLabel* readout2Label_ = nullptr;
    QLineEdit* readout1_ = nullptr;
    QLineEdit* readout2_ = nullptr;
    QLineEdit* rpmCount_ = nullptr;
    QLabel* rpmCountHex_ = nullptr;
    QLineEdit* rpm_ = nullptr;
    QSlider* rpmSlider_ = nullptr;
    QLineEdit* pulsesPerRev_ = nullptr;
    QLineEdit* statusWord_ = nullptr;
    QLabel* statusHex_ = nullptr;
    std::array<QComboBox*, 4> statusCombos_{};
    std::array<QCheckBox*, 4> statusChecks_{};
    QPushButton* start_ = nullptr;
    QPushButton* play_ = nullptr;
    QProgressBar* playProgress_ = nullptr;
    QLabel* playText_ = nullptr;
    QPushButton* min_ = nullptr;
    QPushButton* max_ = nullptr;
    QLineEdit* frameDelay_ = nullptr;
    QCheckBox* minMax_ = nullptr;
    QCheckBox* forceCrc_ = nullptr;
    QStatusBar* statusBar_ = nullptr;
    std::array<QLabel*, kStatusFieldCount> statusFields_{};
};

}  // namespace sondeck
