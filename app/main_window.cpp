/*
 * Builds a tabbed main window and turns what the user does in it into signals, leaving the work
 * behind them to whoever is connected. The constructor's order matters: the menus create the Save
 * action, and building the tabs then sets whether it is enabled. From then on the tab change
 * handler keeps the last tab index and the Save state in step, and swapping a page relies on that
 * index to restore the selection. Closing stops the beat and the spring-back before closing() goes
 * out.
 */
#include "app/main_window.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QKeyEvent>
#include <QGuiApplication>
#include <QMenu>
#include <QMenuBar>
#include <QMetaMethod>
#include <QProxyStyle>
#include <QResizeEvent>
#include <QScreen>
#include <QStatusBar>
#include <QStyleFactory>
#include <QTabBar>
#include <QTabWidget>

#include <algorithm>

#include "app/general_tab.h"
#include "gui/size_spring_back.h"
#include "gui/ui_feedback.h"

namespace sondeck {

namespace {

constexpr int kBeatMs = 10;         // the window's steady 100 Hz beat
const QKeySequence kExitKeys(Qt::CTRL | Qt::Key_X);

// Looked up by TabIndex, so the order must follow that enum. A title left out would still compile
// and leave a null pointer at the end.
constexpr const char* kTabTitles[MainWindow::kTabCount] = {
    "General", "Terminal", "WB Tables", "Re-Flash", "Calibrate", "Display Config",
};

// Tabs drawn as usual with less padding, so that all six fit side by side in
// the smallest window.
class CompactTabStyle : public QProxyStyle {
public:
    using QProxyStyle::QProxyStyle;
    // Takes 14 pixels off the usual horizontal tab padding, but leaves at least 6: 24 becomes 10,
    // while 18 would give 4 and is raised to 6.
    int pixelMetric(PixelMetric metric, const QStyleOption* option, const QWidget* widget) const override
    {
        const int value = QProxyStyle::pixelMetric(metric, option, widget);
        return metric == PM_TabBarTabHSpace ? std::max(value - 14, 6) : value;
    }
};

}  // namespace

MainWindow::MainWindow(BoxPresenter* boxes, QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QString::fromLatin1(kMainTitle));
    setObjectName(QStringLiteral("mainWindow"));
    feedback_ = new UiFeedback(statusBar(), boxes, this);
    buildMenus();
    buildTabs();
    setMinimumSize(mainMinimumSize());
    resize(mainMinimumSize());

    beat_.setInterval(kBeatMs);
    // Asks for millisecond accuracy in place of Qt's default coarse timing. A tick still waits
    // while the event loop is busy.
    beat_.setTimerType(Qt::PreciseTimer);
    connect(&beat_, &QTimer::timeout, this, &MainWindow::beat);

    // resizeEvent() uses this pointer unchecked. The resize() above does not reach it yet, because
    // a hidden widget gets its resize event only when it is about to be shown.
    springBack_ = new SizeSpringBack(this, mainMinimumSize());
}

MainWindow::~MainWindow() = default;

void MainWindow::buildMenus()
{
    fileMenu_ = menuBar()->addMenu(QStringLiteral("File "));
    saveAction_ = fileMenu_->addAction(QStringLiteral("Save"));
    fileMenu_->addSeparator();
    exitAction_ = fileMenu_->addAction(QStringLiteral("Exit\tCtrl+X"));
    exitAction_->setShortcut(kExitKeys);
    // Ctrl+X exits from anywhere in the window, even where a line edit would
    // take it as Cut (its context menu still cuts).
    qApp->installEventFilter(this);
    // On other tabs nothing is emitted; buildTabs() and onTabChanged() keep the action disabled
    // there.
    connect(saveAction_, &QAction::triggered, this, [this] {
        // The display configuration, or the table on the WB Tables tab.
        if (currentTab() == kDisplayConfig)
            emit saveDisplayConfigRequested();
        else if (currentTab() == kTables)
            emit saveTableRequested();
    });
    // Going through close() gives Exit the same path through closeEvent() as the close box.
    connect(exitAction_, &QAction::triggered, this, &QWidget::close);

    optionsMenu_ = menuBar()->addMenu(QStringLiteral("Options "));
    // No options are known yet, so this adds just the font entry; a later call rebuilds the whole
    // menu.
    buildOptionsMenu({}, {});

    toolsMenu_ = menuBar()->addMenu(QStringLiteral("Tools "));
    connect(toolsMenu_->addAction(QStringLiteral("Emulator")), &QAction::triggered, this,
            &MainWindow::requestEmulator);
    connect(toolsMenu_->addAction(QStringLiteral("Commands from a file")), &QAction::triggered, this,
            &MainWindow::requestCommandFile);

    helpMenu_ = menuBar()->addMenu(QStringLiteral("Help "));
    connect(helpMenu_->addAction(QStringLiteral("Help ...")), &QAction::triggered, this,
            &MainWindow::helpRequested);
    helpMenu_->addSeparator();
    connect(helpMenu_->addAction(QStringLiteral("About")), &QAction::triggered, this,
            &MainWindow::aboutRequested);
}

