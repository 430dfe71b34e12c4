#pragma once
// Re-flashing a unit: identification through the data file, the code pages
// through the unit's bootloader, the EE through the running firmware's byte
// commands, and saving a unit's EE to an HXF file. Runs in a worker under a
// lease of the link and reports through a `ProcedureReport`; the Re-Flash
// tab and `sondeck-cli` drive the same code.
//
// The bootloader's byte protocol:
//   unit -> ">" + 4-character device ID        on entry
//   prog -> "<"; unit -> one byte              start
//   prog -> 00, page, the page's bytes, sum    sum = data bytes mod 256
//   unit -> "!" when the page is written (anything else: failed)
//   prog -> reboot word, high byte first       leave; the unit sends a line
//
// Beyond the unit's own checks, nothing is programmed when the bootloader
// announces a device other than the identified unit's, when the file holds
// code beyond that device's application pages (or no code at all), and the
// unit's EE is saved to a dated backup file before it is overwritten.
#include <QDateTime>
#include <QString>
#include <QStringList>

#include <atomic>
#include <optional>
#include <utility>
#include <vector>

#include "flash/flash_device.h"
#include "link/hxf_file.h"

namespace sondeck {

class ControllerLink;
class ProcedureReport;

// The status fields a re-flash reports in. 0..2 are the main status bar's.
namespace flashfield {
inline constexpr int kBar0 = 0;
inline constexpr int kBar1 = 1;
inline constexpr int kBar2 = 2;
inline constexpr int kStatus = 3;      // the progress window's wide status field
inline constexpr int kPlace = 4;       // the page or EE address being written
inline constexpr int kTrail = 5;       // the bootloader's replies, whole text each time
inline constexpr int kRom = 6;         // the tab's ROM field (firmware version)
inline constexpr int kEeProgress = 7;  // the EE bar's percent, as decimal text
}  // namespace flashfield

inline const QString kReflashProcedure = QStringLiteral("Re-flash");
inline constexpr int kPageTries = 10;
inline const QString kUnitEeFileName = QStringLiteral("~EE.hxf");
inline constexpr int kPromptPolls = 150;

// Texts a face shows about the procedure.
QString rescueWarningText();
// The information box after a change of "Show Advanced?", "Code Only?",
// "Data Only?" (the beep is the face's).
QString advancedOptionsText(bool showAdvanced, bool codeOnly, bool dataOnly);
// How to finish when the unit was left in its bootloader.
QString interruptedFlashAdvice();
// The unit did not answer its version: the wiring, or a unit left in its
// bootloader by an interrupted re-flash.
QString noCommsText();

struct FlashOptions;
// Why a file that read cleanly still cannot be programmed with `options`
// (it holds nothing to program); empty when it can. Checked before the
// unit is spoken to.
QString flashFileProblem(const HxfImage& image, const FlashOptions& options);

// What `identifyUnit` found.
struct UnitIdentity {
    QString version = QStringLiteral("????");
    int hardwareCode = 0;
    int versionNumber = 0;
    int unitKind = 0;  // 0 controller, 1 display unit
    RomTypeMatch rom;
    bool answered() const { return version != QStringLiteral("????"); }
};

// What the unit is, in one line for a person: "Firmware 3C24, model T6B,
// flash device C32A"; the parts not known say so.
QString unitSummary(const UnitIdentity& identity);
// The flash device of the identified unit and its model: "C32A (T6B)".
QString unitDeviceText(const UnitIdentity& identity);

struct FlashOptions {
    bool rescue = false;
    bool noPrompt = false;
    bool codeOnly = false;
    bool dataOnly = false;
    bool ignoreErrors = false;
    // The unit kind of the last identification (controller until one ran).
    int unitKind = 0;
    // Rescue: the models chosen on the General tab (controller, display);
    // the bootloader must announce the device of one of them (the firmware
    // cannot be asked).
    QStringList rescueModels;
    // Where the EE backup goes.
    QString backupFolder;
    // Polls of 100 ms for the bootloader's prompt (the rescue jumper leaves
    // a person 15 s to switch the unit on).
    int promptPolls = kPromptPolls;
};

struct FlashOutcome {
    enum class End {
        Complete,     // everything asked was done (EE errors counted apart)
        LinkBusy,     // another procedure held the link
        NoComms,      // no answer to the version query
        TooOld,       // firmware needs a rescue re-flash
        Declined,     // the rescue question was answered No
        Refused,      // device or image checks failed: nothing programmed
        NoPrompt,     // the bootloader never sent its prompt
        PageFailed,   // a page failed kPageTries times
        Aborted,
        PortLost,
        BackupFailed, // the unit's EE could not be saved: EE left as it was
    };
    End end = End::Complete;
    int pagesProgrammed = 0;
    int retries = 0;
    int eeErrors = 0;
    int eeBytesWritten = 0;    // EE bytes that differed from the unit's and were written
    int eeBytesUnchanged = 0;  // EE bytes the unit already held as in the file
    int firstBadEeAddress = -1;
    bool codeProgrammed = false;  // pages went in (all of them: a failed page ends the run)
    bool eeProgrammed = false;
    bool leftInBootloader = false;
    bool refusedFile = false;  // Refused for what the file holds (not the unit)
    QString backupFile;
    QString message;  // why it stopped, for a face without boxes
};

// The summary's lines on the code and the EE: what was done and what was
// not ("EE not programmed: code only").
QString flashSummaryLines(const FlashOutcome& outcome, const FlashOptions& options, const HxfImage& image);

struct SaveEeOutcome {
    bool ok = false;
    bool aborted = false;
    bool linkBusy = false;
    bool fileFailed = false;  // the unit was read; its file could not be written
    QString path;
    QString error;
    int bytes = 0;
};

class FlashProgrammer {
public:
    // `link`, `report` and `abortRequested` must outlive the programmer.
    FlashProgrammer(ControllerLink& link, ProcedureReport& report, const std::atomic<bool>& abortRequested,
                    FlashCatalog catalog);

