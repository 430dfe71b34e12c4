#pragma once
// The Calibrate tab in the running program: the tab and the core
// `Calibration` it drives, for the whole run of Sondeck. Leaving the tab
// stops a run; closing the program stops it and waits, at most one exchange
// time-out, for registers 3 and 4 to be put back.
#include <QObject>

#include <memory>

#include "gui/queued_report.h"

namespace sondeck {

class Calibration;
class CalibrateTab;
class FeatureHost;

class CalibrateWiring : public QObject {
    Q_OBJECT
public:
    // `host` must outlive this object.
    explicit CalibrateWiring(FeatureHost& host, QObject* parent = nullptr);
    ~CalibrateWiring() override;

    CalibrateTab* tab() const { return tab_; }
    Calibration& calibration() { return *calibration_; }
    QueuedProcedureReport& report() { return report_; }

    void start();
    void stop();  // the start button going up, or leaving the tab
    void update();
    // At exit: the run stops with registers 3 and 4 restored (bounded), and
    // the Cal. Value and check boxes go into the settings.
    void shutdown();

private:
    FeatureHost& host_;
    CalibrateTab* tab_;
    QueuedProcedureReport report_;
    std::unique_ptr<Calibration> calibration_;
    bool shutDown_ = false;
};

}  // namespace sondeck
