#pragma once
// The "General" tab: for now its "COM Port " frame. The port chooser lists
// "COM1", "COM2", ... with each port's device path and description as the
// item's tool tip and beside the chooser. Dropping the list down asks for a
// fresh port list; choosing an entry asks to open that port.
#include <QComboBox>
#include <QList>
#include <QWidget>

#include "link/serial_port.h"

class QLabel;

namespace sondeck {

class PortChooser : public QComboBox {
    Q_OBJECT
public:
    explicit PortChooser(QWidget* parent = nullptr);

    // Replaces the entries, keeping the shown port name: the matching entry
    // is selected again, or, when there is none, the name stays visible
    // without an entry selected.
    void setPorts(const QList<PortEntry>& ports);
    // Shows `name`: selects the entry whose text equals it exactly (case
    // matters) and returns true, or keeps it as the shown name and returns false.
    bool showPortName(const QString& name);
    // The text the chooser shows: the selected entry, or the remembered name.
    QString portName() const;
    QList<PortEntry> ports() const { return ports_; }

    void showPopup() override;

signals:
    // Emitted just before the list drops down, so the owner can rebuild it.
    void aboutToDropDown();
    // The user chose an entry (also when it is the one already shown).
    void portChosen(const QString& name);
    // The shown port changed by `setPorts` or `showPortName`.
    void shownPortChanged();

private:
    void updateDetails();
    QList<PortEntry> ports_;
    QString shownName_;
};

class GeneralTab : public QWidget {
    Q_OBJECT
public:
    explicit GeneralTab(QWidget* parent = nullptr);

    PortChooser* portChooser() const { return chooser_; }
    // Device path and description of the port shown by the chooser.
    QString portDetails() const;

private:
    void showDetails();
    PortChooser* chooser_;
    QLabel* details_;
};

// "/dev/ttyUSB0  (FT232R USB UART)", or the device alone.
QString portDetailsText(const PortEntry& entry);

}  // namespace sondeck
