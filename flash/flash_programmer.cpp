/*
 * Replaces a unit's code and EE data over the serial link, and reads the EE back into a file. A
 * flash identifies the unit, checks the image against the expected device, enters the bootloader,
 * compares the device it announces, sends the pages, reboots into the new code, saves the old EE
 * and then writes the EE bytes that differ. The steps share state: device_ drives page programming
 * and the reboot, unitDevice_ and eeSize_ bound the EE work, and unitEe_ holds the last EE read.
 * Steps returning an optional outcome end the flash when it holds a value and let it go on when
 * empty.
 */
#include "flash/flash_programmer.h"

#include <QDir>

#include <algorithm>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "link/controller_link.h"
#include "link/procedure_report.h"
#include "link/serial_port.h"
#include "link/unit_bytes.h"
#include "settings/text_lists.h"

namespace sondeck {

namespace {

// Besides breaking lines this is the mark at which stopWith cuts a message for the status line, so
// the first line of a message has to make sense by itself.
const QString kCrLf = QStringLiteral("\r\n");
constexpr auto kSettle = std::chrono::milliseconds(500);
// Serves twice in waitForPrompt: as the length of one poll and as the time allowed for the device
// id that follows the prompt.
constexpr auto kPromptPoll = std::chrono::milliseconds(100);
constexpr auto kStartReplyWait = std::chrono::milliseconds(1000);
constexpr auto kRebootWait = std::chrono::milliseconds(3000);
// Counted in ticks for Deadline::afterTicks, unlike the waits above, which are in milliseconds.
constexpr int kPageReplyTicks = 40;
// The number of EE bytes saveUnitEe reads when the look-up gives no known device to take the size
// from.
constexpr int kGetEeDefaultSize = 512;

// The break goes before each line, not after it, so the text starts with a break: "a" and "b"
// become break, a, break, b. An empty string at the end of the list therefore leaves the text
// ending in a break.
QString joinLines(std::initializer_list<const char*> lines)
{
    QString text;
    for (const char* line : lines)
        text += kCrLf + QString::fromLatin1(line);
    return text;
}

// What the EE step did, for the trail and the summary.
QString eeBytesLine(int written, int unchanged)
{
    return QString::number(written) + QStringLiteral(" EE byte(s) written, ") + QString::number(unchanged) +
           QStringLiteral(" already held the file's value");
}

// Whole-number division rounds down, so 1 of 3 gives 33 and 100 appears only when done reaches
// total. A total of zero gives 0 instead of dividing by it.
QString percent(int done, int total)
{
    return QString::number(total > 0 ? done * 100 / total : 0);
}

// A version as a file name may carry it.
QString fileSafe(const QString& text)
{
    QString safe;
    // isLetterOrNumber also accepts letters outside ASCII, hence the second test. Other characters
    // become an underscore one for one, so "2.10 b" turns into "2_10_b".
    for (QChar c : text)
        safe += c.isLetterOrNumber() && c.unicode() < 128 ? c : QLatin1Char('_');
    return safe;
}

// Code beyond the application pages is an image for another device or
// would overwrite the bootloader.
QString codeBeyondText(const HxfImage& image, const FlashDevice& d)
{
    // flashEnd and applicationBytes() are both one past the last address, so one is taken off each
    // for display: an application area of 0x7000 bytes is shown as ending at 6FFF. The callers get
    // here only when flashEnd is the larger, so it is above zero.
    return QStringLiteral("Nothing was programmed: the file holds code up to $") + hex4(image.flashEnd - 1) +
           QStringLiteral(", beyond the application pages of ") + d.id + QStringLiteral(" ($0000 to $") +
           hex4(d.applicationBytes() - 1) + QStringLiteral(").") + kCrLf +
           QStringLiteral("It is an image for another device, or it would overwrite the bootloader.");
}

QString eeBeyondText(const HxfImage& image, const FlashDevice& d)
{
    return QStringLiteral("Nothing was programmed: the file holds EE data up to $") + hex4(image.eeEnd - 1) +
           QStringLiteral(", beyond the EE of ") + d.id + QStringLiteral(" ($0000 to $") + hex4(d.eeSize - 1) +
           QStringLiteral(").") + kCrLf + QStringLiteral("It is an image for another device.");
}

}  // namespace

QString rescueWarningText()
{
    return joinLines({"Using Rescue re-flash mode is ONLY advised if", "the device cannot be normally re-flashed.", "",
                      "Make sure that RS232 comms works properly before",
                      "attempting any reflash operation. The biggest problem",
                      "most people have when they resort to rescue mode",
                      "seems to be a bad controller or display cable."});
}

// The three parts are chosen independently and come in a fixed order. With no flag set the result
// is empty.
QString advancedOptionsText(bool showAdvanced, bool codeOnly, bool dataOnly)
{
    QString text;
    // The two empty strings that close this block put a blank line between the warning and the
    // part that follows it.
    if (showAdvanced)
        text += joinLines({"Note that when updating device firmware, it is normal",
                           "to update both the code (FLASH) and the Data (EE)",
                           "Doing both ensures the data matches the code.",
                           "There may be instances where updating just the",
                           "code is desired, so we offer that option, and also",
                           "the option of updating (or resetting) the data.", "",
                           "Checking the advanced option is ADVISED against!", "", ""});
    if (dataOnly)
        text += QStringLiteral("Only EE memory (ie. data) will be updated.") + kCrLf +
                QStringLiteral("Doing this is advised ONLY for recent firmware") + kCrLf +
                QStringLiteral("updates where data/addresses have NOT changed.");
    if (codeOnly)
        text += QStringLiteral("Only FLASH memory (code) will be updated.") + kCrLf +
                QStringLiteral("You should update the EE if the code uses new") + kCrLf +
                QStringLiteral("data (EE memory) locations.");
    return text;
}

QString noCommsText()
{
    return QStringLiteral("No Comms? Check for correct COM Port") + kCrLf +
           QStringLiteral("and check the RS232 wiring, etc.") + kCrLf + kCrLf +
           QStringLiteral("If a re-flash was interrupted, the unit may be waiting in its bootloader,") + kCrLf +
           QStringLiteral("where it cannot answer: finish with a rescue re-flash (switch the unit OFF,") + kCrLf +
           QStringLiteral("fit the rescue jumper, tick \"Rescue?\" and press FLASH with the same file;") + kCrLf +
           QStringLiteral("or sondeck-cli flash --rescue FILE).");
}

// The firmware cannot jump to its bootloader on request: say how to get there.
QString rescueNeededText(const QString& version)
{
    return QStringLiteral("You must perform a Rescue Re-Flash") + kCrLf +
           QStringLiteral("for Rev 0022, or lower, firmware") + kCrLf + kCrLf +
           QStringLiteral("This unit reports ") + version + QStringLiteral(". Nothing was programmed. To re-flash it:") + kCrLf +
           QStringLiteral("switch the unit OFF and fit its rescue jumper, tick \"Rescue?\" and press FLASH") + kCrLf +
           QStringLiteral("(or sondeck-cli flash --rescue FILE), then switch the unit ON when asked.");
}

QString interruptedFlashAdvice()
{
    return QStringLiteral("The unit stays in its bootloader: its firmware is incomplete.") + kCrLf +
           QStringLiteral("Finish with a rescue re-flash: switch the unit OFF, fit the rescue jumper,") + kCrLf +
           QStringLiteral("tick \"Rescue?\" and press FLASH again with the same file.");
}

// The device and the model fall back separately, so a listed model without a known device id still
// shows its model name.
QString unitDeviceText(const UnitIdentity& identity)
{
    const QString device = identity.rom.device.device.id;
    const QString model = identity.rom.matched() ? identity.rom.model : QStringLiteral("model not listed");
    return (device.isEmpty() ? QStringLiteral("device not known") : device) + QStringLiteral(" (") + model +
           QLatin1Char(')');
}

QString unitSummary(const UnitIdentity& identity)
{
    if (!identity.answered())
        return QStringLiteral("No answer from the unit");
    QString text = QStringLiteral("Firmware ") + identity.version;
    text += identity.rom.matched() ? QStringLiteral(", model ") + identity.rom.model
                                   : QStringLiteral(", a model the data file does not list");
    const QString device = identity.rom.device.device.id;
    if (!device.isEmpty())
        text += QStringLiteral(", flash device ") + device;
    return text;
}

// What was asked for is tested before what happened: an option that excluded a part, or a file
// without EE data, explains the missing part better than the bare result would. Code and EE are
// judged separately, so the text can report finished code beside an unfinished EE.
QString flashSummaryLines(const FlashOutcome& outcome, const FlashOptions& options, const HxfImage& image)
{
    QString code;
    if (options.dataOnly)
        code = QStringLiteral("Flash not programmed: EE only (Data Only).");
    else if (outcome.codeProgrammed)
        code = QStringLiteral("Flash programming complete (") + QString::number(outcome.retries) +
               QStringLiteral(" retries).");
    else
        code = QStringLiteral("Flash not programmed.");
    QString ee;
    // The order of these tests matters. eeProgrammed means the EE loop ran to its end, even with
    // bytes that did not verify, so the error count is shown with it. Bytes written without that
    // flag mean the loop was cut short.
    if (options.codeOnly)
        ee = QStringLiteral("EE not programmed: code only");
    else if (image.eeEnd == 0)
        ee = QStringLiteral("EE not programmed: the file holds no EE data");
    else if (outcome.eeProgrammed)
        ee = QStringLiteral("EE programming complete (") + QString::number(outcome.eeErrors) +
             QStringLiteral(" errors)") + kCrLf + eeBytesLine(outcome.eeBytesWritten, outcome.eeBytesUnchanged);
    else if (outcome.eeBytesWritten > 0)
        ee = QStringLiteral("EE not programmed to the end: ") + eeBytesLine(outcome.eeBytesWritten, outcome.eeBytesUnchanged);
    else
        ee = QStringLiteral("EE not programmed");
    return code + kCrLf + kCrLf + ee;
}

// Returns an empty string when the file suits the options. A file with 0 code bytes and 16 EE
// bytes is turned down for a normal flash by the second test, but passes when dataOnly is set. A
// file with code and no EE data passes a normal flash, where flashUnit just skips the EE step.
QString flashFileProblem(const HxfImage& image, const FlashOptions& options)
{
    if (image.flashByteCount == 0 && image.eeByteCount == 0)
        return QStringLiteral("The file holds no code and no EE data: there is nothing to program.");
    if (!options.dataOnly && image.flashByteCount == 0)
        return QStringLiteral("The file holds no code (\"C\" records): an EE-only file is written with \"Data Only?\".");
    if (!options.codeOnly && options.dataOnly && image.eeByteCount == 0)
        return QStringLiteral("The file holds no EE data (\"E\" records): there is nothing to write with \"Data Only?\".");
    return QString();
}

// The abort flag is an atomic, which cannot be copied, so it is held by reference: it has to
// outlive this object, and a change made to it elsewhere is seen while a procedure runs.
FlashProgrammer::FlashProgrammer(ControllerLink& link, ProcedureReport& report,
                                 const std::atomic<bool>& abortRequested, FlashCatalog catalog)
    : link_(link), report_(report), abortRequested_(abortRequested), catalog_(std::move(catalog))
{
}

// Joins two sources, the caller's flag and an abort noted by the port itself. The loops poll this
// between bytes, pages or tries, so an abort takes effect at the next such point.
bool FlashProgrammer::aborted() const
{
    return abortRequested_.load() || link_.port().abortRequested();
}

bool FlashProgrammer::portGone() const
{
    return !link_.port().isOpen();
}

// Needs unitKind_ set and a version query done beforehand, because the hardware code comes from
// the link. rom_ is replaced on every call, but device_ only on a match, so a failed look-up
// leaves the previous device_ in place; callers test rom_.matched() and do not rely on device_.
void FlashProgrammer::lookupRomType()
{
    const int code = link_.hardwareCode();
    // The namespace is spelled out because the member function of the same name hides the free
    // one.
    rom_ = sondeck::lookupRomType(catalog_, unitKind_, code);
    if (rom_.matched()) {
        device_ = rom_.device.device;
        if (!rom_.device.information.isEmpty())
            report_.output(rom_.device.information);
        else
            report_.status(flashfield::kStatus, rom_.device.statusText);
    }
    report_.status(0, QStringLiteral("Firmware ") + hex2(link_.versionNumber()));
    report_.status(1, listField(kUnitKindNames, unitKind_) + QStringLiteral(" (") + hex2(code) + QLatin1Char(')'));
    report_.status(2, rom_.result);
}

// Holds the lease on the link until it returns. When the link is busy or the unit is silent, the
// identity comes back without ROM data, which callers recognise through answered().
UnitIdentity FlashProgrammer::identifyUnit()
{
    UnitIdentity identity;
    const auto lease = link_.acquire(kReflashProcedure);
    if (!lease) {
        report_.status(0, link_.inUseText(), true);
        return identity;
    }
    link_.queryVersion();
    identity.version = link_.firmwareVersion();
    identity.hardwareCode = link_.hardwareCode();
    identity.versionNumber = link_.versionNumber();
    report_.status(flashfield::kRom, identity.version);
    if (!identity.answered())
        return identity;
    const QString reply = link_.exchange(QStringLiteral("i01"));
    // Only a reply that begins with "Err" selects kind 1; any other, an empty one included,
    // selects 0. The kind has to be set before lookupRomType, which searches by it.
    unitKind_ = reply.startsWith(QStringLiteral("Err")) ? 1 : 0;
    identity.unitKind = unitKind_;
    lookupRomType();
    identity.rom = rom_;
    return identity;
}

// Ends a procedure early. It works on its own copy of the outcome and returns that, so the caller
// has to return the result rather than the outcome it passed in. leftInBootloader and retries_
// must be set before the call, since the first decides whether the advice is added and the second
// is copied into the outcome.
FlashOutcome FlashProgrammer::stopWith(FlashOutcome outcome, FlashOutcome::End end, const QString& message, bool box)
{
    outcome.end = end;
    outcome.message = message;
    if (outcome.leftInBootloader)
        outcome.message += kCrLf + kCrLf + interruptedFlashAdvice();
    outcome.retries = retries_;
    // The status field takes only the first line of the message, while the box gets the whole text
    // with the advice.
    report_.status(flashfield::kStatus, message.section(kCrLf, 0, 0), true);
    if (box)
        report_.warning(outcome.message);
    return outcome;
}

// Refusals that need no answer from the bootloader come first, so an unsuitable file leaves the
// unit's memory untouched. The lease lives until the function returns and covers the helpers,
// which do not take one themselves.
FlashOutcome FlashProgrammer::flashUnit(const HxfImage& image, const FlashOptions& options)
{
    using End = FlashOutcome::End;
    FlashOutcome outcome;
    const auto lease = link_.acquire(kReflashProcedure);
    if (!lease)
        return stopWith(outcome, End::LinkBusy, link_.inUseText());
    SerialPort& port = link_.port();
    if (!port.isOpen())
        return stopWith(outcome, End::PortLost,
                        QStringLiteral("No COM port is open: choose the unit's port on the General tab."));
    // Borrowed for the helper methods, not copied: the caller's image has to stay alive and
    // unchanged until this function returns.
    image_ = &image;
    retries_ = 0;
    trail_.clear();

    link_.queryVersion();
    const QString version = link_.firmwareVersion();
    const int versionNumber = link_.versionNumber();
    report_.status(flashfield::kRom, version);

    // In rescue mode there is no running firmware to talk to, so these commands and the version
    // checks are skipped.
    if (!options.rescue) {
        port.sendLine("tf");
        port.sendLine("m0");
        // The two commands are sent without reading their replies. The pause gives the replies
        // time to arrive and the clear then drops them, so they cannot be taken for answers to
        // later commands.
        if (!port.pause(kSettle))
            return stopWith(outcome, End::Aborted, QStringLiteral("Flash was ABORTED!"), false);
        port.clearReceive();
        if (versionNumber == 0 && !options.ignoreErrors)
            return stopWith(outcome, End::NoComms, noCommsText());
        // 0x16 is 22 in decimal, the "Rev 0022" that the message names. Version 0 was handled just
        // before as no answer. ignoreErrors lets both cases through.
        if (versionNumber >= 0x01 && versionNumber <= 0x16 && !options.ignoreErrors)
            return stopWith(outcome, End::TooOld, rescueNeededText(version));
    }

    ExpectedDevice expected = expectedDevice(options);
    setUnitDevice(expected.device);
    const bool writesEe = !options.codeOnly && image.eeEnd > 0;
    // EE records beyond the unit's EE would be lost or land elsewhere: the
    // file is refused before anything is sent, as soon as the size is known.
    if (writesEe && expected.device.known() && image.eeEnd > expected.device.eeSize)
        return refuseImage(outcome, eeBeyondText(image, expected.device));
    // Data Only never enters the bootloader, so no announcement can settle an unknown device later
    // on. A flash with code may go on here, because settleAnnouncedDevice checks the EE size once
    // the device is named.
    if (writesEe && options.dataOnly && !expected.device.known())
        return stopWith(outcome, End::Refused,
                        QStringLiteral("Nothing was programmed: the EE size of ") + expected.from +
                            QStringLiteral(" is not known") + kCrLf + QStringLiteral("(see \"roms\" and [FLASH] in ") +
                            catalog_.dataFileName + QStringLiteral("), so the file's EE data cannot be checked against it."));

    if (!options.dataOnly) {
        if (std::optional<FlashOutcome> stop = programCode(outcome, options, expected, writesEe, version))
            return *stop;
    }

    // The code may just have been replaced and restarted, so the version read at the beginning
    // need no longer be the right one.
    link_.queryVersion();
    report_.status(flashfield::kRom, link_.firmwareVersion());

    // An abort at this point skips the EE step but not the end of the function: the summary still
    // tells which parts were done.
    if (!aborted() && writesEe) {
        if (std::optional<FlashOutcome> stop = programEeStep(outcome, options))
            return *stop;
    }
    outcome.retries = retries_;
    // programPages goes on without a stop only after its last page, so a count above zero here
    // means the whole application area was written. With Data Only the count stays at zero.
    outcome.codeProgrammed = outcome.pagesProgrammed > 0;
    if (portGone())
        return stopWith(outcome, End::PortLost, QStringLiteral("The port was lost while programming the EE."));
    if (aborted())
        outcome.end = End::Aborted;
    report_.status(0, QStringLiteral("Complete."));
    summary(outcome, options);
    return outcome;
}

// Fills three things: the device to check against, the rescue candidates by model, and a phrase
// naming where the expectation comes from, which is built into the refusal messages. The device
// may be unknown on return, and callers test known() for that.
FlashProgrammer::ExpectedDevice FlashProgrammer::expectedDevice(const FlashOptions& options)
{
    // The device the bootloader must announce: the identified unit's, or in
    // rescue mode (no firmware to ask) that of a model chosen on the General
    // tab, settled once the bootloader has named its device.
    ExpectedDevice expected;
    if (options.rescue) {
        // Models whose device the catalog does not describe are left out, so the candidate list
        // can be shorter than the chosen models, or empty. Taking the largest area is lenient:
        // with candidates of 0x7000 and 0xF000 bytes, code up to 0x8000 passes at first and is
        // refused later if the bootloader names the smaller one.
        for (const QString& model : options.rescueModels) {
            const FlashDevice d = lookupFlashDevice(catalog_, modelDeviceId(catalog_, model)).device;
            if (d.known())
                expected.candidates.emplace_back(model, d);
        }
        // Until then the largest application area is checked against.
        for (const auto& [model, d] : expected.candidates)
            if (!expected.device.known() || d.applicationBytes() > expected.device.applicationBytes())
                expected.device = d;
        expected.from = QStringLiteral("the model(s) ") + options.rescueModels.join(QStringLiteral(", ")) +
                        QStringLiteral(" chosen on the General tab");
        return expected;
    }
    unitKind_ = options.unitKind == 1 ? 1 : 0;
    lookupRomType();
    // The kind in the options may not fit this unit, so the other one is tried too; 1 - unitKind_
    // swaps 0 and 1. If neither matches, the device stays unknown and the bootloader's
    // announcement decides for a flash with code.
    if (!rom_.matched()) {
        unitKind_ = 1 - unitKind_;
        lookupRomType();
    }
    expected.device = rom_.matched() ? rom_.device.device : FlashDevice{};
    expected.from = QStringLiteral("the unit (hardware code ") + hex2(link_.hardwareCode()) + QLatin1Char(')');
    return expected;
}

// Keeps the EE size in step with the device. An unknown device gives size 0, with which programEe
// visits no address.
void FlashProgrammer::setUnitDevice(const FlashDevice& d)
{
    unitDevice_ = d;
    eeSize_ = d.known() ? d.eeSize : 0;
}

// refusedFile tells a refusal caused by the file's contents from one caused by the device, since
// both end as Refused.
FlashOutcome FlashProgrammer::refuseImage(FlashOutcome outcome, const QString& why)
{
    outcome.refusedFile = true;
    return stopWith(outcome, FlashOutcome::End::Refused, why);
}

// Runs the code part in the order the bootloader needs: enter, wait for its prompt, settle the
// device, start, send pages, reboot. outcome and expected are references because later steps count
// pages in the first and settle the device in the second, and flashUnit goes on using the outcome.
std::optional<FlashOutcome> FlashProgrammer::programCode(FlashOutcome& outcome, const FlashOptions& options,
                                                         ExpectedDevice& expected, bool writesEe,
                                                         const QString& version)
{
    using End = FlashOutcome::End;
    const HxfImage& image = *image_;
    // Without a known device (a rescue with no model chosen, or a unit whose
    // hardware code no model lists) the device the bootloader announces
    // decides, checked once it has announced it.
    if (options.rescue && !expected.device.known())
        return stopWith(outcome, End::Refused,
                        QStringLiteral("Nothing was programmed: the flash device of ") + expected.from +
                            QStringLiteral(" is not known") + kCrLf + QStringLiteral("(see \"roms\" and [FLASH] in ") +
                            catalog_.dataFileName + QStringLiteral("), so the image cannot be checked against it."));
    if (image.flashByteCount == 0)
        return refuseImage(outcome, QStringLiteral("Nothing was programmed: the file holds no code (\"C\" records).") +
                                        kCrLf + QStringLiteral("An EE-only file is written with \"Data Only?\"."));
    // In rescue mode with several candidates this compares with the largest of them, so it catches
    // only a file that fits none. The exact check follows the announcement.
    if (expected.device.known() && image.flashEnd > expected.device.applicationBytes())
        return refuseImage(outcome, codeBeyondText(image, expected.device));

    // Only the rescue question can give false here; a normal entry returns true without knowing
    // whether the unit obeyed, which the wait for the prompt then shows.
    if (!enterBootloader(options, version))
        return stopWith(outcome, End::Declined, QStringLiteral("Rescue re-flash cancelled"), false);
    QString id;
    if (!waitForPrompt(&id, options.promptPolls)) {
        if (portGone())
            return stopWith(outcome, End::PortLost, QStringLiteral("The port was lost while waiting for the bootloader."));
        // Nothing was programmed; a unit told to enter its bootloader may
        // still wait there.
        const QString powerCycle =
            options.rescue ? QString() : kCrLf + QStringLiteral("If the unit does not answer, switch it OFF and ON again.");
        if (aborted())
            return stopWith(outcome, End::Aborted, QStringLiteral("Flash was ABORTED!") + powerCycle);
        return stopWith(outcome, End::NoPrompt,
                        QStringLiteral("The bootloader did not answer: nothing was programmed.") + powerCycle);
    }
    if (std::optional<FlashOutcome> stop = settleAnnouncedDevice(outcome, options, expected, writesEe, id))
        return stop;
    if (std::optional<FlashOutcome> stop = startBootloader(outcome))
        return stop;
    if (std::optional<FlashOutcome> stop = programPages(outcome))
        return stop;
    // The EE step talks to running firmware through the link, so the unit has to leave its
    // bootloader first.
    reboot();
    return std::nullopt;
}

// A normal entry sends the letter b followed by the version text that the unit itself reported. A
// rescue entry sends nothing and relies on the user to switch the unit on with the jumper fitted.
bool FlashProgrammer::enterBootloader(const FlashOptions& options, const QString& version)
{
    SerialPort& port = link_.port();
    if (!options.rescue) {
        // Old input is dropped before the command goes out, so a stray '>' in it cannot pass for
        // the prompt, and the real prompt cannot be thrown away.
        port.clearReceive();
        port.sendLine(QByteArray("b") + version.toLatin1());
        return true;
    }
    report_.status(flashfield::kStatus, QStringLiteral("Rescue Re-flash"));
    const QString question = QStringLiteral("Switch OFF the unit and take the cover OFF.") + kCrLf +
                             QStringLiteral("Refer To documentation For the Rescue Re-flash Jumper's location.") + kCrLf +
                             QStringLiteral("Place a temporary link across that jumper.") + kCrLf + kCrLf +
                             QStringLiteral("Press YES and then switch on the power back ON.") + kCrLf +
                             QStringLiteral("Power must be applied cleanly!") + kCrLf + kCrLf +
                             QStringLiteral("Press NO to cancel the operation.") + kCrLf;
    if (!report_.question(QStringLiteral("Rescue Re-Flash"), question))
        return false;
    // Cleared after the answer, because the box may have been open for a long time. The user is
    // asked to switch the power on after pressing YES, so the prompt is still to come.
    port.clearReceive();
    return true;
}

// Turns the expectation into one definite device and proves that the announced id agrees with it,
// before a single page is sent. In rescue mode the id picks among the candidates; for an unlisted
// unit the announced device is adopted; for an identified unit only the comparison at the end
// applies.
std::optional<FlashOutcome> FlashProgrammer::settleAnnouncedDevice(FlashOutcome& outcome, const FlashOptions& options,
                                                                   ExpectedDevice& expected, bool writesEe,
                                                                   const QString& id)
{
    using End = FlashOutcome::End;
    const HxfImage& image = *image_;
    const QString stay = kCrLf + QStringLiteral("The unit waits in its bootloader: switch it OFF and ON again.");
    // Repeats the size checks with the device now settled, since the earlier ones used the largest
    // candidate or had no device at all. Code is looked at before EE, so a file too large in both
    // is reported for its code.
    const auto misfit = [&](const FlashDevice& d) -> std::optional<FlashOutcome> {
        QString why = image.flashEnd > d.applicationBytes() ? codeBeyondText(image, d) : QString();
        if (why.isEmpty() && writesEe && image.eeEnd > d.eeSize)
            why = eeBeyondText(image, d);
        if (why.isEmpty())
            return std::nullopt;
        return refuseImage(outcome, why + stay);
    };
    if (options.rescue) {
        const auto match = std::find_if(expected.candidates.begin(), expected.candidates.end(),
                                        [&id](const auto& c) { return c.second.id == id; });
        // Without a match the largest candidate stays as the expected device, and the id
        // comparison further down refuses the unit.
        if (match != expected.candidates.end()) {
            expected.device = match->second;
            unitKind_ = listIndexOf(catalog_.displayList, match->first) >= 0 ? 1 : 0;
            setUnitDevice(expected.device);
            if (std::optional<FlashOutcome> stop = misfit(expected.device))
                return stop;
        }
    } else if (!expected.device.known()) {
        // waitForPrompt has replaced device_ with the catalog entry for the announced id, so an
        // unknown device_ here means that the catalog does not describe this id.
        if (!device_.known())
            return stopWith(outcome, End::Refused,
                            QStringLiteral("Nothing was programmed: the bootloader announces device ") + id +
                                QStringLiteral(", which [FLASH] in ") + catalog_.dataFileName +
                                QStringLiteral(" does not describe.") + stay);
        // The announced device, described in [FLASH], is the unit's.
        expected.device = device_;
        setUnitDevice(expected.device);
        report_.output(kCrLf + QStringLiteral("The unit's hardware code ") + hex2(link_.hardwareCode()) +
                       QStringLiteral(" is not listed by any model: its bootloader announces ") + id +
                       QStringLiteral(", which is used."));
        if (std::optional<FlashOutcome> stop = misfit(expected.device))
            return stop;
    }
    if (id != expected.device.id) {
        const QString whose = options.rescue ? QStringLiteral(", which is not the device of ") + expected.from
                                             : QStringLiteral(", but ") + expected.from + QStringLiteral(" has device ") +
                                                   expected.device.id;
        return stopWith(outcome, End::Refused,
                        QStringLiteral("Nothing was programmed: the bootloader announces device ") + id + whose +
                            QLatin1Char('.') + stay);
    }
    return std::nullopt;
}

// Sends '<' and takes any single byte as the answer. Up to this point no page has been written, so
// an abort can still hand the unit back to its present firmware by a reboot.
std::optional<FlashOutcome> FlashProgrammer::startBootloader(FlashOutcome& outcome)
{
    using End = FlashOutcome::End;
    SerialPort& port = link_.port();
    port.putByte('<');
    if (!port.waitPortByte(Deadline::after(kStartReplyWait))) {
        // Set before the causes are told apart, so that stopWith adds the rescue advice. The abort
        // branch clears it again after the reboot, because the unit has then been told to leave
        // the bootloader.
        outcome.leftInBootloader = true;
        if (portGone())
            return stopWith(outcome, End::PortLost, QStringLiteral("The port was lost at the start of programming."));
        if (aborted()) {
            reboot();
            outcome.leftInBootloader = false;
            return stopWith(outcome, End::Aborted, QStringLiteral("Flash was ABORTED!"));
        }
        return stopWith(outcome, End::NoPrompt, QStringLiteral("The bootloader did not answer its start."));
    }
    if (aborted()) {
        reboot();
        return stopWith(outcome, End::Aborted, QStringLiteral("Flash was ABORTED!"));
    }
    return std::nullopt;
}

// Sends the application pages in order, each up to kPageTries times, and stops at the first that
// cannot be written. It relies on device_ being the announced device, whose page count and page
// size give the layout.
std::optional<FlashOutcome> FlashProgrammer::programPages(FlashOutcome& outcome)
{
    using End = FlashOutcome::End;
    SerialPort& port = link_.port();
    int totalRetries = 0;
    for (int p = 0; p < device_.applicationPages; ++p) {
        // During the loop retries_ counts for one page, as the status lines show it, and
        // afterwards it holds the sum. Pages needing 0, 2 and 1 retries show those numbers in turn
        // and leave retries_ at 3.
        retries_ = 0;
        report_.status(flashfield::kPlace, QStringLiteral("Page ") + QString::number(p));
        bool written = false;
        while (!written && retries_ < kPageTries && !aborted() && !portGone()) {
            if (retries_ > 0)
                port.clearReceive();  // a late acknowledgement must not answer the next try
            written = programPage(p);
            if (written) {
                report_.status(0, QStringLiteral("Programmed page ") + QString::number(p) + QStringLiteral(", ") +
                                      QString::number(retries_) + QStringLiteral(" retries"));
            } else {
                ++retries_;
                ++totalRetries;
                report_.status(2, QStringLiteral("try: ") + QString::number(retries_));
            }
        }
        // The unit is not rebooted here, even on an abort: with some pages new and others old or
        // missing the firmware is incomplete, and the bootloader is what a later flash needs.
        if (!written) {
            outcome.leftInBootloader = true;
            // stopWith copies retries_ into the outcome, so the total has to be in place before it
            // is called.
            retries_ = totalRetries;
            if (portGone())
                return stopWith(outcome, End::PortLost,
                                QStringLiteral("The port was lost at page ") + QString::number(p) + QLatin1Char('.'));
            if (aborted())
                return stopWith(outcome, End::Aborted,
                                QStringLiteral("Programming ABORTED at page ") + QString::number(p) + QLatin1Char('.'));
            return stopWith(outcome, End::PageFailed,
                            QStringLiteral("Programming failed: page ") + QString::number(p) +
                                QStringLiteral(" was refused ") + QString::number(kPageTries) + QStringLiteral(" times."));
        }
        ++outcome.pagesProgrammed;
    }
    retries_ = totalRetries;
    return std::nullopt;
}

// Reads and saves the whole EE first, then writes the file's values. The saved copy has two uses:
// it can restore the unit's settings, and it tells programEe which bytes already hold the wanted
// value.
std::optional<FlashOutcome> FlashProgrammer::programEeStep(FlashOutcome& outcome, const FlashOptions& options)
{
    using End = FlashOutcome::End;
    report_.status(flashfield::kStatus, QStringLiteral("Getting the unit's attention to re-program EE memory"));
    link_.exchange(QStringLiteral("tf"));
    link_.exchange(QStringLiteral("tf"));
    // The version has to be read before the backup, which puts it in both the file name and the
    // header.
    link_.queryVersion();
    link_.exchange(QStringLiteral("m0"));
    // Without a complete backup no EE byte is written. An abort or a lost port also makes the
    // backup fail, so these are looked for before the failure is put down to the backup itself;
    // saveEeBackup has left the detail in outcome.message.
    if (!saveEeBackup(options.backupFolder, outcome))
        return stopWith(outcome, aborted() ? End::Aborted : (portGone() ? End::PortLost : End::BackupFailed),
                        QStringLiteral("The EE was not programmed: the unit's EE could not be saved first.") + kCrLf +
                            outcome.message);
    programEe(unitEe_, outcome);
    // True when the loop was not cut short. Bytes that failed to verify do not change it; they are
    // counted in eeErrors.
    outcome.eeProgrammed = !aborted() && !portGone();
    if (!aborted()) {
        for (const char* command : {"l", "l", "m1", "t1"})
            link_.exchange(QString::fromLatin1(command));
    }
    // An abort or a lost port during the writing also ends up here. flashUnit tests for both right
    // after this step, so they are not turned into a stop at this level.
    return std::nullopt;
}

void FlashProgrammer::summary(const FlashOutcome& outcome, const FlashOptions& options)
{
    QString text;
    if (outcome.end == FlashOutcome::End::Aborted)
        text += QStringLiteral("Flash was ABORTED!") + kCrLf + kCrLf;
    text += flashSummaryLines(outcome, options, *image_) + kCrLf + kCrLf + QStringLiteral("Power OFF the unit then") +
            kCrLf + QStringLiteral("power back ON before using.");
    if (outcome.eeErrors > 0)
        text += kCrLf + kCrLf + QStringLiteral("The first EE byte that did not read back is at $") +
                hex4(outcome.firstBadEeAddress) + QLatin1Char('.') + kCrLf +
                QStringLiteral("The unit's EE as it was before is saved in ") + outcome.backupFile;
    // Information when everything asked was done; a warning otherwise.
    const bool clean = outcome.end == FlashOutcome::End::Complete && outcome.eeErrors == 0;
    // noPrompt suppresses the box only when no EE byte failed: a failed byte is reported in any
    // case, along with the name of the backup.
    if (!options.noPrompt || outcome.eeErrors > 0)
        clean ? report_.notice(text) : report_.warning(text);
}

// Looks for '>' followed by four id characters, for at most the given number of polls: 50 polls of
// 100 ms wait about five seconds. On success device_ holds the catalog's entry for the id, known
// or not, replacing what lookupRomType had put there.
bool FlashProgrammer::waitForPrompt(QString* deviceId, int polls)
{
    SerialPort& port = link_.port();
    QString dots;
    for (int poll = 0; poll < polls; ++poll) {
        if (aborted() || portGone())
            return false;
        dots += QLatin1Char('.');
        report_.status(flashfield::kStatus, dots);
        const Deadline deadline = Deadline::after(kPromptPoll);
        // Bytes other than '>' are skipped, so noise from switching the power on does no harm. The
        // deadline belongs to the whole poll and is not renewed by such bytes, so a noisy line
        // cannot hold up the next test for an abort.
        while (const std::optional<uint8_t> byte = port.waitPortByte(deadline)) {
            if (*byte != '>')
                continue;
            // An id cut short ends the wait at once instead of using up the remaining polls, and
            // the caller then reports it like a missing prompt.
            const QByteArray id = port.readChars(4, Deadline::after(kPromptPoll));
            if (id.size() < 4)
                return false;
            *deviceId = QString::fromLatin1(id);
            const FlashDeviceLookup found = lookupFlashDevice(catalog_, *deviceId);
            device_ = found.device;
            if (!found.information.isEmpty())
                report_.output(found.information);
            else
                report_.status(flashfield::kStatus, found.statusText);
            report_.status(1, found.statusField1);
            // Starts the trail afresh; programPage adds one character per try, so an id ABCD
            // followed by three good pages reads ">ABCD!!!".
            trail_ = QStringLiteral(">") + *deviceId;
            report_.status(flashfield::kTrail, trail_);
            return true;
        }
    }
    return false;
}

// Sends one page as a zero byte, the page number, the data and a checksum, then waits for a
// one-byte verdict. With 128-byte pages, page 2 takes image bytes 256 to 383 and makes a frame of
// 131 bytes. It makes a single try; repeating is left to programPages.
bool FlashProgrammer::programPage(int page)
{
    SerialPort& port = link_.port();
    const int size = device_.pageSize;
    const int offset = page * size;
    // Keeps the read inside the image's flash array. A page size of zero, as a device without data
    // would give, is turned away here too.
    if (!image_ || size <= 0 || offset + size > kHxfFlashSize)
        return false;
    QByteArray bytes;
    bytes.reserve(size + 3);
    bytes.append(char(0x00));
    bytes.append(char(page & 0xFF));
    unsigned sum = 0;
    for (int i = 0; i < size; ++i) {
        const uint8_t b = image_->flash[size_t(offset + i)];
        bytes.append(char(b));
        sum += b;
    }
    // The low eight bits of the sum of the data alone; the two leading bytes are not part of it. A
    // page of 128 bytes of 0xFF sums to 0x7F80, so 0x80 is sent.
    bytes.append(char(sum & 0xFF));
    port.sendBytes(bytes);

    const std::optional<uint8_t> reply = port.waitPortByte(Deadline::afterTicks(kPageReplyTicks));
    // Silence is shown as '.', so a timeout and a received dot look the same in the trail and the
    // status. It makes no difference to the result, as only '!' counts as success.
    const char c = reply ? char(*reply) : '.';
    trail_ += QLatin1Char(c);
    report_.status(flashfield::kTrail, trail_);
    if (c == '!') {
        report_.progress(page + 1, device_.applicationPages);
        report_.status(1, QStringLiteral("Page ") + QString::number(page) + QStringLiteral(" OK"));
        return true;
    }
    // After an abort the missing answer is no fault of the page, so it is not reported as a
    // failure.
    if (!aborted())
        report_.status(0, QStringLiteral("Programming failed page ") + QString::number(page) +
                              QStringLiteral(", Rx = ") + QLatin1Char(c) + QStringLiteral(" (") + hex2(uint8_t(c)) +
                              QLatin1Char(')'), true);
    return false;
}

// Sends the device's reboot word, high byte first, so 0x1234 goes out as 12 34. device_ must
// therefore be the announced device by now. No result is returned: a unit that stays silent merely
// costs the full wait.
void FlashProgrammer::reboot()
{
    SerialPort& port = link_.port();
    report_.status(flashfield::kStatus, QStringLiteral("Performing a soft reboot to finish flashing"));
    report_.status(1, QStringLiteral("soft REBOOT ..."));
    port.clearReceive();
    QByteArray word;
    word.append(char(device_.rebootWord >> 8));
    word.append(char(device_.rebootWord & 0xFF));
    port.sendBytes(word);
    const Deadline deadline = Deadline::after(kRebootWait);
    // The unit's output is read and dropped up to its first line end. The deadline is set once for
    // the whole wait, so a unit that keeps sending without a line end cannot prolong it.
    while (const std::optional<uint8_t> byte = port.waitPortByte(deadline)) {
        if (*byte == '\n')
            break;
    }
}

// Writes and verifies the bytes covered by the file's EE records, leaving other addresses as they
// are. held is the EE as just read, indexed by address; bytes beyond its end count as different
// and are written.
void FlashProgrammer::programEe(const QByteArray& held, FlashOutcome& outcome)
{
    if (!image_)
        return;
    const int size = eeSize_;
    // Exactly the addresses the file's EE records cover; checked against
    // the unit's EE size before anything was sent.
    const int end = std::min(image_->eeEnd, size);
    int total = 0;  // the bytes this loop visits, so that the bar ends at 100 %
    // Counts covered addresses rather than taking the end address: records for 0 to 9 and 32 to 41
    // make 20 steps, not 42.
    for (int a = 0; a < end; ++a)
        total += image_->eeCovered.test(size_t(a)) ? 1 : 0;
    report_.status(flashfield::kStatus, QStringLiteral("Data memory (EE) size = ") + QString::number(size) +
                                            QStringLiteral(", $0000 to $") + hex4(size - 1));
    trail_.clear();
    int done = 0;
    for (int a = 0; a < end && !aborted() && !portGone(); ++a) {
        if (!image_->eeCovered.test(size_t(a)))
            continue;
        const uint8_t wanted = image_->ee[size_t(a)];
        // A byte the unit already holds (read and confirmed after the new
        // code started) is not written again.
        if (a < held.size() && uint8_t(held[a]) == wanted) {
            ++outcome.eeBytesUnchanged;
        } else {
            // An abort or a lost port leaves the loop before anything is counted, so the totals do
            // not include the byte it interrupted. Other failures count as both written and an
            // error, and the loop goes on to the next byte.
            const UnitByteResult r = writeEeByteVerified(link_, uint16_t(a), wanted);
            if (r.failure == UnitByteFailure::Aborted || r.failure == UnitByteFailure::PortLost)
                break;
            ++outcome.eeBytesWritten;
            if (!r.ok) {
                ++outcome.eeErrors;
                // A negative address means that no bad byte has been seen yet; only the first is
                // kept, for the summary.
                if (outcome.firstBadEeAddress < 0)
                    outcome.firstBadEeAddress = a;
            }
            report_.status(1, eeReadCommand(uint16_t(a)) + (r.ok ? QStringLiteral(" OK") : QStringLiteral(" Bad")));
            report_.status(flashfield::kPlace, QStringLiteral("Programming EE ") + hex4(a));
        }
        report_.status(flashfield::kEeProgress, percent(++done, total));
        // Leaves one hex digit for each 16 addresses and a dash before each block of 256: address
        // 0 adds "-0", 0x00A0 adds "A" and 0x0100 adds "-0" again. Addresses the file does not
        // cover were skipped above, so their marks are missing.
        if (a % 16 == 0) {
            if (a % 256 == 0)
                trail_ += QLatin1Char('-');
            trail_ += QString::number((a / 16) % 16, 16).toUpper();
            report_.status(flashfield::kTrail, trail_);
        }
    }
    report_.output(kCrLf + eeBytesLine(outcome.eeBytesWritten, outcome.eeBytesUnchanged) + QLatin1Char('.'));
}

// Reads the EE from address 0 upwards into unitEe_, so that an index there equals the address. The
// first byte that cannot be read ends it with a text in error, and unitEe_ then holds only the
// part before it; callers use it only after a true result.
bool FlashProgrammer::readUnitEe(int size, QString* error, bool showRecords)
{
    unitEe_.clear();
    unitEe_.reserve(size);
    QByteArray record;
    for (int a = 0; a < size; ++a) {
        if (a % 16 == 0)
            report_.status(flashfield::kPlace, QStringLiteral("Block ") + QString::number(a / 16));
        const UnitByteResult r = readEeByteConfirmed(link_, uint16_t(a));
        if (!r.ok) {
            *error = QStringLiteral("EE byte $") + hex4(a) + QStringLiteral(" could not be read: ") + describeFailure(r);
            return false;
        }
        unitEe_.append(char(r.value));
        record.append(char(r.value));
        report_.status(flashfield::kEeProgress, percent(a + 1, size));
        // A record is complete at 16 bytes, or shorter at the end of the EE. Its start is worked
        // back from the current address: with 20 bytes, the record closed at address 19 holds 4
        // bytes and starts at 19 + 1 - 4 = 16.
        if (record.size() == 16 || a == size - 1) {
            if (showRecords)
                report_.output(formatHxfRecord(QLatin1Char('E'), a + 1 - int(record.size()), record));
            record.clear();
        }
    }
    return true;
}

// On success unitEe_ holds the unit's EE for programEe, and backupFile names the saved copy. On
// failure the reason is put in outcome.message for the caller to build its own message from.
bool FlashProgrammer::saveEeBackup(const QString& folder, FlashOutcome& outcome)
{
    const int size = unitDevice_.known() ? unitDevice_.eeSize : eeSize_;
    // Taken once, so that the time in the file name and the one given to the header agree.
    const QDateTime now = QDateTime::currentDateTime();
    const QString version = link_.firmwareVersion();
    const QString path = QDir(folder.isEmpty() ? QDir::currentPath() : folder)
                             .filePath(QStringLiteral("EE-backup-") + fileSafe(version) + QLatin1Char('-') +
                                       now.toString(QStringLiteral("yyyyMMdd-HHmmss")) + QStringLiteral(".hxf"));
    report_.status(flashfield::kStatus, QStringLiteral("Saving the unit's EE to ") + path);
    QString error;
    if (!readUnitEe(size, &error, false)) {
        outcome.message = error;
        return false;
    }
    // The file is written only after the whole EE has been read, so a failed read does not leave a
    // partial backup behind.
    if (!writeEeHxfFile(path, hxfUnitEeHeader(version, now), unitEe_, &error)) {
        outcome.message = error;
        return false;
    }
    outcome.backupFile = path;
    report_.output(kCrLf + QStringLiteral("The unit's EE before programming is saved in ") + path);
    return true;
}

// Reads the unit's EE and writes it to the given path, using the firmware's own commands and not
// the bootloader. ok is set only at the very end; every earlier return carries an error text, with
// linkBusy, aborted or fileFailed telling some of the causes apart.
SaveEeOutcome FlashProgrammer::saveUnitEe(const QString& path, int unitKind)
{
    SaveEeOutcome outcome;
    const auto lease = link_.acquire(kReflashProcedure);
    if (!lease) {
        outcome.linkBusy = true;
        outcome.error = link_.inUseText();
        report_.status(0, outcome.error, true);
        return outcome;
    }
    link_.queryVersion();
    report_.status(flashfield::kRom, link_.firmwareVersion());
    // Both signs are required: a unit that reports some version text goes on even when its version
    // number is 0.
    if (link_.versionNumber() == 0 && link_.firmwareVersion() == QStringLiteral("????")) {
        outcome.aborted = aborted();
        outcome.error = noCommsText();
        if (!outcome.aborted)
            report_.warning(outcome.error);
        return outcome;
    }
    unitKind_ = unitKind == 1 ? 1 : 0;
    int size = kGetEeDefaultSize;
    lookupRomType();
    if (!rom_.matched()) {
        // No "ROM?" yet, or another unit since: the hardware code decides.
        unitKind_ = 1 - unitKind_;
        lookupRomType();
        if (!rom_.matched()) {
            // Neither kind matched, so the requested one is put back and looked up once more;
            // otherwise unitKind_, rom_ and the status fields would be left showing the other
            // kind.
            unitKind_ = unitKind == 1 ? 1 : 0;
            lookupRomType();
        }
    }
    if (rom_.matched() && rom_.device.device.known())
        size = rom_.device.device.eeSize;
    // The default size is above zero, so this is reached only when a matched device is described
    // with no EE.
    if (size <= 0) {
        outcome.error = QStringLiteral("Could Not match ROM type ") + hex2(link_.hardwareCode()) +
                        QStringLiteral(" with an EE size!");
        report_.warning(outcome.error);
        return outcome;
    }
    const QDateTime now = QDateTime::currentDateTime();
    const QString header = hxfUnitEeHeader(link_.firmwareVersion(), now);
    outcome.path = path;
    // The output is emptied so that it shows this read alone: the header first, then the records
    // as readUnitEe completes them, and the end record once the file has been written.
    report_.clearOutput();
    report_.output(header);
    report_.output(QStringLiteral("!"));
    report_.status(flashfield::kStatus, QStringLiteral("Reading EE to: ") + outcome.path);
    QString error;
    if (!readUnitEe(size, &error, true)) {
        // An abort makes the read fail like any other cause, so it is told apart here. It gets a
        // status line but no warning box, since the user asked for it.
        outcome.aborted = aborted();
        outcome.error = outcome.aborted ? QStringLiteral("Get EE was ABORTED: nothing was written")
                                        : error + kCrLf + QStringLiteral("Nothing was written.");
        report_.status(0, outcome.error.section(kCrLf, 0, 0), true);
        if (!outcome.aborted)
            report_.warning(outcome.error);
        return outcome;
    }
    // The read succeeded but the data did not reach the disk; fileFailed lets the caller tell this
    // from trouble with the unit.
    if (!writeEeHxfFile(outcome.path, header, unitEe_, &error)) {
        outcome.fileFailed = true;
        outcome.error = error + kCrLf + QStringLiteral("The unit's EE was read, but nothing was saved.");
        report_.warning(outcome.error);
        return outcome;
    }
    report_.output(kHxfEndRecord);
    report_.status(0, QStringLiteral("Wrote ") + outcome.path);
    outcome.ok = true;
    outcome.bytes = int(unitEe_.size());
    return outcome;
}

}  // namespace sondeck
