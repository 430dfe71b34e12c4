#pragma once
// The output test: driving one output pin to a value by hand, to measure it
// with a voltmeter. The controller is told "m0" on opening; after a
// countdown of 60 beats (10 ms each) "m2" puts its outputs under the test
// commands, and from then on every change of the value sends the pin's test
// command prefix + 3 hex digits of the hardware value. Leaving sends "m0",
// counts down again and ends with "m1".
//
// This class keeps the state and sends through the exchange it is given; the
// window shows it and calls `tick` on the application's 10 ms beat.
#include <QString>

#include <functional>

namespace sondeck {

class OutputTableModel;
struct PinDefinition;

inline constexpr int kOutputTestCountdown = 60;    // beats of each countdown
inline constexpr int kOutputTestMaxValue = 0xFFF;  // "<" and ">" stop here
inline constexpr int kOutputTestSettleMs = 200;    // after "m2", before the first value goes out

// What the window shows for a test value.
struct OutputTestReadout {
    int value = 0;
    // value x (raw full scale + 1) div (full-scale count + 1); a pin without a
    // raw full scale uses its full-scale count (raw = value)
    int raw = 0;
    QString dataHex;    // "Data 0x": the value, 3 hex digits
    QString dacHex;     // "DAC 0x": raw, 3 hex digits
    double volts = 0.0; // value x full-scale volts / full-scale count
    int ipx = 0;        // where the current table gives the value
    double lambda = 0.0;
    double afr = 0.0;
    double oxygen = 0.0;
    int row() const { return ipx / 128; }  // the table row the value falls in
};

OutputTestReadout outputTestReadout(const OutputTableModel& model, int value);
// The pin's test command for a hardware value, e.g. "d03FF"; empty when the
// pin has no test command.
QString outputTestCommand(const PinDefinition& pin, int raw);
// The window's title: "Test Hardware Output - " + type + " " + model + " " + pin.
QString outputTestTitle(const QString& expandedType, const QString& model, const QString& shortPinName);

// A value stepped by "<" or ">": held to 0..0xFFF; `clamped` when it was
// held (the window beeps).
struct SteppedValue {
    int value = 0;
    bool clamped = false;
};
SteppedValue stepOutputTestValue(int value, int delta);

class OutputTest {
public:
    enum class State { Closed, Entering, Active, Leaving };
    enum class TickEvent { None, Entered, Closed };
    using Exchange = std::function<void(const QString& command)>;

    explicit OutputTest(Exchange exchange) : exchange_(std::move(exchange)) {}

    State state() const { return state_; }
    bool countingDown() const { return state_ == State::Entering || state_ == State::Leaving; }
    // The countdown bar (0..60) as the last tick set it.
    int bar() const { return bar_; }

    // Opening: "m0", then the entering countdown.
    void open();
    // One 10 ms beat. At the end of the entering countdown "m2" is sent and
    // the state becomes Active (Entered); at the end of the leaving one "m1"
    // is sent and the state becomes Closed (Closed).
    TickEvent tick();
    // "Exit" or the close box: "m0", then the leaving countdown.
    void leave();
    // Sends the pin's command for `raw` when Active; false otherwise (and
    // when the pin has no test command).
    bool sendValue(const PinDefinition& pin, int raw);

private:
    Exchange exchange_;
    State state_ = State::Closed;
    int counter_ = 0;
    int bar_ = 0;
};

}  // namespace sondeck
