#pragma once
// The Re-Flash tab in the running program: the tab, the HXF image it reads,
// and the worker that runs "ROM?", "FLASH" and "Get EE" for the whole run
// of Sondeck. Closing the program during a run aborts it cooperatively and
// waits for it (every wait on the port wakes at once).
#include <QObject>

#include <atomic>
#include <functional>
#include <memory>

#include "link/hxf_file.h"
#include "gui/queued_report.h"

namespace sondeck {

class FeatureHost;
class FlashWorker;
class ReflashTab;
struct UnitIdentity;

class ReflashWiring : public QObject {
    Q_OBJECT
public:
    // `host` must outlive this object.
    explicit ReflashWiring(FeatureHost& host, QObject* parent = nullptr);
    ~ReflashWiring() override;  // aborts a run and waits for it to end

    ReflashTab* tab() const { return tab_; }
    FlashWorker& worker() { return *worker_; }
    QueuedProcedureReport& report() { return report_; }
    const HxfImage& image() const { return image_; }
    int unitKind() const { return unitKind_.load(); }

    // The tab's buttons.
    bool readFile();
    void flash();
    void getEe();
    // "ROM?"; `then`, when given, is called on the GUI thread with what
    // was found (the General tab's "?" runs the same identification).
    void identify(std::function<void(const UnitIdentity&)> then = {});

    // At exit: a run is aborted and waited for.
    void shutdown();

private:
    void refuseBusy();

    FeatureHost& host_;
    ReflashTab* tab_;
    QueuedProcedureReport report_;
    std::unique_ptr<FlashWorker> worker_;
    HxfImage image_;
    std::atomic<int> unitKind_{0};  // of the last "ROM?"
};

}  // namespace sondeck
