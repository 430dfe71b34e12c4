/*
 * Builds the General tab, a view over a GeneralModel, with the port chooser and the scaled spin
 * boxes it uses. A user's edit goes into the model first, dependent widgets are then redrawn from
 * the model, and signals go out last, so listeners find the new state. Redrawing blocks signals
 * where a change made by the program would pass for the user's. The port chooser works without the
 * model and remembers the wanted port's name even when the list lacks it. The editing handlers do
 * nothing until setModel() supplies a model; showFuel(), showCaptions() and showSpins() rely on
 * their callers for that check.
 */
#include "app/general_tab.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTabWidget>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

namespace sondeck {

// Gives the place and, when there is one, the description in brackets: device "/dev/ttyUSB0" with
// description "USB adapter" gives "/dev/ttyUSB0  (USB adapter)". Without a device the mapped path
// stands in.
QString portDetailsText(const PortEntry& entry)
{
    // A port mapped by its adapter's by-id link shows the device it is today.
    const QString& where = entry.device.isEmpty() ? entry.path : entry.device;
    if (entry.description.isEmpty())
        return where;
    return where + QStringLiteral("  (") + entry.description + QLatin1Char(')');
}

PortChooser::PortChooser(QWidget* parent) : QComboBox(parent)
{
    setToolTip(QStringLiteral("Select the COM port the WB unit is connected to"));
    setSizeAdjustPolicy(QComboBox::AdjustToContents);
    setMinimumContentsLength(6);
    // `activated` comes only from the user, and also when the current entry is picked again, so
    // choosing the same port once more asks for it to be opened again. The name is stored before
    // the signal goes out, so that slots calling portName() agree with its argument.
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= count())
            return;
        shownName_ = itemText(index);
        setPlaceholderText(QString());
        emit portChosen(shownName_);
    });
}

// Replaces the list while keeping the port shown, whether or not the new list still has it. Items
// and `ports_` are filled in the same order, because showDetails() uses the current index to look
// up the entry.
void PortChooser::setPorts(const QList<PortEntry>& ports)
{
    // Read before clear(), which drops the current entry.
    const QString keep = portName();
    {
        const QSignalBlocker block(this);
        clear();
        ports_ = ports;
        for (const PortEntry& p : ports) {
            addItem(p.name);
            setItemData(count() - 1, portDetailsText(p), Qt::ToolTipRole);
        }
    }
    // Called after the blocker's scope has ended: inside it, shownPortChanged would be swallowed
    // too. It also corrects the current index, which a combo box may move to the first item added
    // after a clear.
    showPortName(keep);
}

// Selects the entry whose name matches exactly, or else shows the name as placeholder text with no
// entry selected. At start-up the remembered name is set this way before the list is filled, and
// the next setPorts() selects it if it is there. Returns whether the list has the name.
bool PortChooser::showPortName(const QString& name)
{
    bool found = false;
    {
        const QSignalBlocker block(this);
        shownName_ = name;
        for (int i = 0; i < count() && !found; ++i) {
            if (itemText(i) == name) {
                setCurrentIndex(i);
                setPlaceholderText(QString());
                found = true;
            }
        }
        if (!found) {
            // Placeholder text is drawn only while no entry is current, hence the index of -1.
            setCurrentIndex(-1);
            setPlaceholderText(name);
        }
    }
    // Sent after the blocker is gone, and on a miss as well, since the details must then change to
    // say so.
    emit shownPortChanged();
    return found;
}

QString PortChooser::portName() const
{
    return currentIndex() >= 0 ? currentText() : shownName_;
}

void PortChooser::showPopup()
{
    // Emitted before the popup opens, so a directly connected slot can refill the list in time for
    // the user to see it.
    emit aboutToDropDown();
    QComboBox::showPopup();
}

// A spin box whose value counts steps while its text shows offset + scale * value. Ranges are
// therefore given in steps: with offset 100 and scale 50, value 0 reads "100" and value 3 reads
// "250".
ScaledSpinBox::ScaledSpinBox(int offset, int scale, QWidget* parent)
    : QSpinBox(parent), offset_(offset), scale_(scale)
{
}

QString ScaledSpinBox::textFromValue(int value) const
{
    return QString::number(offset_ + scale_ * value);
}

int ScaledSpinBox::valueFromText(const QString& text) const
{
    // A typed number of milliseconds takes the nearest step.
    const int ms = text.trimmed().toInt();
    // Dividing as double lets lround pick the nearest step instead of cutting off: with offset 100
    // and scale 50, "260" gives 3.2 and so 3, "280" gives 3.6 and so 4. Numbers outside the range
    // end at its nearer limit.
    return std::clamp(int(std::lround(double(ms - offset_) / scale_)), minimum(), maximum());
}

