#pragma once
// Strict readers for the shipped data files' numbers. The program reads these
// fields leniently ("12x" is 12, "" is 0), so a typo in a data file would be
// taken silently; the checks of the shipped files read them strictly.
#include <QByteArray>
#include <QString>

#include <optional>

namespace sondeck::test {

// "$" and hexadecimal digits, or decimal digits; nothing else, no blanks.
std::optional<long long> strictListInt(const QString& field);
// A plain decimal number: digits with at most one "." ("5.0", "8.192").
std::optional<double> strictDecimal(const QString& field);

// Every line of `bytes` ends with CR LF: no lone LF, no lone CR, and the last
// line is terminated.
bool allLinesEndWithCrLf(const QByteArray& bytes);

}  // namespace sondeck::test
