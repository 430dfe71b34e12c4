#pragma once
// The main window: menu bar, the six tabs, the three-field status bar and the
// 10 ms beat. It knows nothing of settings or the serial link; the
// application controller wires those to its signals.
#include <QList>
#include <QMainWindow>
#include <QString>
#include <QTimer>

#include "gui/feature_host.h"
#include "settings/window_descriptor.h"

class QAction;
class QMenu;
class QTabWidget;

namespace sondeck {

class BoxPresenter;
class GeneralTab;
class SizeSpringBack;
class UiFeedback;

// One entry of the "Options " menu.
struct OptionMenuEntry {
    QString key;    // settings key, e.g. "AutoOpen_Port"
    QString label;  // menu text
    bool on = false;
};

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    enum TabIndex {
        kGeneral = int(MainTab::General),
        kTerminal = int(MainTab::Terminal),
        kTables = int(MainTab::Tables),
        kReflash = int(MainTab::Reflash),
        kCalibrate = int(MainTab::Calibrate),
        kDisplayConfig = int(MainTab::DisplayConfig),
        kTabCount = int(MainTab::Count),
    };

    explicit MainWindow(BoxPresenter* boxes, QWidget* parent = nullptr);
    ~MainWindow() override;

    UiFeedback* feedback() const { return feedback_; }
    QTabWidget* tabs() const { return tabs_; }
    GeneralTab* generalTab() const { return general_; }
    // Puts a tab's own page in place of the empty one it starts with (title kept).
    void setTabPage(int index, QWidget* page);

    // Fills the "Options " menu: the main entries, then, when `advanced`
    // entries are given, a separator and those; then a separator and
    // "Terminal Font ...".
    void buildOptionsMenu(const QList<OptionMenuEntry>& main, const QList<OptionMenuEntry>& advanced);
    // Sets an option entry's check mark (no signal).
    void setOptionChecked(const QString& key, bool on);
    QAction* optionAction(const QString& key) const;

    QMenu* fileMenu() const { return fileMenu_; }
    QMenu* optionsMenu() const { return optionsMenu_; }
    QMenu* toolsMenu() const { return toolsMenu_; }
    QMenu* helpMenu() const { return helpMenu_; }
    QAction* saveAction() const { return saveAction_; }
    QAction* exitAction() const { return exitAction_; }

    // Position and size from the window's record (a negative x or y opens at
    // 0); the record of where the window is now.
    void applyDescriptor(const WindowDescriptor& d);
    WindowDescriptor descriptor() const;

    // " Sondeck (Beta 6it) " + " " + port + " " + device.
    void refreshTitle(const QString& portName, const QString& deviceName);

    // The 10 ms repeating beat.
    void startBeat();
    void stopBeat();
    bool beatRunning() const { return beat_.isActive(); }

    // Asks for a tool window, as its menu entry or button does.
    void requestEmulator();
    void requestCommandFile();
    void requestDataViewer();
    void requestMeter();

    int currentTab() const;
    void selectTab(int index);  // out of range selects "General"

signals:
    void beat();                       // every 10 ms once started
    void optionToggled(const QString& key, bool on);
    void saveDisplayConfigRequested();  // "Save" on the "Display Config" tab
    void saveTableRequested();          // "Save" on the "WB Tables" tab
    void terminalFontRequested();
    void emulatorRequested();
    void commandFileRequested();
    void dataViewerRequested();
    void meterRequested();
    void helpRequested();
    void aboutRequested();
    void tabSwitched(int from, int to);
    void leftCalibrateTab();
    // The window is closing (close box, "Exit" or Ctrl+X); emitted once.
    void closing();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void buildMenus();
    void buildTabs();
    void onTabChanged(int index);

    UiFeedback* feedback_ = nullptr;
    QTabWidget* tabs_ = nullptr;
    GeneralTab* general_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* optionsMenu_ = nullptr;
    QMenu* toolsMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QAction* saveAction_ = nullptr;
    QAction* exitAction_ = nullptr;
    QList<QAction*> optionActions_;
    QTimer beat_;
    SizeSpringBack* springBack_ = nullptr;
    int lastTab_ = 0;
    bool closed_ = false;
};

}  // namespace sondeck
