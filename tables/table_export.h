#pragma once
// A table as the bytes the controller holds, as text for a spreadsheet:
//   Table <pin as listed>
//   Addr<TAB>Data (byte)
//   007A<TAB>BC          low byte of entry 0
//   007B<TAB>0A          high byte of entry 0
//   ...                  130 byte lines in all
// Lines end in CR LF.
#include <QString>

namespace sondeck {

class OutputTableModel;

QString tableClipboardText(const OutputTableModel& model, const QString& pinText);

}  // namespace sondeck
