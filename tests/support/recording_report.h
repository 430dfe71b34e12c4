#pragma once
// A procedure report for tests: it records everything a procedure says (from
// its worker's thread), answers its questions, can hold its boxes open as a
// person who has not clicked yet, and lets a test wait for what it expects.
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "link/procedure_report.h"

namespace sondeck::test {

class RecordingReport : public ProcedureReport {
public:
    struct Status {
        int field;
        QString text;
        bool highlighted;
    };

    void status(int field, const QString& text, bool highlighted) override;
    void output(const QString& line) override;
    void clearOutput() override;
    void progress(int done, int total) override;
    void running(bool on) override;
    void notice(const QString& text) override;
    void warning(const QString& text) override;
    bool question(const QString& title, const QString& text) override;

    // Called for a question (on the worker's thread); No without one.
    std::function<bool(const QString& title)> onQuestion;
    // Called for every progress report (on the worker's thread).
    std::function<void(int done, int total)> onProgress;

    // Boxes stay open from now until closeBox().
    void holdBoxes();
    void closeBox();
    bool waitForBoxShown(std::chrono::milliseconds timeout);

    bool waitForEnd(std::chrono::milliseconds timeout);
    bool waitForProgress(int done, std::chrono::milliseconds timeout);
    // Waits until `condition` holds; it is checked again each time the
    // procedure reports something, so it must be about what it reports.
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);

    std::vector<Status> statuses() const;
    QStringList field(int f) const;              // the texts of one field
    QStringList highlighted() const;             // highlighted texts, any field
    QStringList highlightedStatus() const;       // the same as "field:text"
    QStringList plainStatus() const;             // the others as "field:text"
    QStringList output() const;
    int clears() const;
    QStringList notices() const;
    QStringList warnings() const;
    QStringList boxes() const;                   // notices and warnings in turn
    QStringList questions() const;               // "title:text"
    std::vector<std::pair<int, int>> progress() const;
    std::vector<int> progressDone() const;
    std::pair<int, int> lastProgress() const;    // {0, 0} before any
    int lastPercent() const;                     // -1 before any
    std::vector<bool> runningChanges() const;

private:
    void changed(const std::function<void()>& record);
    void box(QStringList& list, const QString& text);
    // The texts of the statuses `which` picks, "field:text" `withField`.
    QStringList statusTexts(const std::function<bool(const Status&)>& which, bool withField) const;

    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Status> statuses_;
    QStringList output_;
    int clears_ = 0;
    QStringList notices_;
    QStringList warnings_;
    QStringList boxes_;
    QStringList questions_;
    std::vector<std::pair<int, int>> progress_;
    std::vector<bool> running_;
    bool hold_ = false;
    bool boxOpen_ = false;
    quint64 generation_ = 0;  // grows with every report
};

}  // namespace sondeck::test
