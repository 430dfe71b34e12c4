/*
 * Works out what a hand-set test value means for the selected pin and runs the command sequence
 * around the test. OutputTest goes from Closed through Entering and Active to Leaving and back,
 * with tick ending both countdowns. Pin commands go out only while it is Active. The readout is
 * computed apart from that state, so it can be shown during a countdown too.
 */
#include "tables/output_test.h"

#include <algorithm>

#include "settings/text_lists.h"
#include "settings/grid_interpolation.h"
#include "tables/output_table_model.h"

namespace sondeck {

OutputTestReadout outputTestReadout(const OutputTableModel& model, int value)
{
    const PinDefinition& pin = model.pin();
    OutputTestReadout r;
    r.value = value;
    // A definition without a raw full scale drives the hardware word with the
    // count itself; taken as 0 it would send 000 whatever the value.
    const long long rawFullScale = pin.rawFullScale > 0 ? pin.rawFullScale : pin.fullScaleCount;
    // Widened before multiplying so the product cannot overflow int. With full scales 1023 and raw
    // 4095, value 512 gives 512 * 4096 / 1024 = 2048.
    const long long scaled = static_cast<long long>(value) * (rawFullScale + 1);
    r.raw = int(scaled / (static_cast<long long>(pin.fullScaleCount) + 1));
    r.dataHex = hex3(value);
    r.dacHex = hex3(r.raw);
    r.volts = double(value) * pin.fullScaleVolts / pin.fullScaleCountValue();
    r.ipx = model.ipxOfDacCount(value);
    r.lambda = lambdaAtIpx(model.grid(AxisVariable::Lambda), r.ipx);
    // Taken from lambda and the current Stoich AFR, so it does not depend on the AFR grid having
    // been rebuilt.
    r.afr = r.lambda * model.points().stoichAfr();
    r.oxygen = oxygenAtIpx(model.grid(AxisVariable::Oxygen), r.ipx);
    return r;
}

QString outputTestCommand(const PinDefinition& pin, int raw)
{
    // sendValue takes the empty text as nothing to send.
    if (pin.testCommandPrefix.isEmpty())
        return QString();
    return pin.testCommandPrefix + hex3(raw);
}

QString outputTestTitle(const QString& expandedType, const QString& model, const QString& shortPinName)
{
    return QStringLiteral("Test Hardware Output - ") + expandedType + QLatin1Char(' ') + model + QLatin1Char(' ') +
           shortPinName;
}

SteppedValue stepOutputTestValue(int value, int delta)
{
    const int wanted = value + delta;
    const int held = std::clamp(wanted, 0, kOutputTestMaxValue);
    // Reaching 4095 exactly is not clamped; a further step up is.
    return SteppedValue{held, held != wanted};
}

void OutputTest::open()
{
    exchange_(QStringLiteral("m0"));
    state_ = State::Entering;
    counter_ = kOutputTestCountdown;
    bar_ = kOutputTestCountdown;
}

OutputTest::TickEvent OutputTest::tick()
{
    if (!countingDown())
        return TickEvent::None;
    const bool entering = state_ == State::Entering;
    // Set before the decrement: entering shows 60 down to 1, leaving 0 up to 59.
    bar_ = entering ? counter_ : kOutputTestCountdown - counter_;
    if (--counter_ > 0)
        return TickEvent::None;
    if (entering) {
        exchange_(QStringLiteral("m2"));
        state_ = State::Active;
        return TickEvent::Entered;
    }
    exchange_(QStringLiteral("m1"));
    state_ = State::Closed;
    return TickEvent::Closed;
}

void OutputTest::leave()
{
    // A second call must not restart the countdown. Leaving during Entering is allowed, and "m2"
    // is then not sent.
    if (state_ == State::Closed || state_ == State::Leaving)
        return;
    exchange_(QStringLiteral("m0"));
    state_ = State::Leaving;
    counter_ = kOutputTestCountdown;
    bar_ = 0;
}

bool OutputTest::sendValue(const PinDefinition& pin, int raw)
{
    if (state_ != State::Active)
        return false;
    const QString command = outputTestCommand(pin, raw);
    if (command.isEmpty())
        return false;
    exchange_(command);
    // True means the command was handed to the exchange, not that the controller answered.
    return true;
}

}  // namespace sondeck
