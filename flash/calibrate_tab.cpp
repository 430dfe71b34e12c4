/*
 * Shows a free-air calibration run and lets the user adjust the Cal. Value, which is held in
 * calValue_ and shown by two spin boxes and a slider. A user's change goes through setCalValue,
 * which brings the three controls into line, and is then announced with calValueChanged. Values
 * set from code are written under updating_, so that the controls' own signals are not taken for
 * user input. Measurements arrive in showPass and the run's start and end in setRunning;
 * applyEnabling works out which controls are usable from the resulting state.
 */
#include "flash/calibrate_tab.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QVBoxLayout>

#include "gui/ui_feedback.h"
#include "settings/text_lists.h"

namespace sondeck {

namespace {

constexpr int kIpxSpan = 1000;
constexpr int kCoarseStep = 5;

QColor toColour(const Rgb& c)
{
    return QColor(c.r, c.g, c.b);
}

}  // namespace

QImage drawCalibrationGauge(int horizontal, int vertical)
{
    QImage image(kGaugeSize, kGaugeSize, QImage::Format_RGB32);
    image.fill(QColor(189, 255, 189));
    QPainter p(&image);
    p.fillRect(74, 74, 3, 3, Qt::red);
    // The clamp keeps the marker's top-left pixel inside the image, so an extreme value still
    // shows at the edge, partly cut off. Blue is painted last and hides the red target when it
    // sits at 74, 74.
    p.fillRect(std::clamp(horizontal, 0, kGaugeSize - 1), std::clamp(vertical, 0, kGaugeSize - 1), 3, 3, Qt::blue);
    return image;
}

CalibrateTab::CalibrateTab(UiFeedback* feedback, int calValue, bool manual, bool ignoreHeater, QWidget* parent)
    : QWidget(parent), feedback_(feedback), calValue_(std::clamp(calValue, kCalValueMin, kCalValueMax))
{
    auto* group = new QGroupBox(QStringLiteral("Free Air "), this);

    start_ = new QPushButton(QStringLiteral("Start"), group);
    start_->setCheckable(true);
    start_->setToolTip(QStringLiteral("Adjust the Cal. Value to make the Ipx value as close as possible to 8192"));
    manual_ = new QCheckBox(QStringLiteral("Manual Adjust?"), group);
    manual_->setToolTip(QStringLiteral("Manual adjust if the auto process doesn't work"));
    // Set before any signal is connected, so the initial states are not announced; the owner reads
    // them with manualAdjust and ignoreHeater.
    manual_->setChecked(manual);
    heater_ = new QCheckBox(QStringLiteral("Ignore Heater status?"), group);
    heater_->setToolTip(QStringLiteral("Earlier firmware revs. didn't include heater status in the CAL frame"));
    heater_->setChecked(ignoreHeater);

    auto* status = new QGroupBox(QStringLiteral("Status "), group);
    heaterState_ = new QLabel(QStringLiteral("-"), status);
    statusWord_ = new QLabel(QStringLiteral("$0000"), status);
    heaterVLabel_ = new QLabel(QStringLiteral("Heater V"), status);
    heaterV_ = new QLabel(QStringLiteral("0.00"), status);
    heaterZLabel_ = new QLabel(QStringLiteral("Heater Z"), status);
    heaterZ_ = new QLabel(QStringLiteral("0.00"), status);
    auto* statusGrid = new QGridLayout(status);
    statusGrid->addWidget(heaterState_, 0, 0);
    statusGrid->addWidget(statusWord_, 0, 1);
    statusGrid->addWidget(heaterVLabel_, 1, 0);
    statusGrid->addWidget(heaterV_, 1, 1);
    statusGrid->addWidget(heaterZLabel_, 2, 0);
    statusGrid->addWidget(heaterZ_, 2, 1);

    auto* ipxLabel = new QLabel(QStringLiteral("Ipx"), group);
    ipx_ = new QLineEdit(group);
    ipx_->setReadOnly(true);
    ipx_->setToolTip(QStringLiteral("The Ipx should be 8192 in free-air for a correctly calibrated controller"));
    ipx_->setMaximumWidth(80);
    ipxSlider_ = new QSlider(Qt::Horizontal, group);
    // With the target of 8192 named in the tooltips, this runs from 7192 to 9192.
    ipxSlider_->setRange(kIpxTarget - kIpxSpan, kIpxTarget + kIpxSpan);
    ipxSlider_->setValue(kIpxTarget);
    // Disabling only keeps the user from dragging it; showPass still moves it with setValue.
    ipxSlider_->setEnabled(false);
    ipxSlider_->setToolTip(QStringLiteral("This tracks the Ipx value"));
    auto* scale = new QHBoxLayout;
    scale->addWidget(new QLabel(QString::number(kIpxTarget - kIpxSpan), group));
    scale->addStretch(1);
    scale->addWidget(new QLabel(QString::number(kIpxTarget), group));
    scale->addStretch(1);
    scale->addWidget(new QLabel(QString::number(kIpxTarget + kIpxSpan), group));

    gauge_ = new QLabel(group);
    gauge_->setFixedSize(kGaugeSize, kGaugeSize);
    gauge_->setPixmap(QPixmap::fromImage(drawCalibrationGauge(74, 74)));

    auto* calLabel = new QLabel(QStringLiteral("Cal. Value"), group);
    fine_ = new QSpinBox(group);
    fine_->setRange(kCalValueMin, kCalValueMax);
    fine_->setToolTip(QStringLiteral("Adjust Cal. Value by +/- 1, use bigger buttons for +/- 5 adjustment"));
    coarse_ = new QSpinBox(group);
    coarse_->setRange(kCalValueMin, kCalValueMax);
    coarse_->setButtonSymbols(QAbstractSpinBox::PlusMinus);
    coarse_->setMinimumHeight(32);
    coarseSlider_ = new QSlider(Qt::Horizontal, group);
    coarseSlider_->setRange(kCalValueMin, kCalValueMax);
    coarseSlider_->setToolTip(QStringLiteral("Coarse Adjustment of Cal. Value to set Ipx to 8192"));
    update_ = new QPushButton(QStringLiteral("UPDATE"), group);
    update_->setToolTip(
        QStringLiteral("This will write the new Cal. Value to the controller to complete the free-air calibration"));

    auto* grid = new QGridLayout(group);
    grid->addWidget(start_, 0, 0);
    grid->addWidget(manual_, 0, 1);
    grid->addWidget(heater_, 0, 2);
    grid->addWidget(status, 1, 0, 1, 2);
    grid->addWidget(gauge_, 1, 2, 2, 1, Qt::AlignCenter);
    auto* ipxRow = new QHBoxLayout;
    ipxRow->addWidget(ipxLabel);
    ipxRow->addWidget(ipx_);
    grid->addLayout(ipxRow, 2, 0, 1, 2);
    grid->addWidget(ipxSlider_, 3, 0, 1, 3);
    grid->addLayout(scale, 4, 0, 1, 3);
    auto* calRow = new QHBoxLayout;
    calRow->addWidget(calLabel);
    calRow->addWidget(fine_);
    calRow->addWidget(coarse_);
    calRow->addWidget(update_);
    grid->addLayout(calRow, 5, 0, 1, 3);
    grid->addWidget(coarseSlider_, 6, 0, 1, 3);
    heaterNote_ = new QLabel(group);
    heaterNote_->setWordWrap(true);
    heaterNote_->setStyleSheet(QStringLiteral("color: rgb(160, 80, 0);"));
    heaterNote_->hide();
    grid->addWidget(heaterNote_, 7, 0, 1, 3);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addStretch(1);

    // Runs before the connections below, so filling the controls announces nothing. It ends in
    // applyEnabling, which touches the buttons, check boxes and heater labels, so those must exist
    // by now.
    setCalValue(calValue_);
    // The caption follows the button in every case, but a change made by setRunning stops at the
    // updating_ test; without it, showing that a run has started would request another start.
    connect(start_, &QPushButton::toggled, this, [this](bool down) {
        start_->setText(down ? QStringLiteral("STOP") : QStringLiteral("Start"));
        if (updating_)
            return;
        // The receiver may call setRunning during the emit and put the button back, so the
        // enabling is worked out afterwards from the final state.
        down ? emit startRequested() : emit stopRequested();
        applyEnabling();
    });
    connect(manual_, &QCheckBox::toggled, this, [this](bool on) {
        applyEnabling();
        emit manualChanged(on);
    });
    // toggled also fires when code changes the box, so setIgnoreHeater and a pass that ignored the
    // heater status are announced through here too.
    connect(heater_, &QCheckBox::toggled, this, [this](bool on) {
        applyEnabling();
        emit ignoreHeaterChanged(on);
    });
    // A typed value counts once it is whole (Return, leaving the field or
    // the arrows): "5010" must not go out as 5, 50 and 501 on the way.
    fine_->setKeyboardTracking(false);
    connect(fine_, &QSpinBox::textChanged, this, [this](const QString& text) {
        if (!updating_)
            typing_ = text != QString::number(calValue_);
    });
    connect(fine_, &QAbstractSpinBox::editingFinished, this, [this] { typing_ = false; });
    // setCalValue comes before the emit so that listeners get the clamped value and find the other
    // controls already in step.
    connect(fine_, &QSpinBox::valueChanged, this, [this](int v) {
        typing_ = false;
        if (!updating_ && v != calValue_) {
            setCalValue(v);
            emit calValueChanged(calValue_);
        }
    });
    connect(coarse_, &QSpinBox::valueChanged, this, &CalibrateTab::coarseStepped);
    // The slider's position is taken as it is, without the step of 5 that the coarse spin box
    // applies.
    connect(coarseSlider_, &QSlider::valueChanged, this, [this](int v) {
        if (!updating_ && v != calValue_) {
            setCalValue(v);
            emit calValueChanged(calValue_);
        }
    });
    connect(update_, &QPushButton::clicked, this, &CalibrateTab::updateRequested);
    applyEnabling();
}

// Takes only the direction from the spin box, which itself steps by 1. From 5000, a press up
// delivers 5001, and this sets 5005. Writing 5005 back to the box calls this method again, but
// updating_ makes that call return at once. Near an end of the range the clamp in setCalValue
// shortens the step.
void CalibrateTab::coarseStepped(int value)
{
    if (updating_ || value == calValue_)
        return;
    // A press of the bigger buttons moves by 5 either way.
    setCalValue(calValue_ + (value > calValue_ ? kCoarseStep : -kCoarseStep));
    emit calValueChanged(calValue_);
}

// Does not emit calValueChanged, so a value coming from the run is not sent back to it; handlers
// of user input emit it themselves.
void CalibrateTab::setCalValue(int value)
{
    calValue_ = std::clamp(value, kCalValueMin, kCalValueMax);
    // Each setValue below can fire valueChanged. Unguarded, the coarse box would add another step
    // of 5 while the controls are still being brought into line.
    updating_ = true;
    fine_->setValue(calValue_);
    coarse_->setValue(calValue_);
    coarseSlider_->setValue(calValue_);
    updating_ = false;
    // Needed because UPDATE depends on the value as well as on the run.
    applyEnabling();
}

bool CalibrateTab::manualAdjust() const
{
    return manual_->isChecked();
}

bool CalibrateTab::ignoreHeater() const
{
    return heater_->isChecked();
}

void CalibrateTab::setIgnoreHeater(bool on)
{
    heater_->setChecked(on);
}

// Brings the Start button into line with the run without requesting anything: updating_ makes the
// toggled handler change the caption and return.
void CalibrateTab::setRunning(bool on)
{
    running_ = on;
    updating_ = true;
    start_->setChecked(on);
    updating_ = false;
    applyEnabling();
}

void CalibrateTab::applyEnabling()
{
    const bool manual = manual_->isChecked();
    fine_->setEnabled(manual);
    coarse_->setEnabled(manual);
    coarseSlider_->setEnabled(manual);
    const bool heaterRows = !heater_->isChecked();
    // Greys the heater rows only; showPass goes on filling them.
    for (QLabel* l : {heaterState_, statusWord_, heaterVLabel_, heaterV_, heaterZLabel_, heaterZ_})
        l->setEnabled(heaterRows);
    // Both tests are needed. The button goes up as soon as the user presses STOP, while running_
    // stays set until setRunning reports the end, so UPDATE is held back in between. A Cal. Value
    // of 1 also keeps it disabled.
    update_->setEnabled(!(running_ || start_->isChecked()) && calValue_ != 1);
}

// Shows one measurement. It works on the widgets directly and so has to run on the GUI thread.
void CalibrateTab::showPass(const CalibrationPass& pass)
{
    ipx_->setText(QString::number(pass.ipx));
    QPalette pal = ipx_->palette();
    pal.setColor(QPalette::Base, toColour(ipxColour(pass.ipx)));
    ipx_->setPalette(pal);
    // The slider stops at its end for a value outside its range, while the field above shows the
    // full number: 9500 reads 9500 with the slider at 9192.
    ipxSlider_->setValue(std::clamp(pass.ipx, ipxSlider_->minimum(), ipxSlider_->maximum()));
    gauge_->setPixmap(QPixmap::fromImage(
        drawCalibrationGauge(gaugeHorizontal(pass.calAtStart, pass.calValue), gaugeVertical(pass.ipxError))));
    // A heater word of 512 shows as 10.00, and an impedance word of 785 below as 78.50.
    heaterV_->setText(QString::number(pass.line.heaterWord / 51.2, 'f', 2));
    heaterZ_->setText(QString::number(pass.line.impedanceWord / 10.0, 'f', 2));
    statusWord_->setText(QStringLiteral("$") + hex4(pass.line.statusWord));
    heaterState_->setText(pass.heaterState);
    heaterState_->setStyleSheet(pass.heaterOk ? QStringLiteral("color: rgb(64, 112, 64);")
                                              : QStringLiteral("color: red;"));
    // Ticking the box fires its toggled handler, which greys the heater rows and announces the new
    // setting. A later pass never clears the tick.
    if (pass.heaterIgnored && !heater_->isChecked())
        heater_->setChecked(true);
    heaterNote_->setText(pass.heaterNote);
    heaterNote_->setVisible(!pass.heaterNote.isEmpty());
    // The run's value is shown unless the user is typing one: in manual
    // mode only the first pass (the value read from the controller) sets
    // the field, later passes carry the tab's own value back.
    if (pass.calValue != calValue_ && !typing_ && (pass.pass == 0 || !manual_->isChecked()))
        setCalValue(pass.calValue);
}

void CalibrateTab::showStatus(int field, const QString& text, bool highlighted)
{
    // Field 0 is the main message, shown as an alert when highlighted; fields 1 and 2 ignore the
    // highlight, and any other number is dropped.
    if (field == 0)
        highlighted ? feedback_->alert(text) : feedback_->status(text);
    else if (field == 1 || field == 2)
        feedback_->setField(field, text);
}

}  // namespace sondeck
