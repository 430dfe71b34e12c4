// Port help: the checks judged with the system's facts made up for each case
// (groups, owning group, holding processes, services), and the facts read
// from real files.
#include <gtest/gtest.h>

#include <QFile>
#include <QTemporaryDir>

#include <cerrno>

#include "platform/port_help.h"
#include "platform/serial_device.h"

using namespace sondeck;
using Kind = PortFinding::Kind;

namespace {

// A user in group "users" only, with an adapter at /dev/ttyUSB0 that opens.
PortFacts adapterThatOpens()
{
    // The baseline for the cases below: an adapter without any fault, which each case then spoils
    // in one respect. The user belongs to dialout, the group that owns the device, so permission
    // advice appears only after a case changes the groups, the owner or accessError.
    PortFacts f;
    f.comName = QStringLiteral("COM3");
    f.path = QStringLiteral("/dev/serial/by-id/usb-FTDI_FT232R_A10K-if00-port0");
    f.device = QStringLiteral("/dev/ttyUSB0");
    f.exists = true;
    f.isCharDevice = true;
    // 0 means that opening worked, a positive value is the errno of the failure, and -1 stands for
    // a device that was not opened at all.
    f.openError = 0;
    f.ownerGroup = QStringLiteral("dialout");
    f.usbId = QStringLiteral("0403:6015");
    f.userName = QStringLiteral("tuner");
    // loginGroups are those the running session has, accountGroups those the account is entered
    // in. They differ after a user was added to a group and has not logged in again.
    f.loginGroups = {QStringLiteral("tuner"), QStringLiteral("dialout")};
    f.accountGroups = f.loginGroups;
    return f;
}

QString joined(const QList<PortFinding>& findings)
{
    // All findings become one text, so an expected phrase may come from any of them and an
    // unwanted phrase must be missing from all.
    QStringList texts;
    for (const PortFinding& f : findings)
        texts << f.text;
    return texts.join(QStringLiteral("\n"));
}

// One situation and its verdict: shape alters the baseline facts, problem is what hasProblem()
// must return, and the two lists hold phrases that must and must not appear.
struct Case {
    const char* name;
    // A plain function pointer is enough because the lambdas in the table capture nothing.
    void (*shape)(PortFacts&);
    bool problem;
    QStringList says;
    QStringList saysNot;
};

}  // namespace

