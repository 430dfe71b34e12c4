#pragma once
#include <QString>

namespace sondeck::test {

// Path of the project's data folder (WBdata.ini, dConf.ini).
QString dataDir();

}  // namespace sondeck::test
