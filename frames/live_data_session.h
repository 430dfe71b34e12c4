#pragma once
// Live data from one controller and, optionally, one ETAS meter: the frame
// parser fed with received bytes, the item values and the logger on one
// monotonic clock. The data viewer and `sondeck-cli log` are its two faces.
#include <QByteArrayView>

#include <array>
#include <optional>

#include "frames/data_logger.h"
#include "frames/frame_parser.h"
#include "frames/meter_link.h"

namespace sondeck {

class LiveDataSession {
public:
    using Clock = DataLogger::Clock;

    LiveDataSession() : logger_(values_) {}

    void setIgnoreCrc(bool ignore) { parser_.setIgnoreCrc(ignore); }
    void setConversions(const Grid65& oxygenGrid, double pulsesPerRev)
    {
        values_.setConversions(oxygenGrid, pulsesPerRev);
    }

    // Received bytes: every frame completed goes into the values; returns
    // how many were completed.
    int feed(QByteArrayView bytes);
    // The meter's readings that are new since the last snapshot taken here.
    // Returns how many were new.
    int takeMeter(const MeterLink::Snapshot& snapshot);

    // The last frame completed, if any.
    const std::optional<DataFrame>& lastFrame() const { return lastFrame_; }
    const FrameCounters& counters() const { return parser_.counters(); }
    LiveValues& values() { return values_; }
    DataLogger& logger() { return logger_; }

private:
    FrameParser parser_;
    LiveValues values_;
    DataLogger logger_;
    std::optional<DataFrame> lastFrame_;
    std::array<quint64, 4> meterSeen_{};
};

}  // namespace sondeck
