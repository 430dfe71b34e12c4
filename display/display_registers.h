#pragma once
// A display unit's General settings in its registers: the procedure behind
// the General tab's display "Read" and "write", run in a worker under a
// lease of the link.
//
//   0x1F         max view index (max views - 1)
//   0x20..0x23   RPM divisor, 32 bits, low byte first
//   0x24, 0x25   stoichiometric AFR x 512, 16 bits, low byte first
//   0x2F         default view
//   0x3A, 0x3B   digits rate, bars rate
//
// Only a display unit is read or written (a controller is refused). A read
// takes a register only when a second read agrees; one that gets no good
// reply stops there and says which register: nothing read is used. A write sends each register and reads it back
// (tried up to three times), stops at the first that fails and then makes
// nothing permanent; only when all went in does "w" make them permanent.
#include <QString>

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <utility>
#include <vector>

#include "link/leased_worker.h"
#include "settings/general_model.h"

namespace sondeck {

class ControllerLink;
class ProcedureReport;

namespace displayreg {
inline constexpr int kMaxViewIndex = 0x1F;
inline constexpr int kDivisor = 0x20;  // to 0x23
inline constexpr int kStoichAfr = 0x24;  // and 0x25
inline constexpr int kDefaultView = 0x2F;
inline constexpr int kDigitsRate = 0x3A;
inline constexpr int kBarsRate = 0x3B;
}  // namespace displayreg

// (register, byte) in the order they are written: AFR, divisor, digits,
// bars, max view index, default view. The values must have passed
// `GeneralModel::displayValues`.
std::vector<std::pair<int, uint8_t>> encodeDisplayRegisters(const DisplayGeneralValues& values);
// The registers in the order they are read.
std::vector<int> displayRegisterOrder();
// The values from the registers' bytes (indexed by register number).
DisplayGeneralValues decodeDisplayRegisters(const std::array<uint8_t, 256>& registers);

struct DisplayRegisterResult {
    // WrongUnit: a controller answered; nothing was read or written.
    enum class Outcome { Done, NoAnswer, Failed, Aborted, PortLost, Busy, WrongUnit };
    Outcome outcome = Outcome::Done;
    int failedRegister = -1;
    int written = 0;  // registers written and read back
    QString message;
    std::optional<DisplayGeneralValues> values;  // a read's values, when it succeeded
    std::array<uint8_t, 256> registers{};        // a read's register bytes (the others 0)
    bool ok() const { return outcome == Outcome::Done; }
};

class DisplayRegisterTransfer {
public:
    // The caller holds the link. `abort` is read between registers; the
    // port's abort request wakes a wait at once.
    DisplayRegisterTransfer(ControllerLink& link, ProcedureReport& report, const std::atomic<bool>& abort);

    DisplayRegisterResult read();
    // With `unitHolds` (the registers as a confirmed read found them) only
    // the registers whose bytes change are written: a read-modify-write
    // touches nothing it was not asked to.
    DisplayRegisterResult write(const DisplayGeneralValues& values,
                                const std::optional<std::array<uint8_t, 256>>& unitHolds = std::nullopt);

private:
    bool answered(DisplayRegisterResult& result, const QString& noAnswer);
    void failAt(DisplayRegisterResult& result, int reg, const QString& what);
    bool stopping() const;

    ControllerLink& link_;
    ProcedureReport& report_;
    const std::atomic<bool>& abort_;
};

// Runs one read or write at a time in a thread of its own under a lease of
// the link; aborted cooperatively, joined, never killed.
class DisplayRegisterWorker {
public:
    static inline const QString kProcedureName = QStringLiteral("Display settings");
    // Called on the worker's thread once the run has ended.
    using Finished = std::function<void(const DisplayRegisterResult&)>;

    DisplayRegisterWorker(ControllerLink& link, ProcedureReport& report);

    bool startRead(Finished finished = {});
    bool startWrite(const DisplayGeneralValues& values, Finished finished = {},
                    std::optional<std::array<uint8_t, 256>> unitHolds = std::nullopt);
    void requestAbort() { runner_.requestAbort(); }
    bool running() const { return runner_.running(); }
    void wait() { runner_.wait(); }

private:
    bool start(std::function<DisplayRegisterResult(DisplayRegisterTransfer&)> job, Finished finished);

    ControllerLink& link_;
    ProcedureReport& report_;
    LeasedWorker runner_;  // last: joined before the members above go
};

}  // namespace sondeck
