#pragma once
// What the live chart draws: each charted item's values since the run
// started (the data viewer opened or a log started), in engineering units,
// with bounded memory, and the markers set meanwhile. No widgets: the chart
// window is a view over it.
//
// An item is charted in the unit its log column has when its format
// converts it (see logColumnFor); an item in "Decimal" or "Hex" is charted
// in its natural unit instead (Lambda-16 in lambda, the RPM count in rpm,
// T1..T3 in degrees C, U1..U3 in volts, the thermistor in ohms); Ipx, the
// frame count, frame time and status stay raw, the meter's items are as
// read.
//
// Memory: an item keeps at most `maxPoints` entries. An entry is one sample
// or, once memory is short, a bucket of neighbouring samples with their
// minimum, maximum and last value, so peaks survive. The newest quarter is
// never merged; older entries are merged in pairs, the finest first, which
// leaves the older part at an even resolution that halves as the run grows.
#include <QString>

#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "frames/data_logger.h"

namespace sondeck {

// The unit an item is charted in. Items with the same `pane` share an axis.
struct ChartUnit {
    QString unit;      // shown beside the values ("lambda", "rpm", "raw")
    QString pane;      // the unit, or the item's name for raw items
    int decimals = 0;
    bool lambda = false;  // may be shown as AFR
};
ChartUnit chartUnitOf(int item, int format);
// The item's value in its chart unit, nothing before its first value.
std::optional<double> chartValueOf(const LiveValues& values, int item);

struct ChartPoint {
    double t = 0;
    double v = 0;
};

struct ChartMarker {
    double t = 0;
    int number = 0;
};

class ChartHistory {
public:
    static constexpr std::size_t kDefaultMaxPoints = std::size_t(1) << 16;

    // One stored entry: a sample (count 1) or a bucket of `count` samples
    // from `t0` to `t1`.
    struct Entry {
        double t0 = 0;
        double t1 = 0;
        float lo = 0;
        float hi = 0;
        float last = 0;
        uint32_t count = 1;
    };

    explicit ChartHistory(std::size_t maxPoints = kDefaultMaxPoints);

    // Starts again at `now` (a clock's seconds): values, markers and times
    // from 0. The items stay.
    void restart(double now);
    // Items charted: the logged ones of `values`' preferences, each in its
    // unit. An item whose unit changed starts again empty.
    void followItems(const LiveValues& values);
    // The values of the frame items, or of the meter's items, at `now`.
    void sampleFrame(double now, const LiveValues& values);
    void sampleMeter(double now, const LiveValues& values);
    // One value of `item` at `seconds` since the start (an item not charted
    // is added). Times are expected not to go back.
    void add(int item, double seconds, double value);
    // A marker at `now`; `number` 0 takes the next after the last. Returns
    // the number.
    int addMarker(double now, int number = 0);

    // Seconds since the start for a clock time.
    double secondsAt(double now) const { return now - origin_; }
    // The newest time with a value (0 when none).
    double latest() const { return latest_; }
    // Counts starts and item changes, so views know when to lay out again.
    uint64_t generation() const { return generation_; }
    // Counts the starts alone.
    uint64_t starts() const { return starts_; }
    const std::vector<int>& items() const { return items_; }
    const ChartUnit& unitOf(int item) const;
    const std::vector<ChartMarker>& markers() const { return markers_; }
    std::size_t maxPoints() const { return maxPoints_; }
    std::size_t pointsKept(int item) const;
    std::size_t pointsKept() const;
    const std::vector<Entry>& entries(int item) const;

    // What to draw of `item` from `from` to `to` seconds on `columns` pixel
    // columns: per column at most its lowest and its highest value (in time
    // order), plus the last value before `from` and the first after `to`
    // so that lines reach the edges.
    std::vector<ChartPoint> query(int item, double from, double to, int columns) const;
    // The value of `item` nearest to `seconds` (a bucket gives its last
    // value); nothing when the item has no values.
    std::optional<double> valueAt(int item, double seconds) const;

private:
    struct Track {
        ChartUnit unit;
        int format = -1;
        std::vector<Entry> entries;
    };
    void compact(Track& track);
    void addItem(int item, const ChartUnit& unit, int format);

    std::size_t maxPoints_;
    std::array<std::optional<Track>, kFrameItemCount> tracks_;
    std::vector<int> items_;
    std::vector<ChartMarker> markers_;
    double origin_ = 0;
    double latest_ = 0;
    uint64_t generation_ = 0;
    uint64_t starts_ = 0;
};

}  // namespace sondeck
