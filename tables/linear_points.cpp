/*
 * Moves the linear table's point fields between their texts and the settings, and judges and reads
 * those texts as numbers. Texts are kept as typed and converted only on use, so a field that fails
 * `checkNumberText` is still stored and loaded. Array positions, `PointField` values and places in
 * `Param_List` must stay in step.
 */
#include "tables/linear_points.h"

#include <QRegularExpression>

#include "settings/settings_store.h"
#include "settings/text_lists.h"

namespace sondeck {

QString axisVariableName(AxisVariable variable)
{
    return listField(kAxisVariableNames, static_cast<int>(variable));
}

AxisVariable axisVariableFromText(const QString& text)
{
    const qsizetype at = kAxisVariableNames.indexOf(text);
    if (at < 0)
        return AxisVariable::Afr;
    // The number of "|" before the match is the field index: one stands before "Lambda", giving 1.
    // The search is case-sensitive, and an empty text matches at 0 and gives AFR.
    const auto index = kAxisVariableNames.left(at).count(QLatin1Char('|'));
    return index < kAxisVariableCount ? static_cast<AxisVariable>(index) : AxisVariable::Afr;
}

// A true result means the text is bad. "1.2.3" fails at its second point and "5-3" at the inner
// minus, while a lone "-" or "." passes.
bool checkNumberText(QStringView text)
{
    int points = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c == QLatin1Char('.')) {
            if (++points > 1)
                return true;
        } else if (c == QLatin1Char('-')) {
            if (i != 0)
                return true;
        } else if (c < QLatin1Char('0') || c > QLatin1Char('9')) {
            return true;
        }
    }
    return false;
}

double readNumberText(QStringView text)
{
    return parseNumberLenient(text);
}

double readVoltsText(QStringView text)
{
    return parseNumberLenientUnbounded(text);
}

LinearPoints::LinearPoints()
{
    for (int i = 0; i < kPointFieldCount; ++i)
        texts[i] = listField(kDefaultParamList, i);
}

LinearPoints LinearPoints::fromSettings(const ConfSettings& conf)
{
    LinearPoints points;
    // Overwrites every default from the constructor, so a short list does not keep default values
    // at its end.
    for (int i = 0; i < kPointFieldCount; ++i)
        points.texts[i] = listField(conf.paramList, i);
    points.useLimitVolts = listInt(conf.checkboxList, 0) == 1;
    points.midPointCount = conf.midPoints >= 0 && conf.midPoints <= kMaxMidPoints ? conf.midPoints : 0;
    return points;
}

void LinearPoints::storeTo(ConfSettings& conf) const
{
    static const QRegularExpression breaks(QStringLiteral("[|\\r\\n]"));
    QString list;
    for (const QString& t : texts) {
        // "14|7" is stored as "14"; keeping the bar would shift every later field by one place.
        const qsizetype cut = t.indexOf(breaks);
        list += (cut < 0 ? t : t.left(cut)) + QLatin1Char('|');
    }
    conf.paramList = list;
    conf.checkboxList = useLimitVolts ? QStringLiteral("1|") : QStringLiteral("0|");
    conf.midPoints = midPointCount;
}

}  // namespace sondeck
