/*
 * Holds the words of an emulated frame as 16-bit values, together with the selected word, the word
 * modes and the engine speed derived from one of the words. Writes to a word are clamped to
 * 0..65535, while the tighter limit a word has in its present mode is applied by the setters of
 * the selected word. selectedValid_ remembers whether the last entry fitted and drives the field
 * colour. Speed and count follow each other: setRpmCount() derives the speed, setRpm() the count.
 * load() and store() exchange the state with the settings.
 */
#include "frames/emulator_model.h"

#include <QStringList>

#include <algorithm>
#include <bit>
#include <cmath>

#include "settings/settings_store.h"
#include "settings/text_lists.h"
#include "link/data_frame.h"
#include "frames/frame_conversions.h"
#include "settings/grid_interpolation.h"

namespace sondeck {

namespace {

constexpr int kWordMax = 0xFFFF;
const EmulSettings kDefaults{};

int clampWord(long long v)
{
    return int(std::clamp<long long>(v, 0, kWordMax));
}

QString fixed(double v, int decimals)
{
    if (std::isinf(v))
        return QStringLiteral("infinite");
    return QString::number(v, 'f', decimals);
}

}  // namespace

// The shift is the position of the mask's lowest set bit, so a mask of 0x0038 gives 3. A mask must
// not be 0: the result would be 32, too far to shift a 32-bit value.
int statusEditorShift(StatusEditor editor)
{
    return std::countr_zero(unsigned(kStatusEditorMask[std::size_t(editor)]));
}

EmulatorModel::EmulatorModel() : lambdaGrid_(builtinLambdaGrid())
{
    load(kDefaults);
}

// --- settings ------------------------------------------------------------------

void EmulatorModel::load(const EmulSettings& s)
{
    for (int i = 0; i < kWordCount; ++i) {
        // The fallback works field by field: in "100||300" only the blank second word takes its
        // default, from the same position. The clamp is to 16 bits only, so a word may stay above
        // its own maximum; select() below notices this for the selected one.
        const QString field = listField(s.frameWordList, i).trimmed();
        const QString source = field.isEmpty() ? kDefaults.frameWordList : s.frameWordList;
        // parseListInt saturates at the int range, so the clamp sees the sign.
        values_[std::size_t(i)] = clampWord(parseListInt(listField(source, i)));
    }
    // The modes are set before select(), because the maximum it judges the selected word by
    // depends on them.
    word2Mode_ = s.w0L16OrDacCount >= 0 && s.w0L16OrDacCount < int(kWord2ModeMaximum.size())
                     ? s.w0L16OrDacCount
                     : kDefaults.w0L16OrDacCount;
    word10Mode_ = s.w8ThermistorOrVss == 0 || s.w8ThermistorOrVss == 1 ? s.w8ThermistorOrVss
                                                                        : kDefaults.w8ThermistorOrVss;
    setFrameDelay(s.interframeDelay);
    minMax_ = s.minMaxEnabled != 0;
    forceCrc_ = s.chkEmulCrcErrors != 0;
    if (s.pulsesPerRev > 0)
        pulsesPerRev_ = s.pulsesPerRev;
    const int index = s.selectedFrameWordIndex;
    // select() ignores an index out of range and would keep the old selection, so such an index is
    // turned into 0 first.
    select(index >= 0 && index < kSelectableCount ? index : 0);
    recomputeRpm();
}

void EmulatorModel::store(EmulSettings& s) const
{
    s.frameWordList = frameWordListText();
    s.w0L16OrDacCount = word2Mode_;
    s.w8ThermistorOrVss = word10Mode_;
    s.interframeDelay = frameDelay_;
    s.selectedFrameWordIndex = selected_;
    s.minMaxEnabled = minMax_ ? 1 : 0;
    s.chkEmulCrcErrors = forceCrc_ ? 1 : 0;
}

QString EmulatorModel::frameWordListText() const
{
    QStringList fields;
    for (int v : values_)
        fields << QString::number(v);
    return fields.join(QLatin1Char('|'));
}

// --- values from the rest of the program -----------------------------------------

void EmulatorModel::setStoichAfr(double afr)
{
    if (std::isfinite(afr) && afr > 0.0)
        stoichAfr_ = afr;
}

void EmulatorModel::setPulsesPerRev(double ppr)
{
    if (std::isfinite(ppr) && ppr > 0.0)
        pulsesPerRev_ = ppr;
    // The count is kept and the speed follows. This runs even after a refused value, so a speed
    // set by setRpm() is then replaced by the one its count gives.
    recomputeRpm();
}

QString EmulatorModel::pulsesPerRevText() const
{
    return QString::number(pulsesPerRev_, 'f', 2);
}

void EmulatorModel::setLambdaGrid(const Grid65& grid)
{
    lambdaGrid_ = grid;
}

// --- words -------------------------------------------------------------------------

int EmulatorModel::value(int index) const
{
    return index >= 0 && index < kWordCount ? values_[std::size_t(index)] : 0;
}

// An index out of range is ignored. rpm_ is not updated here; a new speed count goes through
// setRpmCount() to keep the two in step.
void EmulatorModel::setValue(int index, int v)
{
    if (index >= 0 && index < kWordCount)
        values_[std::size_t(index)] = clampWord(v);
}

int EmulatorModel::effectiveMaximum(int index) const
{
    if (index < 0 || index >= kWordCount)
        return 0;
    // Indexes start at word 2, so a word's index is its number less 2.
    if (index == kWordLambda16 - 2)
        return kWord2ModeMaximum[std::size_t(word2Mode_)];
    if (index == kWordThermistorVss - 2 && word10Mode_ == 1)
        return kVssMaximum;
    return kFrameWordMaximum[std::size_t(index)];
}

FrameWordValues EmulatorModel::frameWords() const
{
    FrameWordValues words{};
    for (std::size_t i = 0; i < words.size(); ++i)
        words[i] = uint16_t(values_[i]);
    return words;
}

FrameWordValues EmulatorModel::sweepFrameWords(bool atMaximum) const
{
    FrameWordValues words = frameWords();
    words[std::size_t(selected_)] = atMaximum ? uint16_t(selectedMaximum()) : uint16_t(0);
    return words;
}

void EmulatorModel::setWord2Mode(int mode)
{
    if (mode < 0 || mode >= int(kWord2ModeMaximum.size()))
        return;
    word2Mode_ = mode;
    // Selecting the same word again judges its value against the new maximum. The value itself is
    // kept: if 8000 meets a maximum of 4095, the field turns yellow and shownValue() gives 4095,
    // but frameWords() still holds 8000.
    select(selected_);
}

void EmulatorModel::setWord10Mode(int mode)
{
    if (mode != 0 && mode != 1)
        return;
    word10Mode_ = mode;
    select(selected_);
}

// --- the selected word -------------------------------------------------------------

void EmulatorModel::select(int index)
{
    if (index < 0 || index >= kSelectableCount)
        return;
    selected_ = index;
    const int v = selectedValue();
    selectedValid_ = v >= 0 && v <= selectedMaximum();
}

int EmulatorModel::shownValue() const
{
    const int v = selectedValue();
    return v >= 0 && v <= selectedMaximum() ? v : selectedMaximum();
}

QString EmulatorModel::maximumHexText() const
{
    return hex4(selectedMaximum());
}

QString EmulatorModel::maximumDecimalText() const
{
    return QString::number(selectedMaximum()) + QLatin1Char('.');
}

QString EmulatorModel::shownHexText() const
{
    return hex4(shownValue());
}

FieldColour EmulatorModel::wordColour(int index) const
{
    if (index != selected_)
        return FieldColour::White;
    return selectedValid_ ? FieldColour::Green : FieldColour::Yellow;
}

// Returns true when v had to be changed, so callers negate it for selectedValid_. With a maximum
// of 4095, 5000 is stored as 4095 and -3 as 0; setSelectedFromText() differs and stores 4095 for
// both.
bool EmulatorModel::storeClamped(long long v)
{
    const int maximum = selectedMaximum();
    const long long clamped = std::clamp<long long>(v, 0, maximum);
    setValue(selected_, int(clamped));
    return clamped != v;
}

void EmulatorModel::setSelectedFromText(QStringView decimal)
{
    const int v = parseIntLenient(decimal);
    const int maximum = selectedMaximum();
    // Out of range either way stores the maximum, as the field's colour says.
    selectedValid_ = v >= 0 && v <= maximum;
    setValue(selected_, selectedValid_ ? v : maximum);
}

void EmulatorModel::setSelectedFromSlider(int position)
{
    selectedValid_ = !storeClamped(position);
}

// The step is added in 64 bits, so the sum cannot overflow: "FF" with step 1 gives 256 before the
// clamp, and "0" with step -1 gives -1, stored as 0 and marked invalid.
void EmulatorModel::setSelectedFromHex(QStringView hex, int step)
{
    // parseHexLenient wraps at 32 bits and may come back negative: a negative
    // result is clamped to 0 like any value below the range.
    selectedValid_ = !storeClamped(static_cast<long long>(parseHexLenient(hex)) + step);
}

void EmulatorModel::setSelectedToMinimum()
{
    selectedValid_ = !storeClamped(0);
}

void EmulatorModel::setSelectedToMaximum()
{
    selectedValid_ = !storeClamped(selectedMaximum());
}

// Converts shownValue(), not the stored word, so the readouts agree with the number on display
// when that is capped at the maximum.
EmulatorReadouts EmulatorModel::readouts() const
{
    EmulatorReadouts r;
    const int word = selected_ + 2;
    const int v = shownValue();
    const int kind = int(wordKindOf(word));
    r.label1 = listField(kReadout1Labels, kind);
    r.label2 = listField(kReadout2Labels, kind);

    auto lambdaReadout = [&](double lambda) {
        r.text1 = fixed(lambda, 5);
        r.text2 = fixed(afrFromLambda(lambda, stoichAfr_), 4);
    };
    // Word 2 is converted according to its mode; any mode not named below, and the other lambda
    // words, go through the lambda grid.
    switch (WordKind(kind)) {
    case WordKind::Lambda:
        if (word == kWordLambda16 && word2Mode_ == int(Word2Mode::Lambda16))
            lambdaReadout(lambdaFromLambda16(v));
        else if (word == kWordLambda16 && word2Mode_ == int(Word2Mode::DacCount5V))
            lambdaReadout(lambdaFromDacCount(v, kDacFullScale5V));
        else if (word == kWordLambda16 && word2Mode_ == int(Word2Mode::DacCount8V))
            lambdaReadout(lambdaFromDacCount(v, kDacFullScale8V));
        else
            lambdaReadout(lambdaAtIpx(lambdaGrid_, v));
        break;
    case WordKind::UserInput:
        r.text1 = fixed(userVolts(v), 3);
        r.text2 = fixed(userDegrees(v), 0);
        break;
    case WordKind::Thermocouple:
        r.text1 = fixed(thermocoupleVolts(v), 4);
        r.text2 = fixed(thermocoupleDegrees(v), 0);
        break;
    case WordKind::Thermistor:
        if (word10Mode_ == 1) {
            // A vehicle-speed value: no conversion is known, so the raw
            // count is shown as the pulse rate and the speed stays blank.
            r.label1 = QStringLiteral("Pulse/Sec");
            r.label2 = QStringLiteral("Speed xxx");
            r.text1 = QString::number(v);
            r.text2.clear();
        } else {
            r.text1 = QStringLiteral("degrees");
            r.text2 = fixed(thermistorOhms(v), 0);
        }
        break;
    case WordKind::None:
        break;
    }
    return r;
}

// --- RPM -----------------------------------------------------------------------------

void EmulatorModel::recomputeRpm()
{
    // The limits apply to the calculation only; a smaller count stays in the word as it was set.
    const int count = std::clamp(rpmCount(), kMinRpmCount, kWordMax);
    rpm_ = rpmFromCount(count, pulsesPerRev_);
    rpmSaturated_ = false;
}

void EmulatorModel::setRpmCount(int count)
{
    setValue(kRpmCountIndex, count);
    recomputeRpm();
}

void EmulatorModel::setRpmCountFromText(QStringView decimal)
{
    setRpmCount(parseIntLenient(decimal));
}

void EmulatorModel::setRpm(int rpm)
{
    rpm_ = std::clamp(rpm, kMinRpm, kMaxRpm);
    bool saturated = false;
    const int count = countFromRpm(rpm_, pulsesPerRev_, &saturated);
    rpmSaturated_ = saturated;
    // This uses setValue() and not setRpmCount(), which would replace the requested speed by the
    // one the whole-number count gives and clear rpmSaturated_.
    setValue(kRpmCountIndex, count);
}

void EmulatorModel::setRpmFromText(QStringView decimal)
{
    setRpm(parseIntLenient(decimal));
}

// --- status word ------------------------------------------------------------------------

void EmulatorModel::setStatusWord(int word)
{
    setValue(kStatusIndex, word);
}

void EmulatorModel::setStatusFromText(QStringView decimal)
{
    setStatusWord(parseIntLenient(decimal));
}

int EmulatorModel::statusEditorValue(StatusEditor editor) const
{
    const unsigned mask = kStatusEditorMask[std::size_t(editor)];
    return int((unsigned(statusWord()) & mask) >> statusEditorShift(editor));
}

void EmulatorModel::setStatusEditor(StatusEditor editor, int v)
{
    // The word is the OR over the eight editors of (value << shift); the
    // masks cover all 16 bits, so this is the word with one field replaced.
    unsigned word = 0;
    for (int i = 0; i < kStatusEditorCount; ++i) {
        const auto e = StatusEditor(i);
        const unsigned mask = kStatusEditorMask[std::size_t(i)];
        const unsigned field = e == editor ? unsigned(v) : unsigned(statusEditorValue(e));
        // The mask cuts off what does not fit the field, so its neighbours are untouched: with a
        // mask of 0x0038, 9 becomes 0x48 after the shift and 0x08 after the mask, which reads back
        // as 1.
        word |= (field << statusEditorShift(e)) & mask;
    }
    setStatusWord(int(word));
}

// --- sending options ------------------------------------------------------------------------

void EmulatorModel::setFrameDelay(int beats)
{
    frameDelay_ = std::clamp(beats, kMinFrameDelay, kMaxFrameDelay);
}

}  // namespace sondeck
