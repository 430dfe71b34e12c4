#pragma once
// Facts fixed when Sondeck is built: its version and where the installed
// programs find the shipped data files.
#include <QString>

namespace sondeck {

// The version the build was configured with, e.g. "0.1.0".
QString sondeckVersion();

// The shipped data folder relative to the folder of the programs, as
// installed ("../share/sondeck"); the build tree mirrors it.
QString shippedDataFromPrograms();

}  // namespace sondeck
