#pragma once
// What the emulator window edits: the eleven frame words it sends (words 2
// to 12), the selected word with its maximum, field colour and readouts, the
// RPM derived from word 11, the status word's eight editors and the sending
// options. No widgets here; the window is a view over this model.
//
// Values are kept as the user left them: a stored value beyond the selected
// word's maximum (4096 with word 2 in a DAC-count mode) stays stored and is
// sent as it is; only the display is clamped and the field turns yellow.
// Every edit clamps: nothing is ever rejected.
#include <QString>
#include <QStringView>

#include <array>
#include <cstdint>

#include "settings/builtin_lists.h"
#include "link/frame_builder.h"

namespace sondeck {

struct EmulSettings;

// Colour of an edit field of the emulator window.
enum class FieldColour { White, Green, Yellow };

// The two converted values of the selected word, with their labels.
struct EmulatorReadouts {
    QString label1;
    QString text1;
    QString label2;
    QString text2;
    bool operator==(const EmulatorReadouts&) const = default;
};

// The editors of the status word (word 12), in the window's order.
enum class StatusEditor : int {
    HeaterPidState,    // mask 0xE000, list P
    HeaterStatus,      // mask 0x0700, list H
    VsIpPidState,      // mask 0x00E0, list P
    HeaterConditions,  // mask 0x0007, list C
    HeaterPidE,        // mask 0x1000
    HeaterPidO,        // mask 0x0800
    VsIpPidE,          // mask 0x0010
    VsIpPidO,          // mask 0x0008
};
inline constexpr int kStatusEditorCount = 8;
inline constexpr std::array<uint16_t, kStatusEditorCount> kStatusEditorMask{
    0xE000, 0x0700, 0x00E0, 0x0007, 0x1000, 0x0800, 0x0010, 0x0008};
// Lowest set bit of an editor's mask: where its value sits in the word.
int statusEditorShift(StatusEditor editor);

class EmulatorModel {
public:
    static constexpr int kWordCount = 11;          // words 2 to 12, index 0 = word 2
    static constexpr int kSelectableCount = 9;     // words 2 to 10 have fields of their own
    static constexpr int kRpmCountIndex = 9;       // word 11
    static constexpr int kStatusIndex = 10;        // word 12
    static constexpr int kMinRpm = 50;
    static constexpr int kMaxRpm = 15000;
    static constexpr int kMinRpmCount = 10;        // smallest count the RPM is computed from
    static constexpr int kMinFrameDelay = 1;
    static constexpr int kMaxFrameDelay = 100;
    static constexpr int kVssMaximum = 65535;      // word 10 in VSS mode

    // Labels of the nine word fields; the two "?" are the mode choosers.
    static inline const QString kWordLabelList = QStringLiteral(
        "?|Ipx(1) Lambda|User 1|User 2|User 3 / TC 4|User 4 / TC 1|User 5 / TC 2|User 6 / TC 3|?");
    static inline const QString kWord10ModeList = QStringLiteral("Thermistor|Vss, K5C");
    // Readout labels by word kind.
    static inline const QString kReadout1Labels = QStringLiteral("Lambda|Volts|Volts|Degrees (C)");
    static inline const QString kReadout2Labels = QStringLiteral("AFR|Degrees (C)|Degrees (C)|Ohms");

    EmulatorModel();

    // --- settings -------------------------------------------------------------
    // Takes the persisted values. A word field that is empty or missing keeps
    // its default; values are clamped to 0..65535 (a frame word); modes, index
    // and frame delay out of their ranges take their defaults or limits.
    void load(const EmulSettings& settings);
    // Writes the persisted values back (the words as "v|v|...", decimal).
    void store(EmulSettings& settings) const;
    QString frameWordListText() const;

    // --- values from the rest of the program -----------------------------------
    void setStoichAfr(double afr);          // for the AFR readout; 14.7 by default
    double stoichAfr() const { return stoichAfr_; }
    // Pulses per revolution for the RPM; values that are not a positive
    // finite number are ignored. Recomputes the RPM from word 11.
    void setPulsesPerRev(double ppr);
    double pulsesPerRev() const { return pulsesPerRev_; }
    QString pulsesPerRevText() const;        // two decimals
    void setLambdaGrid(const Grid65& grid);  // L_List, for the Ipx readouts

