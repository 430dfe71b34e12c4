#pragma once
// The "Terminal" tab: a command line to the controller and the text of what
// it sends back, with the command options, the display mode and the buttons
// that open the emulator, the command processor, the data viewer and the
// ETAS meter window. A thin view over `TerminalSession` (the rules) and its
// `TerminalRenderer` (the received bytes).
//
// The command line keeps the keyboard focus while the tab is shown: Return
// sends, Up and Down recall the history, Escape does nothing.
//
// The terminal text is bounded (`kMaxLines` lines, the oldest dropped; no
// line longer than `kMaxColumns`), so a flood of received bytes costs the
// same at any length. It follows new text only while it is scrolled to the
// bottom, and an append repaints only what it changed (`TerminalView`).
#include <QByteArray>
#include <QFont>
#include <QLineEdit>
#include <QWidget>

#include <functional>

#include "gui/frame_tap.h"
#include "settings/settings_store.h"
#include "terminal/terminal_renderer.h"
#include "terminal/terminal_session.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QPlainTextEdit;
class QPushButton;

namespace sondeck {

class BoxPresenter;
class ControllerLink;
class TerminalView;

// The command line: turns Return, Up and Down into signals and swallows
// Escape, ahead of any shortcut of the window.
class CommandLineEdit : public QLineEdit {
    Q_OBJECT
public:
    using QLineEdit::QLineEdit;

signals:
    void submitRequested();
    void previousRequested();
    void nextRequested();

protected:
    bool event(QEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
};

class TerminalTab : public QWidget, public FrameTap {
    Q_OBJECT
public:
    static constexpr int kMaxLines = 5000;
    static constexpr int kMaxColumns = 1024;

    // "Cmd:" and the command line's tool tips.
    static inline const QString kCommandLabelToolTip =
        QStringLiteral("Up and Down arrows cycle through Cmd the history list.");
    static inline const QString kCommandLineToolTip =
        QStringLiteral("Type a command for the controller and press Enter");

    // `settings` (the working copy of group "Main") and `options` must
    // outlive the tab; the tab keeps its options, mode and history there.
    // "DATA" and "ETAS" exist only when `advancedMode` (as at start-up).
    // `boxes` sounds the refusal beep (the system beep when null).
    TerminalTab(MainSettings& settings, const OptionTable& options, bool advancedMode, BoxPresenter* boxes,
                QWidget* parent = nullptr);
    ~TerminalTab() override;

    // Where typed commands go; without a link every command is refused as
    // with no port open.
    void setLink(ControllerLink* link);
    // Whether the tab is the main window's current tab; by default, whether
    // it is visible.
    void setCurrentQuery(std::function<bool()> isCurrent);
    // The font of the terminal text ("Terminal Font ...").
    void setTerminalFont(const QFont& font);

    // Takes a batch of received bytes: always rendered (the counters go on,
    // mode 5 hands them to the frame sink); the text is shown when the tab
    // is current or "Always collect Rx data" is on, and dropped otherwise.
    void showReceived(const QByteArray& bytes);

    // The display mode; the data viewer sets 5 while it is open (the
    // chooser is then disabled) and puts the old mode back.
    void setDisplayMode(int mode) override;
    int displayMode() const override { return session_.displayMode(); }
    void showFrames() override { setDisplayMode(int(RxDisplayMode::Frames)); }
    // Where mode 5 sends the bytes.
    void setFrameSink(TerminalRenderer::FrameSink sink) override;
    QWidget* hostWindow() const override { return window(); }

    // What the controls do, also callable directly.
    void submitCommand();
    void recallPrevious();
    void recallNext();
    void clearTerminal();

    TerminalSession& session() { return session_; }
    QLineEdit* commandLine() const;
    QPlainTextEdit* terminalText() const;
    // The terminal text with line breaks as '\n'.
    QString terminalPlainText() const;

signals:
    void commandFileRequested();  // ". . . from file"
    void emulatorRequested();     // "EMUL"
    void dataViewerRequested();   // "DATA"
    void meterRequested();        // "ETAS"

protected:
    void showEvent(QShowEvent* event) override;
    bool event(QEvent* event) override;

private:
    void buildControls(bool advancedMode);
    void appendText(const QString& text);
    void setCommandLineColour(const QColor& colour);
    bool isCurrent() const;

    const OptionTable& options_;
    BoxPresenter* boxes_;
    TerminalSession session_;
    LineBreakFolder folder_{kMaxColumns};
    ControllerLink* link_ = nullptr;
    std::function<bool()> isCurrent_;

    QLabel* commandLabel_ = nullptr;
    CommandLineEdit* commandLine_ = nullptr;
    QPushButton* fromFile_ = nullptr;
    TerminalView* text_ = nullptr;
    QGroupBox* optionsFrame_ = nullptr;
    QCheckBox* autoCls_ = nullptr;
    QCheckBox* keepText_ = nullptr;
    QCheckBox* showHistory_ = nullptr;
    QPushButton* cls_ = nullptr;
    QComboBox* mode_ = nullptr;
    QPushButton* emul_ = nullptr;
    QPushButton* data_ = nullptr;
    QPushButton* etas_ = nullptr;
};

}  // namespace sondeck
