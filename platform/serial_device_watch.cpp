/*
 * Finds the lasting link name of a serial adapter and reports changes in the device folders as one
 * delayed signal. Each directory change passes through changed(), which renews the set of watched
 * folders and restarts the settle timer; the timer's end emits devicesChanged.
 */
#include "platform/serial_device_watch.h"

#include <QDir>
#include <QFileInfo>

namespace sondeck {

QString stableDevicePath(const QString& device, const QString& byIdFolder)
{
    const QString target = QFileInfo(device).canonicalFilePath();
    if (target.isEmpty() || byIdFolder.isEmpty())
        return device;
    const QDir folder(byIdFolder);
    // QDir::System is needed because links to device files are not listed as regular files.
    for (const QString& name : folder.entryList(QDir::System | QDir::Files | QDir::NoDotAndDotDot, QDir::Name)) {
        const QFileInfo link(folder.filePath(name));
        if (link.isSymLink() && link.canonicalFilePath() == target)
            return link.filePath();
    }
    return device;
}

QStringList SerialDeviceWatch::systemFolders()
{
    return {QStringLiteral("/dev"), kSerialByIdFolder};
}

SerialDeviceWatch::SerialDeviceWatch(QStringList folders, QObject* parent)
    : QObject(parent), folders_(std::move(folders))
{
    settle_.setSingleShot(true);
    settle_.setInterval(kSettleMs);
    connect(&settle_, &QTimer::timeout, this, &SerialDeviceWatch::devicesChanged);
    connect(&watcher_, &QFileSystemWatcher::directoryChanged, this, &SerialDeviceWatch::changed);
    attach();
}

void SerialDeviceWatch::attach()
{
    // A folder that goes away is dropped by the watcher; one that is not
    // there yet is waited for from its parent.
    const QStringList watched = watcher_.directories();
    QStringList wanted;
    for (const QString& folder : folders_) {
        // With neither /dev/serial/by-id nor /dev/serial there, the climb ends at /dev, which is
        // added once even if it is also a folder of its own.
        QString dir = QDir::cleanPath(folder);
        while (!QFileInfo(dir).isDir() && dir != QLatin1String("/") && !dir.isEmpty())
            dir = QFileInfo(dir).path();
        if (QFileInfo(dir).isDir() && !wanted.contains(dir))
            wanted << dir;
    }
    for (const QString& dir : watched)
        if (!wanted.contains(dir))
            watcher_.removePath(dir);
    for (const QString& dir : wanted)
        if (!watched.contains(dir))
            watcher_.addPath(dir);
}

void SerialDeviceWatch::changed()
{
    attach();
    // start() restarts a running timer: changes at 0 and 200 ms give one signal at about 450 ms.
    settle_.start();
}

}  // namespace sondeck
