/*
 * Turns received bytes into live item values through the frame parser, and passes on the meter
 * readings whose update count moved since they were last taken.
 */
#include "frames/live_data_session.h"

namespace sondeck {

int LiveDataSession::feed(QByteArrayView bytes)
{
    int frames = 0;
    parser_.feed(byteSpan(bytes), [this, &frames](const DataFrame& f) {
        values_.onFrame(f);
        lastFrame_ = f;
        ++frames;
    });
    return frames;
}

int LiveDataSession::takeMeter(const MeterLink::Snapshot& snapshot)
{
    int fresh = 0;
    for (std::size_t v = 0; v < 4; ++v) {
        // A moved count without a value is not marked seen.
        if (snapshot.updates[v] != meterSeen_[v] && snapshot.values[v]) {
            meterSeen_[v] = snapshot.updates[v];
            values_.onMeterValue(int(v), *snapshot.values[v]);
            ++fresh;
        }
    }
    return fresh;
}

}  // namespace sondeck
