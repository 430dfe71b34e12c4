#pragma once
// Output tables in the running program: the "WB Tables" tab in place of its
// placeholder, the table transfer worker (one run at a time, for the whole
// run of Sondeck) reporting to the tab, and the output test window driven by
// the application's 10 ms beat while its countdown runs.
#include <QObject>
#include <QPointer>

#include <memory>

#include "gui/queued_report.h"
#include "tables/table_transfer.h"

namespace sondeck {

class FeatureHost;
class OutputTestWindow;
class TablesTab;

class TablesWiring : public QObject {
    Q_OBJECT
public:
    // `host` must outlive this object.
    explicit TablesWiring(FeatureHost& host, QObject* parent = nullptr);
    ~TablesWiring() override;  // stops a transfer and waits for it to end

    TablesTab* tab() const { return tab_; }
    TableTransferWorker& worker() { return *worker_; }

    // "Read" / "WRITE": starts the transfer of the table on screen.
    void startTransfer(TransferDirection direction);
    // "Test Output": opens the output test window (or raises it).
    void openOutputTest();
    OutputTestWindow* outputTest() const;  // nullptr when closed

    // At exit: a transfer stops, the output test window closes, the tab's
    // settings go back into the store.
    void shutdown();

private:
    void outputTestFinished();

    FeatureHost& host_;
    QueuedProcedureReport report_;
    std::unique_ptr<TableTransferWorker> worker_;
    TablesTab* tab_ = nullptr;  // owned by the main window
    QPointer<OutputTestWindow> outputTest_;
    QMetaObject::Connection beat_;
};

}  // namespace sondeck
