/*
 * Keeps the choices of the general settings page consistent with each other and copies them into
 * the main settings. The constructor fills the choice lists and replays the remembered values
 * through the same setters the page uses. Most setters clamp or look up their value and then call
 * remember(), which is held back while the constructor runs. The fuel is the exception: its
 * setters do not call remember(). displayValues checks the typed texts before they go to a
 * display, and applyDisplayValues takes values back in.
 */
#include "settings/general_model.h"

#include <algorithm>
#include <cmath>

#include "settings/settings_store.h"

namespace sondeck {

namespace {

// Fields of a list up to the first empty one.
QStringList entriesOf(const QString& list)
{
    // The first empty field ends the list: "a|b||c" gives a and b.
    QStringList out;
    ListFields fields(list);
    while (!fields.atEnd()) {
        const QString f = fields.next().trimmed().toString();
        if (f.isEmpty())
            break;
        out << f;
    }
    return out;
}

QString firstWord(const QString& text)
{
    return text.trimmed().section(QLatin1Char(' '), 0, 0);
}

QString twoDecimals(double v)
{
    return QString::number(v, 'f', 2);
}

}  // namespace

// Zero, negative numbers, infinities and NaN are refused along with text that is no number, so a
// returned ratio is always finite and above 0.
std::optional<double> afrFromText(const QString& text)
{
    bool ok = false;
    const double v = text.trimmed().toDouble(&ok);
    if (!ok || !std::isfinite(v) || v <= 0)
        return std::nullopt;
    return v;
}

// Fuels are compared in whole hundredths. Rounding is needed because a product can land just below
// the whole number: 1.15 * 100 is 114.99999999999999 in a double, which a plain cast would cut to
// 114.
int fuelValueOf(double afr)
{
    return int(std::lround(afr * 100));
}

// Only the first word counts, so text after the number does no harm. 0 stands for no readable
// number.
double pulsesOfRpmText(const QString& text)
{
    bool ok = false;
    const double v = firstWord(text).toDouble(&ok);
    return ok && std::isfinite(v) ? v : 0.0;
}

QString devicePageCaption(DeviceKind kind, const QString& model)
{
    const QString blanks(5, QLatin1Char(' '));
    const QString word = kind == DeviceKind::Display ? QStringLiteral("Display") : QStringLiteral("Vexa Unit");
    return blanks + word + QLatin1Char(' ') + model + blanks;
}

QString addFuelPrompt(const QString& afrText)
{
    return QStringLiteral("Fuel has AFR = ") + afrText + QStringLiteral(" -- blank input (or ESC) to ignore");
}

GeneralModel::GeneralModel(const DataFileLists& lists, MainSettings& main, const QString& afrText)
    : main_(main),
      fuels_(lists.fuels()),
      rpm_(lists.rpmChoices()),
      controllers_(entriesOf(lists.controllerList)),
      sensors_(entriesOf(lists.sensorList)),
      displays_(entriesOf(lists.displayList))
{
    // A data file whose lists are empty still offers the single defaults.
    const DataFileLists builtIn;
    if (fuels_.empty())
        fuels_ = builtIn.fuels();
    if (rpm_.empty())
        rpm_ = builtIn.rpmChoices();
    if (controllers_.isEmpty())
        controllers_ = entriesOf(builtIn.controllerList);
    if (sensors_.isEmpty())
        sensors_ = entriesOf(builtIn.sensorList);
    if (displays_.isEmpty())
        displays_ = entriesOf(builtIn.displayList);

    // What was remembered, read before anything is kept again.
    const MainSettings saved = main;
    // The setters below each call remember(), which would store a half-restored state; the flag
    // holds that back until the single call at the end.
    building_ = true;

    // Both models as remembered (one not in its list is no model), then the
    // page shown, so that the device name is that page's model.
    chooseController(controllers_.indexOf(saved.controllerUsed));
    chooseDisplay(displays_.indexOf(saved.display));
    setKind(saved.deviceSelected == 1 ? DeviceKind::Display : DeviceKind::Wideband);
    chooseSensor(sensors_.indexOf(saved.sensor));

    setAfrText(afrText);

    // Compared as numbers, not as text, so a remembered name still finds its entry if the words
    // after the number differ. Without a match the first entry is chosen.
    const double savedPulses = pulsesOfRpmText(saved.pulsesPerRev);
    int rpm = 0;
    for (size_t i = 0; i < rpm_.size(); ++i) {
        if (pulsesOfRpmText(rpm_[i].name) == savedPulses) {
            rpm = int(i);
            break;
        }
    }
    chooseRpm(rpm);

    // An empty remembered value takes the fallback. The positions 0 to 3 must stay in the order in
    // which remember() writes them.
    const auto spin = [&](int i, int fallback) {
        const QString t = saved.displaySpinValues[size_t(i)].trimmed();
        return t.isEmpty() ? fallback : parseIntLenient(t);
    };
    setMaxViews(spin(0, 4));
    setDefaultView(spin(1, 0));
    setDigitsRate(spin(2, 0));
    setBarsRate(spin(3, kMinBarsRate));
    building_ = false;
    remember();
}

// --- fuel ------------------------------------------------------------------------------

void GeneralModel::setAfrText(const QString& text)
{
    // The text is kept as typed even when it is no ratio; stoichAfr_ then keeps its last good
    // value.
    afrText_ = text;
    const std::optional<double> afr = afrFromText(text);
    if (!afr) {
        fuelIndex_ = 0;
        addEnabled_ = false;
        return;
    }
    stoichAfr_ = *afr;
    // "14.7" and "14.70" both give 1470 and so find the same fuel. Without a match the index falls
    // back to 0, and adding the ratio as a new fuel is enabled.
    const int n = fuelValueOf(*afr);
    const auto it = std::find_if(fuels_.begin(), fuels_.end(), [n](const ChoiceEntry& e) { return e.value == n; });
    fuelIndex_ = it == fuels_.end() ? 0 : int(it - fuels_.begin());
    addEnabled_ = it == fuels_.end();
}

void GeneralModel::chooseFuel(int index)
{
    if (index < 0 || size_t(index) >= fuels_.size())
        return;
    fuelIndex_ = index;
    // The entry holds hundredths: 1470 becomes 14.7 and the text "14.70".
    stoichAfr_ = fuels_[size_t(index)].value / 100.0;
    afrText_ = twoDecimals(stoichAfr_);
    addEnabled_ = false;
}

int GeneralModel::addFuel(const QString& name)
{
    const QString trimmed = name.trimmed();
    const std::optional<double> afr = afrFromText(afrText_);
    if (trimmed.isEmpty() || !afr)
        return -1;
    // The label uses the ratio as typed: name "X" with text "9.8" gives "X (9.8)" and the value
    // 980.
    fuels_.push_back(ChoiceEntry{trimmed + QStringLiteral(" (") + afrText_ + QLatin1Char(')'), fuelValueOf(*afr)});
    fuelIndex_ = int(fuels_.size()) - 1;
    addEnabled_ = false;
    return fuelIndex_;
}

// --- device ----------------------------------------------------------------------------

void GeneralModel::setKind(DeviceKind kind)
{
    kind_ = kind;
    deviceName_ = kind == DeviceKind::Display ? display_ : controller_;
    remember();
}

void GeneralModel::chooseController(int index)
{
    // An index outside the list, such as the -1 of a failed indexOf, clears the model instead of
    // being ignored.
    controller_ = index >= 0 && index < controllers_.size() ? controllers_[index] : QString();
    deviceName_ = controller_;
    remember();
}

void GeneralModel::chooseDisplay(int index)
{
    display_ = index >= 0 && index < displays_.size() ? displays_[index] : QString();
    deviceName_ = display_;
    remember();
}

int GeneralModel::chooseFoundModel(DeviceKind kind, const QString& model)
{
    QStringList& list = kind == DeviceKind::Display ? displays_ : controllers_;
    int index = list.indexOf(model);
    // A model that is not in the list is appended so that it can be chosen; an empty one is not,
    // and leaves the index at -1.
    if (index < 0 && !model.isEmpty()) {
        list << model;
        index = int(list.size()) - 1;
    }
    // Set before the choice, because the chooser calls remember(), which stores the kind as well.
    kind_ = kind;
    kind == DeviceKind::Display ? chooseDisplay(index) : chooseController(index);
    return index;
}

void GeneralModel::chooseSensor(int index)
{
    sensor_ = index >= 0 && index < sensors_.size() ? sensors_[index] : QString();
    remember();
}

QString GeneralModel::caption(DeviceKind kind) const
{
    return devicePageCaption(kind, kind == DeviceKind::Display ? display_ : controller_);
}

// --- RPM -------------------------------------------------------------------------------

void GeneralModel::chooseRpm(int index)
{
    if (index < 0 || size_t(index) >= rpm_.size())
        return;
    rpmIndex_ = index;
    divisorText_ = QString::number(rpm_[size_t(index)].value);
    const double p = pulsesOfRpmText(rpm_[size_t(index)].name);
    // An entry whose name starts with no positive number leaves the previous pulses in place.
    if (p > 0)
        pulses_ = p;
    remember();
}

void GeneralModel::setDivisorText(const QString& text)
{
    divisorText_ = text;
    const int divisor = parseIntLenient(text);
    const auto it = std::find_if(rpm_.begin(), rpm_.end(), [divisor](const ChoiceEntry& e) { return e.value == divisor; });
    // -1 means there are no entries at all, 0 also stands for a divisor that matches none.
    rpmIndex_ = rpm_.empty() ? -1 : it == rpm_.end() ? 0 : int(it - rpm_.begin());
    remember();
}

// --- display views and rates ---------------------------------------------------------------

void GeneralModel::setMaxViews(int n)
{
    maxViews_ = std::clamp(n, 1, kMaxViews);
    // A smaller number of views can leave the default view out of range, so it is clamped again;
    // that call also does the remembering.
    setDefaultView(defaultView_);
}

void GeneralModel::setDefaultView(int v)
{
    defaultView_ = std::clamp(v, 0, maxViewIndex());
    remember();
}

void GeneralModel::setDigitsRate(int v)
{
    digitsRate_ = std::clamp(v, 0, kMaxDigitsRate);
    remember();
}

void GeneralModel::setBarsRate(int v)
{
    barsRate_ = std::clamp(v, kMinBarsRate, kMaxBarsRate);
    remember();
}

std::optional<DisplayGeneralValues> GeneralModel::displayValues(QString* problem) const
{
    const auto fail = [problem](const QString& why) -> std::optional<DisplayGeneralValues> {
        if (problem)
            *problem = why + QStringLiteral(": nothing was written to the display");
        return std::nullopt;
    };
    // The ratio must fit after scaling: 14.7 * 512 = 7526.4 rounds to 7526, while 128 * 512 =
    // 65536 is one too many for 16 bits.
    const std::optional<double> afr = afrFromText(afrText_);
    // AFR x 512 goes into 16 bits.
    if (!afr || std::lround(*afr * 512) < 1 || std::lround(*afr * 512) > 0xFFFF)
        return fail(QStringLiteral("The Stoich AFR \"") + afrText_ + QStringLiteral("\" is not a number from 0.01 to 127.99"));
    bool ok = false;
    const double divisor = divisorText_.trimmed().toDouble(&ok);
    // The range is tested on the rounded number, so 0.4 counts as 0 and is refused. The views and
    // rates need no test here, as their setters have clamped them.
    if (!ok || !std::isfinite(divisor) || std::llround(divisor) < 1 || std::llround(divisor) > 0xFFFFFFFFLL)
        return fail(QStringLiteral("The RPM divisor \"") + divisorText_ +
                    QStringLiteral("\" is not a whole number from 1 to 4294967295"));
    DisplayGeneralValues v;
    v.stoichAfr = *afr;
    v.divisor = divisor;
    v.maxViews = maxViews_;
    v.defaultView = defaultView_;
    v.digitsRate = digitsRate_;
    v.barsRate = barsRate_;
    return v;
}

void GeneralModel::applyDisplayValues(const DisplayGeneralValues& values)
{
    setAfrText(twoDecimals(values.stoichAfr));
    // The divisor goes through qint64 because the range up to 4294967295 does not fit an int.
    setDivisorText(QString::number(qint64(std::llround(values.divisor))));
    setDigitsRate(values.digitsRate);
    setBarsRate(values.barsRate);
    // The number of views goes first; otherwise the new default view would be clamped to the old
    // number.
    setMaxViews(values.maxViews);
    setDefaultView(values.defaultView);
}

void GeneralModel::remember()
{
    if (building_)
        return;
    main_.deviceSelected = int(kind_);
    main_.controllerUsed = controller_;
    main_.display = display_;
    main_.sensor = sensor_;
    // Without a valid RPM entry the pulses remembered earlier are left as they are.
    if (rpmIndex_ >= 0 && size_t(rpmIndex_) < rpm_.size())
        main_.pulsesPerRev = rpm_[size_t(rpmIndex_)].name;
    main_.displaySpinValues = {QString::number(maxViews_), QString::number(defaultView_), QString::number(digitsRate_),
                               QString::number(barsRate_)};
}

}  // namespace sondeck
