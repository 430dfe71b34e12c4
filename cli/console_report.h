#pragma once
// The console face of a device procedure: output lines to standard output as
// they come; highlighted status texts and box texts to standard error.
//
// A box has nobody to click it, so:
//  - an information box (#alert, an unknown directive) and a question go on
//    at once with --yes; otherwise they wait for Enter on a terminal, and
//    without a terminal the run stops (exit status 2: it needs --yes);
//  - a warning (a failed version check, no CONFIG mode) is where a person
//    would press ABORT: it waits for Enter on a terminal (Ctrl+C stops);
//    unattended (--yes or no terminal) the run stops there (exit status 1)
//    unless --keep-going says to go on.
#include <functional>

#include "link/procedure_report.h"

namespace sondeck::cli {

class CliSession;

struct BoxPolicy {
    bool yes = false;          // --yes
    bool keepGoing = false;    // --keep-going
    bool interactive = false;  // standard input is a terminal
};

class ConsoleReport : public ProcedureReport {
public:
    // `stop` asks the procedure to stop before its next step.
    ConsoleReport(CliSession& session, BoxPolicy policy, std::function<void()> stop);

    // Why the run was stopped by a box, if it was.
    bool stoppedUnanswered() const { return unanswered_; }
    bool stoppedAtWarning() const { return stoppedAtWarning_; }

    void status(int field, const QString& text, bool highlighted = false) override;
    void output(const QString& line) override;
    void clearOutput() override {}
    void progress(int, int) override {}
    void running(bool) override {}
    void notice(const QString& text) override;
    void warning(const QString& text) override;
    bool question(const QString& title, const QString& text) override;

private:
    // Waits for a line on standard input; false when interrupted or at its end.
    bool waitForEnter(const QString& prompt, QString* line = nullptr);

    CliSession& session_;
    BoxPolicy policy_;
    std::function<void()> stop_;
    bool unanswered_ = false;
    bool stoppedAtWarning_ = false;
};

}  // namespace sondeck::cli
