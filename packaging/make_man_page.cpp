// make_man_page: writes a program's manual page from its --help text, so
// the manual and the help cannot say different things.
//
//   make_man_page --name NAME --summary TEXT --version V --date D
//                 [--see-also TEXT] [--verbs] --output FILE -- PROGRAM
//
// The help texts follow a few shapes, and each becomes its man form:
//  - "Usage: ..." lines (and lines indented under them): SYNOPSIS
//  - a line at the left margin ending in ":" with an indented block under
//    it: a section (.SH)
//  - "  term  description" lines, with continuation lines indented under
//    the description: a tagged list (.TP)
//  - any other lines: paragraphs, filled by man
// With --verbs, the "Verbs:" section's entries are expanded with each
// verb's own "PROGRAM VERB --help".
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QRegularExpression>
#include <QStringList>

#include <cstdio>

namespace {

struct Options {
    QString name, summary, version, date, seeAlso, output, program;
    bool verbs = false;
};

[[noreturn]] void fail(const QString& message)
{
    std::fprintf(stderr, "make_man_page: %s\n", qPrintable(message));
    std::exit(1);
}

QString helpOf(const QString& program, const QStringList& args)
{
    QProcess process;
    process.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    process.start(program, args);
    if (!process.waitForFinished(30000) || process.exitStatus() != QProcess::NormalExit || process.exitCode() != 0)
        fail(QStringLiteral("%1 %2 did not give its help").arg(program, args.join(QLatin1Char(' '))));
    return QString::fromUtf8(process.readAllStandardOutput());
}

// Text as troff reads it literally: backslashes, minus signs and a leading
// control character escaped.
QString escaped(QString text)
{
    text.replace(QLatin1Char('\\'), QStringLiteral("\\e"));
    text.replace(QLatin1Char('-'), QStringLiteral("\\-"));
    if (text.startsWith(QLatin1Char('.')) || text.startsWith(QLatin1Char('\'')))
        text.prepend(QStringLiteral("\\&"));
    return text;
}

int indentOf(const QString& line)
{
    int n = 0;
    while (n < line.size() && line[n] == QLatin1Char(' '))
        ++n;
    return n;
}

// "  --port COMn|PATH   the unit's port ..." : indent, term, description.
struct TermLine {
    bool ok = false;
    int indent = 0;
    QString term, description;
};

TermLine termLine(const QString& line)
{
    static const QRegularExpression shape(QStringLiteral("^( *)(\\S(?:\\S| (?! ))*?)  +(\\S.*)$"));
    const QRegularExpressionMatch m = shape.match(line);
    TermLine t;
    if (!m.hasMatch() || m.captured(2).size() > 32)
        return t;
    t.ok = true;
    t.indent = int(m.captured(1).size());
    t.term = m.captured(2);
    t.description = m.captured(3);
    return t;
}

bool isHeading(const QStringList& lines, int i)
{
    const QString& line = lines[i];
    return !line.isEmpty() && indentOf(line) == 0 && line.endsWith(QLatin1Char(':')) &&
           (i == 0 || lines[i - 1].trimmed().isEmpty()) && i + 1 < lines.size() && indentOf(lines[i + 1]) > 0 &&
           !lines[i + 1].trimmed().isEmpty();
}

class Writer {
public:
    explicit Writer(Options options) : o_(std::move(options)) {}

    QString page(const QString& help)
    {
        out_ += QStringLiteral(".TH %1 1 \"%2\" \"Sondeck %3\" \"Sondeck Manual\"\n")
                    .arg(o_.name.toUpper(), o_.date, o_.version);
        // Left-aligned, unhyphenated: option names and paths stay whole.
        out_ += QStringLiteral(".nh\n.ad l\n");
        out_ += QStringLiteral(".SH NAME\n%1 \\- %2\n").arg(escaped(o_.name), escaped(o_.summary));
        QStringList lines = help.split(QLatin1Char('\n'));
        int i = synopsis(lines);
        out_ += QStringLiteral(".SH DESCRIPTION\n");
        body(lines.mid(i), true);
        if (!o_.seeAlso.isEmpty())
            out_ += QStringLiteral(".SH SEE ALSO\n%1\n").arg(escaped(o_.seeAlso));
        return out_;
    }

private:
    // The usage lines; returns the index of the first line after them.
    int synopsis(const QStringList& lines)
    {
        int i = 0;
        while (i < lines.size() && lines[i].trimmed().isEmpty())
            ++i;
        if (i == lines.size() || !lines[i].startsWith(QLatin1String("usage:"), Qt::CaseInsensitive))
            fail(QStringLiteral("%1's help does not begin with a usage line").arg(o_.name));
        out_ += QStringLiteral(".SH SYNOPSIS\n.nf\n");
        const int prefix = int(QStringLiteral("Usage: ").size());
        for (; i < lines.size() && !lines[i].trimmed().isEmpty(); ++i) {
            const QString text = lines[i].startsWith(QLatin1String("usage:"), Qt::CaseInsensitive)
                                     ? lines[i].mid(prefix)
                                     : lines[i].mid(std::min<qsizetype>(prefix, indentOf(lines[i])));
            out_ += synopsisLine(text) + QLatin1Char('\n');
        }
        out_ += QStringLiteral(".fi\n");
        return i;
    }

