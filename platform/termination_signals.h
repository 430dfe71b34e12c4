#pragma once
// The signals that ask a program to end (SIGTERM from `kill` or a desktop
// logout, SIGHUP when its terminal goes away, SIGINT from Ctrl+C) turned
// into a Qt signal on the thread that created this object, so the program
// can end through its one orderly shut-down path instead of dying on the
// spot. A second such signal, while the first is being handled, ends the
// process at once as the default would: a program stuck in its shut-down
// can still be stopped.
#include <QObject>

class QSocketNotifier;

namespace sondeck {

class TerminationSignals : public QObject {
    Q_OBJECT
public:
    // Catches the three signals from now on. One object per process.
    explicit TerminationSignals(QObject* parent = nullptr);
    ~TerminationSignals() override;  // the default handling comes back

    bool ok() const { return notifier_ != nullptr; }

signals:
    // One of the three signals arrived (its number), delivered by the event loop.
    void terminationRequested(int signalNumber);

private:
    void onReadable();
    QSocketNotifier* notifier_ = nullptr;
};

}  // namespace sondeck
