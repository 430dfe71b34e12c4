/*
 * Shows the readings of a lambda meter in large white digits on blue, above a status bar of text
 * fields. The constructor builds the labels with placeholder texts and restores the window's
 * position; from then on `showSnapshot()` overwrites just those readouts for which a snapshot
 * brings a value. Closing stores the position in the same settings object, which must therefore
 * outlive the window.
 */
#include "frames/etas_window.h"

#include <QCloseEvent>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QStatusBar>
#include <QVBoxLayout>

#include "gui/window_geometry.h"
#include "settings/settings_store.h"

namespace sondeck {

namespace {

// The label belongs to `parent`, which deletes it. The style hint makes Qt look for another
// monospace font where the named one is not installed, so digits keep equal widths as values
// change.
QLabel* readout(const QString& text, int pointSize, QWidget* parent, const char* name)
{
    auto* label = new QLabel(text, parent);
    label->setObjectName(QString::fromLatin1(name));
    QFont f(QStringLiteral("DejaVu Sans Mono"));
    f.setStyleHint(QFont::Monospace);
    f.setPointSize(pointSize);
    f.setBold(true);
    label->setFont(f);
    return label;
}

}  // namespace

EtasWindow::EtasWindow(EtasSettings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window), settings_(settings)
{
    setWindowTitle(kTitle);
    setObjectName(QStringLiteral("etasWindow"));
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, QColor(0, 0, 160));
    p.setColor(QPalette::WindowText, Qt::white);
    setPalette(p);

    // The Greek letters the old Symbol-font characters stood for.
    auto* sign = readout(QStringLiteral("\u03BB"), 36, this, "lambdaSign");
    lambda_ = readout(QStringLiteral(" 32.987"), 44, this, "lambdaReadout");
    auto* ipLabel = readout(QStringLiteral("Ip"), 16, this, "ipLabel");
    ip_ = readout(QStringLiteral("  9.000"), 20, this, "ipReadout");
    auto* mA = readout(QStringLiteral("mA"), 16, this, "ipUnit");
    ri_ = readout(QStringLiteral("299.9"), 20, this, "riReadout");
    auto* ohm = readout(QStringLiteral("\u03A9"), 16, this, "ohmSign");
    oxygen_ = readout(QStringLiteral("100.0%"), 20, this, "oxygenReadout");
    auto* x = new QPushButton(QStringLiteral("X"), this);
    x->setObjectName(QStringLiteral("xButton"));
    x->setFixedSize(22, 22);

    auto* bar = new QStatusBar(this);
    bar->setSizeGripEnabled(false);
    QPalette barPalette = bar->palette();
    barPalette.setColor(QPalette::WindowText, Qt::white);
    bar->setPalette(barPalette);
    // Each field gets the same stretch, so they share the bar's width equally; the question marks
    // stay until a snapshot brings text for that field.
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        fields_[i] = new QLabel(QStringLiteral("????"), bar);
        fields_[i]->setObjectName(QStringLiteral("statusField%1").arg(i));
        fields_[i]->setFrameShape(QFrame::Panel);
        fields_[i]->setFrameShadow(QFrame::Sunken);
        bar->addWidget(fields_[i], 1);
    }

    auto* grid = new QGridLayout;
    grid->addWidget(sign, 0, 0);
    grid->addWidget(lambda_, 0, 1, 1, 3);
    grid->addWidget(x, 0, 4, Qt::AlignTop | Qt::AlignRight);
    grid->addWidget(ipLabel, 1, 0);
    grid->addWidget(ip_, 1, 1);
    grid->addWidget(mA, 1, 2);
    grid->addWidget(ri_, 2, 1);
    grid->addWidget(ohm, 2, 2);
    grid->addWidget(oxygen_, 3, 1);
    // The empty third column takes the spare width, which keeps values and units together at the
    // left when the window is widened.
    grid->setColumnStretch(3, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(grid, 1);
    layout->addWidget(bar);

    applyWindowGeometry(*this, settings_.window);
}

// A value missing from the snapshot leaves the previous reading on display, and an empty status
// text likewise keeps the old one, so a partial snapshot never blanks the window. The test before
// each dereference is required, since reading an unset value is undefined.
void EtasWindow::showSnapshot(const MeterLink::Snapshot& s)
{
    // Three decimals padded to six characters: 0.987 becomes " 0.987" and 14.7 becomes "14.700",
    // so the decimal point stays in place below 100.
    if (s.values[kMeterLambda])
        lambda_->setText(QStringLiteral("%1").arg(*s.values[kMeterLambda], 6, 'f', 3));
    if (s.values[kMeterMilliamps])
        ip_->setText(u' ' + meterValueText(kMeterMilliamps, *s.values[kMeterMilliamps]));
    if (s.values[kMeterOhms])
        ri_->setText(meterValueText(kMeterOhms, *s.values[kMeterOhms]));
    if (s.values[kMeterOxygen])
        oxygen_->setText(meterValueText(kMeterOxygen, *s.values[kMeterOxygen]) + u'%');
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        if (!s.fields[i].isEmpty())
            fields_[i]->setText(s.fields[i]);
    }
}

void EtasWindow::closeEvent(QCloseEvent* event)
{
    // Stored before the signal, so whoever reacts to `closed()` already finds the new position in
    // the settings.
    storeWindowGeometry(*this, settings_.window);
    emit closed();
    QWidget::closeEvent(event);
}

}  // namespace sondeck
