#pragma once
// A reader of the two log formats written for the tests alone (not the
// writer's code): CSV by RFC 4180 and the tab-separated log with its title
// line and MARK lines.
#include <QFile>
#include <QString>
#include <QStringList>

#include <vector>

namespace sondeck::test {

struct ReadLog {
    QString title;                 // tab-separated log only, without its quotes
    QStringList names;
    QStringList units;
    std::vector<QStringList> rows;
    std::vector<int> marksAfterRow;  // MARK lines: how many rows came before
    bool wellFormed = true;          // every line had CR LF and the right field count
};

inline QStringList splitCsvLine(const QString& line, bool* ok)
{
    QStringList fields;
    QString field;
    bool quoted = false;
    for (qsizetype i = 0; i < line.size(); ++i) {
        const QChar c = line[i];
        if (quoted) {
            if (c == u'"' && i + 1 < line.size() && line[i + 1] == u'"') {
                field += u'"';
                ++i;
            } else if (c == u'"') {
                quoted = false;
            } else {
                field += c;
            }
        } else if (c == u'"' && field.isEmpty()) {
            quoted = true;
        } else if (c == u',') {
            fields << field;
            field.clear();
        } else {
            field += c;
        }
    }
    if (quoted && ok)
        *ok = false;
    fields << field;
    return fields;
}

inline ReadLog readLogFile(const QString& path, bool csv)
{
    ReadLog log;
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly)) {
        log.wellFormed = false;
        return log;
    }
    const QString text = QString::fromUtf8(f.readAll());
    if (!text.isEmpty() && !text.endsWith(QLatin1String("\r\n")))
        log.wellFormed = false;
    QStringList lines = text.split(QStringLiteral("\r\n"));
    if (!lines.isEmpty() && lines.last().isEmpty())
        lines.removeLast();
    int at = 0;
    if (!csv) {
        if (lines.isEmpty() || !lines[0].startsWith(u'"') || !lines[0].endsWith(u'"')) {
            log.wellFormed = false;
            return log;
        }
        log.title = lines[0].mid(1, lines[0].size() - 2);
        at = 1;
    }
    auto split = [&](const QString& line) {
        return csv ? splitCsvLine(line, &log.wellFormed) : line.split(u'\t');
    };
    if (lines.size() < at + 2) {
        log.wellFormed = false;
        return log;
    }
    log.names = split(lines[at]);
    log.units = split(lines[at + 1]);
    for (int i = at + 2; i < lines.size(); ++i) {
        if (!csv && lines[i].startsWith(QLatin1String("MARK "))) {
            log.marksAfterRow.push_back(int(log.rows.size()));
            continue;
        }
        const QStringList fields = split(lines[i]);
        if (fields.size() != log.names.size())
            log.wellFormed = false;
        log.rows.push_back(fields);
    }
    return log;
}

}  // namespace sondeck::test
