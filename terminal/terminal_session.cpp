/*
 * Ties the command line, its history and the display mode to the settings they are kept in. The
 * constructor loads the history and picks the starting mode; after that the setters write their
 * setting at once. Submitting a line records it in the history and returns the command with what
 * the caller is to clear and echo.
 */
#include "terminal/terminal_session.h"

namespace sondeck {

namespace {

bool isChooserMode(int mode)
{
    return mode >= int(RxDisplayMode::NoTranslation) && mode <= int(RxDisplayMode::FrameDataWords);
}

}  // namespace

TerminalSession::TerminalSession(MainSettings& settings) : settings_(settings)
{
    history_.load(settings_);
    chosenMode_ = isChooserMode(settings_.rxDataMode) ? settings_.rxDataMode : int(RxDisplayMode::Ascii);
    // The mode in use is the one saved at exit, not a stored 5 or a stray value.
    settings_.rxDataMode = chosenMode_;
    renderer_.setMode(chosenMode_);
}

QString TerminalSession::trimmedCommand(const QString& text)
{
    qsizetype from = 0;
    qsizetype to = text.size();
    // Only spaces go; a tab stays. A line of spaces ends with from == to and comes out empty, so
    // submit refuses it.
    while (from < to && text.at(from) == u' ')
        ++from;
    while (to > from && text.at(to - 1) == u' ')
        --to;
    return text.mid(from, to - from);
}

TypedCommand TerminalSession::submit(const QString& commandLineText, bool portOpen)
{
    TypedCommand r;
    const QString command = trimmedCommand(commandLineText);
    // Checked first, so a refused line never reaches the history.
    if (!portOpen || command.isEmpty()) {
        r.refused = true;
        return r;
    }
    r.clearCommandLine = !settings_.keepText;
    r.clearTerminal = settings_.autoCls;
    if (settings_.showHistory)
        r.historyEcho = QStringLiteral("[") + command + QStringLiteral("]\r\n");
    if (history_.submit(command))
        history_.save(settings_);
    r.command = command;
    return r;
}

QString TerminalSession::recallPrevious()
{
    const QString text = history_.recallPrevious();
    settings_.historyIndex = history_.index();
    return text;
}

QString TerminalSession::recallNext()
{
    const QString text = history_.recallNext();
    settings_.historyIndex = history_.index();
    return text;
}

void TerminalSession::setAutoClear(bool on)
{
    settings_.autoCls = on;
}

void TerminalSession::setKeepText(bool on)
{
    settings_.keepText = on;
}

void TerminalSession::setShowHistory(bool on)
{
    settings_.showHistory = on;
}

void TerminalSession::setDisplayMode(int mode)
{
    if (mode < 0 || mode >= kRxModeCount)
        return;
    renderer_.setMode(mode);
    // Mode 5 reaches the renderer but is not remembered: after 3 then 5, chosenMode_ and the
    // setting still hold 3.
    if (isChooserMode(mode)) {
        chosenMode_ = mode;
        settings_.rxDataMode = mode;
    }
}

}  // namespace sondeck
