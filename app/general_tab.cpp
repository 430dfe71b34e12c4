#include "app/general_tab.h"

#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QVBoxLayout>

namespace sondeck {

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
    connect(this, &QComboBox::activated, this, [this](int index) {
        if (index < 0 || index >= count())
            return;
        shownName_ = itemText(index);
        setPlaceholderText(QString());
        emit portChosen(shownName_);
    });
}

void PortChooser::setPorts(const QList<PortEntry>& ports)
{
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
    showPortName(keep);
}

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
            setCurrentIndex(-1);
            setPlaceholderText(name);
        }
    }
    emit shownPortChanged();
    return found;
}

QString PortChooser::portName() const
{
    return currentIndex() >= 0 ? currentText() : shownName_;
}

void PortChooser::showPopup()
{
    emit aboutToDropDown();
    QComboBox::showPopup();
}

GeneralTab::GeneralTab(QWidget* parent) : QWidget(parent)
{
    auto* outer = new QVBoxLayout(this);

    auto* portFrame = new QGroupBox(QStringLiteral("COM Port "), this);
    auto* grid = new QGridLayout(portFrame);
    chooser_ = new PortChooser(portFrame);
    chooser_->setObjectName(QStringLiteral("portChooser"));
    details_ = new QLabel(portFrame);
    details_->setObjectName(QStringLiteral("portDetails"));
    details_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    details_->setMinimumWidth(1);  // long device descriptions must not widen the window
    grid->addWidget(chooser_, 0, 0);
    grid->addWidget(details_, 0, 1);
    grid->setColumnStretch(1, 1);
    outer->addWidget(portFrame);

    auto* rest = new QLabel(
        QStringLiteral("Fuel, device and display settings\n\nNot available in this version of Sondeck yet."), this);
    rest->setAlignment(Qt::AlignCenter);
    rest->setWordWrap(true);
    rest->setEnabled(false);
    outer->addWidget(rest, 1);

    connect(chooser_, &PortChooser::shownPortChanged, this, &GeneralTab::showDetails);
    connect(chooser_, &PortChooser::portChosen, this, &GeneralTab::showDetails);
    showDetails();
}

QString GeneralTab::portDetails() const
{
    return details_->text();
}

void GeneralTab::showDetails()
{
    const int index = chooser_->currentIndex();
    const QList<PortEntry> ports = chooser_->ports();
    if (index >= 0 && index < ports.size()) {
        details_->setText(portDetailsText(ports[index]));
        details_->setToolTip(details_->text());
    } else {
        details_->setText(chooser_->portName().isEmpty() ? QString() : QStringLiteral("not available"));
        details_->setToolTip(QString());
    }
}

}  // namespace sondeck
