// What a data log takes from the line: frames of any bytes, under any item
// preferences and log mode, with polls, presses of "Log" and markers at any
// times, go through the live session and the logger into a log in memory
// without a crash or undefined behaviour; and the log keeps its shape: its
// head, then one line per row written (and per marker), each row the time
// and one cell per logged item, every cell empty or a plain number, the
// times never going back.
#include "frames/data_logger.h"
#include "frames/live_data_session.h"

#include <QByteArray>
#include <QList>

#include <charconv>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

using namespace sondeck;

namespace {

// A cell: empty, or a number as std::from_chars reads it, whole.
bool plainNumber(std::string_view cell, double* out)
{
    if (cell.empty())
        return true;
    double v = 0;
    const auto r = std::from_chars(cell.data(), cell.data() + cell.size(), v);
    if (r.ec != std::errc() || r.ptr != cell.data() + cell.size())
        return false;
    *out = v;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    constexpr std::size_t kHead = 3 + kFrameItemCount;
    if (size < kHead)
        return 0;
    LogPlan plan;
    plan.mode = LogMode(data[0] % 3);
    plan.logsPerSec = 1 + data[1] % 50;
    plan.secsPerLog = 1 + data[1] % 5;
    const bool csv = data[2] & 1;
    const bool ignoreCrc = data[2] & 2;
    plan.path = csv ? QStringLiteral("drive.csv") : QStringLiteral("drive.msl");
    static const double filters[] = {0, 0.3, 0.9, 0.999};
    static const double multipliers[] = {0, 1, 2.5, -1e6};
    for (int i = 0; i < kFrameItemCount; ++i) {
        const uint8_t b = data[3 + i];
        LogItemPrefs& item = plan.items[std::size_t(i)];
        item.logged = b & 1;
        item.format = (b >> 1) % 7;
        item.filter = filters[(b >> 4) & 3];
        item.multiplier = multipliers[b >> 6];
    }
    data += kHead;
    size -= kHead;

    LiveDataSession session;
    session.setIgnoreCrc(ignoreCrc);
    DataLogger& logger = session.logger();
    QByteArray log;
    logger.logInto(&log);
    using Clock = DataLogger::Clock;
    Clock::time_point now{};
    if (!logger.start(plan, now))
        return 0;
    const std::size_t columns = logger.items().size();

    int marks = 0;
    while (size > 0) {
        const uint8_t op = *data++;
        --size;
        switch (op & 3) {
        case 0: {  // received bytes
            const std::size_t n = std::min<std::size_t>(size, (op >> 2) + 1);
            session.feed(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(n)));
            data += n;
            size -= n;
            break;
        }
        case 1:  // time passes; the viewer's timer polls
            now += std::chrono::milliseconds((op >> 2) * 37);
            if (!logger.poll(now))
                abort();
            break;
        case 2:  // "Log" pressed in mode 0
            if (plan.mode == LogMode::OnPress && !logger.recordNow(now))
                abort();
            break;
        case 3:
            if (logger.mark(now) > 0)
                ++marks;
            break;
        }
    }
    const long long rows = logger.rows();
    if (!logger.stop())
        abort();

    const QList<QByteArray> lines = log.split('\n');
    // Every line ends in CR LF: the last piece is empty.
    if (lines.isEmpty() || !lines.last().isEmpty())
        abort();
    const qsizetype head = csv ? 2 : 3;
    if (lines.size() - 1 != head + rows + marks)
        abort();
    const char separator = csv ? ',' : '\t';
    double lastTime = -1;
    for (qsizetype l = head; l < lines.size() - 1; ++l) {
        const QByteArray& line = lines[l];
        if (!line.endsWith('\r'))
            abort();
        const std::string_view text(line.constData(), std::size_t(line.size() - 1));
        if (text.substr(0, 5) == "MARK ")
            continue;
        std::size_t fields = 0;
        std::size_t from = 0;
        for (;;) {
            const std::size_t to = text.find(separator, from);
            const std::string_view cell = text.substr(from, to == std::string_view::npos ? text.npos : to - from);
            double value = 0;
            if (!plainNumber(cell, &value))
                abort();
            if (fields == 0) {
                if (cell.empty() || value < lastTime)
                    abort();
                lastTime = value;
            }
            ++fields;
            if (to == std::string_view::npos)
                break;
            from = to + 1;
        }
        if (fields != columns + 1)
            abort();
    }
    return 0;
}
