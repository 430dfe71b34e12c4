#include "link/port_list.h"

#include <QFileInfo>
#include <QMap>
#include <QSet>
#include <QSerialPortInfo>

#include <algorithm>

#include "platform/network_address.h"
#include "settings/port_map.h"

namespace sondeck {

QList<SystemSerialDevice> systemSerialDevices()
{
    QList<SystemSerialDevice> devices;
    for (const QSerialPortInfo& info : QSerialPortInfo::availablePorts()) {
        QString description = info.description();
        if (!info.manufacturer().isEmpty() && !description.contains(info.manufacturer()))
            description = description.isEmpty() ? info.manufacturer()
                                                : description + QStringLiteral(", ") + info.manufacturer();
        devices.append({info.systemLocation(), description});
    }
    return devices;
}

namespace {

// The list entry of a COM name mapped to a network port: its path is the
// address, its description the protocol ("network, raw", "network, RFC 2217").
PortEntry networkPortEntry(const QString& comName, const QString& path)
{
    PortEntry entry;
    entry.name = comName;
    entry.path = path;
    const std::optional<NetworkAddress> address = parseNetworkAddress(path);
    if (!address)
        entry.description = QStringLiteral("not a usable network address");
    else
        entry.description = address->protocol == NetworkProtocol::Raw ? QStringLiteral("network, raw")
                                                                      : QStringLiteral("network, RFC 2217");
    return entry;
}

}  // namespace

QList<PortEntry> listPorts(PortMap& map, int highestIndex, const QList<SystemSerialDevice>& given,
                           const QString& byIdFolder)
{
    QList<SystemSerialDevice> devices = given;
    std::sort(devices.begin(), devices.end(), [](const SystemSerialDevice& a, const SystemSerialDevice& b) {
        return a.location < b.location;
    });
    QMap<QString, QString> descriptions;  // canonical device path -> description
    for (const SystemSerialDevice& device : devices) {
        const QString canonical = QFileInfo(device.location).canonicalFilePath();
        descriptions.insert(canonical.isEmpty() ? device.location : canonical, device.description);
        // A device the map leads to through any of its names (a plain path,
        // a by-id link, a link of the user's) already has its name.
        bool known = !map.nameFor(device.location).isEmpty();
        const QMap<int, QString> mapped = map.entries();
        for (auto it = mapped.cbegin(); !known && it != mapped.cend(); ++it)
            known = !canonical.isEmpty() && QFileInfo(it.value()).canonicalFilePath() == canonical;
        if (!known)
            map.assign(stableDevicePath(device.location, byIdFolder));
    }

    // A device reached both through a link (its adapter's name) and by a
    // plain path mapped earlier is listed once, under the link's name: the
    // plain path has a new adapter behind it now.
    const QMap<int, QString> entries = map.entries();
    QSet<QString> linked;
    for (auto it = entries.cbegin(); it != entries.cend() && it.key() <= highestIndex; ++it) {
        const QString canonical = QFileInfo(it.value()).canonicalFilePath();
        if (!canonical.isEmpty() && canonical != it.value())
            linked.insert(canonical);
    }
    QList<PortEntry> list;
    for (auto it = entries.cbegin(); it != entries.cend() && it.key() <= highestIndex; ++it) {
        if (isNetworkPortName(it.value())) {
            // Nothing to look for on this computer: listed as mapped, and
            // tried when chosen.
            list.append(networkPortEntry(comNameFromIndex(it.key()), it.value()));
            continue;
        }
        const QFileInfo file(it.value());
        if (!file.exists())
            continue;
        if (file.canonicalFilePath() == it.value() && linked.contains(it.value()))
            continue;
        PortEntry entry;
        entry.name = comNameFromIndex(it.key());
        entry.path = it.value();
        const QString canonical = file.canonicalFilePath();
        if (canonical != entry.path)
            entry.device = canonical;
        entry.description = descriptions.value(canonical);
        if (entry.description.isEmpty() && canonical.startsWith(QLatin1String("/dev/pts/")))
            entry.description = QStringLiteral("pseudo-terminal");
        list.append(entry);
    }
    return list;
}

bool samePorts(const QList<PortEntry>& a, const QList<PortEntry>& b)
{
    if (a.size() != b.size())
        return false;
    for (int i = 0; i < a.size(); ++i)
        if (a[i].name != b[i].name || a[i].path != b[i].path || a[i].device != b[i].device)
            return false;
    return true;
}

}  // namespace sondeck
