#include "frames/frame_parser.h"

#include <algorithm>
#include <cstring>

namespace sondeck {

namespace {

constexpr std::size_t kBodySize = kFrameSize - 2;  // count, words, checksum

}  // namespace

QString frameCountersText(const FrameCounters& counters)
{
    return QStringLiteral("%1 frames, %2 bad, %3 bytes skipped")
        .arg(counters.good)
        .arg(counters.badChecksum)
        .arg(counters.skippedBytes);
}

bool FrameParser::finishFrame(const uint8_t* body)
{
    // The sync pair adds up to 0xFF; the frame is good when the rest brings
    // the 8-bit sum back to 0xFF.
    unsigned sum = 0xFF;
    for (std::size_t k = 0; k < kBodySize; ++k)
        sum += body[k];
    const bool good = (sum & 0xFFu) == 0xFFu;
    if (good)
        ++counters_.good;
    else
        ++counters_.badChecksum;
    if (!good && !ignoreCrc_)
        return false;
    frame_.count = body[0];
    for (std::size_t j = 0; j < kFrameWordCount; ++j)
        frame_.words[j] = uint16_t((unsigned(body[1 + 2 * j]) << 8) | body[2 + 2 * j]);
    frame_.checksumOk = good;
    return true;
}

std::optional<DataFrame> FrameParser::feed(uint8_t byte)
{
    switch (position_) {
    case 0:
        if (byte == kFrameSync1)
            position_ = 1;
        else
            ++counters_.skippedBytes;
        return std::nullopt;
    case 1:
        // A byte that breaks the pair is dropped, not taken as a new 5A.
        if (byte == kFrameSync2) {
            position_ = 2;
        } else {
            position_ = 0;
            counters_.skippedBytes += 2;  // the 5A and the byte that broke the pair
        }
        return std::nullopt;
    default:
        body_[position_ - 2] = byte;
        if (++position_ < kFrameSize)
            return std::nullopt;
        position_ = 0;
        if (!finishFrame(body_.data()))
            return std::nullopt;
        return frame_;
    }
}

std::size_t FrameParser::scan(const uint8_t* data, std::size_t size, bool& completed)
{
    std::size_t i = 0;
    while (i < size) {
        if (position_ == 0) {
            const void* hit = std::memchr(data + i, kFrameSync1, size - i);
            if (hit == nullptr) {
                counters_.skippedBytes += size - i;
                return size;
            }
            const std::size_t at = std::size_t(static_cast<const uint8_t*>(hit) - data);
            counters_.skippedBytes += at - i;
            i = at + 1;
            if (size - i >= kFrameSize - 1) {
                // The whole frame is at hand: read it in place.
                if (data[i] != kFrameSync2) {
                    ++i;  // the byte that broke the pair is not a new start
                    counters_.skippedBytes += 2;
                    continue;
                }
                const uint8_t* body = data + i + 1;
                i += kFrameSize - 1;
                if (finishFrame(body)) {
                    completed = true;
                    return i;
                }
                continue;
            }
            position_ = 1;
            continue;
        }
        if (position_ == 1) {
            if (data[i++] == kFrameSync2) {
                position_ = 2;
            } else {
                position_ = 0;
                counters_.skippedBytes += 2;
            }
            continue;
        }
        // A frame begun in an earlier call: take what it still needs.
        const std::size_t take = std::min(kFrameSize - position_, size - i);
        std::memcpy(body_.data() + (position_ - 2), data + i, take);
        position_ += take;
        i += take;
        if (position_ == kFrameSize) {
            position_ = 0;
            if (finishFrame(body_.data())) {
                completed = true;
                return i;
            }
        }
    }
    return i;
}

std::size_t FrameParser::feed(std::span<const uint8_t> bytes, std::vector<DataFrame>& out)
{
    const std::size_t before = out.size();
    feed(bytes, [&out](const DataFrame& frame) { out.push_back(frame); });
    return out.size() - before;
}

}  // namespace sondeck