    // The program's name in bold, the rest as it is.
    QString synopsisLine(const QString& text) const
    {
        if (text.startsWith(o_.name + QLatin1Char(' ')) || text == o_.name)
            return QStringLiteral("\\fB%1\\fR%2").arg(escaped(o_.name), escaped(text.mid(o_.name.size())));
        return escaped(text);
    }

    void body(const QStringList& lines, bool topLevel)
    {
        int i = 0;
        while (i < lines.size()) {
            const QString& line = lines[i];
            if (line.trimmed().isEmpty()) {
                ++i;
                continue;
            }
            if (isHeading(lines, i)) {
                QString title = line.chopped(1);
                QString note;
                if (const qsizetype open = title.indexOf(QStringLiteral(" (")); open > 0 && title.endsWith(QLatin1Char(')'))) {
                    note = title.mid(open + 2).chopped(1);
                    title = title.left(open);
                }
                if (topLevel)
                    out_ += QStringLiteral(".SH %1\n").arg(escaped(title.toUpper()));
                else
                    out_ += QStringLiteral(".PP\n\\fB%1\\fR\n").arg(escaped(title));
                if (!note.isEmpty())
                    out_ += QStringLiteral(".PP\n%1%2.\n").arg(escaped(note.left(1).toUpper()), escaped(note.mid(1)));
                ++i;
                if (topLevel && o_.verbs && title == QLatin1String("Verbs")) {
                    i = verbs(lines, i);
                    continue;
                }
            } else if (termLine(line).ok) {
                i = tagged(lines, i);
            } else {
                i = paragraph(lines, i);
            }
        }
    }

    // A tagged list: term lines and the continuation lines under them.
    int tagged(const QStringList& lines, int i)
    {
        const int indent = termLine(lines[i]).indent;
        while (i < lines.size() && !lines[i].trimmed().isEmpty()) {
            const TermLine t = termLine(lines[i]);
            if (!t.ok || t.indent != indent)
                break;
            out_ += QStringLiteral(".TP\n\\fB%1\\fR\n%2\n").arg(escaped(t.term), escaped(t.description));
            for (++i; i < lines.size() && !lines[i].trimmed().isEmpty() && indentOf(lines[i]) > indent; ++i)
                out_ += escaped(lines[i].trimmed()) + QLatin1Char('\n');
        }
        return i;
    }

    // Lines up to a blank line, a heading or the start of a tagged list.
    int paragraph(const QStringList& lines, int i)
    {
        out_ += QStringLiteral(".PP\n");
        for (; i < lines.size() && !lines[i].trimmed().isEmpty(); ++i) {
            if (termLine(lines[i]).ok || isHeading(lines, i))
                break;
            out_ += escaped(lines[i].trimmed()) + QLatin1Char('\n');
        }
        return i;
    }

    // The verb list, each verb with its own help.
    int verbs(const QStringList& lines, int i)
    {
        for (; i < lines.size() && !lines[i].trimmed().isEmpty(); ++i) {
            const TermLine t = termLine(lines[i]);
            if (!t.ok)
                fail(QStringLiteral("unexpected line in the verb list: %1").arg(lines[i]));
            const QString help = helpOf(o_.program, {t.term, QStringLiteral("--help")});
            QStringList verbLines = help.split(QLatin1Char('\n'));
            QString usage = verbLines.value(0);
            const qsizetype at = usage.indexOf(QLatin1Char(' ') + t.term);
            usage = at < 0 ? t.term : usage.mid(at + 1);
            out_ += QStringLiteral(".SS %1\n").arg(escaped(usage));
            body(verbLines.mid(1), false);
        }
        return i;
    }

    Options o_;
    QString out_;
};

Options parse(QStringList args)
{
    Options o;
    while (!args.isEmpty()) {
        const QString arg = args.takeFirst();
        if (arg == QLatin1String("--")) {
            if (args.size() != 1)
                fail(QStringLiteral("one program after --"));
            o.program = args.takeFirst();
            break;
        }
        if (arg == QLatin1String("--verbs")) {
            o.verbs = true;
            continue;
        }
        if (args.isEmpty())
            fail(arg + QStringLiteral(" needs a value"));
        const QString value = args.takeFirst();
        if (arg == QLatin1String("--name"))
            o.name = value;
        else if (arg == QLatin1String("--summary"))
            o.summary = value;
        else if (arg == QLatin1String("--version"))
            o.version = value;
        else if (arg == QLatin1String("--date"))
            o.date = value;
        else if (arg == QLatin1String("--see-also"))
            o.seeAlso = value;
        else if (arg == QLatin1String("--output"))
            o.output = value;
        else
            fail(QStringLiteral("unknown option ") + arg);
    }
    if (o.name.isEmpty() || o.summary.isEmpty() || o.output.isEmpty() || o.program.isEmpty())
        fail(QStringLiteral("--name, --summary, --output and a program are needed"));
    return o;
}

}  // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const Options options = parse(QCoreApplication::arguments().mid(1));
    const QString page = Writer(options).page(helpOf(options.program, {QStringLiteral("--help")}));
    QFile file(options.output);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(page.toUtf8()) < 0 || !file.flush())
        fail(QStringLiteral("could not write %1: %2").arg(options.output, file.errorString()));
    return 0;
}
