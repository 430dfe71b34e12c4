#pragma once
// Moving a display's EE between Sondeck and the unit: the procedure behind
// the "Display Config" tab's Read, Write EE, Write Table and Test Config and
// behind `sondeck-cli display`.
//
// Every operation first puts the display in CONFIG mode. Bytes 0x00-0xFB
// travel with the 8-bit-address commands ("g"/"s"), the table bytes above
// with the 16-bit ones ("a"/"e"). A read takes a byte only from a reply for
// the address asked; a write is read back and tried again up to three times
// (link/unit_bytes.h).
//
// Only a display unit is read or written: a controller that answers is
// refused before any byte command. A read is confirmed by a second one.
//
// Failures stop the operation at the byte that failed and say which one:
// a read hands back nothing (the caller's image stays as it was); a write
// says how many bytes went in before the failure and that the rest did not.
// An abort (the port's abort request) ends the wait at once.
//
// `DisplayTransferWorker` runs one operation at a time in a thread of its
// own under a lease of the link, as the command-file worker does.
#include <QString>

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "display/display_ee_image.h"
#include "link/leased_worker.h"

namespace sondeck {

class ControllerLink;
class ProcedureReport;

// Status text when the display does not take CONFIG mode.
inline const QString kDisplayNoConfigMode =
    QStringLiteral("Could not enter CONFIG mode: is a display on the line? Nothing was read or written");

struct DisplayTransferResult {
    enum class Outcome {
        Done,
        NoConfigMode,  // the display did not answer the CONFIG request
        WrongUnit,     // a controller answered: nothing was read or written
        Failed,        // a byte could not be read or written
        Aborted,
        PortLost,
        Busy,          // another procedure holds the link
    };
    Outcome outcome = Outcome::Done;
    int failedAddress = -1;        // the byte that failed or was next when aborted
    QString message;               // the closing status text
    std::optional<DisplayEeBytes> bytes;  // a read's bytes (every address read), when it succeeded
    int bytesRead = 0;             // reads made (a check before a write counts)
    int bytesWritten = 0;          // bytes written and verified
    std::vector<int> written;      // their addresses, in order

    bool ok() const { return outcome == Outcome::Done; }
};

// Whether `address` uses the 8-bit-address commands.
inline constexpr bool usesRegisterCommands(int address) { return address >= 0 && address <= eemap::kConfigLast; }

class DisplayEeTransfer {
public:
    // `link`, `report` and `abort` must outlive the transfer. `abort` is
    // read between bytes; the port's abort request wakes a wait at once.
    DisplayEeTransfer(ControllerLink& link, ProcedureReport& report, const std::atomic<bool>& abort);

    // Reads addresses first..last (within 0-0x1FF) into the result's bytes
    // (others 0). Status field 2 shows "#" + address + " = [" + value + "]".
    DisplayTransferResult read(int first = 0, int last = eemap::kSize - 1);

    // Writes `image`'s bytes at `addresses` (ascending) to the display,
    // each verified. With `checkFirst` each byte is read first and written
    // only when it differs. Status field 2 shows "#" + address + " <- [" +
    // value + "]" for each byte written.
    DisplayTransferResult write(const DisplayEeBytes& image, const std::vector<int>& addresses, bool checkFirst);

    // The addresses of the configuration area, 0x00-0xFB.
    static std::vector<int> configAddresses();
    // The 130 addresses of table t (0 or 1).
    static std::vector<int> tableAddresses(int table);

private:
    bool enterConfigMode(DisplayTransferResult& result);
    // Fills the result after a failed byte: aborted, port lost or failed.
    void failAt(DisplayTransferResult& result, int address, const QString& what);
    bool stopping() const;

    ControllerLink& link_;
    ProcedureReport& report_;
    const std::atomic<bool>& abort_;
};

class DisplayTransferWorker {
public:
    // The operation, run on the worker's thread with the link leased.
    using Job = std::function<DisplayTransferResult(DisplayEeTransfer& transfer)>;
    // Called on the worker's thread once the operation has ended.
    using Finished = std::function<void(const DisplayTransferResult&)>;

    static inline const QString kProcedureName = QStringLiteral("Display EE transfer");

    DisplayTransferWorker(ControllerLink& link, ProcedureReport& report);

    // Starts `job`; false when a run is under way.
    bool start(Job job, Finished finished = {});
    // Abort: the run stops at once (a wait on the port wakes) and hands the
    // link back.
    void requestAbort() { runner_.requestAbort(); }
    bool running() const { return runner_.running(); }
    void wait() { runner_.wait(); }
    DisplayTransferResult lastResult() const;

private:
    ControllerLink& link_;
    ProcedureReport& report_;
    mutable std::mutex resultMutex_;
    DisplayTransferResult last_;
    LeasedWorker runner_;  // last: joined before the members above go
};

}  // namespace sondeck
