#pragma once
// Serial devices coming and going: a watch on the folders where the system
// makes their device files (no polling), and the stable name of an adapter.
//
// The kernel names USB-serial adapters in the order they are plugged in
// (/dev/ttyUSB0, /dev/ttyUSB1, ...), so the same adapter can come back under
// another name. The system also makes a link for each in /dev/serial/by-id
// named after the adapter's maker, model and serial number: that name
// follows the adapter, and COM names are mapped to it where there is one.
#include <QFileSystemWatcher>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace sondeck {

// Where the system keeps the links named after each adapter.
inline const QString kSerialByIdFolder = QStringLiteral("/dev/serial/by-id");

// The link in `byIdFolder` that leads to the device `device` (the first in
// name order when there are several); `device` itself when there is none.
QString stableDevicePath(const QString& device, const QString& byIdFolder = kSerialByIdFolder);

class SerialDeviceWatch : public QObject {
    Q_OBJECT
public:
    // How long after the last change `devicesChanged` is emitted: the system
    // makes an adapter's device file, then sets its group and makes its
    // by-id link, one after the other.
    static constexpr int kSettleMs = 250;

    // The system's folders: /dev and /dev/serial/by-id.
    static QStringList systemFolders();

    // Watches `folders`. A folder that does not exist yet (/dev/serial/by-id
    // is made with the first adapter) is watched for from its nearest
    // existing parent, and watched itself once it is there.
    explicit SerialDeviceWatch(QStringList folders = systemFolders(), QObject* parent = nullptr);

    QStringList folders() const { return folders_; }

signals:
    // A device file, link or its permissions changed in a watched folder;
    // once per burst of changes.
    void devicesChanged();

private:
    void attach();
    void changed();
    QStringList folders_;
    QFileSystemWatcher watcher_;
    QTimer settle_;
};

}  // namespace sondeck
