#pragma once
// The "General" tab in the running program: its model over the "Main"
// settings, the unit identification ("?", through the re-flash worker so
// that the Re-Flash tab shows the firmware too), the display settings' Read
// and write in a worker under a link lease, "Add" with its offer to keep the
// fuel in the data file, and the other tabs kept in step with the choices:
// the fuel's AFR to the tables and the emulator, the controller model to the
// tables' pins, the display model to the display configuration, the pulses
// per revolution to the emulator and the data viewer, the device name to the
// main window's title.
#include <QObject>

#include <functional>
#include <memory>

#include "display/display_registers.h"
#include "gui/queued_report.h"
#include "settings/general_model.h"

namespace sondeck {

class DisplayConfigWiring;
class EmulatorWiring;
class FeatureHost;
class GeneralTab;
class LiveDataWiring;
class ReflashWiring;
class TablesWiring;
struct UnitIdentity;

class GeneralWiring : public QObject {
    Q_OBJECT
public:
    // The features kept in step; each must outlive this object.
    struct Features {
        TablesWiring* tables = nullptr;
        EmulatorWiring* emulator = nullptr;
        LiveDataWiring* liveData = nullptr;
        ReflashWiring* reflash = nullptr;
        DisplayConfigWiring* displayConfig = nullptr;
        std::function<void(const QString&)> setDeviceName;
    };

    // Builds the model from the settings (before the other tabs read them)
    // and shows it on `tab`; `host` and `tab` must outlive this object.
    GeneralWiring(FeatureHost& host, GeneralTab* tab, QObject* parent = nullptr);
    ~GeneralWiring() override;  // aborts a register transfer and waits for it

    // Connects the features and hands them the choices made at start.
    void keepInStep(Features features);

    GeneralModel& model() { return *model_; }
    GeneralTab* tab() const { return tab_; }
    DisplayRegisterWorker& registers() { return *registers_; }

    // The tab's buttons.
    void identify();
    void addFuel();
    void readDisplay();
    void writeDisplay();

    // At exit: a register transfer stops and is waited for.
    void shutdown();

private:
    class View;
    void identified(const UnitIdentity& identity);
    void stoichAfrChanged(const QString& text);
    void controllerChosen(bool regenerate);
    void displayChosen();
    void pulsesChanged(double pulses);
    bool refuseBusy();

    FeatureHost& host_;
    GeneralTab* tab_;
    std::unique_ptr<GeneralModel> model_;
    Features features_;
    std::unique_ptr<View> view_;
    QueuedProcedureReport report_;
    std::unique_ptr<DisplayRegisterWorker> registers_;
};

}  // namespace sondeck
