/*
 * Gives tests the data folder's path, fixed at compile time by SONDECK_DATA_DIR.
 */
#include "tests/support/test_support.h"

namespace sondeck::test {

QString dataDir()
{
    return QStringLiteral(SONDECK_DATA_DIR);
}

}  // namespace sondeck::test
