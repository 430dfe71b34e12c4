/*
 * Turns received frames and meter readings into logged values and writes them as timed rows.
 * LiveValues keeps the latest raw and filtered value of each item, converted by that item's
 * preferences; the multiplier is applied when a value is read. DataLogger::start() checks the
 * plan, opens the writer and sets the time grid, after which poll() has to be called regularly to
 * write due rows and flush. Failures leave their text in error_, and items_ fixes the order of
 * both columns and cells.
 */
#include "frames/data_logger.h"

#include <QDateTime>
#include <QStringList>

#include <algorithm>
#include <cmath>

#include "frames/frame_conversions.h"
#include "settings/settings_store.h"
#include "settings/text_lists.h"

namespace sondeck {

namespace {

// Meter items: name, unit, decimals as the ETAS window shows them.
struct MeterColumn {
    const char* unit;
    int decimals;
};
// Indexed by the item number less kFirstMeterItem, the same 0 to 3 that onMeterValue() takes, so
// the order of the rows matters.
constexpr MeterColumn kMeterColumns[4] = {{"lambda", 3}, {"ohm", 2}, {"mA", 4}, {"%O2", 2}};

double clampedFilter(double f)
{
    if (!(f > 0))
        return 0;  // also NaN
    // At 1 the filter would give new values no weight and hold the first one for ever; 0.999 still
    // lets a thousandth of each difference through.
    return std::min(f, 0.999);
}

// A multiplier of 0 counts as not set; used as it is, it would turn each value into 0.
double effectiveMultiplier(double m)
{
    return (m == 0 || !std::isfinite(m)) ? 1.0 : m;
}

}  // namespace

std::array<LogItemPrefs, kFrameItemCount> loadItemPrefs(const DataSettings& data)
{
    std::array<LogItemPrefs, kFrameItemCount> prefs{};
    for (int i = 0; i < kFrameItemCount; ++i) {
        LogItemPrefs& p = prefs[std::size_t(i)];
        // Only the lowest bit decides: 3 means logged, 2 does not.
        p.logged = (listInt(data.loggingFlags, i) & 1) != 0;
        p.filter = listNumber(data.displayFilter, i);
        p.multiplier = listNumber(data.multiplier, i);
        p.format = listInt(data.displayFormat, i);
        p.displayRateMs = listInt(data.displayRate, i);
    }
    return prefs;
}

// Replaces one field of a list whose fields each end in "|". Short lists are filled with "0" up to
// kLogItemSlots, or further if the index needs it, and empty fields become "0": "5||7|" begins
// "5|0|7|" afterwards. A negative index changes no field but still tidies the list.
QString withListField(const QString& list, int index, const QString& value)
{
    QStringList fields = list.split(u'|');
    if (!fields.isEmpty() && fields.last().isEmpty())
        fields.removeLast();  // the trailing "|"
    while (fields.size() < std::max(index + 1, kLogItemSlots))
        fields << QStringLiteral("0");
    for (QString& f : fields) {
        if (f.isEmpty())
            f = QStringLiteral("0");
    }
    if (index >= 0)
        fields[index] = value;
    return fields.join(u'|') + u'|';
}

QString shortestNumber(double value)
{
    if (!std::isfinite(value))
        return QStringLiteral("0");
    // The fewest digits that read back as the same double, so 0.1 is stored as "0.1".
    return QString::number(value, 'g', QLocale::FloatingPointShortest);
}

LogColumn logColumnFor(int item, int format)
{
    LogColumn c;
    c.name = listField(kFrameItemList, item);
    if (item >= kFirstMeterItem) {
        // The clamp keeps the index inside the table for any item number past the meter's first.
        const MeterColumn& m = kMeterColumns[std::clamp(item - kFirstMeterItem, 0, 3)];
        c.unit = QString::fromLatin1(m.unit);
        c.decimals = m.decimals;
        return c;
    }
    // The cases pair with those in LiveValues::converted(): a format added to one needs its match
    // in the other, or the unit in the heading does not fit the values. An unknown format is raw
    // in both.
    switch (DisplayFormat(format)) {
    case DisplayFormat::Thermocouple:
        c.unit = QStringLiteral("degC");
        c.decimals = 1;
        break;
    case DisplayFormat::Lambda16:
        c.unit = QStringLiteral("lambda");
        c.decimals = 4;
        break;
    case DisplayFormat::Percent:
        c.unit = QStringLiteral("%O2");
        c.decimals = 3;
        break;
    case DisplayFormat::Thermistor:
        c.unit = QStringLiteral("ohm");
        c.decimals = 0;
        break;
    case DisplayFormat::Rpm:
        c.unit = QStringLiteral("rpm");
        c.decimals = 0;
        break;
    default:
        c.unit = QStringLiteral("raw");
        c.decimals = 0;
        break;
    }
    return c;
}

// --- live values ---------------------------------------------------------------

LiveValues::LiveValues(const std::array<LogItemPrefs, kFrameItemCount>& prefs) : prefs_(prefs) {}

// Filtered values restart from the latest raw ones, because a value smoothed in the old format,
// say degrees, cannot be blended with one in the new. Smoothing therefore also begins again at
// each DataLogger::start() that succeeds in opening its log.
void LiveValues::setPrefs(const std::array<LogItemPrefs, kFrameItemCount>& prefs)
{
    prefs_ = prefs;
    for (int i = 0; i < kFrameItemCount; ++i) {
        const std::optional<double>& raw = raw_[std::size_t(i)];
        filtered_[std::size_t(i)] = raw ? std::optional<double>(convertedItem(i, *raw)) : std::nullopt;
    }
}

double LiveValues::convertedItem(int item, double raw) const
{
    // The meter's readings are logged as read.
    return item >= kFirstMeterItem ? raw : converted(int(raw), prefs_[std::size_t(item)].format);
}

// Values already filtered are not recomputed; the new grid and pulse count take effect with the
// next take() or setPrefs().
void LiveValues::setConversions(const Grid65& oxygenGrid, double pulsesPerRev)
{
    oxygenGrid_ = oxygenGrid;
    pulsesPerRev_ = pulsesPerRev;
}

double LiveValues::converted(int raw, int format) const
{
    switch (DisplayFormat(format)) {
    case DisplayFormat::Thermocouple:
        return thermocoupleDegrees(raw);
    case DisplayFormat::Lambda16:
        return lambdaFromLambda16(raw);
    case DisplayFormat::Percent:
        return oxygenAtIpx(oxygenGrid_, raw);
    case DisplayFormat::Thermistor:
        return thermistorOhms(raw);
    case DisplayFormat::Rpm:
        return rpmFromCount(raw, pulsesPerRev_);
    default:
        return raw;
    }
}

void LiveValues::take(int item, double raw)
{
    raw_[std::size_t(item)] = raw;
    const double x = convertedItem(item, raw);
    std::optional<double>& y = filtered_[std::size_t(item)];
    const double f = clampedFilter(prefs_[std::size_t(item)].filter);
    // The first value is taken whole, and so is the one after a NaN or infinity, which would
    // otherwise stay in the filter for good. With a filter of 0.9, a held 10 and a new 20 give 10
    // + 0.1 * 10 = 11.
    if (!y || f == 0 || !std::isfinite(*y))
        y = x;
    else
        *y += (1 - f) * (x - *y);
}

void LiveValues::onFrame(const DataFrame& frame)
{
    // Item 0 is the frame count; from there on, item numbers equal word numbers.
    take(0, frame.count);
    for (int w = 1; w <= int(kFrameWordCount); ++w)
        take(w, frame.word(w));
}

void LiveValues::onMeterValue(int which, double value)
{
    if (which >= 0 && which < 4)
        take(kFirstMeterItem + which, value);
}

std::optional<double> LiveValues::value(int item) const
{
    if (item < 0 || item >= kFrameItemCount || !filtered_[std::size_t(item)])
        return std::nullopt;
    return *filtered_[std::size_t(item)] * effectiveMultiplier(prefs_[std::size_t(item)].multiplier);
}

// --- logger ---------------------------------------------------------------------

LogPlan logPlanFrom(const DataSettings& data)
{
    LogPlan plan;
    // A stored mode outside 0 to 2 is moved to the nearest valid one, so the cast yields a mode
    // that start() handles.
    plan.mode = LogMode(std::clamp(data.logMode, 0, 2));
    plan.logsPerSec = data.logsPerSec;
    plan.secsPerLog = data.secsPerLog;
    plan.path = data.logFilename;
    plan.items = loadItemPrefs(data);
    return plan;
}

bool DataLogger::start(const LogPlan& plan, Clock::time_point now)
{
    // Ends a log still running. The error is cleared only afterwards, so a failed close of the old
    // log does not count against the new one.
    stop();
    error_.clear();
    plan_ = plan;
    items_.clear();
    for (int i = 0; i < kFrameItemCount; ++i) {
        if (plan.items[std::size_t(i)].logged)
            items_.push_back(i);
    }
    if (items_.empty()) {
        error_ = QStringLiteral("Nothing to log: choose the items in \"Options Setup...\" first.");
        return false;
    }
    // Needed for more than the message: a rate of 0 would divide by zero below, and an interval of
    // 0 would keep the loop in poll() from ending. The next check guards the other mode.
    if (plan.mode == LogMode::PerSecond && plan.logsPerSec <= 0) {
        error_ = QStringLiteral("Logs/Sec must be 1 or more.");
        return false;
    }
    if (plan.mode == LogMode::SecondsPerLog && plan.secsPerLog <= 0) {
        error_ = QStringLiteral("Secs/Log must be 1 or more.");
        return false;
    }
    if (plan.path.trimmed().isEmpty()) {
        error_ = QStringLiteral("No log file name: choose one with \"File...\".");
        return false;
    }
    // With a sink no file is made, so there is no need to look for a free name.
    const QString path = sink_ ? plan.path : freeLogPath(plan.path);
    std::vector<LogColumn> columns;
    for (int i : items_)
        columns.push_back(logColumnFor(i, plan.items[std::size_t(i)].format));
    const QString title = QStringLiteral("Sondeck data log ") +
                          QDateTime::currentDateTime().toString(QStringLiteral("yyyy-MM-dd hh:mm:ss"));
    const LogFormat format = plan.format.value_or(logFormatForPath(path));
    const bool opened = sink_ ? writer_.openBuffer(sink_, format, title, std::move(columns), now)
                              : writer_.open(path, format, title, std::move(columns), now);
    if (!opened) {
        error_ = writer_.error();
        return false;
    }
    // Done only after the writer has opened, so a failed start leaves the live values and their
    // filters alone.
    values_.setPrefs(plan.items);
    start_ = now;
    marks_ = 0;
    switch (plan.mode) {
    case LogMode::PerSecond:
        // 4 logs per second give 250 ms.
        interval_ = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / plan.logsPerSec));
        break;
    case LogMode::SecondsPerLog:
        interval_ = std::chrono::seconds(plan.secsPerLog);
        break;
    case LogMode::OnPress:
        interval_ = {};
        break;
    }
    // The first row is due at once, at 0 s, and the poll() below writes it.
    nextDue_ = now;
    if (plan.mode == LogMode::OnPress)
        return recordNow(now);
    return poll(now);
}