    // --- words ----------------------------------------------------------------------
    // Stored value of word index `index` (0 = word 2 ... 10 = word 12); 0 outside.
    int value(int index) const;
    // Fixed maximum, replaced for word 2 by its mode's and for word 10 in
    // VSS mode by 65535.
    int effectiveMaximum(int index) const;
    // The words as a frame carries them.
    FrameWordValues frameWords() const;
    // The same with the selected word at 0 (`atMaximum` false) or at its
    // maximum: the Min/Max sweep.
    FrameWordValues sweepFrameWords(bool atMaximum) const;

    int word2Mode() const { return word2Mode_; }
    void setWord2Mode(int mode);    // 0..3; repeats the selection
    int word10Mode() const { return word10Mode_; }
    void setWord10Mode(int mode);   // 0..1; repeats the selection

    // --- the selected word ------------------------------------------------------
    int selectedIndex() const { return selected_; }
    // Selects word index 0..8 (others are ignored): its colour is green when
    // its value is within 0..maximum, else yellow.
    void select(int index);
    int selectedValue() const { return value(selected_); }
    // The value shown: the stored one, or the maximum when it is out of range.
    int shownValue() const;
    int selectedMaximum() const { return effectiveMaximum(selected_); }
    QString maximumHexText() const;      // four hex digits
    QString maximumDecimalText() const;  // decimal followed by "."
    QString shownHexText() const;        // the shown value, four hex digits
    // Colour of word field 0..8: the selected one green or yellow, others white.
    FieldColour wordColour(int index) const;

    // Decimal text typed into the selected field: above the maximum or below
    // 0 stores the maximum (yellow), else the value (green).
    void setSelectedFromText(QStringView decimal);
    // The slider's position, clamped to 0..maximum.
    void setSelectedFromSlider(int position);
    // Hexadecimal text of the hex field plus `step` (-1, 0, +1), clamped to
    // 0..maximum (yellow when clamping was needed).
    void setSelectedFromHex(QStringView hex, int step = 0);
    // The "Min" and "Max" buttons: 0 or the maximum.
    void setSelectedToMinimum();
    void setSelectedToMaximum();

    EmulatorReadouts readouts() const;

    // --- RPM (word 11) ---------------------------------------------------------------
    // Stores the count (clamped to 0..65535) and computes the RPM from it,
    // the count taken as at least 10.
    void setRpmCount(int count);
    void setRpmCountFromText(QStringView decimal);
    int rpmCount() const { return value(kRpmCountIndex); }
    // Sets the RPM (clamped to 50..15000) and stores the count for it; a
    // count above 65535 is stored as 65535 and the RPM field turns yellow.
    void setRpm(int rpm);
    void setRpmFromText(QStringView decimal);
    int rpm() const { return rpm_; }
    FieldColour rpmColour() const { return rpmSaturated_ ? FieldColour::Yellow : FieldColour::White; }

    // --- status word (word 12) --------------------------------------------------------
    void setStatusWord(int word);  // clamped to 0..65535
    void setStatusFromText(QStringView decimal);
    int statusWord() const { return value(kStatusIndex); }
    int statusEditorValue(StatusEditor editor) const;
    // Sets one editor (value masked to its field) and recomputes the word.
    void setStatusEditor(StatusEditor editor, int value);

    // --- sending options ----------------------------------------------------------------
    int frameDelay() const { return frameDelay_; }
    void setFrameDelay(int beats);  // clamped to 1..100
    bool minMaxSweep() const { return minMax_; }
    void setMinMaxSweep(bool on) { minMax_ = on; }
    bool forceCrcError() const { return forceCrc_; }
    void setForceCrcError(bool on) { forceCrc_ = on; }

private:
    void setValue(int index, int value);
    void recomputeRpm();
    // Stores `v` as the selected value, clamped to 0..maximum; true when it
    // had to be clamped.
    bool storeClamped(long long v);

    std::array<int, kWordCount> values_{};
    int word2Mode_ = 1;
    int word10Mode_ = 0;
    int selected_ = 0;
    bool selectedValid_ = true;
    double stoichAfr_ = 14.7;
    double pulsesPerRev_ = 1.0;
    Grid65 lambdaGrid_{};
    int rpm_ = 0;
    bool rpmSaturated_ = false;
    int frameDelay_ = 1;
    bool minMax_ = false;
    bool forceCrc_ = false;
};

}  // namespace sondeck
