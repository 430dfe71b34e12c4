/*
 * Carries a procedure's messages to the session's printing and settles its boxes by policy. A box
 * is printed first; then it is passed, waits on standard input, or records why it stopped the run
 * and calls the stop callback. Waiting also watches the session's interrupt pipe, so Ctrl+C ends a
 * prompt that no one answers.
 */
#include "cli/console_report.h"

#include <cerrno>
#include <poll.h>
#include <unistd.h>

#include "cli/cli_session.h"

namespace sondeck::cli {

ConsoleReport::ConsoleReport(CliSession& session, BoxPolicy policy, std::function<void()> stop)
    : session_(session), policy_(policy), stop_(std::move(stop))
{
}

void ConsoleReport::status(int field, const QString& text, bool highlighted)
{
    if (field == 0 && highlighted)
        session_.err(text);
}

void ConsoleReport::output(const QString& line)
{
    session_.out(line);
}

bool ConsoleReport::waitForEnter(const QString& prompt, QString* line)
{
    session_.err(prompt);
    QByteArray got;
    for (;;) {
        // The second entry is left out of the poll when there is no pipe; its revents then stays 0
        // from this initialiser, and the test below still holds.
        pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {session_.interruptFd(), POLLIN, 0}};
        const int n = ::poll(fds, session_.interruptFd() >= 0 ? 2 : 1, -1);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0 || session_.interrupted() || (fds[1].revents & POLLIN))
            return false;
        // One byte at a time and unbuffered, so input after the newline is left for the next
        // prompt.
        char byte = 0;
        const ssize_t r = ::read(STDIN_FILENO, &byte, 1);
        if (r < 0 && errno == EINTR)
            continue;
        if (r <= 0)
            return false;  // end of input: nobody will answer
        if (byte == '\n')
            break;
        // Bytes past 256 are still read up to the newline, but dropped.
        if (got.size() < 256)
            got.append(byte);
    }
    if (line)
        *line = QString::fromLocal8Bit(got).trimmed();
    return true;
}

void ConsoleReport::notice(const QString& text)
{
    session_.err(QStringLiteral("Notice: ") + text);
    if (policy_.yes || session_.interrupted())
        return;
    if (policy_.interactive) {
        waitForEnter(QStringLiteral("Press Enter to go on (Ctrl+C stops)."));
        return;
    }
    // Set before stop_ so that the reason is already recorded when the stop takes effect.
    unanswered_ = true;
    session_.err(QStringLiteral("Stopped: this box needs an answer (run with --yes, or from a terminal)."));
    stop_();
}

void ConsoleReport::warning(const QString& text)
{
    session_.err(QStringLiteral("Warning: ") + text);
    if (policy_.keepGoing || session_.interrupted())
        return;
    // --yes does not cover warnings: even on a terminal, --yes without --keep-going stops here.
    if (policy_.interactive && !policy_.yes) {
        waitForEnter(QStringLiteral("Press Enter to go on, or Ctrl+C to stop here."));
        return;
    }
    stoppedAtWarning_ = true;
    session_.err(QStringLiteral("Stopped at the warning (--keep-going goes on past warnings)."));
    stop_();
}

bool ConsoleReport::question(const QString& title, const QString& text)
{
    session_.err(title + QStringLiteral(": ") + text);
    if (policy_.yes)
        return true;
    if (session_.interrupted())
        return false;
    if (policy_.interactive) {
        QString answer;
        if (!waitForEnter(QStringLiteral("Yes or No? [y/N]"), &answer))
            return false;
        // The line was trimmed, so " Yes" counts as yes; a bare Enter means No.
        return answer.startsWith(QLatin1Char('y'), Qt::CaseInsensitive);
    }
    unanswered_ = true;
    session_.err(QStringLiteral("Stopped: this question needs an answer (run with --yes, or from a terminal)."));
    stop_();
    return false;
}

}  // namespace sondeck::cli
