#pragma once
// The command processor window " Command Processor 0.4e ": choose a command
// file, run it, watch its output, stop it, look at its source.
//
// A view: the run itself is a `CommandFileWorker` owned by the program's
// wiring, which the window asks for through `executeRequested` and
// `abortRequested`; the run's reports reach the window as a
// `ProcedureView`. Settings (selected file, recent files, source font,
// window geometry) are the "Cmd" group's working copy, written as they
// change; the four output options live in the option table.
#include <QFont>
#include <QMainWindow>
#include <QString>

#include <functional>

#include "gui/queued_report.h"

class QAction;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace sondeck {

class BoxPresenter;
class OptionTable;
class SizeSpringBack;
class UiFeedback;
struct CmdSettings;

// Shown in an information box when the window is asked for with no port open.
inline const QString kCommandFilesNeedPort = QStringLiteral("Cannot process command files unless COM port is open");

class CommandFileWindow : public QMainWindow, public ProcedureView {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral(" Command Processor 0.4e ");
    static constexpr int kMinWidth = 250;
    static constexpr int kMinHeight = 140;
    // The output pane keeps at most this many lines (the oldest go).
    static constexpr int kMaxPaneLines = 200000;

    // `settings`, `options`, `boxes` and `patternIndex` (the file dialog's
    // pattern chosen last, kept for the run of the program) must outlive the
    // window. The terminal font is asked for when a run clears the pane.
    CommandFileWindow(CmdSettings& settings, OptionTable& options, BoxPresenter* boxes, int& patternIndex,
                      std::function<QFont()> terminalFont, QWidget* parent = nullptr);
    ~CommandFileWindow() override;

    // --- actions, as the menus and buttons trigger them ------------------------
    void chooseFile();            // "Open ..." and "... File"
    void execute();               // the selected file
    void executeFile(const QString& fileName);
    void viewSource();
    void actionButtonPressed();   // View Source, or ABORT during a run
    void chooseSourceFont();
    void showHelp();
    // The "[ commands ] in output" option changed (the link applies it).
    void setOptionsChanged(std::function<void(const QString& key, bool on)> fn) { optionChanged_ = std::move(fn); }

    bool isRunning() const { return running_; }
    UiFeedback* feedback() const { return feedback_; }
    QLineEdit* fileNameField() const { return fileName_; }
    QPlainTextEdit* outputPane() const { return pane_; }
    QPushButton* executeButton() const { return execute_; }
    QPushButton* exitButton() const { return exit_; }
    QPushButton* fileButton() const { return fileButton_; }
    QPushButton* actionButton() const { return action_; }
    QMenu* fileMenu() const { return fileMenu_; }
    QMenu* recentMenu() const { return recentMenu_; }
    QMenu* optionsMenu() const { return optionsMenu_; }
    QMenu* helpMenu() const { return helpMenu_; }
    QAction* optionAction(const QString& key) const;

    // --- ProcedureView ------------------------------------------------------------
    void showStatus(int field, const QString& text, bool highlighted) override;
    void appendOutput(const QStringList& lines) override;
    void clearOutput() override;
    void showProgress(int done, int total) override;
    void showRunning(bool on) override;

signals:
    // A run of `fileName` is wanted (it is the selected file by now).
    void executeRequested(const QString& fileName);
    // ABORT: the run stops before its next line.
    void abortRequested();
    // The window closes (position kept); a run under way is to stop.
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build();
    void buildMenus();
    void rebuildRecentMenu();
    void toggleOption(const QString& key, bool on);
    // A drop of files or text: true when it was taken.
    bool takeDrop(QEvent* event, bool textToo);

    CmdSettings& settings_;
    OptionTable& options_;
    BoxPresenter* boxes_;
    int& patternIndex_;
    std::function<QFont()> terminalFont_;
    std::function<void(const QString&, bool)> optionChanged_;
    UiFeedback* feedback_ = nullptr;

    QLineEdit* fileName_ = nullptr;
    QPushButton* fileButton_ = nullptr;
    QPlainTextEdit* pane_ = nullptr;
    QPushButton* execute_ = nullptr;
    QPushButton* exit_ = nullptr;
    QPushButton* action_ = nullptr;
    QMenu* fileMenu_ = nullptr;
    QMenu* recentMenu_ = nullptr;
    QMenu* optionsMenu_ = nullptr;
    QMenu* helpMenu_ = nullptr;
    QList<QAction*> optionActions_;
    SizeSpringBack* springBack_ = nullptr;
    QFont sourceFont_;
    bool running_ = false;
    bool closed_ = false;
};

}  // namespace sondeck
