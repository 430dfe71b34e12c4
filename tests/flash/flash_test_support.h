#pragma once
// What the re-flash and calibration tests share: a report that records what
// a procedure says (from its worker's thread) and answers its questions,
// the program's link on a virtual unit's pseudo-terminal, and HXF images
// made up for a test.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <vector>

#include "flash/flash_device.h"
#include "link/frame_builder.h"
#include "link/controller_link.h"
#include "link/procedure_report.h"
#include "link/serial_port.h"
#include "sim/pty_transport.h"

namespace sondeck::test {

class RecordingFlashReport : public ProcedureReport {
public:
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

    bool waitForEnd(std::chrono::milliseconds timeout);
    // Waits until `condition` holds; it is checked again each time the
    // procedure reports something, so it must be about what it reports.
    bool waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout);
    QStringList field(int f) const;
    QStringList highlighted() const;
    QStringList output() const;
    QStringList warnings() const;
    QStringList questions() const;
    int lastProgress() const;

private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::map<int, QStringList> fields_;
    QStringList highlighted_;
    QStringList output_;
    QStringList warnings_;
    QStringList questions_;
    std::vector<bool> running_;
    int lastProgress_ = -1;
    quint64 generation_ = 0;  // grows with every status and running report
};

// The program's port and link on one virtual unit's line.
class LinkOnUnit {
public:
    LinkOnUnit();
    ~LinkOnUnit();
    // Puts `unit` on a new line (a second call replaces the line, as a cable
    // plugged in again) and opens it; false when either fails.
    bool connect(sim::Unit& unit, sim::LineFaults faults = {});
    void disconnect();

    SerialPort& port() { return *port_; }
    ControllerLink& link() { return *link_; }
    sim::PtyTransport& line() { return *line_; }

private:
    FrameBuilder frames_;
    std::unique_ptr<SerialPort> port_;
    std::unique_ptr<ControllerLink> link_;
    std::unique_ptr<sim::PtyTransport> line_;
};

// The shipped data file as the programmer reads it.
FlashCatalog shippedCatalog();

// HXF text with "C" records of `code` from address `codeStart` and "E"
// records of `ee` from 0, 16 bytes a record, and the end record.
QByteArray hxfText(const QByteArray& code, const QByteArray& ee, int codeStart = 0);
// Bytes that differ from page to page and from the erased 0xFF.
QByteArray patternBytes(int size, int seed);

}  // namespace sondeck::test