// Accepts any whole number, on a step or not and in range or not, because valueFromText() rounds
// and clamps it. Empty text is intermediate so that the field can be cleared before typing a new
// number.
QValidator::State ScaledSpinBox::validate(QString& text, int&) const
{
    if (text.trimmed().isEmpty())
        return QValidator::Intermediate;
    bool ok = false;
    text.trimmed().toInt(&ok);
    return ok ? QValidator::Acceptable : QValidator::Invalid;
}

// The widgets must exist before connectControls() uses them. The tab ends up disabled, without a
// model, until setModel() is called with one.
GeneralTab::GeneralTab(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(4, 4, 4, 4);

    auto* portFrame = new QGroupBox(QStringLiteral("COM Port "), this);
    auto* grid = new QGridLayout(portFrame);
    chooser_ = new PortChooser(portFrame);
    chooser_->setObjectName(QStringLiteral("portChooser"));
    details_ = new QLabel(portFrame);
    details_->setObjectName(QStringLiteral("portDetails"));
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details_->setMinimumWidth(1);  // long device descriptions must not widen the window
    identify_ = new QPushButton(QStringLiteral("?"), portFrame);
    identify_->setObjectName(QStringLiteral("identify"));
    identify_->setFixedWidth(32);
    // What "?" found: kept in sight until the port changes.
    unit_ = new QLabel(portFrame);
    unit_->setObjectName(QStringLiteral("unitSummary"));
    unit_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    unit_->setWordWrap(true);
    unit_->hide();
    grid->addWidget(chooser_, 0, 0);
    grid->addWidget(identify_, 0, 1);
    grid->addWidget(details_, 0, 2);
    grid->addWidget(unit_, 1, 0, 1, 3);
    grid->setColumnStretch(2, 1);
    outer->addWidget(portFrame);

    buildStoichFrame(outer);
    buildDevicePanel(outer);
    outer->addStretch(1);
    // Buttons give way before the window must grow.
    for (QPushButton* b : findChildren<QPushButton*>())
        if (b != identify_)
            b->setMinimumWidth(48);

    // Two signals cover the two ways the port changes: shownPortChanged for changes by the
    // program, portChosen for the user's pick.
    connect(chooser_, &PortChooser::shownPortChanged, this, &GeneralTab::showDetails);
    connect(chooser_, &PortChooser::portChosen, this, &GeneralTab::showDetails);
    connectControls();
    setModel(nullptr);
    showDetails();
}

void GeneralTab::buildStoichFrame(QLayout* outer)
{
    auto* frame = new QGroupBox(QStringLiteral("Stoich AFR "), this);
    auto* row = new QHBoxLayout(frame);
    afr_ = new QLineEdit(frame);
    afr_->setObjectName(QStringLiteral("stoichAfr"));
    afr_->setToolTip(QStringLiteral("Stoich AFR is different for each fuel, but stoich is always at Lambda 1.0"));
    afr_->setMaximumWidth(70);
    add_ = new QPushButton(QStringLiteral("Add"), frame);
    add_->setToolTip(QStringLiteral("You can add a new fuel type with a specific Stoich AFR"));
    fuel_ = new QComboBox(frame);
    fuel_->setObjectName(QStringLiteral("fuel"));
    fuel_->setToolTip(QStringLiteral("Predefines fuels types are selected here, this sets the Stoich AFR"));
    fuel_->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    fuel_->setMinimumContentsLength(6);
    row->addWidget(afr_);
    row->addWidget(add_);
    row->addWidget(fuel_, 1);
    outer->addWidget(frame);
}

// The page order is fixed: index 0 is the wideband unit and 1 the display. The currentChanged
// handler, refresh() and showCaptions() all count on it. The titles stay empty until
// showCaptions() fills them from the model.
void GeneralTab::buildDevicePanel(QLayout* outer)
{
    panel_ = new QTabWidget(this);
    panel_->setObjectName(QStringLiteral("devicePanel"));
    panel_->addTab(buildWidebandPage(), QString());
    panel_->addTab(buildDisplayPage(), QString());
    outer->addWidget(panel_);
}

namespace {

QComboBox* modelChooser(QWidget* parent, const QString& name)
{
    auto* box = new QComboBox(parent);
    box->setObjectName(name);
    // The width follows the minimum contents length, not the longest item, so long model names do
    // not widen the window.
    box->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    box->setMinimumContentsLength(5);
    return box;
}

}  // namespace

