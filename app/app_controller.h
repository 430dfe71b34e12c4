#pragma once
// Start-up, wiring and shut-down of Sondeck.
//
// Start-up, in this order: settings and data files; the main window with its
// status bar, menus and fonts; the six tabs and the remembered tab; the COM
// port list and, when asked to, the remembered port; the 10 ms beat. The one
// shut-down path (close box, "Exit", Ctrl+X) stops the device procedures,
// saves "Sondeck.ini" atomically and closes the link port.
//
// Received bytes: while no procedure owns the link (`rxSuspended` clear), the
// terminal sink is handed the waiting bytes whenever data arrives, a bounded
// batch at a time so that the window never stalls. Bytes that came while a
// procedure owned the link and were left to it are picked up shortly after it
// hands the link back.
//
// The 10 ms beat (`tick()`) runs while anything is connected to it (the
// emulator, the output test); an idle Sondeck wakes for nothing.
#include <QByteArray>
#include <QDir>
#include <QElapsedTimer>
#include <QFont>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

#include "link/frame_builder.h"
#include "gui/feature_host.h"
#include "gui/fonts.h"
#include "link/controller_link.h"
#include "link/serial_port.h"
#include "settings/settings_store.h"
#include "terminal/render_pacer.h"

namespace sondeck {

class BoxPresenter;
class CommandFileWindow;
class CommandFileWiring;
class DisplayConfigWiring;
class CalibrateWiring;
class ReflashWiring;
class EmulationSender;
class EmulatorModel;
class EmulatorWindow;
class EmulatorWiring;
class GeneralWiring;
class LiveDataWiring;
class MainWindow;
class PortCareWiring;
class TablesWiring;
class TerminalTab;
class TerminalWiring;
class UiFeedback;

// Receives the bytes the link delivered while no procedure owns it.
using TerminalSink = std::function<void(const QByteArray& bytes)>;

// The composition root: owns the services of the run and one wiring object
// per feature (each in its feature's folder), and connects them to the main
// window. It is the `FeatureHost` every feature is built on.
class AppController : public QObject, public FeatureHost {
    Q_OBJECT
public:
    // Most bytes handed to the terminal sink in one go; the rest follow on the
    // next beat.
    static constexpr int kMaxBytesPerRender = 4096;
    // How often bytes left while a procedure owns the link are looked at.
    static constexpr int kCatchUpMs = 50;

    // `boxes` shows every message box of the run and must outlive this object.
    explicit AppController(BoxPresenter* boxes, QObject* parent = nullptr);
    ~AppController() override;

    // Runs start-up in `workingDir`. False when the program must end (the
    // reason has been shown); `exitCode()` is then the process's exit code.
    bool start(const QDir& workingDir);
    // Advanced mode on from this start, whatever the settings say.
    void turnOnAdvancedMode() { forceAdvanced_ = true; }
    int exitCode() const { return exitCode_; }

    // The one shut-down path; runs once (later calls do nothing).
    void shutdown();
    bool isShutDown() const { return shutDown_; }

    MainWindow* window() const { return window_.get(); }

    // --- FeatureHost -----------------------------------------------------------
    UiFeedback* feedback() const override;
    BoxPresenter* boxes() const override { return boxes_; }
    SettingsStore& settings() override { return store_; }
    SerialPort& link() override { return *link_; }
    // The command protocol on the link, and the builder of the frames the
    // program sends (emulator, CONFIG requests): one of each for the run.
    ControllerLink& controller() override { return *controller_; }
    FrameBuilder& frameBuilder() override { return frames_; }
    const ProgramFonts& fonts() const override { return fonts_; }
    void setTabPage(MainTab tab, QWidget* page) override;
    MainTab currentTab() const override;
    QMetaObject::Connection onBeat(QObject* context, std::function<void()> fn) override;

    // The Terminal tab, which renders received bytes and sends typed commands.
    TerminalTab* terminalTab() const;
    // Replaces what is done with received bytes (the terminal renderer).
    // Without a sink the bytes are taken and counted only.
    void setTerminalSink(TerminalSink sink) { sink_ = std::move(sink); }
    qint64 bytesReceived() const { return bytesReceived_; }
    // Takes the waiting bytes now unless a procedure owns the link.
    void renderReceived();

