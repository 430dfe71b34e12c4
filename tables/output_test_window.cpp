/*
 * Shows the output test and lets the user set its value by slider, buttons or typing. value_ is
 * the one current value: each input changes it, brings the other controls into line and calls
 * showValue, which refreshes the fields and offers the raw value to OutputTest for sending. The
 * owner calls start once the window is built and then tick on each beat. Leaving runs a countdown
 * first, and closing_ tells closeEvent when the window may really go.
 */
#include "tables/output_test_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QSlider>
#include <QTimer>
#include <QVBoxLayout>

#include "tables/output_table_model.h"

namespace sondeck {

OutputTestWindow::OutputTestWindow(const OutputTableModel& model, const QString& title, int value,
                                   OutputTest::Exchange exchange, std::function<void()> beep, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint),
      model_(model),
      test_(std::move(exchange)),
      beep_(std::move(beep)),
      value_(std::clamp(value, 0, kOutputTestMaxValue))
{
    setWindowTitle(title);
    // Closing only hides the window; the object lives on until its parent or owner deletes it.
    setAttribute(Qt::WA_DeleteOnClose, false);
    // The slider range and the scale labels are fixed here, from the pin selected at construction.
    const PinDefinition& pin = model.pin();
    auto* main = new QVBoxLayout(this);
    countdown_ = new QProgressBar(this);
    countdown_->setRange(0, kOutputTestCountdown);
    countdown_->setTextVisible(false);
    countdown_->setMaximumHeight(10);
    main->addWidget(countdown_);

    auto* values = new QHBoxLayout;
    lambda_ = readOnlyField(QStringLiteral("Lambda"));
    afr_ = readOnlyField(QStringLiteral("AFR"));
    oxygen_ = readOnlyField(QStringLiteral("O2"));
    volts_ = readOnlyField(QStringLiteral("Volts"));
    values->addWidget(new QLabel(QStringLiteral("Lambda"), this));
    values->addWidget(lambda_);
    values->addWidget(new QLabel(QStringLiteral("AFR"), this));
    values->addWidget(afr_);
    values->addWidget(new QLabel(QStringLiteral("% O<sub>2</sub>"), this));
    values->addWidget(oxygen_);
    values->addWidget(volts_);
    values->addWidget(new QLabel(QStringLiteral("Volts"), this));
    main->addLayout(values);

    auto* sliderGrid = new QGridLayout;
    slider_ = new QSlider(Qt::Horizontal, this);
    slider_->setRange(0, pin.fullScaleCount);
    // The slider may stop short of value_, which can go up to 4095 whatever the pin. Nothing is
    // connected yet, so this triggers no update.
    slider_->setValue(std::min(value_, pin.fullScaleCount));
    sliderGrid->addWidget(new QLabel(QStringLiteral("0"), this), 0, 0, Qt::AlignLeft);
    sliderGrid->addWidget(new QLabel(QString::number(pin.fullScaleVolts, 'f', 3), this), 0, 2, Qt::AlignRight);
    sliderGrid->addWidget(slider_, 1, 0, 1, 3);
    sliderGrid->addWidget(new QLabel(QStringLiteral("0"), this), 2, 0, Qt::AlignLeft);
    sliderGrid->addWidget(new QLabel(QString::number(pin.fullScaleCount), this), 2, 2, Qt::AlignRight);
    main->addLayout(sliderGrid);

    auto* controls = new QHBoxLayout;
    auto* down = new QPushButton(QStringLiteral("<"), this);
    auto* up = new QPushButton(QStringLiteral(">"), this);
    down->setObjectName(QStringLiteral("down"));
    up->setObjectName(QStringLiteral("up"));
    down->setMaximumWidth(28);
    up->setMaximumWidth(28);
    valueField_ = new QLineEdit(QString::number(value_), this);
    valueField_->setObjectName(QStringLiteral("value"));
    valueField_->setMaximumWidth(60);
    valueField_->setMinimumWidth(valueField_->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 10);
    dac_ = readOnlyField(QStringLiteral("DAC"));
    data_ = readOnlyField(QStringLiteral("Data"));
    // Start texts only; the first showValue replaces both.
    dac_->setText(QStringLiteral("3FF"));
    data_->setText(QStringLiteral("3FF"));
    auto* exit = new QPushButton(QStringLiteral("Exit"), this);
    exit->setObjectName(QStringLiteral("Exit"));
    controls->addWidget(down);
    controls->addWidget(valueField_);
    controls->addWidget(up);
    controls->addSpacing(12);
    controls->addWidget(new QLabel(QStringLiteral("DAC 0x"), this));
    controls->addWidget(dac_);
    controls->addWidget(new QLabel(QStringLiteral("Data 0x"), this));
    controls->addWidget(data_);
    controls->addStretch(1);
    controls->addWidget(exit);
    main->addLayout(controls);

    connect(slider_, &QSlider::valueChanged, this, [this](int v) {
        if (v == value_)
            return;
        value_ = v;
        // setText does not emit textEdited, so this cannot come back through the typing handler.
        valueField_->setText(QString::number(v));
        showValue();
    });
    connect(down, &QPushButton::clicked, this, [this] { step(-1); });
    connect(up, &QPushButton::clicked, this, [this] { step(1); });
    connect(valueField_, &QLineEdit::textEdited, this, [this](const QString& text) {
        bool ok = false;
        const int v = text.trimmed().toInt(&ok);
        // Empty or half-typed text leaves the last value in force.
        if (!ok)
            return;
        // The typed text is not rewritten when the value is held, so typing is not disturbed.
        value_ = std::clamp(v, 0, kOutputTestMaxValue);
        // Without the blocker a slider ending at 1023 would answer a typed 2000 with
        // valueChanged(1023), and its handler would overwrite value_.
        const QSignalBlocker block(slider_);
        slider_->setValue(value_);
        showValue();
    });
    connect(exit, &QPushButton::clicked, this, &OutputTestWindow::leave);
}

QLineEdit* OutputTestWindow::readOnlyField(const QString& objectName)
{
    auto* e = new QLineEdit(this);
    e->setObjectName(objectName);
    e->setReadOnly(true);
    e->setMaximumWidth(60);
    // Four hex digits (or a value to 4095) whole, in the smallest window.
    e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 10);
    return e;
}

