// sondeck-sim: a virtual controller, display unit or lambda meter on a
// pseudo-terminal, for trying Sondeck without hardware.
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <pthread.h>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "sim/controller.h"
#include "sim/display_unit.h"
#include "sim/firmware_image.h"
#include "sim/meter.h"
#include "sim/pty_transport.h"
#include "sim/state_file.h"

using namespace sondeck::sim;

namespace {

// Turns the command line into one simulated unit, serves it on a pseudo-terminal and waits for a
// stop signal. parse fills an Options or throws UsageError; main then blocks the stop signals,
// loads the state file if there is one, builds the unit, applies the options on top of the loaded
// state and hands the unit to a PtyTransport. After the signal the transport is stopped first and
// the unit's memory is saved last, so a start that fails leaves the state file untouched. The
// firmware command branches off before all this and just writes a file. The exit status is 0 for
// success, 1 for a failure while running and 2 for a wrong command line.
constexpr const char* kUsage = R"(usage: sondeck-sim controller|display|meter [options]
       sondeck-sim firmware controller|display FILE

Plays a unit on a pseudo-terminal and prints the path to open in Sondeck
(first line of the output). Runs until Ctrl+C (SIGINT) or SIGTERM.

"firmware" writes an example firmware image (HXF) for the virtual unit to
FILE instead: code for every page and the unit's factory EE, to try a
re-flash with.

Line:
  --link PATH             also make PATH a symbolic link to the line
  --baud N                pace the line like a real one: 1200, 19200 or 38400
  --state FILE            load the unit's memory from FILE when it exists, save
                          it there on exit (controller and display)

Unit:
  --version XXXX          version the unit reports (controller 3C24, display
                          5224; 0016 and lower need a rescue re-flash, e.g. 3C12)
  --rescue                power up in the bootloader (rescue jumper fitted)
  --write-time MS         time the permanent write "w" takes (default 1500)
  --page-time MS          time the bootloader takes to write a page (default 0)
  --frame-interval MS     period of the data frames after "t1" (default 100)
  --warm-up MS            controller heater not ready for this long after start
  --not-ready             controller heater never ready (status word 0200)

Faults of the unit:
  --lone-lf               a lone LF line between echo and reply (controller)
  --empty-line            an empty CR LF line between echo and reply (controller)
  --short-reply           "> 1" instead of every "> " reply (controller)
  --fail-page P:K         bootloader answers page P with a fault K times
  --lose-ack P[:K]        bootloader writes page P but does not acknowledge it
  --stuck-ee AAAA         EE writes at this hex address are answered but not kept (controller)
  --no-prompt             bootloader never sends its prompt

Faults of the line (positions count the unit's bytes from 1):
  --silent                receive everything, answer nothing
  --delay MS              every byte the unit sends leaves MS later
  --drop-every N          drop every Nth byte sent
  --drop-at N[,N...]      drop the bytes at these positions
  --corrupt-every N       corrupt every Nth byte sent
  --corrupt-at N[,N...]   corrupt the bytes at these positions
  --corrupt-mask HEX      corrupted byte = byte XOR mask (default 01)
  --unplug-after-sent N   pull the cable after the unit has sent N bytes
  --unplug-after-received N   ... after it has received N bytes
)";

// What parse hands to main. The optional members keep "not given" apart from zero: main leaves the
// unit's own default in place when they are empty, and parse can refuse an option that does not
// suit the unit even when its value is 0.
struct Options {
    std::string kind;
    TransportOptions line;
    std::string statePath;
    std::optional<std::string> version;
    bool rescue = false;
    std::optional<long> writeTimeMs, pageTimeMs, frameIntervalMs, warmUpMs;
    bool notReady = false;
    ControllerFaults replyFaults;
    std::vector<std::pair<unsigned, unsigned>> failPages, lostAcks;
    bool noPrompt = false;
};

// Thrown by parse and its helpers, and caught in main, which prints the message and the usage text
// and returns 2. It does not derive from std::exception, so a handler for that type would miss it.
struct UsageError {
    std::string message;
};

// Reads the whole text as a decimal number within low and high, both included. The empty text
// needs its own test because strtol then stops at the terminating zero, just as after a good
// number. errno is cleared beforehand since strtol sets it on overflow but does not reset it on
// success.
long number(const std::string& option, const std::string& text, long low, long high)
{
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text.c_str(), &end, 10);
    if (text.empty() || *end != '\0' || errno != 0 || value < low || value > high)
        throw UsageError{option + " needs a number from " + std::to_string(low) + " to " + std::to_string(high) +
                         ", not \"" + text + "\""};
    return value;
}