QWidget* GeneralTab::buildWidebandPage()
{
    // Made without a parent; addTab() hands the page to the tab widget, which then owns it.
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    controller_ = modelChooser(page, QStringLiteral("controllerModel"));
    controller_->setToolTip(
        QStringLiteral("Different WB units have different characteristics. Select the correct unit"));
    widebandRead_ = new QPushButton(QStringLiteral("Read"), page);
    widebandRead_->setEnabled(false);
    sensor_ = modelChooser(page, QStringLiteral("sensor"));
    grid->addWidget(new QLabel(QStringLiteral("Wideband Unit"), page), 0, 0);
    grid->addWidget(controller_, 0, 1);
    grid->addWidget(widebandRead_, 0, 2);
    grid->addWidget(new QLabel(QStringLiteral("Sensor"), page), 1, 0);
    grid->addWidget(sensor_, 1, 1);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(2, 1);
    return page;
}

QWidget* GeneralTab::buildDisplayPage()
{
    auto* page = new QWidget;
    auto* grid = new QGridLayout(page);
    display_ = modelChooser(page, QStringLiteral("displayModel"));
    displayRead_ = new QPushButton(QStringLiteral("Read"), page);
    displayRead_->setObjectName(QStringLiteral("displayRead"));
    grid->addWidget(new QLabel(QStringLiteral("Display Unit"), page), 0, 0);
    grid->addWidget(display_, 0, 1);
    grid->addWidget(displayRead_, 0, 2);

    // One row per group, so that the smallest window holds the page.
    auto* views = new QGroupBox(QStringLiteral("Views "), page);
    auto* viewsRow = new QHBoxLayout(views);
    maxViews_ = new QSpinBox(views);
    // This is a count and starts at 1, while the default view below is an index and starts at 0,
    // so its upper limit is one less.
    maxViews_->setRange(1, GeneralModel::kMaxViews);
    maxViews_->setToolTip(QStringLiteral("Up to 4 Views are available, numbered 0 ..3"));
    defaultView_ = new QSpinBox(views);
    defaultView_->setRange(0, GeneralModel::kMaxViews - 1);
    defaultView_->setToolTip(QStringLiteral("This view will show on start up. Views are numbered 0 ..3"));
    viewsRow->addWidget(new QLabel(QStringLiteral("Max #"), views));
    viewsRow->addWidget(maxViews_);
    viewsRow->addSpacing(12);
    viewsRow->addWidget(new QLabel(QStringLiteral("Default"), views));
    viewsRow->addWidget(defaultView_);
    viewsRow->addStretch(1);

    auto* rpm = new QGroupBox(QStringLiteral("RPM "), page);
    auto* rpmGrid = new QGridLayout(rpm);
    rpm_ = modelChooser(rpm, QStringLiteral("pulsesPerRev"));
    divisor_ = new QLineEdit(rpm);
    divisor_->setObjectName(QStringLiteral("divisor"));
    rpmGrid->addWidget(new QLabel(QStringLiteral("Pulses/Rev"), rpm), 0, 0);
    rpmGrid->addWidget(rpm_, 0, 1);
    rpmGrid->addWidget(new QLabel(QStringLiteral("or set Divisor"), rpm), 1, 0);
    rpmGrid->addWidget(divisor_, 1, 1);
    rpmGrid->setColumnStretch(1, 1);

    auto* rates = new QGroupBox(QStringLiteral("Update Rate (mSec) "), page);
    auto* ratesRow = new QHBoxLayout(rates);
    // Both rate boxes are ranged in steps, not milliseconds: digits start at 100 ms and rise by
    // 50, bars show ten times their value.
    digits_ = new ScaledSpinBox(100, 50, rates);
    digits_->setRange(0, GeneralModel::kMaxDigitsRate);
    digits_->setToolTip(QStringLiteral("Digits are updated every 100 mSec or slower (50 mSec increments)"));
    bars_ = new ScaledSpinBox(0, 10, rates);
    bars_->setRange(GeneralModel::kMinBarsRate, GeneralModel::kMaxBarsRate);
    bars_->setToolTip(QStringLiteral("Bars are updated every 10 mSec or slower (10 mSec increments)"));
    ratesRow->addWidget(new QLabel(QStringLiteral("Digits"), rates));
    ratesRow->addWidget(digits_);
    ratesRow->addWidget(new QLabel(QStringLiteral("Bars"), rates));
    ratesRow->addWidget(bars_);
    ratesRow->addStretch(1);

    displayWrite_ = new QPushButton(QStringLiteral("write"), page);
    displayWrite_->setObjectName(QStringLiteral("displayWrite"));

    grid->addWidget(views, 1, 0, 1, 3);
    grid->addWidget(rpm, 2, 0, 1, 3);
    grid->addWidget(rates, 3, 0, 1, 2);
    grid->addWidget(displayWrite_, 3, 2, Qt::AlignBottom);
    grid->setColumnStretch(1, 1);
    grid->setRowStretch(4, 1);
    grid->setContentsMargins(4, 4, 4, 4);
    return page;
}

