/*
 * Connects the Calibrate tab to the calibration run. The tab's signals start and stop the run and
 * copy changed settings into it, while measurements come back through a queued call and status
 * through report_. The constructor loads the saved settings into the tab, and shutdown ends the
 * run before it saves them again.
 */
#include "flash/calibrate_wiring.h"

#include "flash/calibrate_tab.h"
#include "gui/feature_host.h"
#include "gui/ui_feedback.h"
#include "link/calibration.h"
#include "link/controller_link.h"
#include "settings/settings_store.h"
#include "settings/text_lists.h"

namespace sondeck {

CalibrateWiring::CalibrateWiring(FeatureHost& host, QObject* parent)
    : QObject(parent),
      host_(host),
      report_(host.boxes()),
      calibration_(std::make_unique<Calibration>(host.controller(), report_))
{
    const CalSettings& cal = host_.settings().cal();
    tab_ = new CalibrateTab(host_.feedback(), cal.lastCal, listInt(cal.chkOptions, 0) != 0,
                            listInt(cal.chkOptions, 1) != 0);
    host_.setTabPage(MainTab::Calibrate, tab_);
    report_.attach(tab_);
    // Read back from the tab rather than from the settings, because the tab has clamped the Cal.
    // Value to its range.
    calibration_->calValue = tab_->calValue();
    calibration_->manualAdjust = tab_->manualAdjust();
    calibration_->ignoreHeater = tab_->ignoreHeater();
    // Each measurement reaches the tab on the GUI thread; the worker is
    // always joined before the tab goes.
    calibration_->setPassHandler([tab = tab_](const CalibrationPass& pass) {
        // The pass is captured by value, since the queued call runs after the handler has
        // returned.
        QMetaObject::invokeMethod(tab, [tab, pass] { tab->showPass(pass); }, Qt::QueuedConnection);
    });

    connect(tab_, &CalibrateTab::startRequested, this, &CalibrateWiring::start);
    connect(tab_, &CalibrateTab::stopRequested, this, &CalibrateWiring::stop);
    connect(tab_, &CalibrateTab::updateRequested, this, &CalibrateWiring::update);
    connect(tab_, &CalibrateTab::calValueChanged, this, [this](int v) { calibration_->calValue = v; });
    connect(tab_, &CalibrateTab::manualChanged, this, [this](bool on) { calibration_->manualAdjust = on; });
    connect(tab_, &CalibrateTab::ignoreHeaterChanged, this, [this](bool on) { calibration_->ignoreHeater = on; });
}

CalibrateWiring::~CalibrateWiring()
{
    shutdown();
}

void CalibrateWiring::start()
{
    // On refusal the button has already gone down, so it is set to match whether a run is active.
    if (!calibration_->start()) {
        tab_->setRunning(calibration_->running());
        host_.feedback()->alert(QStringLiteral("The last calibration run is still ending: try again in a moment"));
    }
}

void CalibrateWiring::stop()
{
    calibration_->requestStop();
}

void CalibrateWiring::update()
{
    // A value that a pass put into the tab raised no calValueChanged, so the tab's current one is
    // copied before writing.
    calibration_->calValue = tab_->calValue();
    if (!calibration_->startUpdate())
        host_.feedback()->alert(QStringLiteral("The calibration run is still ending: try again in a moment"));
}

void CalibrateWiring::shutdown()
{
    // The destructor calls this again after an explicit shutdown; the flag makes that second call
    // leave the tab and settings alone.
    if (shutDown_)
        return;
    shutDown_ = true;
    // The run is stopped while the report is still attached, and the settings are read from the
    // tab only after that.
    calibration_->stopAndWait(kCalibrationShutdownBound);
    report_.detach();
    CalSettings& cal = host_.settings().cal();
    cal.lastCal = tab_->calValue();
    // Manual adjust comes first, then ignore heater, the order the constructor reads: manual on
    // and heater not ignored gives "1|0|".
    cal.chkOptions = QString::number(tab_->manualAdjust() ? 1 : 0) + QLatin1Char('|') +
                     QString::number(tab_->ignoreHeater() ? 1 : 0) + QLatin1Char('|');
}

}  // namespace sondeck
