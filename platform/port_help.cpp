/*
 * Collects what the system knows about a serial or network port and turns it into findings and
 * advice. `gatherPortFacts` does the probing, through sysfs, /proc, the user database and, when
 * asked, one trial open or connection, and fills a `PortFacts`. The judging functions then work
 * from those facts alone: `checkPort` gives the findings that `portHelpText` lays out, while
 * `openFailureAdvice` words a single failure and also serves `checkPort`. Several judgements
 * depend on values that mean "not tried", so the facts must keep those apart from success.
 */
#include "platform/port_help.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace sondeck {

namespace {

// A file that cannot be opened and one with an empty first line both give an empty string. The
// callers rely on this to skip sysfs and /proc entries that lack the file or have just gone away.
QString readLine(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readLine()).trimmed();
}

// Login and account groups both go through here, so a group without a name appears as the same
// number in both lists and can still be compared.
QString groupName(gid_t gid)
{
    const QString name = groupNameOf(gid);
    return name.isEmpty() ? QString::number(gid) : name;
}

// "vendor:product" of the USB device a tty device belongs to, from sysfs.
QString usbIdOf(const QString& device)
{
    const QString name = QFileInfo(device).fileName();
    if (name.isEmpty())
        return {};
    // The link is resolved first because the climb below must follow the real device tree, not the
    // /sys/class path. A missing entry gives an empty path, and the loop is then not entered.
    QString dir = QFileInfo(QStringLiteral("/sys/class/tty/%1/device").arg(name)).canonicalFilePath();
    // The ids are kept by the USB device, some levels above the tty: from
    // ".../1-2/1-2:1.0/ttyUSB0" the climb passes the interface "1-2:1.0" and stops at "1-2". The
    // nearest match wins, so the hub further up is not reported in place of the adapter. Eight
    // levels and the size test bound the climb for devices that are not on USB.
    for (int up = 0; up < 8 && dir.size() > 1; ++up) {
        const QString vendor = readLine(dir + QStringLiteral("/idVendor"));
        if (!vendor.isEmpty())
            return (vendor + QLatin1Char(':') + readLine(dir + QStringLiteral("/idProduct"))).toLower();
        dir = QFileInfo(dir).path();
    }
    return {};
}

QStringList usbIdsOnBus()
{
    QStringList ids;
    const QDir bus(QStringLiteral("/sys/bus/usb/devices"));
    // The directory lists interfaces as well as devices; interfaces have no idVendor and drop out.
    // Two adapters of the same kind give the same id twice.
    for (const QString& entry : bus.entryList(QDir::Dirs | QDir::NoDotAndDotDot | QDir::System)) {
        const QString vendor = readLine(bus.filePath(entry + QStringLiteral("/idVendor")));
        if (!vendor.isEmpty())
            ids << (vendor + QLatin1Char(':') + readLine(bus.filePath(entry + QStringLiteral("/idProduct")))).toLower();
    }
    return ids;
}

// The command names of every process this user may see.
QStringList runningCommands()
{
    QStringList names;
    const QDir proc(QStringLiteral("/proc"));
    for (const QString& entry : proc.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        // Only the directories named by a process number describe processes. One that ends between
        // the listing and the read gives an empty name and is skipped.
        if (entry.isEmpty() || !entry.front().isDigit())
            continue;
        // The kernel cuts this name to 15 characters. "ModemManager" (12) and "brltty" (6) fit, so
        // they can be compared whole; a longer service name would have to be cut the same way.
        const QString comm = readLine(proc.filePath(entry + QStringLiteral("/comm")));
        if (!comm.isEmpty())
            names << comm;
    }
    return names;
}

bool anyExists(std::initializer_list<const char*> paths)
{
    for (const char* p : paths)
        if (QFileInfo::exists(QString::fromLatin1(p)))
            return true;
    return false;
}

// "COM3 (/dev/ttyUSB0)"; a by-id path shows the device it leads to as well.
QString portTitle(const PortFacts& facts)
{
    if (facts.path.isEmpty())
        return facts.comName;
    QString where = facts.path;
    // Gives "COM3 (/dev/serial/by-id/usb-... -> /dev/ttyUSB1)" for a link, and leaves out the
    // arrow when the path is the device itself or leads nowhere.
    if (!facts.device.isEmpty() && facts.device != facts.path)
        where += QStringLiteral(" -> ") + facts.device;
    if (facts.comName.isEmpty() || facts.comName == facts.path)
        return where;
    return QStringLiteral("%1 (%2)").arg(facts.comName, where);
}