// Splits a comma list, so "5,12" gives {5, 12}, in the order given and with duplicates kept. Empty
// parts are not skipped: "5,,12", "5," and an empty text each pass an empty part to number, which
// throws.
std::vector<std::size_t> positions(const std::string& option, const std::string& text)
{
    std::vector<std::size_t> out;
    std::size_t start = 0;
    while (start <= text.size()) {
        const std::size_t comma = text.find(',', start);
        const std::string part = text.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
        // Positions count from 1, so 0 is refused here.
        out.push_back(static_cast<std::size_t>(number(option, part, 1, 1L << 40)));
        if (comma == std::string::npos)
            break;
        start = comma + 1;
    }
    return out;
}

// "P:K" (or "P" with `defaultTimes`).
std::pair<unsigned, unsigned> pageTimes(const std::string& option, const std::string& text, bool timesOptional)
{
    // With "7:3" the colon is at 1 and the result is {7, 3}. With "7" alone the result is {7, 1}
    // if the times are optional, and a UsageError if not. In that case substr(0, npos) below takes
    // the whole text as the page.
    const std::size_t colon = text.find(':');
    if (colon == std::string::npos && !timesOptional)
        throw UsageError{option + " needs PAGE:TIMES, not \"" + text + "\""};
    // The limit of 255 is what lets setUpBootloader narrow the page to uint8_t without changing
    // it.
    const auto page = static_cast<unsigned>(number(option, text.substr(0, colon), 0, 255));
    const auto times =
        colon == std::string::npos ? 1u : static_cast<unsigned>(number(option, text.substr(colon + 1), 1, 1000000));
    return {page, times};
}

