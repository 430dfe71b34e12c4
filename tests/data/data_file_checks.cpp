/*
 * Number fields are checked character by character before Qt converts them, since Qt's own
 * conversion also takes signs, exponents and surrounding blanks. Bad input comes back as nullopt.
 * The line-end check works on raw bytes, before any text decoding.
 */
#include "tests/data/data_file_checks.h"

#include <QByteArray>

namespace sondeck::test {

std::optional<long long> strictListInt(const QString& field)
{
    if (field.isEmpty())
        return std::nullopt;
    bool ok = false;
    long long value = 0;
    if (field.startsWith(QLatin1Char('$'))) {
        const QString digits = field.mid(1);
        if (digits.isEmpty())
            return std::nullopt;
        for (QChar c : digits)
            if (!c.isDigit() && !QStringLiteral("ABCDEFabcdef").contains(c))
                return std::nullopt;
        value = digits.toLongLong(&ok, 16);
    } else {
        for (QChar c : field)
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return std::nullopt;
        value = field.toLongLong(&ok, 10);
    }
    // The digits are already checked, so what fails here is overflow: "$8000000000000000" is one
    // above the largest long long.
    if (!ok)
        return std::nullopt;
    return value;
}

std::optional<double> strictDecimal(const QString& field)
{
    int points = 0;
    int digits = 0;
    for (QChar c : field) {
        if (c == QLatin1Char('.'))
            ++points;
        else if (c >= QLatin1Char('0') && c <= QLatin1Char('9'))
            ++digits;
        else
            return std::nullopt;
    }
    if (digits == 0 || points > 1)
        return std::nullopt;
    bool ok = false;
    const double value = field.toDouble(&ok);
    if (!ok)
        return std::nullopt;
    return value;
}

bool allLinesEndWithCrLf(const QByteArray& bytes)
{
    if (bytes.isEmpty() || !bytes.endsWith("\r\n"))
        return false;
    for (qsizetype i = 0; i < bytes.size(); ++i) {
        // Testing i == 0 first keeps bytes[i - 1] inside the array.
        if (bytes[i] == '\n' && (i == 0 || bytes[i - 1] != '\r'))
            return false;
        if (bytes[i] == '\r' && (i + 1 == bytes.size() || bytes[i + 1] != '\n'))
            return false;
    }
    return true;
}

}  // namespace sondeck::test