QString modemManagerText()
{
    return QStringLiteral("ModemManager is running: it probes every newly plugged serial adapter with "
                          "modem commands for some seconds and holds the port meanwhile, which can "
                          "upset a unit or make the port busy. Stop it: sudo systemctl stop "
                          "ModemManager (for good: sudo systemctl disable --now ModemManager).");
}

QString brlttyText(const UsbChip& chip)
{
    return QStringLiteral("brltty (the braille display driver) is installed, and its device rules "
                          "claim %1 adapters (USB id %2): it takes such an adapter away as soon as it "
                          "is plugged in. If you use no braille display, stop it: sudo systemctl mask "
                          "brltty-udev.service, then sudo systemctl stop brltty-udev.service (or remove "
                          "it: sudo apt remove brltty), and plug the adapter in again.")
        .arg(QString::fromLatin1(chip.name), QString::fromLatin1(chip.id));
}

// The pointer refers to an entry of the static list and stays valid after the return. An empty
// `usbId` matches no entry, so an adapter of unknown kind is never taken for a claimed one.
const UsbChip* claimedChip(const QString& usbId)
{
    for (const UsbChip& chip : brlttyClaimedChips())
        if (usbId == QLatin1String(chip.id))
            return &chip;
    return nullptr;
}

// A chip brltty claims among the USB devices plugged in, when brltty is there.
const UsbChip* claimedChipOnBus(const PortFacts& facts)
{
    // Without brltty the chips are harmless, so the bus is not searched. Callers can therefore
    // take a non-null result as "brltty is here and such a chip is plugged in".
    if (!facts.brltty.installed && !facts.brltty.running)
        return nullptr;
    for (const QString& id : facts.usbIdsOnBus)
        if (const UsbChip* chip = claimedChip(id))
            return chip;
    return nullptr;
}

bool isPermissionError(int error)
{
    // The 0 and -1 that `openError` uses for "opened" and "not tried" match none of these, so both
    // error fields can be passed in without a check.
    return error == EACCES || error == EPERM || error == EROFS;
}

FaultContext contextFor(const PortFacts& facts, const QString& detail)
{
    FaultContext context;
    context.group = facts.ownerGroup;
    context.membership = groupMembership(facts, facts.ownerGroup);
    context.holders = facts.holders;
    context.detail = detail;
    return context;
}

}  // namespace

const QList<UsbChip>& brlttyClaimedChips()
{
    // The ids must be written in lower case: `usbIdOf` and `usbIdsOnBus` lower theirs, and
    // `claimedChip` compares exactly.
    static const QList<UsbChip> chips{
        {"1a86:7523", "CH340"},
        {"10c4:ea60", "CP210x"},
        {"0403:6001", "FTDI FT232"},
    };
    return chips;
}