TEST(PortHelp, ChecksTurnTheFactsIntoAdviceAPersonCanActOn)
{
    const Case cases[] = {
        {"opens", [](PortFacts&) {}, false, {"COM3", "/dev/ttyUSB0", "opens for reading and writing"}, {"permission"}},
        {"not in the group", [](PortFacts& f) {
             f.accessError = EACCES;
             // Both lists lose dialout, so the advice is to join the group, and nothing may claim
             // that the user was already added.
             f.loginGroups = f.accountGroups = {QStringLiteral("tuner")};
         }, true, {"permission denied", "group dialout", "sudo usermod -aG dialout $USER", "log out"}, {"You were added"}},
        {"added, not logged in again", [](PortFacts& f) {
             f.accessError = EACCES;
             // Only the session lacks the group while the account has it: joining again would not
             // help, so usermod must not be suggested, just a new login.
             f.loginGroups = {QStringLiteral("tuner")};
         }, true, {"permission denied", "You were added to group dialout", "log out and in again"}, {"usermod"}},
        {"in the group, group may not write", [](PortFacts& f) { f.accessError = EACCES; },
         true, {"permission denied", "although you are in group dialout", "udev rule"}, {"usermod"}},
        {"owned by another group", [](PortFacts& f) {
             f.accessError = EACCES;
             // The group in the advice has to come from the device. The user is in dialout, which
             // is of no use here and must not be mentioned.
             f.ownerGroup = QStringLiteral("uucp");
         }, true, {"group uucp", "sudo usermod -aG uucp $USER"}, {"dialout"}},
        {"owned by root", [](PortFacts& f) {
             f.accessError = EACCES;
             // Joining group root is not something to recommend, so the text points to the
             // administrator and leaves out the usermod command.
             f.ownerGroup = QStringLiteral("root");
         }, true, {"group root", "administrator"}, {"usermod"}},
        {"busy, holder named", [](PortFacts& f) {
             f.openError = EBUSY;
             // A known holder is the better explanation, so the program is named with its process
             // number.
             f.holders = {{4242, QStringLiteral("minicom")}};
         }, true, {"is busy", "process 4242 (minicom)", "Close that program"}, {"ModemManager"}},
        {"busy while ModemManager probes", [](PortFacts& f) {
             f.openError = EBUSY;
             // The two values are installed and running, as the later case of a stopped
             // ModemManager shows with {true, false}. No holder is known here, so the running
             // service is offered as the likely cause.
             f.modemManager = {true, true};
         }, true, {"is busy", "ModemManager is running", "sudo systemctl stop ModemManager"}, {"process"}},
        {"shared but opens", [](PortFacts& f) { f.holders = {{77, QStringLiteral("cat")}, {78, {}}}; },
         true, {"also open in processes 77 (cat) and 78", "replies may go there", "Close that program"}, {}},
        {"ModemManager running", [](PortFacts& f) { f.modemManager = {true, true}; },
         false, {"opens for reading", "ModemManager is running", "disable --now ModemManager"}, {}},
        {"ModemManager installed, stopped", [](PortFacts& f) { f.modemManager = {true, false}; },
         false, {"opens for reading"}, {"ModemManager"}},
        {"missing", [](PortFacts& f) {
             f.exists = false;
             // The resolved device is cleared along with exists, since a path that leads nowhere
             // has no device node behind it.
             f.device.clear();
         }, true, {"no such device", "Plug the adapter in", "\"Ports\""}, {"brltty"}},
        {"missing, brltty took a CH340", [](PortFacts& f) {
             f.exists = false;
             f.device.clear();
             // Installed but not running is enough for brltty to be blamed, provided a chip it
             // claims is on the bus.
             f.brltty = {true, false};
             // 1a86:7523 is the CH340 that the text must name; the other id only shows that the
             // right one is picked from several.
             f.usbIdsOnBus = {QStringLiteral("1d6b:0002"), QStringLiteral("1a86:7523")};
         }, true, {"no such device", "brltty", "CH340", "1a86:7523", "systemctl mask brltty-udev.service"}, {}},
        {"missing, brltty there but no chip it claims", [](PortFacts& f) {
             f.exists = false;
             f.device.clear();
             f.brltty = {true, true};
             // The CH340 is gone from the bus, so brltty cannot explain the missing device and
             // must not be mentioned, even though it is running.
             f.usbIdsOnBus = {QStringLiteral("1d6b:0002")};
         }, true, {"no such device"}, {"brltty"}},
        {"a CP210x with brltty installed", [](PortFacts& f) {
             f.usbId = QStringLiteral("10c4:ea60");
             // The device is present and opens, so brltty earns a warning next to the good news
             // and the verdict stays free of problems.
             f.brltty = {true, false};
         }, false, {"opens for reading", "brltty", "CP210x"}, {}},
        {"not a device", [](PortFacts& f) { f.isCharDevice = false; }, true, {"is not a serial device"}, {}},
        {"open in Sondeck", [](PortFacts& f) {
             f.openHere = true;
             // A port that Sondeck itself holds is not opened a second time for the check, hence
             // -1, and this must not count as a failure.
             f.openError = -1;
         }, false, {"is open in Sondeck"}, {}},
        {"other open error", [](PortFacts& f) { f.openError = EIO; }, true, {"cannot be used", "Input/output error"}, {}},
        {"unmapped name", [](PortFacts& f) {
             // Drops the whole baseline and keeps only the name: an empty path means that nothing
             // is mapped to COM9.
             f = PortFacts{};
             f.comName = QStringLiteral("COM9");
         }, true, {"COM9: no device is mapped", "\"Ports\""}, {}},
    };
    for (const Case& c : cases) {
        // A fresh copy for each case, so that no change carries over to the next.
        PortFacts facts = adapterThatOpens();
        c.shape(facts);
        const QList<PortFinding> findings = checkPort(facts);
        const QString text = joined(findings);
        EXPECT_EQ(hasProblem(findings), c.problem) << c.name << ": " << text.toStdString();
        for (const QString& part : c.says)
            EXPECT_TRUE(text.contains(part)) << c.name << ": lacks \"" << part.toStdString() << "\" in\n"
                                             << text.toStdString();
        for (const QString& part : c.saysNot)
            EXPECT_FALSE(text.contains(part)) << c.name << ": has \"" << part.toStdString() << "\" in\n"
                                              << text.toStdString();
    }
}

