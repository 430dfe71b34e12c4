#pragma once
// The COM port list, as the General tab's chooser and `sondeck-cli ports`
// show it: every device the system reports gets a COM name in the port map
// (kept in "Sondeck.ini" group "Ports"), mapped by the link named after the
// adapter in /dev/serial/by-id where there is one, so that the name follows
// the adapter whatever the kernel calls it today.
#include <QList>
#include <QString>

#include "link/serial_port.h"
#include "platform/serial_device_watch.h"

namespace sondeck {

class PortMap;

// A serial device as the system reports it.
struct SystemSerialDevice {
    QString location;     // "/dev/ttyUSB0"
    QString description;  // adapter and maker, may be empty
};

// The serial devices the system reports now.
QList<SystemSerialDevice> systemSerialDevices();

// Gives each of `devices` a COM name unless the map already leads to it
// (by any of its names); a new name maps to the device's by-id link in
// `byIdFolder`, or to its path when it has none. Names given before stay
// as they are (a plain /dev/ttyUSBn keeps meaning that). Then lists the
// mapped names up to `highestIndex` whose device exists, and those mapped
// to a network port (tcp:// or rfc2217://), in name order; a
// device that a link-mapped name leads to is not listed again under a plain
// path mapped to it.
QList<PortEntry> listPorts(PortMap& map, int highestIndex, const QList<SystemSerialDevice>& devices,
                           const QString& byIdFolder = kSerialByIdFolder);

// True when the two lists name the same ports with the same devices.
bool samePorts(const QList<PortEntry>& a, const QList<PortEntry>& b);

}  // namespace sondeck
