/*
 * Keeps a time-ordered list of entries for each charted item and answers what to draw or read from
 * it. sampleFrame() and sampleMeter() first bring the items in line with the preferences, then
 * take each item's value in its chart unit and pass it to add(). When a list reaches its limit,
 * compact() merges older entries. query() and valueAt() find their place by binary search, so they
 * rely on add() and compact() keeping the entries in time order.
 */
#include "frames/chart_history.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "frames/frame_conversions.h"
#include "settings/text_lists.h"

namespace sondeck {

namespace {

// Markers kept at most: the oldest go first.
constexpr std::size_t kMaxMarkers = 10000;

// Whether the log converts the item in `format`; otherwise it writes the raw word.
bool formatConverts(int item, int format)
{
    return item >= kFirstMeterItem || logColumnFor(item, format).unit != QStringLiteral("raw");
}

// Frame items 1 to 12 are words 1 to 12.
bool isUserVolts(int item)
{
    return item >= kWordU1 && item <= kWordU3T4;
}

// The format that gives a raw word its natural unit, when a log format does.
std::optional<DisplayFormat> naturalFormat(int item)
{
    if (item == kWordLambda16)
        return DisplayFormat::Lambda16;
    if (item == kWordRpmCount)
        return DisplayFormat::Rpm;
    if (item >= kWordT1U4 && item <= kWordT3U6)
        return DisplayFormat::Thermocouple;
    if (item == kWordThermistorVss)
        return DisplayFormat::Thermistor;
    return std::nullopt;
}

// `next` must directly follow `into`: the start stays, while the end and the last value come from
// `next`. The count is summed in 64 bits and stops at the 32-bit maximum instead of wrapping to a
// small number, which compact() would take for a fine entry.
void merge(ChartHistory::Entry& into, const ChartHistory::Entry& next)
{
    into.t1 = next.t1;
    into.lo = std::min(into.lo, next.lo);
    into.hi = std::max(into.hi, next.hi);
    into.last = next.last;
    into.count = uint32_t(std::min<uint64_t>(uint64_t(into.count) + next.count, std::numeric_limits<uint32_t>::max()));
}

double middle(const ChartHistory::Entry& e)
{
    return e.count == 1 ? e.t0 : (e.t0 + e.t1) / 2;
}

}  // namespace

// The log's own column wins when the format converts the item; the natural unit is the second
// choice. A thermocouple word in "Decimal" thus gets "degC" with 1 decimal and shares its pane
// with one logged in degrees. chartValueOf() decides in the same order, and the two must change
// together or values appear under the wrong unit.
ChartUnit chartUnitOf(int item, int format)
{
    ChartUnit u;
    const bool asLogged = formatConverts(item, format);
    const std::optional<DisplayFormat> natural = naturalFormat(item);
    if (asLogged || natural) {
        const LogColumn c = logColumnFor(item, asLogged ? format : int(*natural));
        u.unit = c.unit;
        // A lambda read off a chart needs three decimals, not the log's four.
        u.decimals = !asLogged && natural == DisplayFormat::Lambda16 ? 3 : c.decimals;
    } else if (isUserVolts(item)) {
        u.unit = QStringLiteral("V");
        u.decimals = 3;
    } else if (item == kWordIpx) {
        u.unit = QStringLiteral("Ipx");
    } else {
        u.unit = QStringLiteral("raw");
    }
    u.lambda = u.unit == QStringLiteral("lambda");
    // Raw counts of different items have nothing in common: each its own axis.
    u.pane = u.unit == QStringLiteral("raw") ? listField(kFrameItemList, item) : u.unit;
    return u;
}

std::optional<double> chartValueOf(const LiveValues& values, int item)
{
    if (item < 0 || item >= kFrameItemCount)
        return std::nullopt;
    const int format = values.prefs()[std::size_t(item)].format;
    // value() includes the item's filter and multiplier. The conversions below start from the raw
    // word and apply neither.
    if (formatConverts(item, format))
        return values.value(item);
    // A raw word: its natural unit, from the word as received.
    const std::optional<double> raw = values.rawValue(item);
    if (!raw)
        return std::nullopt;
    if (const std::optional<DisplayFormat> natural = naturalFormat(item))
        return values.converted(int(*raw), int(*natural));
    if (isUserVolts(item))
        return userVolts(int(*raw));
    return *raw;
}

// --- history ------------------------------------------------------------------------

ChartHistory::ChartHistory(std::size_t maxPoints) : maxPoints_(std::max<std::size_t>(maxPoints, 16)) {}

// Tracks are emptied but not removed, so items_ stays valid. Both counters move: generation_ for
// the layout, starts_ for views that care about a new run only.
void ChartHistory::restart(double now)
{
    origin_ = now;
    latest_ = 0;
    for (std::optional<Track>& t : tracks_) {
        if (t)
            t->entries.clear();
    }
    markers_.clear();
    ++generation_;
    ++starts_;
}

// items_ is kept in ascending order, which sampleFrame() needs to stop at the first meter item. An
// item already listed must be taken out first, or it would be listed twice.
void ChartHistory::addItem(int item, const ChartUnit& unit, int format)
{
    tracks_[std::size_t(item)] = Track{unit, format, {}};
    items_.insert(std::upper_bound(items_.begin(), items_.end(), item), item);
    ++generation_;
}

void ChartHistory::followItems(const LiveValues& values)
{
    const auto& prefs = values.prefs();
    bool changed = false;
    for (int i = 0; i < kFrameItemCount; ++i) {
        const LogItemPrefs& p = prefs[std::size_t(i)];
        std::optional<Track>& t = tracks_[std::size_t(i)];
        if (!p.logged) {
            if (t) {
                t.reset();
                items_.erase(std::find(items_.begin(), items_.end(), i));
                changed = true;
            }
            continue;
        }
        // Meter items ignore the format, so a fixed 0 keeps a changed preference from looking like
        // a new unit.
        const int format = i >= kFirstMeterItem ? 0 : p.format;
        if (t && t->format == format)
            continue;
        const ChartUnit unit = chartUnitOf(i, format);
        // With unit and pane unchanged the stored values still fit the axis, so the curve is kept.
        if (t && t->unit.unit == unit.unit && t->unit.pane == unit.pane) {
            t->format = format;  // "Decimal" to "Hex": the same values
            continue;
        }
        if (t)
            items_.erase(std::find(items_.begin(), items_.end(), i));
        addItem(i, unit, format);
        changed = true;
    }
    // addItem() has counted already, so generation_ can rise by more than one here; only a
    // difference has meaning, not its size.
    if (changed)
        ++generation_;
}

void ChartHistory::sampleFrame(double now, const LiveValues& values)
{
    followItems(values);
    const double t = secondsAt(now);
    for (int item : items_) {
        // items_ is sorted, so only meter items follow.
        if (item >= kFirstMeterItem)
            break;
        if (const std::optional<double> v = chartValueOf(values, item))
            add(item, t, *v);
    }
}

void ChartHistory::sampleMeter(double now, const LiveValues& values)
{
    followItems(values);
    const double t = secondsAt(now);
    for (int item : items_) {
        if (item < kFirstMeterItem)
            continue;
        if (const std::optional<double> v = chartValueOf(values, item))
            add(item, t, *v);
    }
}

void ChartHistory::add(int item, double seconds, double value)
{
    // A NaN or infinite value is dropped here, since it would spoil the minimum and maximum of a
    // bucket and the order of times.
    if (item < 0 || item >= kFrameItemCount || !std::isfinite(value) || !std::isfinite(seconds))
        return;
    std::optional<Track>& t = tracks_[std::size_t(item)];
    if (!t)
        addItem(item, chartUnitOf(item, 0), 0);
    std::vector<Entry>& e = t->entries;
    // A time that goes back is moved up to the end of the last entry: after one at 5.0 s, a sample
    // at 4.8 s is stored at 5.0 s. The binary searches depend on this order.
    if (!e.empty())
        seconds = std::max(seconds, e.back().t1);
    const float v = float(value);
    e.push_back(Entry{seconds, seconds, v, v, v, 1});
    latest_ = std::max(latest_, seconds);
    if (e.size() >= maxPoints_)
        compact(*t);
}

// With 65536 points, 16384 are kept as they are and the target is 49152. At first all counts are
// 1: one pass turns the older 49152 entries into 24576, which leaves 40960 in all. At the next
// call the older part holds 24576 pairs and 24576 single samples; the pass at level 1 leaves
// 53248, still too many, so a pass at level 2 follows and leaves 34816.
void ChartHistory::compact(Track& track)
{
    std::vector<Entry>& e = track.entries;
    const std::size_t keep = maxPoints_ / 4;  // the newest stay as they came
    const std::size_t target = maxPoints_ * 3 / 4;
    // The level starts at the smallest count in the older part, so no pass is spent on a level
    // that no entry reaches. It has 64 bits so that doubling cannot wrap, and the loop ends once
    // it reaches the 32-bit maximum.
    uint64_t level = std::numeric_limits<uint32_t>::max();
    for (std::size_t i = 0; i + keep < e.size(); ++i)
        level = std::min<uint64_t>(level, e[i].count);
    // Pairs of the finest entries first, coarser ones only when that is not
    // enough: the older part keeps an even resolution.
    while (e.size() > target && level < std::numeric_limits<uint32_t>::max()) {
        const std::size_t older = e.size() - keep;
        std::size_t out = 0;
        std::size_t i = 0;
        // Rewrites the list in place: `out` never passes `i`, so no entry is overwritten before it
        // is read.
        while (i < older) {
            if (i + 1 < older && e[i].count <= level && e[i + 1].count <= level) {
                Entry m = e[i];
                merge(m, e[i + 1]);
                e[out++] = m;
                i += 2;
            } else {
                e[out++] = e[i++];
            }
        }
        while (i < e.size())
            e[out++] = e[i++];
        e.resize(out);
        level *= 2;
    }
}

int ChartHistory::addMarker(double now, int number)
{
    // The next number follows the last marker set, not the highest: after 10 and then 3 comes 4.
    // After restart() it begins at 1.
    const int n = number > 0 ? number : (markers_.empty() ? 1 : markers_.back().number + 1);
    if (markers_.size() >= kMaxMarkers)
        markers_.erase(markers_.begin());
    markers_.push_back(ChartMarker{secondsAt(now), n});
    return n;
}

const ChartUnit& ChartHistory::unitOf(int item) const
{
    static const ChartUnit none;
    if (item < 0 || item >= kFrameItemCount || !tracks_[std::size_t(item)])
        return none;
    return tracks_[std::size_t(item)]->unit;
}

// The reference reaches into the track, which followItems() drops once the item is no longer
// logged, so it must not be kept across a sampling call.
const std::vector<ChartHistory::Entry>& ChartHistory::entries(int item) const
{
    static const std::vector<Entry> none;
    if (item < 0 || item >= kFrameItemCount || !tracks_[std::size_t(item)])
        return none;
    return tracks_[std::size_t(item)]->entries;
}

std::size_t ChartHistory::pointsKept(int item) const
{
    return entries(item).size();
}

std::size_t ChartHistory::pointsKept() const
{
    std::size_t n = 0;
    for (int item : items_)
        n += pointsKept(item);
    return n;
}

std::vector<ChartPoint> ChartHistory::query(int item, double from, double to, int columns) const
{
    std::vector<ChartPoint> out;
    const std::vector<Entry>& e = entries(item);
    // Written as a negation so that a NaN bound is refused too.
    if (e.empty() || columns <= 0 || !(to > from))
        return out;
    // Searching by end time keeps a bucket that begins before `from` and reaches into the range.
    auto it = std::lower_bound(e.begin(), e.end(), from, [](const Entry& x, double t) { return x.t1 < t; });
    if (it != e.begin())
        out.push_back(ChartPoint{std::prev(it)->t1, std::prev(it)->last});
    const double width = (to - from) / columns;
    int column = -1;
    ChartPoint low;
    ChartPoint high;
    const auto flush = [&] {
        if (column < 0)
            return;
        // A single sample is both lowest and highest and is drawn once. A bucket gives two points
        // at the same time, the lowest first.
        if (low.t == high.t && low.v == high.v) {
            out.push_back(low);
        } else if (low.t <= high.t) {
            out.push_back(low);
            out.push_back(high);
        } else {
            out.push_back(high);
            out.push_back(low);
        }
    };
    for (; it != e.end() && it->t0 <= to; ++it) {
        const double t = middle(*it);
        // For 0 to 10 s on 5 columns the width is 2 s, so an entry at 3 s falls in column 1. The
        // clamp catches an entry exactly at `to`, which would give column 5, and a bucket whose
        // middle lies outside the range.
        const int c = std::clamp(int(std::floor((t - from) / width)), 0, columns - 1);
        // Middles do not go back in time, so a new column means that the previous one is complete.
        if (c != column) {
            flush();
            column = c;
            low = ChartPoint{t, it->lo};
            high = ChartPoint{t, it->hi};
            continue;
        }
        if (it->lo < low.v)
            low = ChartPoint{t, it->lo};
        if (it->hi > high.v)
            high = ChartPoint{t, it->hi};
    }
    flush();
    // A bucket does not store its first value, so its last one stands in at its start time.
    if (it != e.end())
        out.push_back(ChartPoint{it->t0, it->count == 1 ? double(it->lo) : double(it->last)});
    return out;
}

std::optional<double> ChartHistory::valueAt(int item, double seconds) const
{
    const std::vector<Entry>& e = entries(item);
    if (e.empty())
        return std::nullopt;
    // `next` is the first entry that starts after `seconds`; the one before it either contains
    // that time or ended earlier.
    auto next = std::upper_bound(e.begin(), e.end(), seconds, [](double t, const Entry& x) { return t < x.t0; });
    if (next == e.begin())
        return next->count == 1 ? next->lo : next->last;
    const Entry& before = *std::prev(next);
    // A tie goes to the earlier entry: between one ending at 2 s and one starting at 3 s, 2.5 s
    // gives the earlier value and 2.6 s the later.
    if (next == e.end() || seconds <= before.t1 || seconds - before.t1 <= next->t0 - seconds)
        return before.last;
    return next->count == 1 ? next->lo : next->last;
}

}  // namespace sondeck
