#pragma once
// Small helpers shared by the measuring tools: a working folder holding
// copies of the shipped data files, a message-box presenter that prints
// instead of blocking, and median/max of a series.
#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QStringList>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>

#include <poll.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <vector>

#include "gui/ui_feedback.h"

namespace sondeck::bench {

// "--runs N" and "--baud B" from a benchmark's command line.
struct RunsAndBaud {
    int runs = 5;
    unsigned baud = 19200;
};
inline RunsAndBaud runsAndBaud(int argc, char** argv, RunsAndBaud given = {})
{
    for (int i = 1; i + 1 < argc; i += 2) {
        if (std::string(argv[i]) == "--runs")
            given.runs = std::max(1, std::atoi(argv[i + 1]));
        else if (std::string(argv[i]) == "--baud")
            given.baud = unsigned(std::atoi(argv[i + 1]));
    }
    return given;
}

inline double nowMs()
{
    using namespace std::chrono;
    return duration<double, std::milli>(steady_clock::now().time_since_epoch()).count();
}

// Runs the event loop for `ms` milliseconds.
inline void runEventLoop(int ms)
{
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
}

// Reads one line from `fd` (a pipe from a child process) within
// `timeoutMs`; empty on failure.
inline std::string readLine(int fd, int timeoutMs)
{
    std::string text;
    const double until = nowMs() + timeoutMs;
    char c;
    while (nowMs() < until) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, int(until - nowMs()) + 1) <= 0)
            continue;
        if (read(fd, &c, 1) != 1 || c == '\n')
            break;
        text += c;
    }
    return text;
}

// A working folder with WBdata.ini and dConf.ini copied from the project's
// data folder and, when given, a Sondeck.ini made of `settings` lines.
inline bool makeWorkFolder(const QTemporaryDir& dir, const QStringList& settings = {})
{
    if (!dir.isValid())
        return false;
    const QDir data(QStringLiteral(SONDECK_DATA_DIR));
    for (const char* name : {"WBdata.ini", "dConf.ini"}) {
        if (!QFile::copy(data.filePath(QLatin1String(name)), dir.filePath(QLatin1String(name)))) {
            std::fprintf(stderr, "cannot copy %s from %s\n", name, qPrintable(data.path()));
            return false;
        }
    }
    if (settings.isEmpty())
        return true;
    QFile file(dir.filePath(QStringLiteral("Sondeck.ini")));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return false;
    return file.write((settings.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8()) > 0;
}

// Message boxes go to stderr: a measuring run never waits for a click.
class PrintingBoxes : public BoxPresenter {
public:
    void notice(QWidget*, const QString& text) override { print("notice", text); }
    void warning(QWidget*, const QString& text) override { print("warning", text); }
    bool question(QWidget*, const QString& title, const QString& text) override
    {
        print("question", title + QStringLiteral(": ") + text);
        return false;
    }
    std::optional<QString> input(QWidget*, const QString& title, const QString&, const QString&) override
    {
        print("input", title);
        return std::nullopt;
    }
    std::optional<QFont> chooseFont(QWidget*, const QFont&) override { return std::nullopt; }
    void beep() override {}

private:
    static void print(const char* kind, const QString& text)
    {
        std::fprintf(stderr, "[%s] %s\n", kind, qPrintable(displayText(text)));
    }
};

struct Summary {
    double median = 0;
    double max = 0;
};

inline Summary summarize(std::vector<double> values)
{
    if (values.empty())
        return {};
    std::sort(values.begin(), values.end());
    const std::size_t n = values.size();
    const double median = n % 2 ? values[n / 2] : (values[n / 2 - 1] + values[n / 2]) / 2;
    return {median, values.back()};
}

}  // namespace sondeck::bench
