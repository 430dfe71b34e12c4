#pragma once
// What the re-flash and calibration tests share: the recording report, the
// program's link on a virtual unit's pseudo-terminal, and HXF images
// made up for a test.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <memory>

#include "flash/flash_device.h"
#include "link/frame_builder.h"
#include "link/controller_link.h"
#include "link/serial_port.h"
#include "sim/pty_transport.h"
#include "tests/support/recording_report.h"

namespace sondeck::test {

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