// Walks the arguments once, from left to right, then checks that the options suit the unit. A
// repeated option with a single value or a position list replaces the earlier one, while
// --fail-page and --lose-ack add to their lists.
Options parse(int argc, char** argv)
{
    Options o;
    std::vector<std::string> args(argv + 1, argv + argc);
    if (args.empty())
        throw UsageError{"which unit? controller, display or meter"};
    std::size_t i = 0;
    // Takes the argument after the option and moves i onto it, so that the loop's own ++i
    // continues behind the value. The argument is taken whatever it looks like: in "--link --baud"
    // the path is "--baud".
    auto value = [&](const std::string& option) -> std::string {
        if (i + 1 >= args.size())
            throw UsageError{option + " needs a value"};
        return args[++i];
    };
    // An alias into o, so the line faults set below are part of the result without being copied
    // back.
    LineFaults& f = o.line.faults;
    for (; i < args.size(); ++i) {
        // The reference stays good while value moves i, because it is bound to the string itself
        // and args is not changed after it is built.
        const std::string& a = args[i];
        if (a == "-h" || a == "--help") {
            std::cout << kUsage;
            // Help ends the program at once, so arguments after it are not checked; a wrong one
            // before it has already thrown.
            std::exit(0);
        } else if (a == "controller" || a == "display" || a == "meter") {
            if (!o.kind.empty())
                throw UsageError{"one unit at a time"};
            o.kind = a;
        } else if (a == "--link") {
            o.line.linkPath = value(a);
        } else if (a == "--baud") {
            // The range only keeps the cast to unsigned from changing the value; which rates are
            // allowed is decided by isSupportedBaud.
            f.baud = static_cast<unsigned>(number(a, value(a), 0, 1000000));
            if (!isSupportedBaud(f.baud))
                throw UsageError{"--baud takes 1200, 19200 or 38400"};
        } else if (a == "--state") {
            o.statePath = value(a);
        } else if (a == "--version") {
            o.version = value(a);
            // main dereferences parseHex of this text without a test of its own and splits it into
            // two bytes, so both the length and the digits must be checked here.
            if (o.version->size() != 4 || !parseHex(*o.version))
                throw UsageError{"--version needs 4 hex digits, e.g. 3C12"};
        } else if (a == "--rescue") {
            o.rescue = true;
        } else if (a == "--write-time") {
            o.writeTimeMs = number(a, value(a), 0, 600000);
        } else if (a == "--page-time") {
            o.pageTimeMs = number(a, value(a), 0, 600000);
        } else if (a == "--frame-interval") {
            o.frameIntervalMs = number(a, value(a), 1, 600000);
        } else if (a == "--warm-up") {
            o.warmUpMs = number(a, value(a), 0, 3600000);
        } else if (a == "--not-ready") {
            o.notReady = true;
        } else if (a == "--lone-lf") {
            o.replyFaults.loneLfBeforeReply = true;
        } else if (a == "--empty-line") {
            o.replyFaults.emptyLineBeforeReply = true;
        } else if (a == "--short-reply") {
            o.replyFaults.shortReply = true;
        } else if (a == "--fail-page") {
            o.failPages.push_back(pageTimes(a, value(a), false));
        } else if (a == "--lose-ack") {
            o.lostAcks.push_back(pageTimes(a, value(a), true));
        } else if (a == "--stuck-ee") {
            const std::string text = value(a);
            // At most four digits keep the address within FFFF. The length is tested before
            // parseHex is called, so a longer text ends in the same error as one that is not
            // hexadecimal.
            const auto address = !text.empty() && text.size() <= 4 ? parseHex(text) : std::nullopt;
            if (!address)
                throw UsageError{"--stuck-ee needs an EE address of 1 to 4 hex digits"};
            o.replyFaults.stuckEeAddress = static_cast<std::size_t>(*address);
        } else if (a == "--no-prompt") {
            o.noPrompt = true;
        } else if (a == "--silent") {
            f.silent = true;
        } else if (a == "--delay") {
            f.replyDelay = std::chrono::milliseconds(number(a, value(a), 0, 600000));
        } else if (a == "--drop-every") {
            f.dropEvery = static_cast<std::size_t>(number(a, value(a), 1, 1L << 40));
        } else if (a == "--drop-at") {
            f.dropAt = positions(a, value(a));
        } else if (a == "--corrupt-every") {
            f.corruptEvery = static_cast<std::size_t>(number(a, value(a), 1, 1L << 40));
        } else if (a == "--corrupt-at") {
            f.corruptAt = positions(a, value(a));
        } else if (a == "--corrupt-mask") {
            const std::string text = value(a);
            const auto mask = text.size() <= 2 ? parseHex(text) : std::nullopt;
            // A byte XOR 0 is the byte itself, so a zero mask would corrupt nothing. Two hex
            // digits at most also make the cast to uint8_t below exact.
            if (!mask || *mask == 0)
                throw UsageError{"--corrupt-mask needs 1 or 2 hex digits, not 0"};
            f.corruptMask = static_cast<uint8_t>(*mask);
        } else if (a == "--unplug-after-sent") {
            f.unplugAfterSent = static_cast<std::size_t>(number(a, value(a), 1, 1L << 40));
        } else if (a == "--unplug-after-received") {
            f.unplugAfterReceived = static_cast<std::size_t>(number(a, value(a), 1, 1L << 40));
        } else {
            throw UsageError{"unknown option \"" + a + "\""};
        }
    }
    // Checked after the loop because the unit may stand anywhere among the options: "--silent
    // meter" is as good as "meter --silent".
    if (o.kind.empty())
        throw UsageError{"which unit? controller, display or meter"};
    const bool controller = o.kind == "controller";
    const bool meter = o.kind == "meter";
    // The optionals are tested for being given, not for their value, so "display --warm-up 0" is
    // refused too.
    if (!controller && (o.notReady || o.warmUpMs || o.frameIntervalMs || o.replyFaults.loneLfBeforeReply ||
                        o.replyFaults.emptyLineBeforeReply || o.replyFaults.shortReply))
        throw UsageError{"--not-ready, --warm-up, --frame-interval and the reply faults are for the controller"};
    if (meter && (!o.statePath.empty() || o.version || o.rescue || o.writeTimeMs || o.pageTimeMs ||
                  !o.failPages.empty() || !o.lostAcks.empty() || o.noPrompt))
        throw UsageError{"the meter has no memory, version or bootloader; only line options apply"};
    return o;
}