void OutputTestWindow::start()
{
    test_.open();
    countdown_->show();
    countdown_->setValue(test_.bar());
    emit countdownStarted();
    // Fills the fields during the countdown; no pin command goes out, since sendValue refuses
    // until the test is Active.
    showValue();
}

void OutputTestWindow::tick()
{
    const OutputTest::TickEvent event = test_.tick();
    countdown_->setValue(test_.bar());
    if (event == OutputTest::TickEvent::Entered) {
        countdown_->hide();
        emit countdownEnded();
        // The outputs settle under test before the first value goes out.
        QTimer::singleShot(kOutputTestSettleMs, this, [this] { showValue(); });
    } else if (event == OutputTest::TickEvent::Closed) {
        emit countdownEnded();
        // Must be set before close(), or closeEvent would refuse and the window would stay.
        closing_ = true;
        close();
    }
}

void OutputTestWindow::leave()
{
    // The close box and "Exit" both end here, so a repeated click must not emit the signals again.
    if (test_.state() == OutputTest::State::Leaving || test_.state() == OutputTest::State::Closed)
        return;
    test_.leave();
    countdown_->show();
    countdown_->setValue(test_.bar());
    // Row -1 cannot come from a readout, whose row is 0 or more. showValue emits nothing from now
    // on, so this stays the last position reported.
    emit shown(0, value_, -1);
    emit countdownStarted();
}

// Closes at once, with no countdown and no command to the controller; use leave() when "m0" and
// "m1" have to be sent.
void OutputTestWindow::closeNow()
{
    closing_ = true;
    close();
}

void OutputTestWindow::setValue(int value)
{
    value_ = std::clamp(value, 0, kOutputTestMaxValue);
    valueField_->setText(QString::number(value_));
    // Keeps a value above the slider's end from being pulled back to that end by the slider's
    // handler.
    const QSignalBlocker block(slider_);
    slider_->setValue(value_);
    showValue();
}

void OutputTestWindow::step(int delta)
{
    const SteppedValue s = stepOutputTestValue(value_, delta);
    // The beep callback may be empty. At a limit the held value is still set, and so sent, again.
    if (s.clamped && beep_)
        beep_();
    setValue(s.value);
}

// The single place where a value is turned into a readout, shown and sent. It may be called in any
// state, as the test itself decides whether the command goes out.
void OutputTestWindow::showValue()
{
    readout_ = outputTestReadout(model_, value_);
    data_->setText(readout_.dataHex);
    dac_->setText(readout_.dacHex);
    volts_->setText(QString::number(readout_.volts, 'f', 3));
    lambda_->setText(QString::number(readout_.lambda, 'f', 3));
    afr_->setText(QString::number(readout_.afr, 'f', 2));
    oxygen_->setText(QString::number(readout_.oxygen, 'f', 3));
    // Silent once leaving has begun, so a late slider move cannot replace the position that
    // leave() reported.
    if (test_.state() != OutputTest::State::Leaving && test_.state() != OutputTest::State::Closed)
        emit shown(readout_.ipx, value_, readout_.row());
    test_.sendValue(model_.pin(), readout_.raw);
}

void OutputTestWindow::closeEvent(QCloseEvent* event)
{
    // Set by closeNow or by the end of the leaving countdown; only then is the close accepted and
    // finished emitted.
    if (closing_) {
        event->accept();
        emit finished();
        return;
    }
    // The close box leaves as "Exit" does: the window goes when the countdown ends.
    event->ignore();
    leave();
}

}  // namespace sondeck
