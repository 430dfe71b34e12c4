#pragma once
// Frames and byte streams the frame tests are built from.
#include <cstdint>
#include <initializer_list>
#include <vector>

#include "link/data_frame.h"

namespace sondeck::samples {

using Bytes = std::vector<uint8_t>;

// A frame with count `count` and words that differ from frame to frame.
// None of its 26 bytes after the sync pair is 0x5A (checked by the tests),
// so a sample never holds a false start of a frame.
inline DataFrame sampleFrame(uint8_t count)
{
    DataFrame f;
    f.count = count;
    for (std::size_t j = 0; j < kFrameWordCount; ++j)
        f.words[j] = uint16_t(0x1000u * (j % 5) + 0x0111u * count + 0x0003u * j);
    return f;
}

// Builds a byte stream piece by piece.
class StreamBuilder {
public:
    StreamBuilder& frame(const DataFrame& f, bool badChecksum = false)
    {
        const FrameBytes b = encodeFrame(f, badChecksum);
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    // The first `n` bytes of a frame only.
    StreamBuilder& head(const DataFrame& f, std::size_t n)
    {
        const FrameBytes b = encodeFrame(f);
        bytes_.insert(bytes_.end(), b.begin(), b.begin() + long(n));
        return *this;
    }
    StreamBuilder& raw(std::initializer_list<uint8_t> b)
    {
        bytes_.insert(bytes_.end(), b.begin(), b.end());
        return *this;
    }
    Bytes bytes() const { return bytes_; }

private:
    Bytes bytes_;
};

}  // namespace sondeck::samples