// `sondeck-sim firmware controller|display FILE`: writes the example image
// through a temporary file, so that FILE is either whole or as it was.
int writeFirmware(const std::vector<std::string>& args)
{
    // args starts with the word "firmware" itself, so the unit is args[1], the file args[2] and
    // the right size 3.
    if (args.size() != 3 || (args[1] != "controller" && args[1] != "display")) {
        std::cerr << "sondeck-sim: firmware needs the unit (controller or display) and a file name\n\n" << kUsage;
        return 2;
    }
    const std::string text =
        exampleFirmwareHxf(args[1] == "controller" ? FirmwareFor::Controller : FirmwareFor::Display);
    const std::string& path = args[2];
    const std::string temporary = path + ".tmp";
    // The "x" makes fopen fail with EEXIST when the temporary file already exists, instead of
    // overwriting it. The cleanup below runs only if this open succeeded, so it cannot remove a
    // file that was there before.
    FILE* out = std::fopen(temporary.c_str(), "wbx");
    bool ok = out != nullptr;
    int error = ok ? 0 : errno;
    if (ok) {
        // fflush pushes the buffered bytes out here, so that a full disk shows up while errno
        // still tells the reason and before the rename.
        ok = std::fwrite(text.data(), 1, text.size(), out) == text.size() && std::fflush(out) == 0;
        error = ok ? 0 : errno;
        // fclose stands on the left of && so that the file is closed even when writing failed. If
        // only the close fails, error stays 0 and the message below falls back to EIO.
        ok = std::fclose(out) == 0 && ok;
        if (ok && std::rename(temporary.c_str(), path.c_str()) != 0) {
            error = errno;
            ok = false;
        }
        if (!ok)
            std::remove(temporary.c_str());
    }
    if (!ok) {
        std::cerr << "sondeck-sim: cannot write " << path << ": " << std::strerror(error ? error : EIO)
                  << (error == EEXIST ? " (" + temporary + " is in the way)" : std::string()) << "\n";
        return 1;
    }
    std::cerr << "Wrote the example " << args[1] << " firmware to " << path << "\n";
    return 0;
}

// True for anything stat can reach, a directory included. Symbolic links are followed, so a link
// to a missing file counts as missing.
bool fileExists(const std::string& path)
{
    struct stat st{};
    return ::stat(path.c_str(), &st) == 0;
}

// Used for both the controller and the display, after their saved memory has been restored. The
// page time is set only when given; the prompt setting is passed on each time, and is false unless
// --no-prompt was used.
void setUpBootloader(Bootloader& bootloader, const Options& o)
{
    if (o.pageTimeMs)
        bootloader.setPageWriteTime(std::chrono::milliseconds(*o.pageTimeMs));
    for (const auto& [page, times] : o.failPages)
        bootloader.failPage(static_cast<uint8_t>(page), times);
    for (const auto& [page, times] : o.lostAcks)
        bootloader.loseAck(static_cast<uint8_t>(page), times);
    bootloader.silencePrompt(o.noPrompt);
}

}  // namespace

