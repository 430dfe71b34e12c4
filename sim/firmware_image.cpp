/*
 * Builds an HXF text from "!" lines, code records, EE records and an end record. The code comes
 * from a fixed generator, and the EE is copied from a freshly constructed virtual unit, so the
 * image follows that unit's defaults without a second table to maintain.
 */
#include "sim/firmware_image.h"

#include <cstdint>
#include <cstdio>
#include <span>
#include <vector>

#include "sim/bootloader.h"
#include "sim/controller.h"
#include "sim/display_unit.h"

namespace sondeck::sim {
namespace {

constexpr std::size_t kRecordBytes = 16;

// One record: letter, ":", LL, AAAA, TT 00, data, checksum (Intel HEX).
std::string record(char letter, std::size_t address, std::span<const uint8_t> bytes)
{
    // The sum covers length, both address bytes and data. The type byte is 00 and adds nothing,
    // and the letter is left out.
    unsigned sum = static_cast<unsigned>(bytes.size()) + ((address >> 8) & 0xFF) + (address & 0xFF);
    char head[16];
    std::snprintf(head, sizeof head, "%c:%02X%04X00", letter, static_cast<unsigned>(bytes.size()),
                  static_cast<unsigned>(address & 0xFFFF));
    std::string line = head;
    for (uint8_t b : bytes) {
        char hex[3];
        std::snprintf(hex, sizeof hex, "%02X", b);
        line += hex;
        sum += b;
    }
    char check[3];
    // The checksum brings the sum to a multiple of 256: a sum of 1 gives FF, as in the end record.
    // The outer modulo turns 256 into 00 when the sum is already a multiple.
    std::snprintf(check, sizeof check, "%02X", (256 - sum % 256) % 256);
    return line + check + "\r\n";
}

std::string records(char letter, std::span<const uint8_t> bytes)
{
    std::string text;
    // The last record is shorter when the size is not a multiple of 16; 20 bytes give records of
    // 16 and 4.
    for (std::size_t a = 0; a < bytes.size(); a += kRecordBytes)
        text += record(letter, a, bytes.subspan(a, std::min(kRecordBytes, bytes.size() - a)));
    return text;
}

// A banner the image starts with, then bytes that differ from page to page
// and from the erased 0xFF, so that a page written wrong or not at all shows.
std::vector<uint8_t> exampleCode(std::size_t size, const std::string& banner)
{
    std::vector<uint8_t> code(size);
    uint32_t state = 0x5EED1234u;
    for (std::size_t i = 0; i < size; ++i) {
        // The 32-bit state wraps by design, and its top byte is used because the low bits of such
        // a generator repeat quickly. It advances under the banner too, so the banner's length
        // does not shift the later bytes.
        state = state * 1664525u + 1013904223u;
        code[i] = i < banner.size() ? static_cast<uint8_t>(banner[i]) : static_cast<uint8_t>(state >> 24);
        if (code[i] == 0xFF)
            code[i] = 0x00;
    }
    return code;
}

}  // namespace

std::string exampleFirmwareHxf(FirmwareFor unit)
{
    const bool controller = unit == FirmwareFor::Controller;
    const FlashDevice device = controller ? controllerFlashDevice() : displayFlashDevice();
    const std::string what = controller ? "controller" : "display unit";
    const std::string version = controller ? kDefaultControllerVersion : kDefaultDisplayVersion;
    const std::string banner = "Sondeck virtual " + what + " firmware " + version;

    std::vector<uint8_t> ee;
    if (controller) {
        // A default-constructed unit holds the factory EE; its bytes are copied out before it goes
        // away.
        const Controller factory;
        ee.assign(factory.ee().begin(), factory.ee().end());
    } else {
        const DisplayUnit factory;
        ee.assign(factory.ee().begin(), factory.ee().end());
    }

    std::string text = "!" + banner + " (example image made by sondeck-sim; the virtual unit does not run it)\r\n";
    text += "!Flash device " + device.id + ": " + std::to_string(device.applicationPages) + " pages of " +
            std::to_string(device.pageSize) + " bytes, " + std::to_string(ee.size()) + " bytes EE (factory values)\r\n";
    text += "!\r\n";
    text += records('C', exampleCode(device.applicationBytes(), banner));
    text += records('E', ee);
    text += "E:00000001FF\r\n";
    return text;
}

}  // namespace sondeck::sim
