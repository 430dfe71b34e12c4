// Serial ports that look after themselves in a running Sondeck: the virtual
// controller plugged in and out behind a link in a stand-in by-id folder,
// the chooser's list following it, the port reopened when it comes back,
// and "Port help" in the Help menu.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <memory>

#include "app/app_controller.h"
#include "app/general_tab.h"
#include "app/main_window.h"
#include "app/port_care_wiring.h"
#include "gui/text_window.h"
#include "gui/ui_feedback.h"
#include "link/serial_port.h"
#include "platform/port_help.h"
#include "sim/controller.h"
#include "sim/pty_transport.h"
#include "sim/ser2net_bridge.h"
#include "tests/support/app_fixture.h"

using namespace sondeck;
using namespace sondeck::test;

namespace {

// The longest wait in the polling checks. They go on as soon as the condition holds, so a large
// value costs time only when a test fails.
constexpr int kWaitMs = 5000;

// Reads the entries of the list, not the name shown. A port that has gone can still be the shown
// one while it is missing here, and the tests check the two separately.
QStringList portNames(const PortChooser* chooser)
{
    QStringList names;
    for (const PortEntry& p : chooser->ports())
        names << p.name;
    return names;
}

// An adapter: the virtual controller on a new pseudo-terminal, reached
// through its by-id link.
class Adapter {
public:
    // Only remembers the link. There is no device until plug() is called, so a test can start the
    // program with the adapter still absent.
    explicit Adapter(QString link) : link_(std::move(link)) {}
    ~Adapter() { unplug(); }
    // Makes a new transport each time but keeps the link path and the controller, as when the same
    // unit is plugged in again and gets another device name. Returns false when no pseudo-terminal
    // could be started.
    bool plug()
    {
        sim::TransportOptions options;
        options.linkPath = link_.toStdString();
        line_ = std::make_unique<sim::PtyTransport>(unit_, options);
        std::string error;
        if (!line_->start(&error))
            qWarning("no pseudo-terminal: %s", error.c_str());
        return line_->running();
    }
    // Does nothing without a line, so the destructor can follow an explicit unplug, or a plug()
    // that was never called.
    void unplug()
    {
        if (line_)
            line_->stop();
        line_.reset();
    }
    // Empty while unplugged and possibly different after each plug(), so it has to be asked for
    // again and not kept.
    QString device() const { return line_ ? QString::fromStdString(line_->slavePath()) : QString(); }

private:
    QString link_;
    // Declared before line_, which is built on it: members are destroyed in reverse order, so the
    // transport goes first.
    sim::Controller unit_;
    std::unique_ptr<sim::PtyTransport> line_;
};

}  // namespace

class PortCareTest : public QObject {
    Q_OBJECT
private slots:
    void listFollowsTheAdapterAndTheLostPortIsReopened();
    void anAdapterVanishingWhileTheListIsDownSelectsNothingElse();
    void portHelpFromTheHelpMenu();
    void aNetworkPortIsListedOpenedAndReopened();
    void portHelpWindowLooksRight();
    void portHelpWindowIsOneAndKeptUpToDate();
};

