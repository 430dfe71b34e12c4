#pragma once
// Example firmware images for the virtual units, written as HXF text: code
// for every application page of the unit's flash device and the unit's
// factory EE. The virtual unit does not run the code; the images let a
// re-flash be tried end to end without a real firmware file.
#include <string>

namespace sondeck::sim {

enum class FirmwareFor { Controller, Display };

// The version the virtual units report unless told otherwise: firmware new
// enough to be re-flashed the normal way (0x16 and lower need a rescue).
inline constexpr const char* kDefaultControllerVersion = "3C24";
inline constexpr const char* kDefaultDisplayVersion = "5224";

// The whole HXF file, CR LF line ends; the same bytes on every call.
std::string exampleFirmwareHxf(FirmwareFor unit);

}  // namespace sondeck::sim