void GeneralTab::connectControls()
{
    connect(identify_, &QPushButton::clicked, this, &GeneralTab::identifyRequested);
    connect(add_, &QPushButton::clicked, this, &GeneralTab::addFuelRequested);
    connect(displayRead_, &QPushButton::clicked, this, &GeneralTab::displayReadRequested);
    connect(displayWrite_, &QPushButton::clicked, this, &GeneralTab::displayWriteRequested);

    // textEdited is not sent for setText(), so showFuel() may correct the field without coming
    // back here.
    connect(afr_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!model_)
            return;
        model_->setAfrText(text);
        showFuel();
        emit stoichAfrChanged(text);
    });
    connect(fuel_, &QComboBox::activated, this, [this](int index) {
        if (!model_)
            return;
        model_->chooseFuel(index);
        showFuel();
        emit stoichAfrChanged(model_->afrText());
    });
    // currentChanged fires for changes by the program as well, which is why refresh() blocks the
    // panel. The flag of controllerChosen is false here, for a mere change of page, and true when
    // a model is picked from the list.
    connect(panel_, &QTabWidget::currentChanged, this, [this](int page) {
        if (!model_)
            return;
        model_->setKind(page == 1 ? DeviceKind::Display : DeviceKind::Wideband);
        if (page == 1)
            emit displayChosen();
        else
            emit controllerChosen(false);
        emit deviceNameChanged(model_->deviceName());
    });
    connect(controller_, &QComboBox::activated, this, [this](int index) {
        if (!model_)
            return;
        model_->chooseController(index);
        showCaptions();
        emit controllerChosen(true);
        emit deviceNameChanged(model_->deviceName());
    });
    connect(display_, &QComboBox::activated, this, [this](int index) {
        if (!model_)
            return;
        model_->chooseDisplay(index);
        showCaptions();
        emit displayChosen();
        emit deviceNameChanged(model_->deviceName());
    });
    connect(sensor_, &QComboBox::activated, this, [this](int index) {
        if (model_)
            model_->chooseSensor(index);
    });
    connect(rpm_, &QComboBox::activated, this, [this](int index) {
        if (!model_)
            return;
        model_->chooseRpm(index);
        // setText() does not emit textEdited, so the divisor handler below does not run in answer
        // to this.
        divisor_->setText(model_->divisorText());
        emit pulsesPerRevChanged(model_->pulsesPerRev());
    });
    connect(divisor_, &QLineEdit::textEdited, this, [this](const QString& text) {
        if (!model_)
            return;
        model_->setDivisorText(text);
        const QSignalBlocker block(rpm_);
        // The model decides which pulses entry, if any, goes with the typed divisor.
        rpm_->setCurrentIndex(model_->rpmIndex());
    });
    // Connects one spin box to one model setter. The inner lambda copies the member pointer `set`,
    // so it stays valid after this function has returned.
    const auto spin = [this](QSpinBox* box, void (GeneralModel::*set)(int)) {
        connect(box, &QSpinBox::valueChanged, this, [this, set](int value) {
            if (!model_)
                return;
            (model_->*set)(value);
            showSpins();  // "Default" drops to the max view index
        });
    };
    spin(maxViews_, &GeneralModel::setMaxViews);
    spin(defaultView_, &GeneralModel::setDefaultView);
    spin(digits_, &GeneralModel::setDigitsRate);
    spin(bars_, &GeneralModel::setBarsRate);
}

// The pointer is kept and used by later handlers, so the model must outlive its use here or be
// replaced with nullptr first. With nullptr the controls are disabled, but their last contents
// stay, because refresh() returns at once.
void GeneralTab::setModel(GeneralModel* model)
{
    model_ = model;
    const bool on = model_ != nullptr;
    for (QWidget* w : std::initializer_list<QWidget*>{identify_, afr_, add_, fuel_, panel_})
        w->setEnabled(on);
    refresh();
}

