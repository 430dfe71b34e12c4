#pragma once
// COM names and device paths. The chooser shows "COM1", "COM2", ...; on Linux
// each COMn stands for a device path kept in "Sondeck.ini" group "Ports"
// (e.g. COM3 = /dev/ttyUSB0), so a user's adapter keeps its name.
#include <QMap>
#include <QString>

namespace sondeck {

// "COM12" -> 11, "COM1" -> 0; no digits after "COM" -> -1 (the one or two
// characters after "COM" are read, as the chooser's text is).
int comIndexFromName(const QString& name);
QString comNameFromIndex(int index);  // 0 -> "COM1"

class PortMap {
public:
    // Key "COMn" (any case) -> device path.
    void set(const QString& comName, const QString& path);
    QString pathFor(const QString& comName) const;
    QString nameFor(const QString& path) const;  // empty when unmapped
    // Gives `path` the lowest free COM number unless it has one; returns its name.
    QString assign(const QString& path);
    void remove(const QString& comName);
    QMap<int, QString> entries() const { return byIndex_; }  // index -> path
    bool isEmpty() const { return byIndex_.isEmpty(); }

private:
    QMap<int, QString> byIndex_;
};

}  // namespace sondeck
