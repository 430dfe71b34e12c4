#pragma once
// The data viewer's texts and rules, without widgets: what one frame shows,
// the rate field of each log mode, and the log file name the "File..."
// dialog's choice gives.
#include <QString>
#include <QStringList>

#include <array>

#include "link/data_frame.h"

namespace sondeck {

inline const QString kDataViewerTitle = QStringLiteral(" Data Viewer 0.8d ");
inline constexpr int kViewerStatusFields = 13;
inline const QString kLogFileDialogTitle = QStringLiteral("Create/Save Log File");
// The dialog's patterns as the file chooser takes them, and the extension
// each adds to a name without a ".".
inline const QStringList kLogFilePatterns{QStringLiteral("Comma Separated Value (*.csv)"),
                                          QStringLiteral("Log file (*.log)"), QStringLiteral("Text file (*.txt)"),
                                          QStringLiteral("All (*.*)")};
inline const QStringList kLogFileExtensions{QStringLiteral("csv"), QStringLiteral("log"), QStringLiteral("txt"),
                                            QString()};

// Field 0 the count and "."; fields 1..12 words 1..12 as 4 hex digits.
std::array<QString, kViewerStatusFields> viewerStatusTexts(const DataFrame& frame);
// "L16=1000 Ipx=$FD2 (4050.)": hex without leading zeros.
QString viewerWordLine(const DataFrame& frame);
// Lambda of word 2 (+0.00001) with three decimals, right-aligned to six
// characters, then two blanks: " 1.000  ".
QString viewerLambdaText(const DataFrame& frame);

// The rate field in a log mode: "0" (disabled) in mode 0, logs per second
// in mode 1, seconds per log in mode 2.
struct RateField {
    QString text;
    bool enabled = false;
};
RateField rateFieldFor(int mode, int logsPerSec, int secsPerLog);

// The log file name for a name chosen with pattern `patternIndex`: a file
// name (without its folder) that has no "." gets "." and the pattern's
// extension ("data" + "*.csv" is "data.csv"; "All (*.*)" adds a lone ".").
QString logFileNameForChoice(const QString& chosen, int patternIndex);

// The viewer's title with the parser's counters after it.
QString viewerTitleWithCounters(const QString& counters);

}  // namespace sondeck
