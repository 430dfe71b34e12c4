#pragma once
// What the "Display Config" tab shows and edits, without widgets: the EE
// image, the frame type its sources come from, the choice lists built from
// both, and the rules of every field (linear conversion, limits, bar scale,
// table graph). The tab's panels are views over one `DisplayConfigModel`.
#include <QString>

#include <array>
#include <optional>
#include <utility>
#include <vector>

#include "display/display_codes.h"
#include "display/display_ee_image.h"
#include "display/frame_types.h"

namespace sondeck {

// One item of a choice list: what it shows and the value it stands for.
struct ChoiceItem {
    QString text;
    int value = 0;
    DataTypeSet types = 0;  // what the item delivers, where that matters
    bool operator==(const ChoiceItem&) const = default;
};
using ChoiceItems = std::vector<ChoiceItem>;

// The index of the first item with `value`, or -1.
int indexOfValue(const ChoiceItems& items, int value);

// A number field's text: decimal with leading blanks and a "-" sign, "$"
// hexadecimal, "%" binary; empty or not a number gives 0.
long long parseNumberField(QStringView text);

// The data sources of "Modify Data From".
enum class DisplayDataSource : int { None = -1, LastSession = 0, Device = 1, HxfFile = 2, SavedSession = 3 };
inline const QString kDataSourceList = QStringLiteral(
    "Last Session (default)|Display on COM Port|Display device HXF file ...|Saved Session (sav.HXF ...)|");
inline const QString kLimitSelectionList = QStringLiteral("Low Limit=$4C|High Limit=$50");

// The linear conversion y = (x + offset) x scale / 65536, x 0-8191.
struct LinearConversion {
    static int start(int offset, int scale);
    static int end(int offset, int scale);
    // The offset that gives `start`; nullopt for scale 0 (nothing changes).
    static std::optional<int> offsetForStart(int start, int scale);
    // The scale that gives `end`; nullopt for offset -8191.
    static std::optional<int> scaleForEnd(int end, int offset);
};

// The bar's read-only fields of a view: start, scale, delta, end.
struct BarFieldTexts {
    QString startHex, startValue, scaleHex, scaleDecimal, delta, end;
};
BarFieldTexts barFieldTexts(int start, int scale, int decimals, int bars);

// A limit's fields: raw 0 means none.
struct LimitTexts {
    bool none = true;
    QString value;  // "n/a" when none
    QString raw;    // four hex digits
};
LimitTexts limitTexts(int raw, int decimals);

// The volts of table entry i, three decimals truncated: 1 -> "0.078".
QString tableEntryVolts(int entry);

// The value window of the table graph.
struct GraphWindow {
    int top = 10000;
    int bottom = -1000;
    int range = 11000;
    int magnification = 1;

    // Centred on `selectedValue` at magnification `m` (m <= 1 or above 500:
    // the whole -1000..10000 and m = 1).
    static GraphWindow centred(int m, int selectedValue);
    // Moved by a range / 11 step up (true) or down, then kept inside
    // -1000..10000.
    GraphWindow moved(bool up) const;
    void clamp();
};

// Where the table graph puts things in a plot W x H (x from 40 on).
struct DisplayGraphGeometry {
    int width = 0;
    int height = 0;
    static constexpr int kLeft = 40;

    int xOf(int entry) const { return kLeft + width * entry / 64; }
    int yOf(int value, const GraphWindow& w) const;
    // The entry under x (x >= 35), clamped to 0-64.
    int entryAt(int x) const;
    // The value under y, clamped to -999..9999.
    int valueAt(int y, const GraphWindow& w) const;
};

class DisplayConfigModel {
public:
    DisplayEeImage& image() { return image_; }
    const DisplayEeImage& image() const { return image_; }

    // --- frame type and sources --------------------------------------------
    void setFrameType(FrameType type) { frameType_ = std::move(type); }
    const FrameType& frameType() const { return frameType_; }
    bool hasFrameType() const { return !frameType_.name.isEmpty(); }
    QString analogName() const { return analogName_; }
    void setAnalogName(const QString& name) { analogName_ = name; }
    // Bar segments of the display model ("bars" of the data file; 0 unknown).
    void setBars(int bars) { bars_ = bars; }
    int bars() const { return bars_; }

    // The words offered in the eight frame word lists.
    ChoiceItems frameWordItems() const;
    // The word list k (sources 1-4, thermistor, status, A, B) shows: the
    // image's word when the frame type offers it, else the type's default
    // (-1: none).
    int shownWord(int k) const;
    // Choosing word `word` in list k.
    void setSourceWord(int k, int word);

    // Filter input items (same for both filters) and what the current
    // choices make of the digit/bar source codes.
    ChoiceItems filterInputItems() const;
    SourceContext sourceContext() const;
    // Digit/bar source items; `second` shows "[none]" for code 0.
    ChoiceItems sourceItems(bool second) const;
    // The "As" list for a view: conversions that suit the first source,
    // then the others as "(?) " + name. Bar lists carry bar codes and leave
    // out conversions without one.
    ChoiceItems conversionItems(int firstSourceCode, bool bar) const;

    // --- views ----------------------------------------------------------------
    // Decimals shown for view v: fixed by its conversion, or bits 4-5.
    int shownDecimals(int view) const;
    bool decimalsFixed(int view) const;
    // A limit value typed for view v: stored (true) or refused (false,
    // nothing changed).
    bool setLimitValue(int address, QStringView text, int decimals);

private:
    DisplayEeImage image_;
    FrameType frameType_;
    QString analogName_ = QStringLiteral("Analog Voltage");
    int bars_ = 0;
};

}  // namespace sondeck

namespace sondeck {

// A table from the initial data pairs (volts, shown value): straight lines
// between the pairs, ends held flat. nullopt with `error` set when there are
// fewer than two pairs or their volts do not rise.
std::optional<std::array<int, eemap::kTableEntries>> tableFromPoints(
    const std::vector<std::pair<double, double>>& points, QString* error = nullptr);

}  // namespace sondeck
