#pragma once
// Sends the emulator's data frames, as a controller would, on the 10 ms beat.
//
// START sends "xaa" (a display in CONFIG mode goes back to showing data),
// clears the builder's marker flag and sets the running flag. While running,
// every `frameDelay` beats one frame is built from the model's words and
// put on the link (into the loopback ring when the port's loopback is on).
// Stop sets the marker flag: the next frame, sent at the next beat whatever
// the frame delay, is a CONFIG request and ends the sending. Closing the
// window ends it at once, without a last frame.
//
// CONFIG-mode entry from any thread stops a running emulation through
// `stopForConfigMode()`; everything else runs on the thread this object
// lives in (the GUI thread). The running flag is atomic; START and the
// stopper take a small lock so that a CONFIG-mode entry racing START is
// never lost (START clearing the marker the entry has just set).
#include <QObject>
#include <QString>

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>

#include "link/data_frame.h"

namespace sondeck {

class EmulatorModel;
class FrameBuilder;
class SerialPort;

class EmulationSender : public QObject {
    Q_OBJECT
public:
    // Sends a command line to the unit without waiting (ControllerLink::sendCommand).
    using CommandSender = std::function<void(const QString& command)>;
    static inline const QString kStartCommand = QStringLiteral("xaa");

    // `model`, `port` and `builder` must outlive this object.
    EmulationSender(const EmulatorModel& model, SerialPort& port, FrameBuilder& builder,
                    CommandSender sendCommand, QObject* parent = nullptr);

    // The START button pressed: "xaa", marker cleared, running.
    void start();
    // START from a device procedure (a command file's "#emul"), on the
    // procedure's thread, which sends "xaa" itself: false when already
    // running. `startRequested` follows on this object's thread so the window
    // can press its button.
    bool startFromProcedure();
    // The button released: the marker is set; one CONFIG request frame follows.
    void stop();
    // The window closes: running ends at once, no last frame.
    void close();
    bool running() const { return running_.load(); }

    // One 10 ms beat: while running, sends a frame when one is due.
    void onBeat();

    // For CONFIG-mode entry, from any thread: sets the marker flag at once
    // and returns whether the emulation was running (its next frame is then
    // a CONFIG request, its last). Called on this object's own thread, whose
    // beats stop while the caller works, the sending ends at once instead:
    // the caller's own CONFIG request is the last frame, and no stray one
    // follows after its procedure. `stopRequested` follows on this object's
    // thread so the window can release its button.
    bool stopForConfigMode();

    // Status-bar texts of a sent frame: the count in decimal followed by
    // ".", the frame time as four hex digits.
    static QString countText(const DataFrame& frame);
    static QString timeText(const DataFrame& frame);

signals:
    // One frame went out (to the port or the loopback ring).
    void frameSent(const sondeck::DataFrame& frame, bool configRequest);
    // The sending ended: a CONFIG request frame went out.
    void sendingEnded();
    // CONFIG-mode entry stopped the emulation (delivered on this object's thread).
    void stopRequested();
    // A procedure started the emulation (delivered on this object's thread).
    void startRequested();

private:
    void sendFrame();

    const EmulatorModel& model_;
    SerialPort& port_;
    FrameBuilder& builder_;
    CommandSender sendCommand_;
    std::atomic<bool> running_{false};
    std::mutex startStopMutex_;  // START against the CONFIG-mode stopper
    int beatsSinceFrame_ = 0;
    bool sweepAtMaximum_ = false;
};

}  // namespace sondeck
