/*
 * Turns one frame, a log mode or a chosen file name into the strings the viewer shows, each
 * function working from its arguments alone with no state between calls.
 */
#include "frames/data_viewer_rules.h"

#include <QFileInfo>

#include "frames/frame_conversions.h"
#include "settings/text_lists.h"

namespace sondeck {

std::array<QString, kViewerStatusFields> viewerStatusTexts(const DataFrame& frame)
{
    std::array<QString, kViewerStatusFields> texts;
    texts[0] = QString::number(frame.count) + u'.';
    for (int w = 1; w <= int(kFrameWordCount); ++w)
        texts[std::size_t(w)] = hex4(frame.word(w));
    return texts;
}

QString viewerWordLine(const DataFrame& frame)
{
    const uint16_t ipx = frame.word(kWordIpx);
    return QStringLiteral("L16=") + QString::number(frame.word(kWordLambda16), 16).toUpper() + QStringLiteral(" Ipx=$") +
           QString::number(ipx, 16).toUpper() + QStringLiteral(" (") + QString::number(ipx) + QStringLiteral(".)");
}

QString viewerLambdaText(const DataFrame& frame)
{
    // The offset is a hundredth of the last digit shown, so it matters only next to a rounding
    // boundary: 0.999495 reads 1.000, not 0.999.
    const double lambda = lambdaFromLambda16(frame.word(kWordLambda16)) + 0.00001;
    return QStringLiteral("%1  ").arg(lambda, 6, 'f', 3);
}

RateField rateFieldFor(int mode, int logsPerSec, int secsPerLog)
{
    switch (mode) {
    case 1:
        return {QString::number(logsPerSec), true};
    case 2:
        return {QString::number(secsPerLog), true};
    default:
        return {QStringLiteral("0"), false};
    }
}

QString logFileNameForChoice(const QString& chosen, int patternIndex)
{
    if (QFileInfo(chosen).fileName().contains(u'.'))
        return chosen;
    // An index outside the list yields an empty extension, as the last pattern does, so the name
    // gets a lone dot.
    return chosen + u'.' + kLogFileExtensions.value(patternIndex);
}

QString viewerTitleWithCounters(const QString& counters)
{
    return kDataViewerTitle + QStringLiteral("- ") + counters;
}

}  // namespace sondeck