void MainWindow::requestEmulator()
{
    emit emulatorRequested();
}

void MainWindow::requestCommandFile()
{
    emit commandFileRequested();
}

void MainWindow::requestDataViewer()
{
    emit dataViewerRequested();
}

void MainWindow::requestMeter()
{
    emit meterRequested();
}

void MainWindow::buildOptionsMenu(const QList<OptionMenuEntry>& main, const QList<OptionMenuEntry>& advanced)
{
    optionsMenu_->clear();  // the menu owns its actions and deletes them
    // These pointers went stale with clear(), so they must go before optionAction() can look at
    // them.
    optionActions_.clear();
    auto add = [this](const OptionMenuEntry& e) {
        QAction* a = optionsMenu_->addAction(e.label);
        a->setCheckable(true);
        a->setChecked(e.on);
        a->setData(e.key);
        // The key is copied because the entry belongs to the caller's list. triggered follows a
        // user's choice and not setChecked(), so filling in the check marks does not report a
        // toggle.
        connect(a, &QAction::triggered, this, [this, key = e.key](bool on) { emit optionToggled(key, on); });
        optionActions_.append(a);
    };
    for (const OptionMenuEntry& e : main)
        add(e);
    if (!advanced.isEmpty()) {
        optionsMenu_->addSeparator();
        for (const OptionMenuEntry& e : advanced)
            add(e);
    }
    optionsMenu_->addSeparator();
    connect(optionsMenu_->addAction(QStringLiteral("Terminal Font ...")), &QAction::triggered, this,
            &MainWindow::terminalFontRequested);
}

// Compares the key stored in each action's data; the first match wins, and an unknown key gives
// null. The pointer is good only until the next buildOptionsMenu(), which deletes the actions.
QAction* MainWindow::optionAction(const QString& key) const
{
    for (QAction* a : optionActions_)
        if (a->data().toString() == key)
            return a;
    return nullptr;
}

void MainWindow::setOptionChecked(const QString& key, bool on)
{
    if (QAction* a = optionAction(key)) {
        const QSignalBlocker block(a);
        a->setChecked(on);
    }
}

void MainWindow::buildTabs()
{
    tabs_ = new QTabWidget(this);
    tabs_->setObjectName(QStringLiteral("mainTabs"));
    // A proxy style takes ownership of its base style, so it gets a fresh instance instead of the
    // one the application shares.
    auto* tabStyle = new CompactTabStyle(QStyleFactory::create(style()->name()));
    // setStyle() does not take ownership, so the tab widget is made the parent to delete it.
    tabStyle->setParent(tabs_);
    tabs_->tabBar()->setStyle(tabStyle);
    // With a large desktop font the titles shorten rather than hide tabs
    // behind scroll arrows.
    tabs_->tabBar()->setUsesScrollButtons(false);
    tabs_->tabBar()->setElideMode(Qt::ElideRight);
    tabs_->tabBar()->setExpanding(false);
    general_ = new GeneralTab(tabs_);
    tabs_->addTab(general_, QString::fromLatin1(kTabTitles[kGeneral]));
    // Each feature puts its own page in its tab as it is built.
    for (int i = kTerminal; i < kTabCount; ++i)
        tabs_->addTab(new QWidget(tabs_), QString::fromLatin1(kTabTitles[i]));
    setCentralWidget(tabs_);
    // The first page became current before the signal was connected, so the index and the Save
    // state are set by hand here.
    lastTab_ = tabs_->currentIndex();
    saveAction_->setEnabled(lastTab_ == kDisplayConfig || lastTab_ == kTables);
    connect(tabs_, &QTabWidget::currentChanged, this, &MainWindow::onTabChanged);
}

