/*
 * Keeps the port list and a lost connection in step with serial devices coming and going, and
 * explains the state of the chosen port on request. A change seen by the device watch refreshes
 * the chooser first and is then passed to the reconnect object, which reaches the port through the
 * callback it gets here. The host and the chooser are borrowed, so both must outlive this object.
 */
#include "app/port_care_wiring.h"

#include <QAction>
#include <QMenu>

#include "app/general_tab.h"
#include "gui/feature_host.h"
#include "gui/ui_feedback.h"
#include "link/controller_link.h"
#include "link/port_list.h"
#include "link/port_reconnect.h"
#include "link/serial_port.h"
#include "platform/port_help.h"
#include "platform/serial_device_watch.h"
#include "settings/settings_store.h"

namespace sondeck {

PortCareWiring::PortCareWiring(FeatureHost& host, PortChooser* chooser, QMenu* helpMenu, OpenPort openPort,
                               const QStringList& folders)
    : host_(host), chooser_(chooser), watch_(std::make_unique<SerialDeviceWatch>(folders))
{
    reconnect_ = std::make_unique<PortReconnect>(
        host.link(),
        [this, openPort = std::move(openPort)](const QString& name) {
            // The chooser shows the name before the attempt, so it names this port even if opening
            // fails.
            chooser_->showPortName(name);
            return openPort(name);
        },
        [&host] { return host.controller().owner().isEmpty(); });
    connect(watch_.get(), &SerialDeviceWatch::devicesChanged, this, &PortCareWiring::devicesChanged);
    connect(reconnect_.get(), &PortReconnect::reopened, this,
            [this](const QString&, const QString& text) { host_.feedback()->status(text); });

    // "Port help" right after "Help ...".
    auto* action = new QAction(QStringLiteral("Port help"), helpMenu);
    action->setObjectName(QStringLiteral("portHelp"));
    const QList<QAction*> actions = helpMenu->actions();
    // Inserting before the second entry makes this one second. With fewer than two entries the
    // null pointer appends it.
    helpMenu->insertAction(actions.size() > 1 ? actions[1] : nullptr, action);
    connect(action, &QAction::triggered, this, &PortCareWiring::showPortHelp);
}

PortCareWiring::~PortCareWiring() = default;

void PortCareWiring::devicesChanged()
{
    SettingsStore& store = host_.settings();
    const QList<PortEntry> before = chooser_->ports();
    const QList<PortEntry> now = listPorts(store.portMap(), store.main().maxComPort, systemSerialDevices());
    if (!samePorts(before, now)) {
        // The shown name stays as it is, even when its device has gone
        // while the list is dropped down: nothing else is chosen for the user.
        chooser_->setPorts(now);
        QStringList came;
        for (const PortEntry& entry : now) {
            bool known = false;
            for (const PortEntry& old : before)
                known = known || (old.name == entry.name && old.path == entry.path);
            // Name and path must both match, so an adapter that returns under another path counts
            // as new. Ports that have gone are not announced.
            if (!known)
                came << QStringLiteral("%1 (%2)").arg(entry.name, entry.device.isEmpty() ? entry.path : entry.device);
        }
        if (!came.isEmpty())
            host_.feedback()->status(came.join(QStringLiteral(", ")) + QStringLiteral(" plugged in"));
    }
    // Told even when the list is unchanged, and only after the chooser is up to date.
    reconnect_->devicesChanged();
}

QString PortCareWiring::portHelpText() const
{
    SerialPort& link = host_.link();
    const QString name = chooser_->portName();
    const QString path = name.isEmpty() ? QString() : host_.settings().portMap().pathFor(name);
    // A port this link already holds is not opened a second time as a trial.
    const bool openHere = link.isOpen() && link.linkPortName() == name;
    const PortFacts facts = gatherPortFacts(name, path, /*trialOpen=*/!openHere, openHere);
    // The qualifier is needed: the member of the same name hides the free function.
    return sondeck::portHelpText(facts, checkPort(facts));
}

void PortCareWiring::showPortHelp()
{
    host_.boxes()->showText(chooser_->window(), QStringLiteral("Port help"), portHelpText());
}

}  // namespace sondeck
