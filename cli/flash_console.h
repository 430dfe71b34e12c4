#pragma once
// What the re-flash verbs share: the console face of the re-flash with a
// progress line on standard error, and the worker's run waited for.
#include <QElapsedTimer>

#include "cli/console_report.h"
#include "flash/flash_device.h"
#include "flash/flash_programmer.h"

namespace sondeck {
class FlashWorker;
}

namespace sondeck::cli {

// The flash's boxes are its closing messages: printed, never waited on.
// Progress goes to standard error as "pages 100/240, 41%, 12 s left" (and
// "EE 50%"), at most once a second and once at the end.
class FlashConsoleReport : public ConsoleReport {
public:
    FlashConsoleReport(CliSession& session, BoxPolicy policy, std::function<void()> stop);

    void status(int field, const QString& text, bool highlighted = false) override;
    void progress(int done, int total) override;
    void warning(const QString& text) override;
    void notice(const QString& text) override;

private:
    bool due(bool last);

    CliSession& session_;
    QElapsedTimer started_;
    QElapsedTimer lastLine_;
    int lastEePercent_ = -1;
};

// The data file's units as the settings of the working folder give them.
FlashCatalog sessionCatalog(CliSession& session);

// Runs "ROM?" on `worker` and waits for it.
UnitIdentity identifyWith(FlashWorker& worker, CliSession& session);

}  // namespace sondeck::cli
