#pragma once
// The "Display Config" tab in the running program: the model and its tab,
// the session kept in "Sondeck.ini" (restored at start, stored at exit), and
// the transfers, each run by the transfer worker under a lease of the link
// with the tab's progress and ABORT: Read (last session, display, HXF file,
// saved session), Write EE, Write Table, Test Config and File > Save.
#include <QObject>
#include <QPointer>
#include <QString>

#include <functional>
#include <memory>
#include <optional>

#include "display/display_config_model.h"
#include "display/display_transfer.h"
#include "gui/queued_report.h"

namespace sondeck {

class DisplayConfigTab;
class FeatureHost;

class DisplayConfigWiring : public QObject {
    Q_OBJECT
public:
    // Restores the session and puts the tab in place; `host` must outlive
    // this object.
    explicit DisplayConfigWiring(FeatureHost& host, QObject* parent = nullptr);
    ~DisplayConfigWiring() override;  // aborts a transfer and waits for it

    // How "Test Config" opens the emulator window (set by the application).
    void setEmulatorOpener(std::function<void()> open) { openEmulator_ = std::move(open); }

    DisplayConfigTab* tab() const;
    DisplayConfigModel& model() { return model_; }
    DisplayTransferWorker& worker() { return *worker_; }
    // The "Session_Data" text read at start ("Last Session" restores it).
    const QString& sessionAtStart() const { return sessionEe_; }

    // The user's actions.
    void read();
    void writeEe();
    void writeTable();
    void testConfig();
    void save();
    // The Save dialog for a saved session; nothing when cancelled.
    std::optional<QString> askSaveName();
    void chooseFile();
    void chooseFrameType(const QString& name);

    // The display model chosen on the General tab: its bar layout and name.
    void showDisplayModel();

    // At exit: a transfer stops; the session goes back into the settings.
    void shutdown();
    void storeSession();

private:
    using Done = std::function<void(const DisplayTransferResult&)>;
    // Runs `job` in the worker; `done` follows on the GUI thread.
    bool startTransfer(DisplayTransferWorker::Job job, Done done);
    void loadFile(const QString& path);
    void dataSourceChosen(int source);
    void fileNameEdited(const QString& name);

    FeatureHost& host_;
    DisplayConfigModel model_;
    QString sessionEe_;
    QueuedProcedureReport report_;
    class StatusBarReport;
    std::unique_ptr<StatusBarReport> statusBarReport_;
    std::unique_ptr<DisplayTransferWorker> worker_;
    QPointer<DisplayConfigTab> tab_;
    std::function<void()> openEmulator_;
    int patternIndex_ = 0;
};

}  // namespace sondeck
