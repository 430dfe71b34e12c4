/*
 * Gives flash tests a simulated unit to talk to and data to send it. LinkOnUnit runs the unit on a
 * pseudo-terminal and opens the program's serial port on that line, so the tests go through the
 * program's port and link code. The free functions load the shipped catalog, build HXF text and
 * fill byte arrays repeatably.
 */
#include "tests/flash/flash_test_support.h"

#include <QFile>
#include <QFileInfo>

#include "link/hxf_file.h"
#include "settings/ini_document.h"
#include "tests/link/link_test_support.h"
#include "tests/support/test_support.h"

namespace sondeck::test {

LinkOnUnit::LinkOnUnit()
{
    ensureCoreApplication();
    port_ = std::make_unique<SerialPort>();
    link_ = std::make_unique<ControllerLink>(*port_, frames_);
}

LinkOnUnit::~LinkOnUnit()
{
    // The link holds a reference to the port, so it goes first, and the port is gone before the
    // line under it stops.
    link_.reset();
    port_.reset();
    if (line_)
        line_->stop();
}

bool LinkOnUnit::connect(sim::Unit& unit, sim::LineFaults faults)
{
    // Closing first makes the port let go of the old pseudo-terminal before line_ is replaced
    // below.
    disconnect();
    sim::TransportOptions options;
    options.faults = faults;
    line_ = std::make_unique<sim::PtyTransport>(unit, options);
    std::string error;
    if (!line_->start(&error))
        return false;
    return port_->openDevice(QString::fromStdString(line_->slavePath()), QStringLiteral("COM3"), false);
}

void LinkOnUnit::disconnect()
{
    port_->closeLinkPort();
    if (line_)
        line_->stop();
}

FlashCatalog shippedCatalog()
{
    FlashCatalog catalog;
    const QString path = dataDir() + QStringLiteral("/WBdata.ini");
    catalog.dataFile.readFile(path);
    catalog.dataFileName = QFileInfo(path).fileName();
    catalog.controllerList = catalog.dataFile.value(QStringLiteral("General"), QStringLiteral("Controller_List"));
    catalog.displayList = catalog.dataFile.value(QStringLiteral("General"), QStringLiteral("Display_List"));
    return catalog;
}

QByteArray hxfText(const QByteArray& code, const QByteArray& ee, int codeStart)
{
    QByteArray text = "!Made for a test\r\n!\r\n";
    // mid() clips at the end, so 20 bytes give records of 16 and 4.
    for (int a = 0; a < code.size(); a += 16)
        text += formatHxfRecord(QLatin1Char('C'), codeStart + a, code.mid(a, 16)).toLatin1() + "\r\n";
    for (int a = 0; a < ee.size(); a += 16)
        text += formatHxfRecord(QLatin1Char('E'), a, ee.mid(a, 16)).toLatin1() + "\r\n";
    text += kHxfEndRecord.toLatin1() + "\r\n";
    return text;
}

QByteArray patternBytes(int size, int seed)
{
    QByteArray b(size, '\0');
    uint32_t x = 0x9E3779B9u ^ uint32_t(seed);
    for (int i = 0; i < size; ++i) {
        // Unsigned overflow wraps by definition, so a seed gives the same bytes on each run; the
        // top byte is taken since the low bits of such a generator repeat quickly.
        x = x * 1664525u + 1013904223u;
        b[i] = char((x >> 24) & 0xFF);
    }
    return b;
}

}  // namespace sondeck::test
