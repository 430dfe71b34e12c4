/*
 * Lays a frame's count and words out as line bytes, closes them with the checksum, and sorts word
 * numbers into kinds.
 */
#include "link/data_frame.h"

namespace sondeck {

uint8_t frameChecksum(const uint8_t* first27)
{
    unsigned sum = 0;
    for (std::size_t i = 0; i + 1 < kFrameSize; ++i)
        sum += first27[i];
    // The two sync bytes alone add up to 0xFF, so a frame with zero count and words gets checksum
    // 0x00.
    return uint8_t(~sum & 0xFFu);
}

FrameBytes encodeFrame(const DataFrame& frame, bool forceCrcError)
{
    FrameBytes bytes{};
    bytes[0] = kFrameSync1;
    bytes[1] = kFrameSync2;
    bytes[2] = frame.count;
    for (std::size_t j = 0; j < kFrameWordCount; ++j) {
        bytes[3 + 2 * j] = uint8_t(frame.words[j] >> 8);
        bytes[4 + 2 * j] = uint8_t(frame.words[j] & 0xFFu);
    }
    uint8_t checksum = frameChecksum(bytes.data());
    // The subtraction wraps modulo 256: a correct 0x00 goes out as 0xFF.
    if (forceCrcError)
        checksum = uint8_t(checksum - 1u);  // as if one more had been added to the sum
    bytes[kFrameSize - 1] = checksum;
    return bytes;
}

WordKind wordKindOf(int number)
{
    switch (number) {
    case kWordLambda16:
    case kWordIpx:
        return WordKind::Lambda;
    case kWordU1:
    case kWordU2:
    case kWordU3T4:
        return WordKind::UserInput;
    case kWordT1U4:
    case kWordT2U5:
    case kWordT3U6:
        return WordKind::Thermocouple;
    case kWordThermistorVss:
        return WordKind::Thermistor;
    // Words 1, 11 and 12 end here, as do numbers outside the frame.
    default:
        return WordKind::None;
    }
}

}  // namespace sondeck
