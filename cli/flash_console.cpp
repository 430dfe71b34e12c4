/*
 * Thins the flash's progress down to occasional lines on standard error, and runs unit
 * identification as a blocking call. Page and EE progress share one spacing timer, so a line of
 * either kind holds back the other. Warnings and notices skip the base class's waiting and
 * stopping.
 */
#include "cli/flash_console.h"

#include "cli/cli_session.h"
#include "flash/flash_programmer.h"
#include "flash/flash_worker.h"

namespace sondeck::cli {

namespace {
constexpr qint64 kLineSpacingMs = 1000;
}

FlashConsoleReport::FlashConsoleReport(CliSession& session, BoxPolicy policy, std::function<void()> stop)
    : ConsoleReport(session, policy, std::move(stop)), session_(session)
{
    started_.start();
}

bool FlashConsoleReport::due(bool last)
{
    // The timer is invalid until the first line, which therefore prints at once.
    if (!last && lastLine_.isValid() && lastLine_.elapsed() < kLineSpacingMs)
        return false;
    lastLine_.start();
    return true;
}

void FlashConsoleReport::status(int field, const QString& text, bool highlighted)
{
    if (field == flashfield::kEeProgress) {
        const int percent = text.toInt();
        // The percentage is remembered only when printed, so one held back by the spacing can
        // still appear on a later call.
        if (percent != lastEePercent_ && due(percent >= 99)) {
            lastEePercent_ = percent;
            session_.err(QStringLiteral("EE %1%").arg(percent));
        }
        return;
    }
    ConsoleReport::status(field, text, highlighted);
}

void FlashConsoleReport::progress(int done, int total)
{
    if (total <= 0 || !due(done >= total))
        return;
    const qint64 elapsed = started_.elapsed();
    // Assumes the pace so far: 100 of 240 pages in 10000 ms leaves 10000 * 140 / 100 / 1000 = 14
    // s. With no pages done it gives 0 rather than dividing by zero.
    const qint64 left = done > 0 ? elapsed * (total - done) / done / 1000 : 0;
    session_.err(QStringLiteral("pages %1/%2, %3%, %4 s left").arg(done).arg(total).arg(done * 100 / total).arg(left));
}

void FlashConsoleReport::warning(const QString& text)
{
    session_.err(consoleText(text));
}

void FlashConsoleReport::notice(const QString& text)
{
    session_.err(consoleText(text));
}

FlashCatalog sessionCatalog(CliSession& session)
{
    return flashCatalogFrom(session.settings());
}

UnitIdentity identifyWith(FlashWorker& worker, CliSession& session)
{
    UnitIdentity identity;
    // The callback writes to a local by reference, so the wait must come before the return.
    worker.startIdentify(sessionCatalog(session), [&identity](const UnitIdentity& i) { identity = i; });
    worker.wait();
    return identity;
}

}  // namespace sondeck::cli