    // "ROM?": version, unit kind ("i01") and model. Takes the link.
    UnitIdentity identifyUnit();
    // "FLASH" with an image read by the caller (file OK). Takes the link.
    FlashOutcome flashUnit(const HxfImage& image, const FlashOptions& options);
    // "Get EE": the unit's whole EE into the file `path` (the tab's is
    // kUnitEeFileName in the working folder). Takes the link.
    SaveEeOutcome saveUnitEe(const QString& path, int unitKind);

    // The steps, for a caller holding the link.
    bool programPage(int page);

    // The EE bytes last read from a unit ("Get EE", the backup).
    const QByteArray& unitEe() const { return unitEe_; }

private:
    // The device the bootloader must announce, and where that comes from.
    struct ExpectedDevice {
        FlashDevice device;  // not known(): the announced device decides
        QString from;        // "the unit (hardware code 3C)", for messages
        std::vector<std::pair<QString, FlashDevice>> candidates;  // rescue: model, device
    };
    // The steps of flashUnit; each gives the outcome to stop with, or
    // nothing to go on.
    ExpectedDevice expectedDevice(const FlashOptions& options);
    void setUnitDevice(const FlashDevice& d);
    FlashOutcome refuseImage(FlashOutcome outcome, const QString& why);
    std::optional<FlashOutcome> programCode(FlashOutcome& outcome, const FlashOptions& options,
                                            ExpectedDevice& expected, bool writesEe, const QString& version);
    // False when the rescue question was answered No.
    bool enterBootloader(const FlashOptions& options, const QString& version);
    std::optional<FlashOutcome> settleAnnouncedDevice(FlashOutcome& outcome, const FlashOptions& options,
                                                      ExpectedDevice& expected, bool writesEe, const QString& id);
    std::optional<FlashOutcome> startBootloader(FlashOutcome& outcome);
    std::optional<FlashOutcome> programPages(FlashOutcome& outcome);
    std::optional<FlashOutcome> programEeStep(FlashOutcome& outcome, const FlashOptions& options);

    // Writes the file's EE bytes that differ from `held` (the unit's EE by a
    // confirmed read taken when this step began), each verified, and counts
    // into `outcome` what was written, what was already held and what failed.
    void programEe(const QByteArray& held, FlashOutcome& outcome);

    bool aborted() const;
    bool portGone() const;
    void lookupRomType();
    // Waits for ">" and the device ID; false when none came in the polls.
    bool waitForPrompt(QString* deviceId, int polls);
    void reboot();
    // Reads `size` EE bytes into unitEe_, checked; false with `error` set.
    bool readUnitEe(int size, QString* error, bool showRecords);
    bool saveEeBackup(const QString& folder, FlashOutcome& outcome);
    void summary(const FlashOutcome& outcome, const FlashOptions& options);
    FlashOutcome stopWith(FlashOutcome outcome, FlashOutcome::End end, const QString& message, bool box = true);

    ControllerLink& link_;
    ProcedureReport& report_;
    const std::atomic<bool>& abortRequested_;
    FlashCatalog catalog_;
    const HxfImage* image_ = nullptr;
    FlashDevice device_;      // announced by the bootloader, or adopted by lookups
    FlashDevice unitDevice_;  // the device of the unit being flashed, when known
    int unitKind_ = 0;
    RomTypeMatch rom_;
    int retries_ = 0;
    int eeSize_ = 0;
    QString trail_;
    QByteArray unitEe_;
};

}  // namespace sondeck