PortFacts gatherPortFacts(const QString& comName, const QString& path, bool trialOpen, bool openHere)
{
    PortFacts facts;
    facts.comName = comName;
    facts.path = path;
    facts.openHere = openHere;
    facts.network = isNetworkPortName(path);
    if (facts.network) {
        // A malformed address is recorded as a failed trial even when no trial was asked for,
        // since no connection is needed to know it. For a good address `networkTrial` stays unset
        // unless a connection is made.
        if (const std::optional<NetworkAddress> address = parseNetworkAddress(path); !address)
            facts.networkTrial = NetworkTrial{NetworkFault::BadAddress, networkAddressProblem(path)};
        else if (trialOpen && !openHere)
            facts.networkTrial = tryNetworkConnection(*address);
    } else if (!path.isEmpty()) {
        const QByteArray native = QFile::encodeName(path);
        struct stat info {};
        // `stat` follows links, so a by-id path is judged by the device it leads to, and a link
        // whose target is gone counts as not existing.
        facts.exists = ::stat(native.constData(), &info) == 0;
        if (facts.exists) {
            facts.isCharDevice = S_ISCHR(info.st_mode);
            facts.device = QFileInfo(path).canonicalFilePath();
            facts.accessError = deviceAccessError(path);
            facts.ownerGroup = deviceGroup(path);
            facts.holders = otherDeviceHolders(path);
            facts.usbId = usbIdOf(facts.device);
            // Only character devices are opened; a path mapped to some other kind of file is left
            // alone. When the open is skipped, `openError` keeps its -1, which `checkPort` tells
            // apart from 0.
            if (trialOpen && !openHere && facts.isCharDevice) {
                // O_NOCTTY keeps the line from becoming this process's controlling terminal,
                // O_NONBLOCK keeps the open from waiting for a carrier signal, and O_CLOEXEC keeps
                // the descriptor out of programs started meanwhile.
                const int fd = ::open(native.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
                // `errno` is taken right after the open, before another call can change it.
                facts.openError = fd < 0 ? errno : 0;
                if (fd >= 0)
                    ::close(fd);
            }
        }
    }

    facts.root = ::geteuid() == 0;
    // `sysconf` gives -1 when the system names no limit; 16384 bytes are used then.
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    // The strings in `entry` point into this buffer, so it must live as long as `me` is used
    // below. `me` stays null when the user has no entry, and the account's groups are then left
    // empty.
    QByteArray buffer(size > 0 ? int(size) : 16384, '\0');
    struct passwd entry {};
    struct passwd* me = nullptr;
    ::getpwuid_r(::geteuid(), &entry, buffer.data(), size_t(buffer.size()), &me);
    // These are the groups the running process holds, fixed when the login began. The first call
    // only asks for their number.
    const int count = ::getgroups(0, nullptr);
    if (count >= 0) {
        std::vector<gid_t> gids(static_cast<size_t>(count) + 1);
        const int got = ::getgroups(count, gids.data());
        gids.resize(size_t(got > 0 ? got : 0));
        // POSIX leaves open whether `getgroups` includes the effective group, so it is added by
        // hand; the `contains` test below drops it when it is there twice. If the second call
        // failed, it is the only group listed.
        gids.push_back(::getegid());
        for (gid_t gid : gids)
            if (!facts.loginGroups.contains(groupName(gid)))
                facts.loginGroups << groupName(gid);
    }
    if (me && me->pw_name) {
        facts.userName = QString::fromLocal8Bit(me->pw_name);
        int n = 64;
        std::vector<gid_t> gids(static_cast<size_t>(n));
        // Asks the group database, which already knows of groups added since the login. When 64
        // places are too few the call returns -1 and sets `n` to the number needed: with 70 groups
        // the list grows to 70 and the call is repeated.
        if (::getgrouplist(me->pw_name, me->pw_gid, gids.data(), &n) < 0) {
            gids.resize(size_t(n));
            ::getgrouplist(me->pw_name, me->pw_gid, gids.data(), &n);
        }
        // Cuts the list to what was filled in. With 3 groups the other 61 places still hold 0, and
        // they would be read as group 0, root.
        gids.resize(size_t(n > 0 ? n : 0));
        for (gid_t gid : gids)
            if (!facts.accountGroups.contains(groupName(gid)))
                facts.accountGroups << groupName(gid);
    }

    facts.usbIdsOnBus = usbIdsOnBus();
    const QStringList commands = runningCommands();
    facts.modemManager.running = commands.contains(QStringLiteral("ModemManager"));
    // A running service counts as installed wherever its program lies; the fixed paths matter only
    // when it is not running.
    facts.modemManager.installed =
        facts.modemManager.running || anyExists({"/usr/sbin/ModemManager", "/usr/bin/ModemManager"});
    facts.brltty.running = commands.contains(QStringLiteral("brltty"));
    facts.brltty.installed = facts.brltty.running
        || anyExists({"/usr/bin/brltty", "/bin/brltty", "/usr/sbin/brltty", "/lib/udev/rules.d/85-brltty.rules",
                      "/usr/lib/udev/rules.d/85-brltty.rules"});
    return facts;
}

GroupMembership groupMembership(const PortFacts& facts, const QString& group)
{
    // With no group to look for, or no groups read at all, a "not a member" would be a guess.
    if (group.isEmpty() || (facts.loginGroups.isEmpty() && facts.accountGroups.isEmpty()))
        return GroupMembership::Unknown;
    // The login's groups come first because they decide what this process may open. After
    // "dialout" is added to the account it appears only in `accountGroups` until the next login,
    // which gives `AddedNotLoggedIn`.
    if (facts.loginGroups.contains(group))
        return GroupMembership::Member;
    if (facts.accountGroups.contains(group))
        return GroupMembership::AddedNotLoggedIn;
    return GroupMembership::NotMember;
}

QString openFailureAdvice(DeviceFault fault, const PortFacts& facts, const QString& detail)
{
    QString text = deviceFaultAdvice(fault, facts.comName, facts.path, contextFor(facts, detail));
    // The hint is given only when no holder is known; otherwise the holder already explains the
    // busy port. `checkPort` repeats this condition to know whether ModemManager was mentioned, so
    // change both together.
    if (fault == DeviceFault::Busy && facts.holders.isEmpty() && facts.modemManager.running)
        text += QStringLiteral(" ModemManager is running and probes newly plugged ports for some seconds: "
                               "wait a moment, or stop it: sudo systemctl stop ModemManager.");
    // A chip on the USB bus while its device is missing fits an adapter that brltty has taken
    // away, so the reason is added here. `checkPort` relies on this too when it sets `brlttyTold`.
    if (fault == DeviceFault::Missing) {
        if (const UsbChip* chip = claimedChipOnBus(facts))
            text += QLatin1Char(' ') + brlttyText(*chip);
    }
    return text;
}

QString openFailureMessage(DeviceFault fault, const QString& comName, const QString& path, const QString& detail)
{
    // Called after an open has failed, so the facts are read without a trial open: the fault is
    // already known, and a second open could move the control lines again.
    return openFailureAdvice(fault, gatherPortFacts(comName, path, false), detail);
}

namespace {

// A network port: only the connection counts (the serial services and
// groups of this computer are not in its way).
QList<PortFinding> checkNetworkPort(const PortFacts& facts, const QString& port)
{
    using Kind = PortFinding::Kind;
    // The tests run from the most certain to the least: a bad address, then a port open here,
    // which is not tried again, then no trial made, then the trial's outcome. Each path gives
    // exactly one finding.
    const std::optional<NetworkAddress> address = parseNetworkAddress(facts.path);
    if (!address)
        return {{Kind::Problem, networkAddressProblem(facts.path)}};
    if (facts.openHere)
        return {{Kind::Fine, QStringLiteral("%1 is open in Sondeck.").arg(port)}};
    if (!facts.networkTrial)
        return {{Kind::Fine, QStringLiteral("%1 is a network port; it is tried when opened.").arg(port)}};
    if (facts.networkTrial->fault != NetworkFault::None)
        return {{Kind::Problem, networkFaultMessage(facts.networkTrial->fault, facts.comName, *address,
                                                    facts.networkTrial->detail)}};
    const QString speed = address->protocol == NetworkProtocol::Raw
                              ? QStringLiteral(" A raw port's speed is set in the server's configuration: it "
                                               "must match the unit's (19200 baud, or 1200 with LSS baud).")
                              : QStringLiteral(" Sondeck sets the line's speed on the server (RFC 2217).");
    return {{Kind::Fine, QStringLiteral("%1 accepts connections.%2").arg(port, speed)}};
}

}  // namespace

QList<PortFinding> checkPort(const PortFacts& facts)
{
    using Kind = PortFinding::Kind;
    QList<PortFinding> findings;
    // The two flags keep a service from being explained twice, once inside the port's advice and
    // once as a note of its own.
    bool modemManagerTold = false;
    bool brlttyTold = false;
    const QString port = portTitle(facts);

    // Leaves before the ModemManager, brltty and group notes, which concern devices on this
    // computer.
    if (facts.network)
        return checkNetworkPort(facts, port);
    if (facts.path.isEmpty() && !facts.comName.isEmpty())
        findings.append({Kind::Problem, QStringLiteral("%1: no device is mapped to this name. Map it in "
                                                       "\"Sondeck.ini\" group \"Ports\", for example "
                                                       "%1 = /dev/ttyUSB0.")
                                            .arg(facts.comName)});
    // The chain gives exactly one finding, the first cause that applies. Its order matters: a
    // missing device has no type to judge, and a port open here must be recognised before its
    // untried open and access values are weighed.
    if (!facts.path.isEmpty()) {
        if (!facts.exists) {
            findings.append({Kind::Problem, openFailureAdvice(DeviceFault::Missing, facts, {})});
            // Asks the same question as `openFailureAdvice` did for a missing device, so the flag
            // is true exactly when the brltty text is already in the finding above.
            brlttyTold = claimedChipOnBus(facts) != nullptr;
        } else if (!facts.isCharDevice) {
            findings.append({Kind::Problem, QStringLiteral("%1 is not a serial device: map the port to the "
                                                           "adapter's device in \"Sondeck.ini\" group \"Ports\".")
                                                .arg(port)});
        } else if (facts.openHere) {
            findings.append({Kind::Fine, QStringLiteral("%1 is open in Sondeck.").arg(port)});
        } else if (isPermissionError(facts.accessError) || isPermissionError(facts.openError)) {
            findings.append({Kind::Problem, openFailureAdvice(DeviceFault::NoPermission, facts, {})});
        } else if (facts.openError == EBUSY) {
            findings.append({Kind::Problem, openFailureAdvice(DeviceFault::Busy, facts, {})});
            // With a known holder the advice leaves out ModemManager, so the flag stays false and
            // the general note still follows below.
            modemManagerTold = facts.holders.isEmpty() && facts.modemManager.running;
        } else if (facts.openError > 0) {
            findings.append({Kind::Problem, openFailureAdvice(DeviceFault::Other, facts,
                                                              QString::fromLocal8Bit(std::strerror(facts.openError)))});
        } else if (!facts.holders.isEmpty()) {
            // Another program reading the line takes some of the unit's
            // replies: in the way, even though the port opens.
            findings.append({Kind::Problem, sharedDeviceMessage(facts.comName, facts.path, facts.holders) +
                                                QStringLiteral(". Close that program before using the port.")});
        } else {
            // Here `openError` is 0 after a successful trial or -1 when none was made. Only the
            // first supports saying that the port opens; the second rests on the access check.
            findings.append({Kind::Fine, facts.openError == 0
                                             ? QStringLiteral("%1 opens for reading and writing.").arg(port)
                                             : QStringLiteral("%1 is there, and you may read and write it.").arg(port)});
        }
        // A port that works now can still lose its adapter at the next plugging in, hence a
        // caution even next to a "Fine". Only this port's own adapter is looked at, not other
        // chips on the bus.
        if (facts.exists && !brlttyTold && (facts.brltty.installed || facts.brltty.running)) {
            if (const UsbChip* chip = claimedChip(facts.usbId)) {
                findings.append({Kind::Caution, brlttyText(*chip)});
                brlttyTold = true;
            }
        }
    }

    if (facts.modemManager.running && !modemManagerTold)
        findings.append({Kind::Caution, modemManagerText()});
    // Without a path there is no adapter to ask about, so any claimed chip on the bus is worth a
    // note.
    if (!brlttyTold && facts.path.isEmpty()) {
        if (const UsbChip* chip = claimedChipOnBus(facts))
            findings.append({Kind::Caution, brlttyText(*chip)});
    }
    // Root needs no group. With a path, membership reaches the permission advice through
    // `contextFor`, so this note is for the check of the system alone or an unmapped name.
    if (!facts.root && facts.path.isEmpty()) {
        // Distributions differ in which of the two groups owns serial devices, so both are tried.
        // A user in neither gets no note.
        for (const char* group : {"dialout", "uucp"}) {
            if (groupMembership(facts, QString::fromLatin1(group)) == GroupMembership::AddedNotLoggedIn)
                findings.append({Kind::Caution, QStringLiteral("You were added to group %1 after this login "
                                                               "began: log out and in again (or restart the "
                                                               "computer) for it to count.")
                                                    .arg(QString::fromLatin1(group))});
        }
    }
    // Possible only when both name and path are empty, since a named or mapped port has had a
    // finding by now. Callers therefore never get an empty list.
    if (findings.isEmpty())
        findings.append({Kind::Fine, QStringLiteral("Nothing known to get in a serial port's way was found.")});
    return findings;
}

bool hasProblem(const QList<PortFinding>& findings)
{
    // Cautions do not count, so a port with notes only still passes.
    for (const PortFinding& f : findings)
        if (f.kind == PortFinding::Kind::Problem)
            return true;
    return false;
}

QString portHelpText(const PortFacts& facts, const QList<PortFinding>& findings, const QString& lineBreak)
{
    QStringList lines;
    lines << (facts.path.isEmpty() && facts.comName.isEmpty() ? QStringLiteral("Serial ports on this computer:")
                                   : QStringLiteral("Port %1:").arg(portTitle(facts)));
    for (const PortFinding& f : findings) {
        const QString kind = f.kind == PortFinding::Kind::Problem   ? QStringLiteral("Problem: ")
                             : f.kind == PortFinding::Kind::Caution ? QStringLiteral("Note: ")
                                                                    : QStringLiteral("Fine: ");
        // The empty line before each finding separates the paragraphs: with "\n" the text begins
        // "Port COM3:", a blank line, then the first finding. `lineBreak` is used for both breaks,
        // so another separator keeps the same layout.
        lines << QString() << kind + f.text;
    }
    return lines.join(lineBreak);
}

}  // namespace sondeck
