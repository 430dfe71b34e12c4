#pragma once
// Serial ports that look after themselves: the chooser's list follows the
// adapters plugged in and out, a lost link port is reopened when its adapter
// comes back, and "Port help" in the Help menu says what stands in a port's
// way.
#include <QObject>
#include <QString>
#include <QStringList>

#include <functional>
#include <memory>

class QMenu;

namespace sondeck {

class FeatureHost;
class PortChooser;
class PortReconnect;
class SerialDeviceWatch;

class PortCareWiring : public QObject {
    Q_OBJECT
public:
    using OpenPort = std::function<bool(const QString& comName)>;

    // `folders`: where device files come and go (the system's by default).
    // `openPort` opens a port by COM name as choosing it would.
    PortCareWiring(FeatureHost& host, PortChooser* chooser, QMenu* helpMenu, OpenPort openPort,
                   const QStringList& folders);
    ~PortCareWiring() override;

    SerialDeviceWatch& watch() { return *watch_; }
    PortReconnect& reconnect() { return *reconnect_; }

    // Rebuilds the chooser's list from the devices there now; a port that
    // has come is named in the status bar.
    void devicesChanged();
    // The checks of the port the chooser shows (or of the system alone).
    QString portHelpText() const;
    void showPortHelp();

private:
    FeatureHost& host_;
    PortChooser* chooser_;
    std::unique_ptr<SerialDeviceWatch> watch_;
    std::unique_ptr<PortReconnect> reconnect_;
};

}  // namespace sondeck
