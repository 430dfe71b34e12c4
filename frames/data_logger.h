#pragma once
// Data logging from the live frames and the ETAS meter: what to log (the
// per-item preferences of group "Data"), the latest value of each item with
// its filter, and when a record is written (the log mode).
//
// Item i is entry i of the frame-item list: 0 the count byte, 1..12 words 1
// to 12, 13..16 the meter's lambda, Ri ("Zi"), Ip and oxygen.
//
// A value is the raw word converted by the item's format ("Decimal" and
// "Hex" keep the raw number: a log holds numbers), low-pass filtered
// (y += (1 - f) (x - y) for each new value; f = 0 no filtering, towards
// 0.999 heavy; the first value is taken as it is), then multiplied by the
// item's multiplier (0, the stored default, meaning 1). The meter's items
// are its readings as shown; their format is not used.
//
// Modes: 0 "Log on Press" writes one record per press of "Log"; 1 writes
// `logsPerSec` records a second and 2 one every `secsPerLog` seconds between
// start and stop, on a grid from the start (a late record is written with
// its own time and the latest values). Record times are seconds on one
// monotonic clock from the start of the log, for frames and meter alike.
#include <QByteArray>
#include <QString>

#include <array>
#include <chrono>
#include <optional>
#include <vector>

#include "link/data_frame.h"
#include "frames/log_writer.h"
#include "settings/grid_interpolation.h"

namespace sondeck {

struct DataSettings;

inline const QString kLogModeList = QStringLiteral("Log on Press|Logs/Sec|Secs/Log");
inline const QString kDisplayFormatList =
    QStringLiteral("Decimal|Hex|Thermocouple|Lambda-16|Percent|Thermistor|RPM");
// The per-item lists hold one slot more than there are items.
inline constexpr int kLogItemSlots = 18;
inline constexpr int kFirstMeterItem = 13;

enum class LogMode : int { OnPress = 0, PerSecond = 1, SecondsPerLog = 2 };
enum class DisplayFormat : int { Decimal = 0, Hex, Thermocouple, Lambda16, Percent, Thermistor, Rpm };

struct LogItemPrefs {
    bool logged = false;       // bit 0 of Logging_Flags
    double filter = 0;         // Display_Filter
    double multiplier = 0;     // Multiplier (0: none)
    int format = 0;            // Display_Format
    int displayRateMs = 0;     // Display_Rate
};

// Reads and writes the per-item lists of group "Data".
std::array<LogItemPrefs, kFrameItemCount> loadItemPrefs(const DataSettings& data);
// Field `index` of a "|"-separated list set to `value`, missing fields
// filled with "0" and the trailing "|" kept.
QString withListField(const QString& list, int index, const QString& value);
// Shortest decimal form of a stored real ("0.9", "2", "0").
QString shortestNumber(double value);

// Column name and unit of an item logged in a format.
LogColumn logColumnFor(int item, int format);

// The meter's four readings, as its window shows them.
struct MeterReading {
    double lambda = 0;
    double pumpMilliamps = 0;
    double sensorOhms = 0;
    double oxygenPercent = 0;
};

// Item values derived from the frames and the meter, filtered as they come.
class LiveValues {
public:
    explicit LiveValues(const std::array<LogItemPrefs, kFrameItemCount>& prefs = {});
    // New preferences: each filter starts again from the last value received.
    void setPrefs(const std::array<LogItemPrefs, kFrameItemCount>& prefs);
    void setConversions(const Grid65& oxygenGrid, double pulsesPerRev);

    void onFrame(const DataFrame& frame);
    // One reading of the meter (`which` 0 lambda, 1 Ri, 2 Ip, 3 oxygen:
    // item kFirstMeterItem + which).
    void onMeterValue(int which, double value);

    // The item's filtered, multiplied value; nothing before its first value.
    std::optional<double> value(int item) const;
    // The value of a raw word in a format, before filter and multiplier.
    double converted(int raw, int format) const;
    // The last value received for the item, before conversion and filter.
    std::optional<double> rawValue(int item) const
    {
        return item >= 0 && item < kFrameItemCount ? raw_[std::size_t(item)] : std::nullopt;
    }
    const std::array<LogItemPrefs, kFrameItemCount>& prefs() const { return prefs_; }

private:
    void take(int item, double x);
    double convertedItem(int item, double raw) const;

    std::array<LogItemPrefs, kFrameItemCount> prefs_{};
    std::array<std::optional<double>, kFrameItemCount> raw_{};  // the last value received
    std::array<std::optional<double>, kFrameItemCount> filtered_{};
    Grid65 oxygenGrid_{};
    double pulsesPerRev_ = 1;
};

// Start, stop and pacing of the records, writing through a LogWriter.
struct LogPlan {
    LogMode mode = LogMode::OnPress;
    int logsPerSec = 5;
    int secsPerLog = 2;
    QString path;
    std::optional<LogFormat> format;  // by the file's extension when not set
    std::array<LogItemPrefs, kFrameItemCount> items{};
};
LogPlan logPlanFrom(const DataSettings& data);

class DataLogger {
public:
    using Clock = LogWriter::Clock;

    explicit DataLogger(LiveValues& values) : values_(values) {}

    // Opens the log (a free name next to the plan's when that file exists)
    // and writes its head. The values take the plan's item preferences (their
    // filters start afresh). False with `error()` when nothing is logged or
    // the file cannot be made. In mode 0 the first record is written now.
    bool start(const LogPlan& plan, Clock::time_point now = Clock::now());
    // Writes the records due by `now` (modes 1 and 2) and flushes when due.
    // False when the log stopped on a write failure (see error()).
    bool poll(Clock::time_point now = Clock::now());
    // Mode 0: one record now.
    bool recordNow(Clock::time_point now = Clock::now());
    // A marker line; returns its number (from 1), 0 when none was written.
    int mark(Clock::time_point now = Clock::now());
    // Closes the log. False when its last write failed.
    bool stop();

    // Logs started from now on go into `sink` instead of the plan's file
    // (the plan's name still picks the format); nullptr: into files again.
    // For checking what a log holds without a disk in the loop.
    void logInto(QByteArray* sink) { sink_ = sink; }

    bool running() const { return writer_.isOpen(); }
    QString error() const { return error_; }
    QString path() const { return writer_.path(); }
    long long rows() const { return writer_.rowsWritten(); }
    // The time until the next record is due (modes 1 and 2).
    Clock::time_point nextDue() const { return nextDue_; }
    Clock::duration interval() const { return interval_; }
    const std::vector<int>& items() const { return items_; }

private:
    // A record stamped `at`, written at `now`.
    bool writeRecord(Clock::time_point at, Clock::time_point now);

    LiveValues& values_;
    LogWriter writer_;
    LogPlan plan_;
    std::vector<int> items_;
    Clock::time_point start_{};
    Clock::time_point nextDue_{};
    Clock::duration interval_{};
    int marks_ = 0;
    QString error_;
    QByteArray* sink_ = nullptr;
};

}  // namespace sondeck