void PortCareTest::listFollowsTheAdapterAndTheLostPortIsReopened()
{
    QTemporaryDir byId;
    QVERIFY(byId.isValid());
    const QString link = byId.filePath(QStringLiteral("usb-Sim_Wideband_0001-if00-port0"));
    WorkFolder folder;
    // COM7 is mapped to the link and not to a device, so the name stays good when the device
    // behind it changes. The link does not exist yet, so opening at start fails and is reported.
    folder.writeSettings({"[Main]", "COM_Port = COM7", "AutoOpen_Port = 1", "[Ports]", "COM7 = " + link});
    Run run;
    // Set before start(), so the first list is already made from the temporary folder.
    run.app.setSerialDeviceFolders({byId.path()});
    QVERIFY(run.app.start(folder.dir()));
    PortChooser* chooser = run.window()->generalTab()->portChooser();
    QCOMPARE(run.fb()->fieldText(0), QStringLiteral("COM7 not available!"));
    QVERIFY(!portNames(chooser).contains("COM7"));

    // Plugged in after start: listed without dropping the list down.
    Adapter adapter(link);
    QVERIFY(adapter.plug());
    QTRY_VERIFY_WITH_TIMEOUT(portNames(chooser).contains("COM7"), kWaitMs);
    QCOMPARE(run.fb()->fieldText(0), QStringLiteral("COM7 (%1) plugged in").arg(adapter.device()));
    QCOMPARE(chooser->portName(), QStringLiteral("COM7"));
    QCOMPARE(run.window()->generalTab()->portDetails(), adapter.device() + QStringLiteral("  (pseudo-terminal)"));
    QVERIFY2(!run.app.link().isOpen(), "a port never opened is not opened by itself");

    // Chosen, then unplugged: the loss is told and the list drops it.
    QVERIFY(run.app.openPort(QStringLiteral("COM7")));
    adapter.unplug();
    // Closing the port and dropping it from the list are waited for one after the other, since
    // nothing here says they happen in the same step.
    QTRY_VERIFY_WITH_TIMEOUT(!run.app.link().isOpen(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(!portNames(chooser).contains("COM7"), kWaitMs);
    QVERIFY(run.fb()->fieldText(0).contains(QStringLiteral("unplugged")));
    QCOMPARE(chooser->portName(), QStringLiteral("COM7"));

    // Back, on another pseudo-terminal: reopened, and the status bar says so.
    QVERIFY(adapter.plug());
    // The text names the link, which is the same before and after, while the device behind it may
    // have changed.
    const QString back = QStringLiteral("COM7 (%1) is back: the port is open again").arg(link);
    QTRY_COMPARE_WITH_TIMEOUT(run.fb()->fieldText(0), back, kWaitMs);
    QVERIFY(!run.fb()->alertShown());
    QVERIFY(run.app.link().isOpen());
    QCOMPARE(run.app.link().linkPortName(), QStringLiteral("COM7"));
    QVERIFY(run.window()->windowTitle().contains(QStringLiteral("COM7")));
    // Being open is not enough: an answer to "v" shows that the new line carries data both ways.
    QCOMPARE(run.app.controller().exchange(QStringLiteral("v")), QStringLiteral("> 3C12"));
    run.window()->show();
    run.window()->selectTab(0);
    QVERIFY(QTest::qWaitForWindowExposed(run.window()));
    QVERIFY(run.window()->grab().save(screenshotPath(QStringLiteral("port-reopened.png"))));
}

void PortCareTest::aNetworkPortIsListedOpenedAndReopened()
{
    sim::Controller unit;
    sim::PtyTransport line(unit);
    std::string error;
    QVERIFY2(line.start(&error), error.c_str());
    QTemporaryDir serverDir;
    // Puts the pseudo-terminal behind a network server, so the program reaches the same kind of
    // controller through a URL instead of a device path.
    sim::Ser2NetBridge server(line.slavePath(), sim::Ser2NetBridge::Mode::Rfc2217, serverDir.path().toStdString());
    QVERIFY2(server.start(), server.error().c_str());
    const QString url = QString::fromStdString(server.url());

    WorkFolder folder;
    folder.writeSettings({"[Main]", "COM_Port = COM12", "AutoOpen_Port = 1", "[Ports]", "COM12 = " + url});
    Run run;
    QVERIFY(run.app.start(folder.dir()));
    PortChooser* chooser = run.window()->generalTab()->portChooser();
    QVERIFY(portNames(chooser).contains("COM12"));
    QCOMPARE(run.window()->generalTab()->portDetails(),
             url + QStringLiteral("  (network, RFC 2217)"));
    // Polled, while the tests with a local adapter expect an open port as soon as start() returns.
    QTRY_VERIFY_WITH_TIMEOUT(run.app.link().isOpen(), kWaitMs);
    QCOMPARE(run.app.controller().exchange(QStringLiteral("v")), QStringLiteral("> 3C12"));

    // The server stops: the loss is told; it comes back: reopened.
    server.stop();
    QTRY_VERIFY_WITH_TIMEOUT(!run.app.link().isOpen(), kWaitMs);
    QTRY_VERIFY_WITH_TIMEOUT(run.fb()->fieldText(0).contains(QStringLiteral("the server closed the connection")),
                             kWaitMs);
    // The same server object starts again and must answer at the same URL, since that is what the
    // settings name. The program has to notice this by itself, so the wait is three times as long,
    // 15 seconds.
    QVERIFY(server.start());
    QTRY_COMPARE_WITH_TIMEOUT(run.fb()->fieldText(0),
                              QStringLiteral("COM12 (%1) is back: the port is open again").arg(url), 3 * kWaitMs);
    QCOMPARE(run.app.controller().exchange(QStringLiteral("v")), QStringLiteral("> 3C12"));
    run.window()->show();
    run.window()->selectTab(0);
    QVERIFY(QTest::qWaitForWindowExposed(run.window()));
    QVERIFY(run.window()->grab().save(screenshotPath(QStringLiteral("network-port.png"))));
    line.stop();
}

void PortCareTest::anAdapterVanishingWhileTheListIsDownSelectsNothingElse()
{
    QTemporaryDir byId;
    QVERIFY(byId.isValid());
    const QString linkA = byId.filePath(QStringLiteral("usb-Sim_A-if00-port0"));
    const QString linkB = byId.filePath(QStringLiteral("usb-Sim_B-if00-port0"));
    Adapter a(linkA);
    Adapter b(linkB);
    QVERIFY(a.plug());
    QVERIFY(b.plug());
    WorkFolder folder;
    folder.writeSettings(
        {"[Main]", "COM_Port = COM7", "AutoOpen_Port = 1", "[Ports]", "COM7 = " + linkA, "COM8 = " + linkB});
    Run run;
    run.app.setSerialDeviceFolders({byId.path()});
    QVERIFY(run.app.start(folder.dir()));
    run.window()->show();
    run.window()->selectTab(0);
    PortChooser* chooser = run.window()->generalTab()->portChooser();
    QVERIFY(run.app.link().isOpen());
    QVERIFY(portNames(chooser).contains("COM7") && portNames(chooser).contains("COM8"));
    // Made after start(), so only choices reported from here on are counted. The test ends by
    // expecting none.
    QSignalSpy chosen(chooser, &PortChooser::portChosen);

    // The list is rebuilt under an open popup, where a combo box could move its selection to a
    // neighbouring entry. That would look like a choice and switch the port.
    chooser->showPopup();
    b.unplug();  // not the shown one
    QTRY_VERIFY_WITH_TIMEOUT(!portNames(chooser).contains("COM8"), kWaitMs);
    QCOMPARE(chooser->portName(), QStringLiteral("COM7"));
    QCOMPARE(chooser->currentText(), QStringLiteral("COM7"));
    a.unplug();  // the shown one
    QTRY_VERIFY_WITH_TIMEOUT(!portNames(chooser).contains("COM7"), kWaitMs);
    QCOMPARE(chooser->portName(), QStringLiteral("COM7"));
    // No entry is selected, yet the name is kept. The link keeps COM7 as its port too, so the
    // program still knows which one to wait for.
    QCOMPARE(chooser->currentIndex(), -1);
    chooser->hidePopup();
    QCOMPARE(chosen.count(), 0);
    QCOMPARE(run.app.link().linkPortName(), QStringLiteral("COM7"));
}

void PortCareTest::portHelpFromTheHelpMenu()
{
    QTemporaryDir byId;
    QVERIFY(byId.isValid());
    const QString link = byId.filePath(QStringLiteral("usb-Sim_Wideband_0001-if00-port0"));
    Adapter adapter(link);
    QVERIFY(adapter.plug());
    WorkFolder folder;
    folder.writeSettings({"[Main]", "COM_Port = COM7", "AutoOpen_Port = 1", "[Ports]", "COM7 = " + link});
    Run run;
    run.app.setSerialDeviceFolders({byId.path()});
    QVERIFY(run.app.start(folder.dir()));
    QVERIFY(run.app.link().isOpen());

    QCOMPARE(entryTexts(run.window()->helpMenu()), (QStringList{"Help ...", "Port help", "-", "About"}));
    // Separators are actions as well and count in the index: 0 is "Help ...", 1 is "Port help".
    QAction* help = run.window()->helpMenu()->actions().at(1);
    help->trigger();
    QCOMPARE(run.boxes.notices.size(), 1);
    const QString open = run.boxes.notices.last();
    // For a port reached through a link the text gives both the link and the device it leads to.
    QVERIFY2(open.startsWith(QStringLiteral("Port COM7 (%1 -> %2):").arg(link, adapter.device())), qPrintable(open));
    QVERIFY2(open.contains(QStringLiteral("is open in Sondeck.")), qPrintable(open));

    // A name mapped to nothing: the fix is named.
    run.window()->generalTab()->portChooser()->showPortName(QStringLiteral("COM9"));
    // The same action is triggered again after another name is shown: the text is made afresh for
    // the port shown at that moment, not for the one that is open.
    help->trigger();
    QVERIFY2(run.boxes.notices.last().contains(QStringLiteral("Problem: COM9: no device is mapped")),
             qPrintable(run.boxes.notices.last()));

    // The port not open here: opened once to see that it would open.
    run.app.link().closeLinkPort();
    run.window()->generalTab()->portChooser()->showPortName(QStringLiteral("COM7"));
    help->trigger();
    QVERIFY2(run.boxes.notices.last().contains(QStringLiteral("opens for reading and writing")),
             qPrintable(run.boxes.notices.last()));
}

void PortCareTest::portHelpWindowLooksRight()
{
    // The facts are filled in by hand, so the test needs no such device or account. They describe
    // a device that exists but refuses access: it belongs to "dialout", which the account has but
    // the present login does not.
    PortFacts facts;
    facts.comName = QStringLiteral("COM3");
    facts.path = QStringLiteral("/dev/serial/by-id/usb-1a86_USB_Serial-if00-port0");
    facts.device = QStringLiteral("/dev/ttyUSB0");
    facts.exists = facts.isCharDevice = true;
    facts.accessError = EACCES;
    facts.ownerGroup = QStringLiteral("dialout");
    facts.loginGroups = {QStringLiteral("tuner")};
    facts.accountGroups = {QStringLiteral("tuner"), QStringLiteral("dialout")};
    facts.usbId = QStringLiteral("1a86:7523");
    facts.brltty = {true, false};
    facts.modemManager = {true, true};
    // The same string is used to build the window and to check the view and the clipboard, so the
    // test does not depend on the wording.
    const QString text = portHelpText(facts, checkPort(facts));

    TextWindow window(QStringLiteral("Port help"), text);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.windowTitle(), QStringLiteral("Port help"));
    auto* view = window.findChild<QPlainTextEdit*>(QStringLiteral("text"));
    QVERIFY(view && view->isReadOnly());
    QCOMPARE(view->toPlainText(), text);
    window.findChild<QPushButton*>(QStringLiteral("copy"))->click();
    QCOMPARE(QApplication::clipboard()->text(), text);

    const QImage shot = window.grab().toImage();
    QVERIFY(shot.save(screenshotPath(QStringLiteral("port-help.png"))));
    window.findChild<QPushButton*>(QStringLiteral("close"))->click();
    QVERIFY(!window.isVisible());
}

void PortCareTest::portHelpWindowIsOneAndKeptUpToDate()
{
    DialogBoxPresenter boxes;
    // The presenter does not hand out its window, so the open ones are found among the
    // application's top-level widgets. Hidden ones are left out, which lets the list be empty
    // after a close.
    auto windows = [] {
        QList<TextWindow*> open;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (auto* t = qobject_cast<TextWindow*>(w); t && t->isVisible())
                open << t;
        return open;
    };
    boxes.showText(nullptr, QStringLiteral("Port help"), QStringLiteral("first"));
    QCOMPARE(windows().size(), 1);
    // Not being modal, the window lets showText() return at once, so it can be looked at directly
    // without a timer.
    QVERIFY(!windows().first()->isModal());
    QCOMPARE(windows().first()->text(), QStringLiteral("first"));
    boxes.showText(nullptr, QStringLiteral("Port help"), QStringLiteral("second"));
    QCOMPARE(windows().size(), 1);
    QCOMPARE(windows().first()->text(), QStringLiteral("second"));
    // QPointer turns null when the window is deleted, where a plain pointer would be left
    // dangling. The deletion happens in the event loop after close(), so it is waited for.
    QPointer<TextWindow> window = windows().first();
    window->close();  // deleted on close
    QTRY_VERIFY(window.isNull());
    boxes.dismissAll();
    // After dismissAll() the presenter opens nothing more, so a text asked for while the program
    // is ending cannot leave a window behind.
    boxes.showText(nullptr, QStringLiteral("Port help"), QStringLiteral("while ending"));
    QVERIFY(windows().isEmpty());
}

QTEST_MAIN(PortCareTest)
#include "port_care_test.moc"
