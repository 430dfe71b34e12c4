#pragma once
// The shared choices of the "General" tab, without widgets: the fuel and its
// stoichiometric AFR, the kind and model of the unit on the line and its
// sensor, the RPM divisor and pulses per revolution, and a display unit's
// views and update rates. The tab is a view over this; every rule (which
// fuel an AFR selects, the text of a new fuel, which RPM entry a divisor
// selects, the spins' limits, the captions and the device name) lives here.
//
// The model keeps the "Main" settings it was given up to date as choices
// change, so that whoever reads them (the tables' pin list, the re-flash
// lookups, the settings file at exit) sees the current choice.
#include <QString>
#include <QStringList>

#include <cstdint>
#include <optional>
#include <vector>

#include "settings/text_lists.h"

namespace sondeck {

struct DataFileLists;
struct MainSettings;

enum class DeviceKind { Wideband = 0, Display = 1 };

// What a display unit keeps of the General tab's choices, as numbers.
struct DisplayGeneralValues {
    double stoichAfr = 14.7;
    double divisor = 6000000;  // the divisor field's value
    int maxViews = 4;          // 1..4
    int defaultView = 0;       // 0..maxViews-1
    int digitsRate = 0;        // 0..9
    int barsRate = 1;          // 1..24
    bool operator==(const DisplayGeneralValues&) const = default;
};

// A stoichiometric AFR typed as text: a finite number above 0, or nothing.
std::optional<double> afrFromText(const QString& text);
// The AFR as the fuel list keeps it: AFR x 100 to the nearest integer.
int fuelValueOf(double afr);
// The first blank-separated word of an RPM entry's text as a number
// ("2 -> Default" gives 2); 0 when it is not a number.
double pulsesOfRpmText(const QString& text);
// Milliseconds shown by the update-rate spins.
inline int digitsMilliseconds(int rate) { return 100 + 50 * rate; }
inline int barsMilliseconds(int rate) { return 10 * rate; }
// Page caption: five blanks, the kind word, a blank, the model, five blanks.
QString devicePageCaption(DeviceKind kind, const QString& model);
// The "Add" input box.
inline const QString kAddFuelTitle = QStringLiteral("Enter new fuel name");
QString addFuelPrompt(const QString& afrText);
inline const QString kCantReadDisplayData = QStringLiteral("Can't Read Display Data");

class GeneralModel {
public:
    static constexpr int kMaxViews = 4;
    static constexpr int kMaxDigitsRate = 9;
    static constexpr int kMinBarsRate = 1;
    static constexpr int kMaxBarsRate = 24;

    // The choices offered come from `lists`; the remembered ones from `main`,
    // which is kept up to date from then on and must outlive the model.
    // `afrText` is the tables' stoichiometric-AFR parameter.
    GeneralModel(const DataFileLists& lists, MainSettings& main, const QString& afrText);

    // --- fuel ------------------------------------------------------------------
    const std::vector<ChoiceEntry>& fuels() const { return fuels_; }
    // The AFR field was changed: the AFR becomes its value (a text that is
    // not a number keeps the last good one), the fuel with that value x 100
    // is selected, or entry 0 with "Add" enabled when none has it.
    void setAfrText(const QString& text);
    // A fuel was chosen: the AFR becomes its value / 100, shown with two
    // decimals; "Add" is disabled.
    void chooseFuel(int index);
    // "Add" with the name answered: appends name + " (" + AFR text + ")"
    // with the AFR's value and selects it; -1 (nothing added) for an empty
    // name or an AFR text that is not a number.
    int addFuel(const QString& name);
    QString afrText() const { return afrText_; }
    double stoichAfr() const { return stoichAfr_; }
    bool afrValid() const { return afrFromText(afrText_).has_value(); }
    int fuelIndex() const { return fuelIndex_; }
    bool addEnabled() const { return addEnabled_; }

    // --- device ----------------------------------------------------------------
    const QStringList& controllerModels() const { return controllers_; }
    const QStringList& sensors() const { return sensors_; }
    const QStringList& displayModels() const { return displays_; }
    DeviceKind kind() const { return kind_; }
    // The page shown; the device name becomes that page's model.
    void setKind(DeviceKind kind);
    // A model chosen by its position in its list (-1: none selected, the
    // model is then empty). The device name becomes the model.
    void chooseController(int index);
    void chooseDisplay(int index);
    // Puts `model` in the list of `kind` when it is not there (a unit whose
    // hardware code no model lists: "Type=??") and chooses it; its index.
    int chooseFoundModel(DeviceKind kind, const QString& model);
    int controllerIndex() const { return controllers_.indexOf(controller_); }
    int displayIndex() const { return displays_.indexOf(display_); }
    QString controllerModel() const { return controller_; }
    QString displayModel() const { return display_; }
    void chooseSensor(int index);
    int sensorIndex() const { return sensors_.indexOf(sensor_); }
    QString caption(DeviceKind kind) const;
    QString deviceName() const { return deviceName_; }

    // --- RPM -------------------------------------------------------------------
    const std::vector<ChoiceEntry>& rpmChoices() const { return rpm_; }
    // An entry chosen: the divisor field shows its divisor, the pulses per
    // revolution become the first word of its text.
    void chooseRpm(int index);
    // The divisor field changed: the entry with that divisor is selected,
    // or entry 0; the pulses per revolution stay as they were.
    void setDivisorText(const QString& text);
    int rpmIndex() const { return rpmIndex_; }
    QString divisorText() const { return divisorText_; }
    double pulsesPerRev() const { return pulses_; }

    // --- display views and rates ---------------------------------------------------
    // Each value is kept within its limits; "Default" never above max views - 1.
    void setMaxViews(int n);
    void setDefaultView(int v);
    void setDigitsRate(int v);
    void setBarsRate(int v);
    int maxViews() const { return maxViews_; }
    int maxViewIndex() const { return maxViews_ - 1; }
    int defaultView() const { return defaultView_; }
    int digitsRate() const { return digitsRate_; }
    int barsRate() const { return barsRate_; }

    // The values a display "write" sends, or the reason they cannot be sent
    // (checked before anything goes to the unit).
    std::optional<DisplayGeneralValues> displayValues(QString* problem) const;
    // A display "Read": every field as if set by hand.
    void applyDisplayValues(const DisplayGeneralValues& values);

private:
    void remember();

    MainSettings& main_;
    std::vector<ChoiceEntry> fuels_;
    std::vector<ChoiceEntry> rpm_;
    QStringList controllers_;
    QStringList sensors_;
    QStringList displays_;
    QString afrText_;
    double stoichAfr_ = 14.7;
    int fuelIndex_ = 0;
    bool addEnabled_ = false;
    DeviceKind kind_ = DeviceKind::Wideband;
    QString controller_;
    QString display_;
    QString sensor_;
    QString deviceName_;
    int rpmIndex_ = -1;
    QString divisorText_;
    double pulses_ = 1.0;
    int maxViews_ = 4;
    int defaultView_ = 0;
    int digitsRate_ = 0;
    int barsRate_ = 1;
    bool building_ = false;  // the remembered choices are being applied
};

}  // namespace sondeck
