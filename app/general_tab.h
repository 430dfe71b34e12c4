#pragma once
// The "General" tab. The "COM Port " frame: the port chooser lists "COM1",
// "COM2", ... with each port's device path and description as the item's
// tool tip and beside the chooser; dropping the list down asks for a fresh
// port list, choosing an entry asks to open that port; "?" identifies the
// unit on the line. The "Stoich AFR " frame: the AFR, "Add" and the fuels.
// The device panel: a wideband unit's model and sensor, or a display
// unit's model, views, RPM divisor and update rates with "Read" / "write".
//
// A view over `GeneralModel`, which holds every rule; what the choices
// change elsewhere (tables, emulator, title) and the device procedures are
// wired by `GeneralWiring`.
#include <QComboBox>
#include <QList>
#include <QSpinBox>
#include <QWidget>

#include "link/serial_port.h"
#include "settings/general_model.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTabWidget;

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

// A spin whose value v is shown as offset + scale x v ("Digits" shows
// 100 + 50 v milliseconds, "Bars" 10 v).
class ScaledSpinBox : public QSpinBox {
    Q_OBJECT
public:
    ScaledSpinBox(int offset, int scale, QWidget* parent = nullptr);

protected:
    QString textFromValue(int value) const override;
    int valueFromText(const QString& text) const override;
    QValidator::State validate(QString& text, int& pos) const override;

private:
    int offset_;
    int scale_;
};

class GeneralTab : public QWidget {
    Q_OBJECT
public:
    explicit GeneralTab(QWidget* parent = nullptr);

    PortChooser* portChooser() const { return chooser_; }
    // Device path and description of the port shown by the chooser.
    QString portDetails() const;

    // Shows `model`'s choices and acts on it from now on; `model` must
    // outlive the tab. Emits nothing.
    void setModel(GeneralModel* model);
    GeneralModel* model() const { return model_; }
    // Shows the model's state again (after the model was changed directly).
    void refresh();

    // "?" turns green (the unit answered) or red (it did not).
    void showIdentified(bool answered);
    // A device procedure of the tab runs: its buttons wait.
    void setBusy(bool busy);

    // The controls, for the wiring and for tests.
    QPushButton* identifyButton() const { return identify_; }
    // What the unit is, as "?" found it, under the port; empty hides it.
    void showUnit(const QString& summary);
    QString unitShown() const;
    QLineEdit* afrField() const { return afr_; }
    QPushButton* addButton() const { return add_; }
    QComboBox* fuelChooser() const { return fuel_; }
    QTabWidget* devicePanel() const { return panel_; }
    QComboBox* controllerChooser() const { return controller_; }
    QComboBox* sensorChooser() const { return sensor_; }
    QComboBox* displayChooser() const { return display_; }
    QPushButton* widebandReadButton() const { return widebandRead_; }
    QPushButton* displayReadButton() const { return displayRead_; }
    QPushButton* displayWriteButton() const { return displayWrite_; }
    QSpinBox* maxViewsSpin() const { return maxViews_; }
    QSpinBox* defaultViewSpin() const { return defaultView_; }
    QComboBox* rpmChooser() const { return rpm_; }
    QLineEdit* divisorField() const { return divisor_; }
    QSpinBox* digitsSpin() const { return digits_; }
    QSpinBox* barsSpin() const { return bars_; }

signals:
    void identifyRequested();
    void addFuelRequested();
    void displayReadRequested();
    void displayWriteRequested();
    // The stoichiometric AFR changed (typed, or a fuel chosen): its text.
    void stoichAfrChanged(const QString& text);
    // The controller model was chosen (by the user, or by "?" / a page switch).
    void controllerChosen(bool byUser);
    void displayChosen();
    void deviceNameChanged(const QString& name);
    void pulsesPerRevChanged(double pulses);

private:
    void buildStoichFrame(QLayout* outer);
    void buildDevicePanel(QLayout* outer);
    QWidget* buildWidebandPage();
    QWidget* buildDisplayPage();
    void connectControls();
    void showFuel();
    void showCaptions();
    void showSpins();
    void showDetails();

    PortChooser* chooser_;
    QLabel* details_;
    QLabel* unit_ = nullptr;
    GeneralModel* model_ = nullptr;
    QPushButton* identify_ = nullptr;
    QLineEdit* afr_ = nullptr;
    QPushButton* add_ = nullptr;
    QComboBox* fuel_ = nullptr;
    QTabWidget* panel_ = nullptr;
    QComboBox* controller_ = nullptr;
    QComboBox* sensor_ = nullptr;
    QComboBox* display_ = nullptr;
    QPushButton* widebandRead_ = nullptr;
    QPushButton* displayRead_ = nullptr;
    QPushButton* displayWrite_ = nullptr;
    QSpinBox* maxViews_ = nullptr;
    QSpinBox* defaultView_ = nullptr;
    QComboBox* rpm_ = nullptr;
    QLineEdit* divisor_ = nullptr;
    ScaledSpinBox* digits_ = nullptr;
    ScaledSpinBox* bars_ = nullptr;
    bool busy_ = false;
};

// "/dev/ttyUSB0  (FT232R USB UART)", or the device alone.
QString portDetailsText(const PortEntry& entry);

}  // namespace sondeck