void GeneralTab::refresh()
{
    if (!model_)
        return;
    // Without this, setting the page below would run the currentChanged handler, which writes the
    // kind back to the model and announces a choice nobody made.
    const QSignalBlocker blockPanel(panel_);
    // Refilling makes the current index jump about; blocking hides those steps, and the model's
    // index is set last.
    const auto fill = [](QComboBox* box, const QStringList& items, int index) {
        const QSignalBlocker block(box);
        box->clear();
        box->addItems(items);
        box->setCurrentIndex(index);
    };
    QStringList fuels;
    for (const ChoiceEntry& e : model_->fuels())
        fuels << e.name;
    fill(fuel_, fuels, model_->fuelIndex());
    QStringList rpm;
    for (const ChoiceEntry& e : model_->rpmChoices())
        rpm << e.name;
    fill(rpm_, rpm, model_->rpmIndex());
    fill(controller_, model_->controllerModels(), model_->controllerIndex());
    fill(display_, model_->displayModels(), model_->displayIndex());
    fill(sensor_, model_->sensors(), model_->sensorIndex());
    afr_->setText(model_->afrText());
    divisor_->setText(model_->divisorText());
    panel_->setCurrentIndex(model_->kind() == DeviceKind::Display ? 1 : 0);
    showFuel();
    showCaptions();
    showSpins();
}

// Brings the fuel list, the AFR field and "Add" into line with the model; it needs a model. The
// list is rebuilt only when the number of fuels differs, so a change that keeps the number needs
// refresh().
void GeneralTab::showFuel()
{
    const QSignalBlocker block(fuel_);
    if (fuel_->count() != int(model_->fuels().size())) {
        fuel_->clear();
        for (const ChoiceEntry& e : model_->fuels())
            fuel_->addItem(e.name);
    }
    fuel_->setCurrentIndex(model_->fuelIndex());
    // Equal text is left alone, since setText() would move the cursor to the end while the user is
    // typing.
    if (afr_->text() != model_->afrText())
        afr_->setText(model_->afrText());
    add_->setEnabled(!busy_ && model_->addEnabled());
}

void GeneralTab::showCaptions()
{
    panel_->setTabText(0, model_->caption(DeviceKind::Wideband));
    panel_->setTabText(1, model_->caption(DeviceKind::Display));
}

void GeneralTab::showSpins()
{
    const auto set = [](QSpinBox* box, int value) {
        // Only a differing box is set: setValue() rewrites the text, which would disturb a number
        // being typed. The blocker keeps the correction from re-entering the valueChanged handler.
        if (box->value() != value) {
            const QSignalBlocker block(box);
            box->setValue(value);
        }
    };
    set(maxViews_, model_->maxViews());
    set(defaultView_, model_->defaultView());
    set(digits_, model_->digitsRate());
    set(bars_, model_->barsRate());
}

void GeneralTab::showIdentified(bool answered)
{
    identify_->setStyleSheet(answered ? QStringLiteral("background-color: rgb(0, 255, 0)")
                                      : QStringLiteral("background-color: rgb(255, 0, 0)"));
    // Records the answer as a property too, so it can be read without parsing the style sheet.
    identify_->setProperty("identified", answered);
}

void GeneralTab::setBusy(bool busy)
{
    // Remembered because showFuel() also sets the state of "Add" and must not enable it in the
    // middle of an operation.
    busy_ = busy;
    identify_->setEnabled(!busy && model_);
    // No test for a model is needed here: these buttons sit in the panel, and a child of a
    // disabled widget stays disabled.
    displayRead_->setEnabled(!busy);
    displayWrite_->setEnabled(!busy);
    if (model_)
        add_->setEnabled(!busy && model_->addEnabled());
}

// An empty summary hides the label, so it takes no room in the port frame.
void GeneralTab::showUnit(const QString& summary)
{
    unit_->setText(summary);
    unit_->setVisible(!summary.isEmpty());
}

QString GeneralTab::unitShown() const
{
    // isHidden() tells whether the label itself was hidden. isVisible() would also be false while
    // another tab is in front or the window is not yet shown.
    return unit_->isHidden() ? QString() : unit_->text();
}

QString GeneralTab::portDetails() const
{
    return details_->text();
}

// Describes the selected port. With COM4 remembered but only COM1 and COM2 listed, the index is -1
// and the text is "not available"; with no name at all it is empty.
void GeneralTab::showDetails()
{
    const int index = chooser_->currentIndex();
    const QList<PortEntry> ports = chooser_->ports();
    if (index >= 0 && index < ports.size()) {
        details_->setText(portDetailsText(ports[index]));
        // The label may be narrower than its text, so the tooltip carries the whole of it.
        details_->setToolTip(details_->text());
    } else {
        details_->setText(chooser_->portName().isEmpty() ? QString() : QStringLiteral("not available"));
        details_->setToolTip(QString());
    }
}

}  // namespace sondeck
