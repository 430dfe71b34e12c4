#pragma once
// Smart memory commands: "b", "w" and "q" read or write one, two or four of
// the controller's byte-wide registers with its "g" (get) and "s" (set)
// commands, least significant byte first.
//
//   b 12        -> g12
//   w 20 1234   -> s2034 s2112        (value hexadecimal)
//   q 0 .10     -> s000A s0100 s0200 s0300   (a "." makes it decimal)
//
// The letter may be followed by the address directly ("b12 34" is "b 12 34").
// The address and a hexadecimal value are read with `parseHexLenient`; a "$"
// in the value forces hexadecimal even when it has a dot.
#include <QString>
#include <QStringList>

namespace sondeck {

// True when `command` is handled as a smart memory command: smart commands
// are on, it is longer than one character and begins with a lower-case
// "b", "w" or "q".
bool isSmartMemoryCommand(const QString& command, bool smartCommandsOn);

// The controller commands a smart memory command stands for, in sending
// order. Only the low 8 bits of each register number are written.
QStringList expandSmartMemoryCommand(const QString& command);

}  // namespace sondeck