int main(int argc, char** argv)
{
    // Tested before parse, which does not know this word; it therefore has to be the first
    // argument.
    if (argc > 1 && std::string(argv[1]) == "firmware")
        return writeFirmware(std::vector<std::string>(argv + 1, argv + argc));

    Options o;
    try {
        o = parse(argc, argv);
    } catch (const UsageError& e) {
        std::cerr << "sondeck-sim: " << e.message << "\n\n" << kUsage;
        return 2;
    }

    // SIGINT and SIGTERM are taken by sigwait below; block them before the
    // transport's thread starts so that it never receives them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // With SIGHUP in the set, closing the terminal ends the run the same way as Ctrl+C and the
    // memory is still saved. Blocking is needed for all three: sigwait takes signals that are
    // pending, and an unblocked one would end the process by its default action.
    sigaddset(&stopSignals, SIGHUP);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    std::unique_ptr<Unit> unit;
    // Stays empty for the meter, which is how the end of main knows that there is nothing to save.
    std::function<SavedState()> saveState;
    std::string description;
    std::string error;

    std::optional<SavedState> loaded;
    // A file that does not exist yet is no error: the unit starts with its defaults and the file
    // is created on exit. One that exists but cannot be read stops the program, since going on
    // would replace it at the end.
    if (!o.statePath.empty() && fileExists(o.statePath)) {
        loaded = loadStateFile(o.statePath, &error);
        if (!loaded) {
            std::cerr << "sondeck-sim: " << error << "\nThe file is left as it is; start without --state or fix it.\n";
            return 1;
        }
    }

    if (o.kind == "controller") {
        ControllerOptions options;
        options.rescueJumper = o.rescue;
        if (o.writeTimeMs)
            options.permanentWriteTime = std::chrono::milliseconds(*o.writeTimeMs);
        if (o.warmUpMs)
            options.warmUpTime = std::chrono::milliseconds(*o.warmUpMs);
        options.heaterReady = !o.notReady;
        if (o.frameIntervalMs)
            options.frames.interval = std::chrono::milliseconds(*o.frameIntervalMs);
        const auto defaultVersion = *parseHex(kDefaultControllerVersion);
        // The high byte is the hardware code and the low byte the version: 3C12 splits into 3C and
        // 12.
        options.hardwareCode = static_cast<uint8_t>(defaultVersion >> 8);
        options.version = static_cast<uint8_t>(defaultVersion & 0xFF);
        auto controller = std::make_unique<Controller>(options);
        if (loaded && !restoreController(*controller, *loaded, &error)) {
            std::cerr << "sondeck-sim: " << o.statePath << ": " << error << "\nThe file is left as it is.\n";
            return 1;
        }
        // Must follow restoreController, which sets both bytes from the state file; the other way
        // round the file would win over --version.
        if (o.version) {
            const auto v = *parseHex(*o.version);
            controller->options().hardwareCode = static_cast<uint8_t>(v >> 8);
            controller->options().version = static_cast<uint8_t>(v & 0xFF);
        }
        controller->faults() = o.replyFaults;
        setUpBootloader(controller->bootloader(), o);
        description = "controller " + toHex(static_cast<uint32_t>(controller->options().hardwareCode << 8 |
                                                                  controller->options().version),
                                            4);
        // The lambda needs the Controller type, which unit no longer shows after the move. Moving
        // the unique_ptr does not move the object, so the plain pointer stays valid as long as
        // unit owns it.
        Controller* c = controller.get();
        saveState = [c] { return saveController(*c); };
        unit = std::move(controller);
    } else if (o.kind == "display") {
        DisplayOptions options;
        options.version = kDefaultDisplayVersion;
        options.rescue = o.rescue;
        if (o.writeTimeMs)
            options.writeTime = std::chrono::milliseconds(*o.writeTimeMs);
        auto display = std::make_unique<DisplayUnit>(options);
        if (loaded && !restoreDisplay(*display, *loaded, &error)) {
            std::cerr << "sondeck-sim: " << o.statePath << ": " << error << "\nThe file is left as it is.\n";
            return 1;
        }
        // After the restore for the same reason as with the controller: the saved version would
        // otherwise replace the one asked for.
        if (o.version)
            display->setVersion(*o.version);
        setUpBootloader(display->bootloader(), o);
        description = "display unit " + display->options().version;
        DisplayUnit* d = display.get();
        saveState = [d] { return saveDisplay(*d); };
        unit = std::move(display);
    } else {
        unit = std::make_unique<Meter>();
        description = "lambda meter";
    }

    o.line.transcriptLimit = 10000;
    // Declared after unit and therefore destroyed before it, on the early return below as well.
    PtyTransport transport(*unit, o.line);
    if (!transport.start(&error)) {
        std::cerr << "sondeck-sim: " << error << "\n";
        return 1;
    }
    // endl flushes, which matters when the output is a pipe: a script waiting for the path would
    // otherwise see nothing while main sleeps in sigwait. The messages for people go to cerr, so
    // this line stands alone on the standard output.
    std::cout << transport.slavePath() << std::endl;
    std::cerr << "Virtual " << description << " on " << transport.slavePath();
    if (!o.line.linkPath.empty())
        std::cerr << " (link " << o.line.linkPath << ")";
    std::cerr << ". Stop with Ctrl+C.\n";

    int signal = 0;
    // sigwait returns 0 once it has taken one of the signals and an error number otherwise, so the
    // loop goes on until a signal has really arrived. Which of the three it was makes no
    // difference.
    while (sigwait(&stopSignals, &signal) != 0) {
    }
    transport.stop();

    int status = 0;
    if (saveState && !o.statePath.empty()) {
        // The copy is taken through withUnit, but the file is written outside it, from the copy.
        SavedState state = transport.withUnit([&] { return saveState(); });
        if (!saveStateFile(o.statePath, state, &error)) {
            std::cerr << "sondeck-sim: " << error << "\n";
            status = 1;
        } else {
            std::cerr << "Saved the unit's memory to " << o.statePath << "\n";
        }
    }
    return status;
}
