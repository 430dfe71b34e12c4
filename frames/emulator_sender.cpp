/*
 * Turns periodic beats into data frames built from the model's words and written to the serial
 * port. A start clears the builder's CONFIG request and sets the running flag; beats are then
 * counted up to the model's frame delay before a frame goes out. Stopping from the window is
 * indirect: the request is left with the builder, and the frame that carries it clears the flag.
 * The beat counter and sweep phase have no lock, so they belong to this object's thread.
 */
#include "frames/emulator_sender.h"

#include <QByteArray>
#include <QMetaObject>
#include <QThread>

#include <utility>

#include "settings/text_lists.h"
#include "frames/emulator_model.h"
#include "link/frame_builder.h"
#include "link/serial_port.h"

namespace sondeck {

EmulationSender::EmulationSender(const EmulatorModel& model, SerialPort& port, FrameBuilder& builder,
                                 CommandSender sendCommand, QObject* parent)
    : QObject(parent), model_(model), port_(port), builder_(builder), sendCommand_(std::move(sendCommand))
{
}

void EmulationSender::start()
{
    if (sendCommand_)
        sendCommand_(kStartCommand);
    beatsSinceFrame_ = 0;
    sweepAtMaximum_ = false;
    const std::lock_guard lock(startStopMutex_);
    running_.store(true);
    builder_.clearConfigRequest();
}

bool EmulationSender::startFromProcedure()
{
    {
        // Held across the check and the start, so START pressed meanwhile
        // cannot make it twice; the send itself waits for no one.
        const std::lock_guard lock(startStopMutex_);
        if (running_.load())
            return false;
        if (sendCommand_)
            sendCommand_(kStartCommand);
        running_.store(true);
        builder_.clearConfigRequest();
    }
    // The beat counters belong to this object's thread: reset there.
    QMetaObject::invokeMethod(this, [this] {
        beatsSinceFrame_ = 0;
        sweepAtMaximum_ = false;
        emit startRequested();
    }, Qt::QueuedConnection);
    return true;
}

void EmulationSender::stop()
{
    // The running flag stays set here: clearing it would make onBeat return before the request
    // frame is built.
    builder_.requestConfigMode();
}

void EmulationSender::close()
{
    running_.store(false);
}

bool EmulationSender::stopForConfigMode()
{
    bool wasRunning = false;
    {
        const std::lock_guard lock(startStopMutex_);
        builder_.requestConfigMode();
        wasRunning = QThread::currentThread() == thread() ? running_.exchange(false) : running_.load();
    }
    if (wasRunning)
        QMetaObject::invokeMethod(this, [this] { emit stopRequested(); }, Qt::QueuedConnection);
    return wasRunning;
}

void EmulationSender::onBeat()
{
    if (!running_.load())
        return;
    // Counted before the comparison: from 0 with a delay of 3, two beats return and the third
    // sends.
    ++beatsSinceFrame_;
    // A stop is sent at once: CONFIG-mode entry waits only briefly for it.
    if (beatsSinceFrame_ < model_.frameDelay() && !builder_.configRequestPending())
        return;
    beatsSinceFrame_ = 0;
    sendFrame();
}

void EmulationSender::sendFrame()
{
    FrameWordValues words;
    if (model_.minMaxSweep()) {
        words = model_.sweepFrameWords(sweepAtMaximum_);
        // Flipped after use, so the frames alternate 0, maximum, 0, beginning with 0 after a
        // start.
        sweepAtMaximum_ = !sweepAtMaximum_;
    } else {
        words = model_.frameWords();
    }
    const BuiltFrame built = builder_.build(words, model_.forceCrcError());
    port_.putBytes(QByteArray(reinterpret_cast<const char*>(built.bytes.data()), qsizetype(built.bytes.size())));
    // Cleared before the signals go out, so a directly connected slot that asks running() gets
    // false.
    if (built.configRequest)
        running_.store(false);
    emit frameSent(built.frame, built.configRequest);
    if (built.configRequest)
        emit sendingEnded();
}

QString EmulationSender::countText(const DataFrame& frame)
{
    return QString::number(frame.count) + QLatin1Char('.');
}

QString EmulationSender::timeText(const DataFrame& frame)
{
    return hex4(frame.word(kWordFrameTime));
}

}  // namespace sondeck