void MainWindow::setTabPage(int index, QWidget* page)
{
    if (index < 0 || index >= tabs_->count() || !page)
        return;
    // Removing and inserting a page moves the current index. Unblocked, onTabChanged() would
    // report switches the user never made and overwrite lastTab_. With tab 4 current and page 2
    // replaced, the index drops to 3 in between, and lastTab_ still says 4.
    const QSignalBlocker block(tabs_);
    const bool current = tabs_->currentIndex() == index;
    QWidget* old = tabs_->widget(index);
    const QString title = tabs_->tabText(index);
    tabs_->removeTab(index);
    tabs_->insertTab(index, page, title);
    if (current)
        tabs_->setCurrentIndex(index);
    else
        tabs_->setCurrentIndex(lastTab_);
    // Keeps generalTab() from returning a pointer to the page deleted below.
    if (old == general_)
        general_ = nullptr;
    // removeTab() only takes the page out of the tab widget and leaves it alive.
    delete old;
}

// The stored index is updated before any signal goes out. Leaving Calibrate emits
// leftCalibrateTab() first and tabSwitched() after it.
void MainWindow::onTabChanged(int index)
{
    const int from = lastTab_;
    lastTab_ = index;
    saveAction_->setEnabled(index == kDisplayConfig || index == kTables);
    if (from == kCalibrate && index != kCalibrate)
        emit leftCalibrateTab();
    emit tabSwitched(from, index);
}

int MainWindow::currentTab() const
{
    return tabs_->currentIndex();
}

void MainWindow::selectTab(int index)
{
    tabs_->setCurrentIndex(index >= 0 && index < tabs_->count() ? index : kGeneral);
}

void MainWindow::applyDescriptor(const WindowDescriptor& d)
{
    // Only the top-left corner is tested against the screens, so a window that merely hangs over
    // an edge stays where it was.
    QPoint pos = d.openPosition();
    // A position remembered on a screen that is no longer there would put the
    // window out of reach: bring it back to the primary screen.
    if (!QGuiApplication::screenAt(pos) && QGuiApplication::primaryScreen())
        pos = QGuiApplication::primaryScreen()->availableGeometry().topLeft();
    move(pos);
    resize(raisedToMinimum(d.size(), mainMinimumSize()));
}

// Starts from the default record, so fields not set here hold defaults and not what
// applyDescriptor() was given.
WindowDescriptor MainWindow::descriptor() const
{
    WindowDescriptor d = defaultDescriptor(WindowId::Main);
    d.remember(pos(), size());
    // Unlike winId(), internalWinId() does not force a native window into being; it is 0 while
    // there is none.
    d.nativeHandle = static_cast<std::uintptr_t>(internalWinId());
    return d;
}

void MainWindow::refreshTitle(const QString& portName, const QString& deviceName)
{
    setWindowTitle(mainWindowTitle(portName, deviceName));
}

void MainWindow::startBeat()
{
    beat_.start();
}

void MainWindow::stopBeat()
{
    beat_.stop();
}

// Installed on the application, so it sees events for other windows too. The widget test must come
// before the cast, and the window() test leaves Ctrl+X in dialogs to work as Cut.
bool MainWindow::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::ShortcutOverride && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == this) {
        const auto* key = static_cast<QKeyEvent*>(event);
        if (QKeySequence(key->keyCombination()) == kExitKeys) {
            event->ignore();  // not taken by the widget: the shortcut fires
            return true;
        }
    }
    return QMainWindow::eventFilter(watched, event);
}

void MainWindow::closeEvent(QCloseEvent* event)
{
    if (!closed_) {
        // Set before the signal, so a slot that calls close() again, or a second close later, does
        // not emit closing() twice. Slots cannot refuse: the event is accepted in either case.
        closed_ = true;
        stopBeat();
        springBack_->stop();
        emit closing();
    }
    event->accept();
}

void MainWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    feedback_->setField(1, resizeText(event->size()));
    springBack_->resized(event->size());
}

}  // namespace sondeck