    // Where serial device files come and go (watched for adapters plugged in
    // and out); the system's folders unless set before `start`.
    void setSerialDeviceFolders(const QStringList& folders) { deviceFolders_ = folders; }
    // The port list kept up to date, reopening after an unplug, "Port help".
    PortCareWiring& portCare() { return *portCare_; }

    // Builds and re-opens the COM port list (what dropping the chooser down does).
    void refreshPortList();
    // Opens the port by name (what choosing an entry does).
    bool openPort(const QString& comName);

    // Opens the emulator window (or brings it to the front); refused with an
    // alert while no port is open. The words and the sending live for the
    // whole run, the window is a view over them.
    void openEmulator();
    EmulatorWindow* emulatorWindow() const;  // nullptr when closed
    EmulatorModel& emulatorModel();
    EmulationSender& emulationSender();
    EmulatorWiring& emulator() { return *emulator_; }

    // Opens the command processor window; refused with a notice while no
    // port is open.
    void openCommandFiles();
    CommandFileWindow* commandFileWindow() const;  // nullptr when closed
    CommandFileWiring& commandFiles() { return *commandFiles_; }
    ReflashWiring& reflash() { return *reflash_; }
    CalibrateWiring& calibrate() { return *calibrate_; }

    // The "Display Config" tab: its model, transfers and session.
    DisplayConfigWiring& displayConfig() { return *displayConfig_; }
    // The "WB Tables" tab, its table transfer and output test.
    TablesWiring& tables() { return *tables_; }

    // The data viewer, its log and chart, and the ETAS meter window.
    LiveDataWiring& liveData() { return *liveData_; }

    // The "General" tab: its choices, "?", the display settings.
    GeneralWiring& general() { return *general_; }

    // The model last chosen on the General tab, shown in the title.
    void setDeviceName(const QString& name);

    QString aboutText() const;

signals:
    // Every 10 ms from the end of start-up to shut-down, while connected.
    // Connect from the GUI thread.
    void tick();
    void terminalFontChanged(const QFont& font);
    void shuttingDown();                       // device procedures stop now

protected:
    void connectNotify(const QMetaMethod& signal) override;
    void disconnectNotify(const QMetaMethod& signal) override;

private:
    void updateBeat();
    void buildWindow();
    void buildOptionsMenu();
    void wireLink();
    void buildEmulator();
    void buildTerminal();
    void buildCommandFiles();
    void buildDisplayConfig();
    void buildTables();
    void buildFlashAndCalibration();
    void buildLiveData();
    void buildGeneral();
    void keepGeneralInStep();
    void autoOpen();
    void onOptionToggled(const QString& key, bool on);
    void chooseTerminalFont();
    void refreshTitle();

    BoxPresenter* boxes_;
    SettingsStore store_;
    std::unique_ptr<SerialPort> link_;
    FrameBuilder frames_;
    std::unique_ptr<ControllerLink> controller_;
    std::unique_ptr<MainWindow> window_;
    ProgramFonts fonts_;
    // One wiring object per feature.
    std::unique_ptr<TerminalWiring> terminal_;
    std::unique_ptr<EmulatorWiring> emulator_;
    std::unique_ptr<CommandFileWiring> commandFiles_;
    std::unique_ptr<DisplayConfigWiring> displayConfig_;
    std::unique_ptr<TablesWiring> tables_;
    std::unique_ptr<ReflashWiring> reflash_;
    std::unique_ptr<CalibrateWiring> calibrate_;
    std::unique_ptr<LiveDataWiring> liveData_;
    std::unique_ptr<GeneralWiring> general_;
    std::unique_ptr<PortCareWiring> portCare_;
    QStringList deviceFolders_;
    TerminalSink sink_;
    QTimer catchUp_;
    // The next pass over received bytes: soon after a quiet spell, then at
    // most every 200 ms while they keep coming (`RenderPacer`); bytes that
    // come meanwhile are taken in the same pass. The loopback ring is
    // emptied soon after every arrival.
    QTimer renderSoon_;
    RenderPacer pacer_;
    QElapsedTimer clock_;
    qint64 bytesReceived_ = 0;
    QString deviceName_;
    bool forceAdvanced_ = false;
    int exitCode_ = 0;
    bool started_ = false;
    bool shutDown_ = false;
};

}  // namespace sondeck