// `at` gives the row its time since the start, while `now` is the actual moment of writing. The
// two differ when poll() catches up on late rows.
bool DataLogger::writeRecord(Clock::time_point at, Clock::time_point now)
{
    std::vector<std::optional<double>> row;
    row.reserve(items_.size());
    bool any = false;
    for (int i : items_) {
        row.push_back(values_.value(i));
        any = any || row.back().has_value();
    }
    if (!any)
        return true;  // nothing received yet: no row of empty cells
    const double seconds = std::chrono::duration<double>(at - start_).count();
    if (!writer_.writeRow(seconds, row, now)) {
        error_ = writer_.error();
        return false;
    }
    return true;
}

bool DataLogger::poll(Clock::time_point now)
{
    // An idle logger is no failure: false comes back only while an earlier error is still noted.
    if (!writer_.isOpen())
        return error_.isEmpty();
    if (plan_.mode != LogMode::OnPress && now >= nextDue_) {
        // Records stay on the start's grid: a late poll writes the records
        // that were due meanwhile, each stamped with its own time and holding
        // the latest values, as far back as one interval or one second; a
        // longer stall leaves out what came before.
        const Clock::duration window = std::max<Clock::duration>(interval_, std::chrono::seconds(1));
        // With a 100 ms interval, a row due at 2.0 s and a poll at 5.05 s, the window is 1 s. 2.05
        // s divided by 0.1 s gives 20 whole steps, plus one is 21, so the next row is stamped 4.1
        // s and ten rows up to 5.0 s follow.
        if (now - nextDue_ > window)
            nextDue_ += interval_ * ((now - window - nextDue_) / interval_ + 1);
        while (nextDue_ <= now) {
            if (!writeRecord(nextDue_, now))
                return false;
            nextDue_ += interval_;
        }
    }
    // Reached on each successful poll, even with no row due, so rows written by recordNow() are
    // flushed in time as well.
    if (!writer_.flushIfDue(now)) {
        error_ = writer_.error();
        return false;
    }
    return true;
}

// Works in any mode and leaves nextDue_ alone, so an extra row does not shift the grid. With no
// log open it returns false without setting an error.
bool DataLogger::recordNow(Clock::time_point now)
{
    if (!writer_.isOpen())
        return false;
    return writeRecord(now, now);
}

int DataLogger::mark(Clock::time_point now)
{
    if (!writer_.isOpen() || writer_.format() != LogFormat::Msl)
        return 0;
    // Numbers begin at 1 for each log, which leaves 0 free to mean that no mark was written.
    if (!writer_.writeMark(++marks_, now)) {
        error_ = writer_.error();
        return 0;
    }
    return marks_;
}

// May be called with no log open; the result then tells whether an error is still noted.
bool DataLogger::stop()
{
    if (!writer_.isOpen())
        return error_.isEmpty();
    if (!writer_.close()) {
        error_ = writer_.error();
        return false;
    }
    return true;
}

}  // namespace sondeck
