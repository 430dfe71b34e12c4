/*
 * Carries choices made on the General tab to the features that depend on them, and runs the tab's
 * device procedures. A signal from the tab reaches a slot here, which reads or changes the shared
 * `GeneralModel`, has the tab redraw when the model was changed directly, and hands the result to
 * the tables, emulator, live data, display configuration or title. Those features arrive through
 * `keepInStep`, which has to be called after construction; until then their pointers are null and
 * the slots skip them. Display settings are transferred by `registers_`, whose progress returns
 * through `report_` to the nested `View`, and one transfer at a time is allowed.
 */
#include "app/general_wiring.h"

#include <QPointer>

#include "app/general_tab.h"
#include "display/display_config_wiring.h"
#include "flash/flash_programmer.h"
#include "flash/reflash_wiring.h"
#include "frames/emulator_model.h"
#include "frames/emulator_window.h"
#include "frames/emulator_wiring.h"
#include "frames/live_data_wiring.h"
#include "gui/feature_host.h"
#include "gui/ui_feedback.h"
#include "link/serial_port.h"
#include "settings/settings_store.h"
#include "settings/text_lists.h"
#include "tables/tables_tab.h"
#include "tables/tables_wiring.h"

namespace sondeck {

// What the register transfer reports, shown in the status bar; the tab's
// buttons wait while it runs.
class GeneralWiring::View : public ProcedureView {
public:
    View(FeatureHost& host, GeneralTab* tab) : host_(host), tab_(tab) {}
    void showStatus(int field, const QString& text, bool highlighted) override
    {
        UiFeedback* fb = host_.feedback();
        if (!fb)
            return;
        // Field 0 is the message line, where highlighting turns a status into an alert. Fields 1
        // and 2 keep their own number and ignore the highlight; any other number is dropped.
        if (field == 0)
            highlighted ? fb->alert(text) : fb->status(text);
        else if (field == 1 || field == 2)
            fb->setField(field, text);
    }
    void appendOutput(const QStringList&) override {}
    void clearOutput() override {}
    void showProgress(int, int) override {}
    void showRunning(bool on) override { tab_->setBusy(on); }

private:
    FeatureHost& host_;
    GeneralTab* tab_;
};

// Members are initialised in the order the header declares them, so `report_` has to stay declared
// before `registers_`, which is built with it. Destruction runs the other way round, so the worker
// goes before the report and the view.
GeneralWiring::GeneralWiring(FeatureHost& host, GeneralTab* tab, QObject* parent)
    : QObject(parent),
      host_(host),
      tab_(tab),
      model_(std::make_unique<GeneralModel>(host.settings().lists(), host.settings().main(),
                                            listField(host.settings().conf().paramList, 10))),
      view_(std::make_unique<View>(host, tab)),
      report_(host.boxes()),
      registers_(std::make_unique<DisplayRegisterWorker>(host.controller(), report_))
{
    report_.attach(view_.get());
    tab_->setModel(model_.get());
    connect(tab_, &GeneralTab::identifyRequested, this, &GeneralWiring::identify);
    // What "?" found holds for the unit on this port only.
    connect(&host_.link(), &SerialPort::linkChanged, tab_, [tab = tab_] { tab->showUnit(QString()); });
    connect(tab_, &GeneralTab::addFuelRequested, this, &GeneralWiring::addFuel);
    connect(tab_, &GeneralTab::displayReadRequested, this, &GeneralWiring::readDisplay);
    connect(tab_, &GeneralTab::displayWriteRequested, this, &GeneralWiring::writeDisplay);
    connect(tab_, &GeneralTab::stoichAfrChanged, this, &GeneralWiring::stoichAfrChanged);
    // The signal's `byUser` arrives as `regenerate`: a choice not made by the user rebuilds the
    // pin list but leaves the tables as they are.
    connect(tab_, &GeneralTab::controllerChosen, this, &GeneralWiring::controllerChosen);
    connect(tab_, &GeneralTab::displayChosen, this, &GeneralWiring::displayChosen);
    connect(tab_, &GeneralTab::pulsesPerRevChanged, this, &GeneralWiring::pulsesChanged);
    connect(tab_, &GeneralTab::deviceNameChanged, this, [this](const QString& name) {
        if (features_.setDeviceName)
            features_.setDeviceName(name);
    });
}

GeneralWiring::~GeneralWiring()
{
    shutdown();
}

// Blocks the calling thread until the worker has ended. The report is detached first, so the view
// gets no more updates from a transfer that is being stopped. The destructor calls this again
// after an explicit call at exit, so it has to bear being run twice.
void GeneralWiring::shutdown()
{
    report_.detach();
    if (registers_) {
        if (registers_->running())
            registers_->requestAbort();
        registers_->wait();
    }
}

void GeneralWiring::keepInStep(Features features)
{
    features_ = std::move(features);
    // What start-up chose: the emulator's AFR readout and RPM, the live
    // chart's AFR, the viewer's RPM and the title follow the General tab
    // from the first moment.
    if (features_.emulator)
        features_.emulator->model().setStoichAfr(model_->stoichAfr());
    if (features_.liveData)
        features_.liveData->setStoichAfr(model_->stoichAfr());
    pulsesChanged(model_->pulsesPerRev());
    if (features_.setDeviceName)
        features_.setDeviceName(model_->deviceName());
}

// True means the caller must give up; the user has then already been told why.
bool GeneralWiring::refuseBusy()
{
    if (!registers_->running())
        return false;
    host_.feedback()->alert(QStringLiteral("The display's settings are still being read or written"));
    return true;
}

// --- identify ---------------------------------------------------------------------------

void GeneralWiring::identify()
{
    if (!features_.reflash || refuseBusy())
        return;
    // The answer comes later, on the GUI thread: only while this wiring is there.
    features_.reflash->identify([self = QPointer<GeneralWiring>(this)](const UnitIdentity& identity) {
        if (self)
            self->identified(identity);
    });
}

void GeneralWiring::identified(const UnitIdentity& identity)
{
    tab_->showIdentified(identity.answered());
    tab_->showUnit(unitSummary(identity));
    if (!identity.answered())
        return;
    // Only kind 1 is a display; 0, 2 or any other number is handled as a wideband unit.
    const DeviceKind kind = identity.unitKind == 1 ? DeviceKind::Display : DeviceKind::Wideband;
    // A unit no model lists shows what the lookup said ("Type=??").
    const QString model = identity.rom.matched() ? identity.rom.model : identity.rom.result.trimmed();
    // The model changes first, then the tab redraws, then the followers are called by hand, since
    // they read the new choice. A found controller counts as a user's choice here, so the tables
    // are regenerated.
    model_->chooseFoundModel(kind, model);
    tab_->refresh();
    if (kind == DeviceKind::Display)
        displayChosen();
    else
        controllerChosen(true);
    if (features_.setDeviceName)
        features_.setDeviceName(model_->deviceName());
}

// --- fuel -------------------------------------------------------------------------------

void GeneralWiring::addFuel()
{
    UiFeedback* fb = host_.feedback();
    const std::optional<QString> name = fb->input(kAddFuelTitle, addFuelPrompt(model_->afrText()));
    // A cancelled prompt gives no value and a blank name trims to nothing; both end here without a
    // message.
    if (!name || name->trimmed().isEmpty())
        return;
    const int index = model_->addFuel(*name);
    if (index < 0) {
        fb->alert(QStringLiteral("The Stoich AFR is not a number: no fuel was added"));
        return;
    }
    // The fuel is already in the model, so it is shown and usable even if saving it below is
    // declined or fails.
    tab_->refresh();
    const ChoiceEntry& entry = model_->fuels()[size_t(index)];
    QString error;
    const bool written = host_.settings().saveFuel(
        entry.name, entry.value, [fb](const QString& title, const QString& text) { return fb->question(title, text); },
        &error);
    // False with an empty error text is passed over silently; only a reported error raises a
    // warning.
    if (!written && !error.isEmpty())
        fb->warning(error);
}

// The tables get the raw text even while it is not a valid number. The live data and the emulator
// take a number, so they keep their last value until the text is valid again.
void GeneralWiring::stoichAfrChanged(const QString& text)
{
    if (features_.tables && features_.tables->tab())
        features_.tables->tab()->setStoichAfrText(text);
    if (!model_->afrValid())
        return;
    if (features_.liveData)
        features_.liveData->setStoichAfr(model_->stoichAfr());
    if (!features_.emulator)
        return;
    // With a window open the value goes through it; otherwise it is stored straight in the
    // emulator's model.
    if (EmulatorWindow* w = features_.emulator->window())
        w->setStoichAfr(model_->stoichAfr());
    else
        features_.emulator->model().setStoichAfr(model_->stoichAfr());
}

// --- models and RPM ---------------------------------------------------------------------------

void GeneralWiring::controllerChosen(bool regenerate)
{
    TablesTab* tables = features_.tables ? features_.tables->tab() : nullptr;
    if (!tables)
        return;
    tables->buildPinList();
    if (regenerate)
        tables->regenerateFromSource();
}

void GeneralWiring::displayChosen()
{
    if (features_.displayConfig)
        features_.displayConfig->showDisplayModel();
}

void GeneralWiring::pulsesChanged(double pulses)
{
    if (features_.emulator) {
        if (EmulatorWindow* w = features_.emulator->window())
            w->setPulsesPerRev(pulses);
        else
            features_.emulator->model().setPulsesPerRev(pulses);
    }
    // `setConversions` takes both settings together, so the oxygen grid is read again from the
    // main settings and passed along with the new pulses.
    if (features_.liveData)
        features_.liveData->session().setConversions(host_.settings().main().oxygenGrid, pulses);
}

// --- display settings -------------------------------------------------------------------------

void GeneralWiring::readDisplay()
{
    if (refuseBusy())
        return;
    // The result is copied and queued to this object's thread, because the model and the widgets
    // must not be touched from the worker. Having `this` as context drops the queued call if the
    // object is destroyed first. A read without values changes nothing.
    registers_->startRead([this](const DisplayRegisterResult& result) {
        if (!result.values)
            return;
        const DisplayGeneralValues values = *result.values;
        QMetaObject::invokeMethod(this, [this, values] {
            model_->applyDisplayValues(values);
            tab_->refresh();
            // Called directly so that the other features also follow an AFR that came from the
            // unit.
            stoichAfrChanged(model_->afrText());
        }, Qt::QueuedConnection);
    });
}

void GeneralWiring::writeDisplay()
{
    if (refuseBusy())
        return;
    QString problem;
    // The values are collected before the worker starts; if the model cannot supply them,
    // `problem` holds the reason and nothing is sent.
    const std::optional<DisplayGeneralValues> values = model_->displayValues(&problem);
    if (!values) {
        host_.feedback()->warning(problem);
        return;
    }
    registers_->startWrite(*values);
}

}  // namespace sondeck
