#pragma once
// Moving one output table between Sondeck and the controller's EE memory:
// 65 entries of two bytes (low byte first) from the pin's table address,
// 130 bytes in increasing address order.
//
// The unit is asked first whether it is a controller. Every byte is
// checked: a write is read back, a read takes only a byte reply for the
// address asked and is confirmed by a second read, and a byte is tried
// three times (`link/unit_bytes.h`). A byte that still fails stops the transfer with a
// message naming the entry and the address; the table on screen then does
// not match the unit. An abort request is honoured after the entry in
// progress; an abort of the port (shut-down, Ctrl+C) or an unplugged line
// ends it at once.
//
// The procedure runs in a worker under a link lease and tells its face
// through a `ProcedureReport`; per-entry hooks let the window colour the
// table list and fill the table as entries are read.
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "link/procedure_thread.h"
#include "settings/builtin_lists.h"

namespace sondeck {

class ControllerLink;
class ProcedureReport;

enum class TransferDirection { Read, Write };

inline const QString kTransferNeedsPort = QStringLiteral("Cannot Read/Flash controller unless a COM port is open");
inline const QString kTransferAborted = QStringLiteral("Read/Write ABORTed");
inline const QString kTransferProcedure = QStringLiteral("Table transfer");
// Bytes of one table in the unit.
inline constexpr int kTableBytes = 2 * kGridPoints;

struct TableTransferRequest {
    TransferDirection direction = TransferDirection::Read;
    uint16_t tableAddress = 0;
    std::array<int, kGridPoints> counts{};  // write: the counts to write
};

struct TableTransferResult {
    // WrongUnit: no controller answered (a display, or nothing): nothing moved.
    enum class Outcome { Done, Aborted, Failed, NoPort, LinkBusy, WrongUnit };
    Outcome outcome = Outcome::Failed;
    TransferDirection direction = TransferDirection::Read;
    int entriesDone = 0;    // entries written and verified, or read
    int failedEntry = -1;   // the entry that failed, -1 when none did
    uint16_t failedAddress = 0;
    QString message;        // what the status line showed last
    std::array<int, kGridPoints> counts{};  // read: entries 0..entriesDone-1 as read

    bool done() const { return outcome == Outcome::Done; }
};

// Called on the worker's thread.
struct TableTransferHooks {
    std::function<void(int entry)> entryStarted;
    std::function<void(int entry, int count)> entryRead;  // a read entry's count
    std::function<void(int entry)> entryFinished;
};

// The status-line text of a byte that failed, e.g. "Write failed at entry 10,
// address 008E: read back $3F instead of $40 (3 tries)".
QString transferFailureText(TransferDirection direction, int entry, uint16_t address, const QString& why,
                            int attempts);

// Runs one transfer in the calling thread, taking the link's lease for it.
// `abort` is read after each entry.
TableTransferResult runTableTransfer(ControllerLink& link, ProcedureReport& report, const std::atomic<bool>& abort,
                                     const TableTransferRequest& request, const TableTransferHooks& hooks = {});

// Runs one transfer at a time in a thread of its own; never killed.
class TableTransferWorker {
public:
    using Finished = std::function<void(const TableTransferResult&)>;

    // `link` and `report` must outlive the worker.
    TableTransferWorker(ControllerLink& link, ProcedureReport& report);
    ~TableTransferWorker();  // requests an abort and waits for the run to end

    // False when a transfer is under way.
    bool start(const TableTransferRequest& request, TableTransferHooks hooks = {}, Finished finished = {});
    // "Abort": the transfer stops after the entry in progress.
    void requestAbort() { abort_.store(true); }
    bool running() const { return thread_.running(); }
    // Waits until the run has ended. Not from the run's own thread.
    void wait() { thread_.wait(); }
    TableTransferResult lastResult() const;

private:
    ControllerLink& link_;
    ProcedureReport& report_;
    std::atomic<bool> abort_{false};
    mutable std::mutex resultMutex_;
    TableTransferResult last_;
    ProcedureThread thread_;  // last: joined before the members above go
};

}  // namespace sondeck
