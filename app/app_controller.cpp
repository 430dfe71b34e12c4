#include "app/app_controller.h"

#include <QCoreApplication>
#include <QMetaMethod>

#include <algorithm>

#include "app/general_tab.h"
#include "app/general_wiring.h"
#include "app/main_window.h"
#include "app/port_care_wiring.h"
#include "display/display_config_wiring.h"
#include "flash/calibrate_wiring.h"
#include "flash/reflash_wiring.h"
#include "frames/emulator_wiring.h"
#include "frames/live_data_wiring.h"
#include "gui/help_window.h"
#include "gui/ui_feedback.h"
#include "link/unit_kind.h"
#include "platform/serial_device_watch.h"
#include "settings/window_descriptor.h"
#include "tables/tables_tab.h"
#include "tables/tables_wiring.h"
#include "terminal/command_file_wiring.h"
#include "terminal/terminal_tab.h"
#include "terminal/terminal_wiring.h"

namespace sondeck {

namespace {

bool isMainOptionsEntry(const OptionRecord& r)
{
    return r.menu == OptionMenu::Options;
}

OptionMenuEntry menuEntry(const OptionRecord& r)
{
    return OptionMenuEntry{r.key, r.label, r.on};
}

}  // namespace

AppController::AppController(BoxPresenter* boxes, QObject* parent)
    : QObject(parent),
      boxes_(boxes),
      link_(std::make_unique<SerialPort>()),
      controller_(std::make_unique<ControllerLink>(*link_, frames_))
{
    catchUp_.setInterval(kCatchUpMs);
    connect(&catchUp_, &QTimer::timeout, this, &AppController::renderReceived);
    renderSoon_.setSingleShot(true);
    renderSoon_.setTimerType(Qt::PreciseTimer);  // the pacer's bound on a byte's wait holds to the millisecond
    connect(&renderSoon_, &QTimer::timeout, this, &AppController::renderReceived);
    clock_.start();
}

AppController::~AppController()
{
    // Leaving without the window being closed (a test, or the process ending
    // otherwise) still ends the link cleanly; settings are saved only by the
    // shut-down path.
    if (link_)
        link_->requestAbort();
    sink_ = nullptr;
    general_.reset();
    portCare_.reset();
    displayConfig_.reset();
    calibrate_.reset();
    reflash_.reset();
    liveData_.reset();
    commandFiles_.reset();
    tables_.reset();
    emulator_.reset();
    terminal_.reset();
    window_.reset();
    controller_.reset();
    link_.reset();
}

UiFeedback* AppController::feedback() const
{
    return window_ ? window_->feedback() : nullptr;
}

bool AppController::start(const QDir& workingDir)
{
    if (started_)
        return true;
    started_ = true;

    // Settings, the data file and the frame-types file.
    const LoadResult loaded = store_.load(workingDir);
    for (const QString& warning : loaded.warnings)
        boxes_->warning(nullptr, warning);
    if (!loaded.ok()) {
        boxes_->notice(nullptr, loaded.fatal);
        exitCode_ = 1;
        return false;
    }
    if (forceAdvanced_)
        store_.turnOnAdvancedMode();

    // The main window from its record, its status bar, menus and fonts, and
    // the tabs with the one that was current at exit.
    buildWindow();
    // The General tab's choices first: the other tabs read them as built.
    buildGeneral();
    buildTerminal();
    buildEmulator();
    buildCommandFiles();
    buildDisplayConfig();
    buildTables();
    buildFlashAndCalibration();
    buildLiveData();
    keepGeneralInStep();

    // There is no serial library to load: the link port is QSerialPort in
    // its own I/O thread (link/serial_port.h), so start-up cannot fail here.
    wireLink();
    refreshPortList();
    autoOpen();
    portCare_ = std::make_unique<PortCareWiring>(
        *this, window_->generalTab()->portChooser(), window_->helpMenu(),
        [this](const QString& name) { return openPort(name); },
        deviceFolders_.isEmpty() ? SerialDeviceWatch::systemFolders() : deviceFolders_);

    // The steady 10 ms beat, for whoever is connected to it.
    updateBeat();
    return true;
}

void AppController::connectNotify(const QMetaMethod& signal)
{
    if (signal == QMetaMethod::fromSignal(&AppController::tick))
        QMetaObject::invokeMethod(this, &AppController::updateBeat, Qt::QueuedConnection);
}

void AppController::disconnectNotify(const QMetaMethod& signal)
{
    // Also called when a receiver is destroyed; decide once the connection
    // is gone.
    if (signal == QMetaMethod::fromSignal(&AppController::tick))
        QMetaObject::invokeMethod(this, &AppController::updateBeat, Qt::QueuedConnection);
}

void AppController::updateBeat()
{
    if (!window_)
        return;
    const bool wanted = !shutDown_ && isSignalConnected(QMetaMethod::fromSignal(&AppController::tick));
    if (wanted && !window_->beatRunning())
        window_->startBeat();
    else if (!wanted && window_->beatRunning())
        window_->stopBeat();
}

void AppController::buildWindow()
{
    window_ = std::make_unique<MainWindow>(boxes_);
    MainWindow* w = window_.get();

    WindowDescriptor d = defaultDescriptor(WindowId::Main);
    const WindowGeometry& g = store_.main().window;
    d.x = g.x;
    d.y = g.y;
    d.width = g.width;
    d.height = g.height;
    w->applyDescriptor(d);

    buildOptionsMenu();
    fonts_ = loadProgramFonts(store_.cmd().sourceFont, store_.main().dataFont);

    w->selectTab(store_.main().mainPanel);
    w->generalTab()->portChooser()->showPortName(store_.main().comPort);

    connect(w, &MainWindow::optionToggled, this, &AppController::onOptionToggled);
    connect(w, &MainWindow::terminalFontRequested, this, &AppController::chooseTerminalFont);
    connect(w, &MainWindow::helpRequested, this, [w] { HelpWindow::showGuide(w); });
    connect(w, &MainWindow::aboutRequested, this, [this] { feedback()->notice(aboutText()); });
    connect(w, &MainWindow::beat, this, &AppController::tick);
    // Direct: the settings must be saved before the window goes away.
    connect(w, &MainWindow::closing, this, &AppController::shutdown, Qt::DirectConnection);
    connect(qApp, &QCoreApplication::aboutToQuit, this, &AppController::shutdown);

    PortChooser* chooser = w->generalTab()->portChooser();
    connect(chooser, &PortChooser::aboutToDropDown, this, &AppController::refreshPortList);
    connect(chooser, &PortChooser::portChosen, this, &AppController::openPort);
}

void AppController::buildTerminal()
{
    MainWindow* w = window_.get();
    terminal_ = std::make_unique<TerminalWiring>(*this);
    TerminalTab* tab = terminal_->tab();
    sink_ = [tab](const QByteArray& bytes) { tab->showReceived(bytes); };
    connect(this, &AppController::terminalFontChanged, tab, &TerminalTab::setTerminalFont);
    connect(tab, &TerminalTab::emulatorRequested, w, &MainWindow::requestEmulator);
    connect(tab, &TerminalTab::commandFileRequested, w, &MainWindow::requestCommandFile);
    connect(tab, &TerminalTab::dataViewerRequested, w, &MainWindow::requestDataViewer);
    connect(tab, &TerminalTab::meterRequested, w, &MainWindow::requestMeter);
}

void AppController::buildEmulator()
{
    emulator_ = std::make_unique<EmulatorWiring>(*this);
    connect(window_.get(), &MainWindow::emulatorRequested, this, &AppController::openEmulator);
}

void AppController::buildCommandFiles()
{
    commandFiles_ = std::make_unique<CommandFileWiring>(*this);
    connect(window_.get(), &MainWindow::commandFileRequested, this, &AppController::openCommandFiles);
}

void AppController::buildDisplayConfig()
{
    displayConfig_ = std::make_unique<DisplayConfigWiring>(*this);
    displayConfig_->setEmulatorOpener([this] { openEmulator(); });
    connect(window_.get(), &MainWindow::saveDisplayConfigRequested, displayConfig_.get(), &DisplayConfigWiring::save);
}

void AppController::buildTables()
{
    tables_ = std::make_unique<TablesWiring>(*this);
    connect(window_.get(), &MainWindow::saveTableRequested, this, [this] {
        if (TablesTab* tab = tables_->tab())
            tab->saveTableAs();
    });
}

void AppController::buildFlashAndCalibration()
{
    reflash_ = std::make_unique<ReflashWiring>(*this);
    calibrate_ = std::make_unique<CalibrateWiring>(*this);
    connect(window_.get(), &MainWindow::leftCalibrateTab, calibrate_.get(), &CalibrateWiring::stop);
    // A calibration run puts registers 3 and 4 back before the port's waits
    // are woken; a re-flash is aborted and waited for.
    connect(this, &AppController::shuttingDown, calibrate_.get(), &CalibrateWiring::shutdown);
    connect(this, &AppController::shuttingDown, reflash_.get(), &ReflashWiring::shutdown);
}

void AppController::buildLiveData()
{
    liveData_ = std::make_unique<LiveDataWiring>(*this, *terminal_->tab());
    connect(window_.get(), &MainWindow::dataViewerRequested, this, [this] {
        if (!shutDown_)
            liveData_->openViewer();
    });
    connect(window_.get(), &MainWindow::meterRequested, this, [this] {
        if (!shutDown_)
            liveData_->openMeter();
    });
}

void AppController::buildGeneral()
{
    general_ = std::make_unique<GeneralWiring>(*this, window_->generalTab());
}

void AppController::keepGeneralInStep()
{
    GeneralWiring::Features f;
    f.tables = tables_.get();
    f.emulator = emulator_.get();
    f.liveData = liveData_.get();
    f.reflash = reflash_.get();
    f.displayConfig = displayConfig_.get();
    f.setDeviceName = [this](const QString& name) { setDeviceName(name); };
    general_->keepInStep(std::move(f));
}

void AppController::openCommandFiles()
{
    if (shutDown_ || !window_ || !commandFiles_)
        return;
    commandFiles_->open();
}

CommandFileWindow* AppController::commandFileWindow() const
{
    return commandFiles_ ? commandFiles_->window() : nullptr;
}

TerminalTab* AppController::terminalTab() const
{
    return terminal_ ? terminal_->tab() : nullptr;
}

EmulatorWindow* AppController::emulatorWindow() const
{
    return emulator_ ? emulator_->window() : nullptr;
}

EmulatorModel& AppController::emulatorModel()
{
    return emulator_->model();
}

EmulationSender& AppController::emulationSender()
{
    return emulator_->sender();
}

void AppController::openEmulator()
{
    if (shutDown_ || !window_ || !emulator_)
        return;
    emulator_->open();
}

void AppController::setTabPage(MainTab tab, QWidget* page)
{
    window_->setTabPage(int(tab), page);
}

MainTab AppController::currentTab() const
{
    return window_ ? MainTab(window_->currentTab()) : MainTab::General;
}

QMetaObject::Connection AppController::onBeat(QObject* context, std::function<void()> fn)
{
    return connect(this, &AppController::tick, context, std::move(fn));
}

void AppController::buildOptionsMenu()
{
    QList<OptionMenuEntry> main;
    QList<OptionMenuEntry> advanced;
    for (const OptionRecord& r : store_.options().records()) {
        if (isMainOptionsEntry(r))
            main.append(menuEntry(r));
        else if (r.menu == OptionMenu::OptionsAdvanced)
            advanced.append(menuEntry(r));
    }
    // The advanced group is there only when advanced mode was on at start;
    // it is switched on in the settings file, not from the menu.
    if (!store_.advancedModeAtStart())
        advanced.clear();
    window_->buildOptionsMenu(main, advanced);
}

void AppController::wireLink()
{
    SerialPort* link = link_.get();
    UiFeedback* fb = feedback();
    link->setLoopback(store_.options().isOn(Option::EmulateLoopback));
    ControllerLink* controller = controller_.get();
    controller->setSmartCommands(store_.options().isOn(Option::SmartCmds));
    controller->setUnitCatalog(std::make_shared<const UnitCatalog>(unitCatalogFrom(store_)));
    controller->setShowCommandsInOutput(store_.options().isOn(Option::ShowCommandsInOutput));

    // Auto connections: the link reports from the GUI thread while opening
    // (shown in order with our own messages) and from its I/O thread when a
    // device goes away (carried to the GUI thread).
    connect(link, &SerialPort::statusMessage, fb, [fb](const QString& text, bool alert) {
        if (alert)
            fb->alert(text);
        else
            fb->status(text);
    });
    // Exchanges report from whichever thread runs them. The status bar takes
    // writes from any thread and hands a worker's over in batches, so these
    // are direct: a command file's thousand exchanges are not a thousand
    // queued events.
    connect(controller, &ControllerLink::status, fb, [fb](int field, const QString& text) {
        if (field == 0)
            fb->status(text);
        else
            fb->setField(field, text);
    }, Qt::DirectConnection);
    connect(controller, &ControllerLink::alert, fb, &UiFeedback::alert, Qt::DirectConnection);
    // Queued: a box never opens in the middle of the code that caused it.
    connect(controller, &ControllerLink::warning, fb, &UiFeedback::warning, Qt::QueuedConnection);
    connect(link, &SerialPort::notice, fb, &UiFeedback::notice, Qt::QueuedConnection);
    connect(link, &SerialPort::linkChanged, this, [this] { refreshTitle(); });
    connect(link, &SerialPort::portLost, this, [this] { refreshTitle(); }, Qt::QueuedConnection);
    connect(link, &SerialPort::dataArrived, this, [this] {
        if (renderSoon_.isActive())
            return;
        // The loopback ring holds two frames: it is emptied as soon as ever,
        // not at the terminal's pace.
        renderSoon_.start(link_->loopback() ? RenderPacer::kFirstDelayMs : pacer_.delayFor(clock_.elapsed()));
    }, Qt::QueuedConnection);
}

void AppController::refreshPortList()
{
    if (!window_)
        return;
    const QList<PortEntry> ports = link_->enumeratePorts(store_.portMap(), store_.main().maxComPort);
    window_->generalTab()->portChooser()->setPorts(ports);
}

bool AppController::openPort(const QString& comName)
{
    return link_->openLinkPort(comName, store_.portMap(), store_.options().isOn(Option::LssBaud));
}

void AppController::autoOpen()
{
    const QString name = store_.main().comPort;
    if (!store_.options().isOn(Option::AutoOpenPort) || name.isEmpty())
        return;
    PortChooser* chooser = window_->generalTab()->portChooser();
    for (const PortEntry& p : chooser->ports()) {
        if (p.name == name) {  // exact: case matters
            chooser->showPortName(name);
            openPort(name);
            return;
        }
    }
    feedback()->alert(name + QStringLiteral(" not available!"));
}

void AppController::renderReceived()
{
    if (shutDown_) {
        catchUp_.stop();
        return;
    }
    if (link_->bytesWaiting() <= 0) {
        catchUp_.stop();
        return;
    }
    if (link_->rxSuspended.load() != 0) {
        // The procedure that owns the link reads these; should it leave some,
        // they are taken once it hands the link back.
        if (!catchUp_.isActive())
            catchUp_.start();
        return;
    }
    const QByteArray batch = link_->takeWaiting(kMaxBytesPerRender);
    pacer_.passed(clock_.elapsed());
    bytesReceived_ += batch.size();
    if (sink_)
        sink_(batch);
    if (link_->bytesWaiting() > 0) {
        // More than one batch: the rest after the events waiting now.
        QMetaObject::invokeMethod(this, &AppController::renderReceived, Qt::QueuedConnection);
    } else {
        catchUp_.stop();
    }
}

void AppController::onOptionToggled(const QString& key, bool on)
{
    OptionRecord* record = store_.options().find(key);
    if (!record)
        return;
    record->on = on;
    window_->setOptionChecked(key, on);
    const Option option = static_cast<Option>(record->id);
    if (option == Option::LssBaud)
        link_->applyLinkBaud(on);
    else if (option == Option::EmulateLoopback)
        link_->setLoopback(on);
    else if (option == Option::SmartCmds)
        controller_->setSmartCommands(on);
    else if (option == Option::ShowCommandsInOutput)
        controller_->setShowCommandsInOutput(on);
}

void AppController::chooseTerminalFont()
{
    const std::optional<QFont> chosen = feedback()->chooseFont(fonts_.terminal);
    if (!chosen)
        return;
    fonts_.terminal = *chosen;
    store_.main().dataFont = specFromFont(*chosen);
    emit terminalFontChanged(fonts_.terminal);
}

void AppController::setDeviceName(const QString& name)
{
    deviceName_ = name;
    refreshTitle();
}

void AppController::refreshTitle()
{
    // The port is named only while it is open: not after a failed opening,
    // nor once it is closed or lost (the chooser keeps showing the name).
    if (window_)
        window_->refreshTitle(link_->isOpen() ? link_->linkPortName() : QString(), deviceName_);
}

QString AppController::aboutText() const
{
    QString text = QString::fromLatin1(kMainTitle) + kLineBreak + kLineBreak + QStringLiteral(" Emulator 0.9e ") +
                   kLineBreak + QStringLiteral(" Command Processor 0.4e ") + kLineBreak +
                   QStringLiteral(" Data Viewer 0.8d ");
    if (store_.options().isOn(Option::AdvancedMode))
        text += kLineBreak + QStringLiteral(" ETAS Lambda 0.8 ");
    return text;
}

void AppController::shutdown()
{
    if (shutDown_ || !window_)
        return;
    shutDown_ = true;
    MainWindow* w = window_.get();
    w->stopBeat();
    catchUp_.stop();
    renderSoon_.stop();

    // Device procedures (calibration, command files, table transfer) stop
    // first; blocked waits on the link wake at once.
    emit shuttingDown();
    link_->requestAbort();
    if (general_)
        general_->shutdown();

    // The emulator stops at once (no last frame) and keeps its position; a
    // command file stops before its next line.
    if (emulator_)
        emulator_->shutdown();
    if (commandFiles_)
        commandFiles_->shutdown();
    // A display transfer stops; the display session goes into the settings.
    if (displayConfig_)
        displayConfig_->shutdown();
    if (tables_)
        tables_->shutdown();
    // A running log is closed whole; the live windows keep their positions.
    if (liveData_)
        liveData_->shutdown();

    // The working copies go back into the store, then to the file.
    const WindowDescriptor d = w->descriptor();
    store_.main().window = WindowGeometry{d.x, d.y, d.width, d.height};
    store_.main().mainPanel = w->currentTab();
    if (GeneralTab* general = w->generalTab())
        store_.main().comPort = general->portChooser()->portName();

    QString error;
    if (!store_.save(&error)) {
        // The old file is intact; say so and carry on closing.
        feedback()->warning(QStringLiteral("The settings could not be saved.") + kLineBreak + error +
                            kLineBreak + kLineBreak +
                            QStringLiteral("The settings file was left as it was."));
    }

    link_->closeLinkPort();
}

}  // namespace sondeck
