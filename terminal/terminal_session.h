#pragma once
// The Terminal tab's state and rules, without widgets: the three command
// options, the display mode, the command history and what one Return in
// the command line does. Every change goes into the working copy of the
// settings (`MainSettings`) at once; they are written to the file at exit.
//
// One Return, in order: the text loses leading and trailing spaces; with no
// port open or nothing left, it is refused (red text and a beep, nothing
// else changes). Otherwise the text is black again; the command line is
// emptied unless "Keep Text?" is on; the terminal is emptied when
// "Auto CLS?" is on; "[command]" CR LF is shown when "[History]?" is on; the
// command goes into the history unless it repeats the last one; and it is
// sent (smart memory commands expanded by the link).
#include <QString>

#include "settings/settings_store.h"
#include "terminal/command_history.h"
#include "terminal/terminal_renderer.h"

namespace sondeck {

// What the view does for one Return.
struct TypedCommand {
    bool refused = false;           // red text and a beep; nothing else
    bool clearCommandLine = false;  // keep-text off
    bool clearTerminal = false;     // auto-clear on (before the echo below)
    QString historyEcho;            // "[" + command + "]" CR LF, or empty
    QString command;                // what to send; empty when refused
};

class TerminalSession {
public:
    // Reads the options, the display mode (a stored mode outside the
    // chooser's 0..4 gives 1, "As ASCII") and the history from `settings`,
    // which must outlive the session.
    explicit TerminalSession(MainSettings& settings);

    TypedCommand submit(const QString& commandLineText, bool portOpen);
    // Up / Down: the history entry to show.
    QString recallPrevious();
    QString recallNext();

    void setAutoClear(bool on);
    void setKeepText(bool on);
    void setShowHistory(bool on);
    bool autoClear() const { return settings_.autoCls; }
    bool keepText() const { return settings_.keepText; }
    bool showHistory() const { return settings_.showHistory; }

    // The renderer's mode. 0..4 (the chooser) are remembered; 5 (frames to
    // the data viewer) is not, so the chooser's mode comes back next run.
    void setDisplayMode(int mode);
    int displayMode() const { return renderer_.mode(); }
    // The mode the chooser shows: the last of 0..4 set.
    int chosenMode() const { return chosenMode_; }

    TerminalRenderer& renderer() { return renderer_; }
    const CommandHistory& history() const { return history_; }

    // The command line's text without leading and trailing spaces.
    static QString trimmedCommand(const QString& text);

private:
    MainSettings& settings_;
    CommandHistory history_;
    TerminalRenderer renderer_;
    int chosenMode_ = int(RxDisplayMode::Ascii);
};

}  // namespace sondeck
