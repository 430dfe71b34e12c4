#pragma once
// The controller's serial data frame: 28 bytes on the line, no separators.
//
//   offset 0      sync 1, 0x5A
//   offset 1      sync 2, 0xA5
//   offset 2      frame count (8 bit, +1 per frame, wrapping 255 -> 0)
//   offset 1+2n   word n (n = 1..12), unsigned 16 bit, high byte first
//   offset 27     checksum: complement of the low 8 bits of the sum of
//                 bytes 0..26, so that the 8-bit sum of all 28 bytes is 0xFF
//
// This header is the one definition of the frame: its bytes, its words, the
// names the frame-item lists use for them and the emulator's raw limits.
#include <QString>

#include <array>
#include <cstddef>
#include <cstdint>

namespace sondeck {

inline constexpr std::size_t kFrameSize = 28;
inline constexpr uint8_t kFrameSync1 = 0x5A;
inline constexpr uint8_t kFrameSync2 = 0xA5;
inline constexpr std::size_t kFrameWordCount = 12;
// Words 7, 8 and 9 of a frame that asks the unit to enter CONFIG mode.
inline constexpr uint16_t kConfigRequestWord = 0xAAAA;

// Word numbers as on the wire (1-based).
enum FrameWordNumber : int {
    kWordFrameTime = 1,
    kWordLambda16 = 2,
    kWordIpx = 3,
    kWordU1 = 4,
    kWordU2 = 5,
    kWordU3T4 = 6,
    kWordT1U4 = 7,
    kWordT2U5 = 8,
    kWordT3U6 = 9,
    kWordThermistorVss = 10,
    kWordRpmCount = 11,
    kWordStatus = 12,
};

// A received or built frame. `words[0]` is word 1, `words[11]` word 12.
// `checksumOk` is false only for a frame the parser delivers although its
// checksum failed (see FrameParser::setIgnoreCrc).
struct DataFrame {
    uint8_t count = 0;
    std::array<uint16_t, kFrameWordCount> words{};
    bool checksumOk = true;

    // Word `number` (1..12); 0 for any other number.
    uint16_t word(int number) const
    {
        return number >= 1 && number <= int(kFrameWordCount) ? words[std::size_t(number - 1)] : 0;
    }
    // True when words 7, 8 and 9 all carry the CONFIG-mode request marker.
    bool isConfigRequest() const
    {
        return word(kWordT1U4) == kConfigRequestWord && word(kWordT2U5) == kConfigRequestWord &&
               word(kWordT3U6) == kConfigRequestWord;
    }
    bool operator==(const DataFrame&) const = default;
};

using FrameBytes = std::array<uint8_t, kFrameSize>;

// The 28 bytes of `frame` (its `checksumOk` is not used). With
// `forceCrcError` the checksum byte is one less than the correct one, so
// every receiver drops the frame.
FrameBytes encodeFrame(const DataFrame& frame, bool forceCrcError = false);

// The checksum byte for the first 27 bytes of a frame.
uint8_t frameChecksum(const uint8_t* first27);

// The frame items as the program's lists name them: the count byte, words 1
// to 12, then four values of the ETAS meter that are not frame words.
inline const QString kFrameItemList = QStringLiteral(
    "Frame Count|Frame Time|Lambda-16|Ipx|U1|U2|U3 / T4|T1 / U4|T2 / U5|T3 / U6|Thermistor / VSS|"
    "RPM Count|Status|ETAS Lambda|ETAS Zi|ETAS Ip|ETAS % o2");
inline constexpr int kFrameItemCount = 17;

// What kind of quantity a word carries, as its list value: words 2 to 10
// in order are "0|0|1|1|1|2|2|2|3"; the other words have none.
enum class WordKind : int {
    None = -1,
    Lambda = 0,        // Lambda-16, Ipx
    UserInput = 1,     // U1, U2, U3 / T4
    Thermocouple = 2,  // T1 / U4, T2 / U5, T3 / U6
    Thermistor = 3,    // Thermistor / VSS
};
inline const QString kWordKindList = QStringLiteral("0|0|1|1|1|2|2|2|3");
// Kind of word `number` (1..12); None outside words 2 to 10.
WordKind wordKindOf(int number);

// The four ways a controller fills word 2.
enum class Word2Mode : int {
    Lambda16 = 0,      // Lambda-16 code, 0..65535
    DacCount5V = 1,    // 12-bit DAC count, 4095 = 5.000 V
    DacCount8V = 2,    // 12-bit DAC count, 4095 = 8.192 V
    IpxM7D = 3,        // Ipx code (controller model M7D), 0..9000
};
inline const QString kWord2ModeList =
    QStringLiteral("Lambda-16|Voltrak 5.000 Volt|Voltrak 8.192 Volt|Ipx(0), M7D");
// Largest raw value of word 2 in each mode: 65535, 4095, 4095, 9000.
inline constexpr std::array<uint16_t, 4> kWord2ModeMaximum{65535, 4095, 4095, 9000};

// Raw limits of words 2 to 12 (index 0 = word 2), the emulator's maxima.
// The same numbers as the settings text kEmulatorMaxValueList.
inline constexpr std::array<uint16_t, 11> kFrameWordMaximum{65535, 9000, 8191, 8191, 8191, 1023,
                                                            1023, 1023, 1023, 65535, 65535};

}  // namespace sondeck
