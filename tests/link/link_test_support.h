#pragma once
// What the link port tests share: a Qt application for the port's I/O thread
// and a recorder of the port's signals that tests can wait on.
#include <QCoreApplication>
#include <QObject>
#include <QString>
#include <QStringList>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

#include "link/serial_port.h"

namespace sondeck::test {

// One QCoreApplication for the whole test program.
void ensureCoreApplication();

// Runs the event loop until `condition` holds or `ms` pass; whether it holds.
bool waitUntil(const std::function<bool()>& condition, int ms = 5000);

// Records what a SerialPort reports. Connected directly, so the records are
// made in whatever thread emits; every access takes the lock.
class LinkRecorder {
public:
    struct Status {
        QString text;
        bool alert;
    };

    explicit LinkRecorder(SerialPort& port);

    std::vector<Status> statuses() const;
    QStringList alerts() const;
    QStringList notices() const;
    QStringList lostMessages() const;
    int dataSignals() const;
    std::vector<std::pair<QString, bool>> linkChanges() const;

    // Waits (generously) until `condition` holds; it is checked again each
    // time the port reports something, so it must be about what the port
    // reports or what changes along with a report.
    bool waitFor(const std::function<bool()>& condition,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5));

private:
    void changed();

    QObject context_;  // ends the connections when the recorder goes
    mutable std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Status> statuses_;
    QStringList notices_;
    QStringList lost_;
    int data_ = 0;
    quint64 generation_ = 0;
    std::vector<std::pair<QString, bool>> links_;
};

}  // namespace sondeck::test