TEST(PortHelp, TheSystemAloneAndTheReportText)
{
    // Without a COM name or path the check covers the computer as a whole. The pending group
    // membership and brltty are then notes, not problems, because no port is known to suffer from
    // them.
    PortFacts facts;
    facts.loginGroups = {QStringLiteral("tuner")};
    facts.accountGroups = {QStringLiteral("tuner"), QStringLiteral("dialout")};
    facts.brltty = {true, true};
    facts.usbIdsOnBus = {QStringLiteral("0403:6001")};
    const QList<PortFinding> findings = checkPort(facts);
    EXPECT_FALSE(hasProblem(findings));
    const QString text = portHelpText(facts, findings);
    EXPECT_TRUE(text.startsWith("Serial ports on this computer:")) << text.toStdString();
    EXPECT_TRUE(text.contains("Note: brltty")) << text.toStdString();
    EXPECT_TRUE(text.contains("FTDI FT232")) << text.toStdString();
    EXPECT_TRUE(text.contains("Note: You were added to group dialout")) << text.toStdString();

    // Default facts contain nothing to report, and the text must still say so instead of staying
    // empty.
    const PortFacts quiet;
    const QString fine = portHelpText(quiet, checkPort(quiet));
    EXPECT_TRUE(fine.contains("Fine: Nothing known")) << fine.toStdString();

    PortFacts port = adapterThatOpens();
    port.accessError = EACCES;
    // The third argument replaces the line ending. The heading shows the mapped path and, after
    // the arrow, the device it resolves to.
    const QString problem = portHelpText(port, checkPort(port), QStringLiteral("\r\n"));
    EXPECT_TRUE(problem.startsWith(
        "Port COM3 (/dev/serial/by-id/usb-FTDI_FT232R_A10K-if00-port0 -> /dev/ttyUSB0):\r\n\r\nProblem: "))
        << problem.toStdString();
}

TEST(PortHelp, OpenFailureAdviceCarriesWhatTheSystemTells)
{
    PortFacts facts = adapterThatOpens();
    // Only the session loses dialout, so the advice must be to log in again, as in the table
    // above.
    facts.loginGroups = {QStringLiteral("tuner")};
    const QString permission = openFailureAdvice(DeviceFault::NoPermission, facts, {});
    EXPECT_TRUE(permission.contains("You were added to group dialout")) << permission.toStdString();
    facts.holders = {{31, QStringLiteral("screen")}};
    EXPECT_TRUE(openFailureAdvice(DeviceFault::Busy, facts, {}).contains("process 31 (screen) has it open"));
    // With the holders cleared, the running ModemManager is the remaining explanation for a busy
    // device.
    facts.holders.clear();
    facts.modemManager.running = true;
    EXPECT_TRUE(openFailureAdvice(DeviceFault::Busy, facts, {}).contains("ModemManager"));
    // Without the facts it stays the plain advice.
    EXPECT_EQ(openFailureAdvice(DeviceFault::Other, PortFacts{}, QStringLiteral("Input/output error")),
              deviceFaultMessage(DeviceFault::Other, {}, {}, {}, QStringLiteral("Input/output error")));
}

TEST(PortHelp, FactsOfRealFiles)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    // A missing device, and a plain file that is no device.
    const PortFacts missing = gatherPortFacts(QStringLiteral("COM4"), dir.filePath("ttyUSB9"), true);
    EXPECT_FALSE(missing.exists);
    EXPECT_TRUE(hasProblem(checkPort(missing)));
    QFile plain(dir.filePath("plain"));
    // Opening for writing creates the file; it needs no content, as only its type matters to the
    // check.
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    const PortFacts file = gatherPortFacts(QStringLiteral("COM4"), plain.fileName(), true);
    EXPECT_TRUE(file.exists);
    EXPECT_FALSE(file.isCharDevice);
    EXPECT_EQ(file.openError, -1) << "only a device is opened";
    // The user and the login are read.
    EXPECT_FALSE(file.userName.isEmpty());
    EXPECT_FALSE(file.loginGroups.isEmpty());
    // /dev/null: a device anyone may open.
    const PortFacts null = gatherPortFacts(QStringLiteral("/dev/null"), QStringLiteral("/dev/null"), true);
    EXPECT_TRUE(null.isCharDevice);
    EXPECT_EQ(null.openError, 0);
    // Other processes have it open too (the only problem it may show).
    for (const PortFinding& f : checkPort(null))
        if (f.kind == PortFinding::Kind::Problem)
            EXPECT_TRUE(f.text.contains("is also open in")) << f.text.toStdString();
}
