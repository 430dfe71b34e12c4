#pragma once
// Free-air calibration: with the sensor in free air, the controller's
// Cal. Value (registers 3B/3C, low byte first) is tuned until the pump
// current code Ipx reads 8192, by hand or automatically, and then written
// permanently.
//
// A run asks first whether a controller answers (a display unit is
// refused), and uses the registers it reads only when a second read
// agrees. It puts the controller in calibration mode (registers 3 and 4) and
// measures pass after pass in a worker under a lease of the link. Stopping
// is cooperative: the stop request is honoured between samples, and every
// run that read registers 3 and 4 puts them back before it ends, whether it
// was stopped by the user, by leaving the tab or by the program closing.
#include <QString>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <optional>

#include "link/procedure_thread.h"

namespace sondeck {

class ControllerLink;
class ProcedureReport;

inline constexpr int kIpxTarget = 8192;
inline constexpr int kCalValueMin = 1;
inline constexpr int kCalValueMax = 9999;
inline constexpr int kCalRegister = 0x3B;
// The automatic adjustment moves by half the error: within this of the
// target it moves no more.
inline constexpr int kIpxTolerance = 1;
inline constexpr int kSamplesPerPass = 5;
inline constexpr int kGaugeSize = 150;
// How long the program's shut-down waits for a run to put registers 3 and 4
// back: one exchange time-out.
inline constexpr std::chrono::milliseconds kCalibrationShutdownBound{400};
inline const QString kCalibrationProcedure = QStringLiteral("Calibration");
inline const QString kCalibrateStopped = QStringLiteral("Calibrate stopped");
inline const QString kHeaterStateNames = QStringLiteral("Heat OFF|Sensing|Cold ...|Heat OK|Cal Mode|5 = ?|6 = ?|7 = ?");

// The words of the controller's CAL line (answer to "t0").
struct CalLine {
    bool valid = false;
    int ipx = 0;            // word 0
    int heaterWord = 0;     // word 2: heater volts x 51.2
    int impedanceWord = 0;  // word 5: heater ohms x 10
    int statusWord = 0;     // word 7
};
CalLine parseCalLine(const QString& line);
QString heaterStateName(int statusWord);  // by bits 8 to 10
// What a run says when the heater status was not ready but ignored: by the
// firmware rule (version up to $48) or by the user's check box.
QString heaterIgnoredByFirmwareText(int statusWord, int versionNumber);
QString heaterIgnoredByUserText(int statusWord);

struct Rgb {
    int r = 0;
    int g = 0;
    int b = 0;
    bool operator==(const Rgb&) const = default;
};
// The Ipx field's background for an average.
Rgb ipxColour(int average);
// The gauge's blue square: vertical by the Ipx error, horizontal by how far
// the Cal. Value moved from the start of the run; each within 0..149.
int gaugeVertical(int ipxError);
int gaugeHorizontal(int calAtStart, int calValue);

// What one measurement showed.
struct CalibrationPass {
    int pass = 0;  // 0 for the first, single-sample check
    int ipx = 0;
    int ipxError = 0;
    int calValue = 0;  // after this pass's adjustment
    int calAtStart = 0;
    CalLine line;      // the last sample's line
    QString heaterState;
    bool heaterOk = false;       // bits 8-10 are 3
    bool heaterIgnored = false;  // the run ignores the heater status
    QString heaterNote;          // a not-ready heater status that was ignored, and why
};

struct CalibrationOutcome {
    // WrongUnit: a display unit answered; nothing was read or written.
    enum class End { Stopped, Settled, TimeUp, NoUnit, WrongUnit, HeaterNotReady, Unanswered, LinkBusy, PortLost };
    End end = End::Stopped;
    int passes = 0;
    bool registersRead = false;
    bool registersRestored = false;
    int calValue = 0;
    int ipx = 0;
    QString alert;  // why the run ended, when not by the user (stays on the face)
};

class Calibration {
public:
    // `link` and `report` must outlive the calibration.
    Calibration(ControllerLink& link, ProcedureReport& report);
    ~Calibration();  // stops a run (registers restored) and waits for it

    // Shared with the face: the Cal. Value (changed by hand in manual mode,
    // by the run otherwise) and the two check boxes.
    std::atomic<int> calValue{5000};
    std::atomic<bool> manualAdjust{false};
    std::atomic<bool> ignoreHeater{false};

    // Called on the worker's thread after every measurement. Set before a run.
    void setPassHandler(std::function<void(const CalibrationPass&)> handler);
    // Ends the run by itself after this long (0: until stopped).
    void setTimeLimit(std::chrono::milliseconds limit) { timeLimit_ = limit; }
    // Automatic mode ends the run by itself once this many passes in a row
    // were within kIpxTolerance (0: never).
    void setSettlePasses(int passes) { settlePasses_ = passes; }

    // Starts a run; false while a run or an update is under way.
    bool start();
    // "UPDATE": the Cal. Value into 3B/3C, registers 3 and 4 back as the last
    // run read them (left alone before any run read them), then made
    // permanent. In the worker; false while busy.
    bool startUpdate();
    // The start button going up, or leaving the tab: the run ends after the
    // exchange under way, with registers 3 and 4 restored.
    void requestStop();
    // Shut-down: stop, and wait at most `bound` for the run to restore the
    // registers; past that the port's waits are woken (the restore then
    // fails quickly) and the run is waited for. True when it ended in time.
    bool stopAndWait(std::chrono::milliseconds bound);

    bool running() const { return thread_.running(); }
    void wait() { thread_.wait(); }
    bool haveSavedRegisters() const { return saved_.load(); }
    CalibrationOutcome lastOutcome() const;
    bool lastUpdateOk() const { return updateOk_.load(); }

private:
    void run();
    void update();
    bool stopping() const;
    // n samples of "t0"; nothing when stopped or when no sample was answered.
    std::optional<CalibrationPass> measure(int samples);
    bool restoreRegisters();
    // The Cal. Value from 3B/3C, each byte confirmed; nothing when a byte
    // could not be read.
    std::optional<int> readCalValue();

    ControllerLink& link_;
    ProcedureReport& report_;
    ProcedureThread thread_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> saved_{false};
    std::atomic<int> saved3_{0};
    std::atomic<int> saved4_{0};
    std::atomic<bool> updateOk_{false};
    std::chrono::milliseconds timeLimit_{0};
    int settlePasses_ = 0;
    int calAtStart_ = 0;
    QString lastLine_;
    std::function<void(const CalibrationPass&)> onPass_;
    mutable std::mutex outcomeMutex_;
    CalibrationOutcome outcome_;
};

}  // namespace sondeck
