// sondeck-cli table: reads an output table from the controller into an
// ".ipx" file, or writes one (from a file or the linear points of
// Sondeck.ini) with every byte read back, as the "WB Tables" tab does.
#include <QFileInfo>

#include "cli/cli_session.h"
#include "cli/cli_verb.h"
#include "cli/console_report.h"
#include "platform/atomic_file.h"
#include "settings/text_lists.h"
#include "tables/ipx_file.h"
#include "tables/output_table_model.h"
#include "tables/table_transfer.h"

namespace sondeck::cli {

namespace {

// The pin of the controller model in use named `name` (its key or its short
// name, any case).
std::optional<PinDefinition> findPin(CliSession& session, const QString& name, QStringList* known)
{
    // The names gather in known as the loop runs, so the list is complete when nothing matched,
    // which is what the caller's message needs.
    const SettingsStore& store = session.settings();
    const PinList pins = readOutputPins(store.dataFile(), store.main().controllerUsed);
    for (const PinListEntry& entry : pins.pins) {
        *known << entry.name;
        // Parsed before the comparison because the short name comes from the parse. A bad
        // definition matters only when its entry is the one asked for; otherwise the search goes
        // on.
        const PinParseResult parsed = parsePinDefinition(entry.name, entry.definition);
        // The first entry that matches by either name wins, so the order of the pin list decides
        // when two pins share a short name.
        if (entry.name.compare(name, Qt::CaseInsensitive) == 0 ||
            parsed.pin.shortName().compare(name, Qt::CaseInsensitive) == 0) {
            if (!parsed.ok) {
                session.err(parsed.message);
                return std::nullopt;
            }
            return parsed.pin;
        }
    }
    return std::nullopt;
}

// An interrupt outranks the outcome: a transfer that failed while the user was stopping it counts
// as aborted, not as a failure of the unit.
int exitStatus(const TableTransferResult& r, CliSession& session)
{
    if (session.interrupted() || r.outcome == TableTransferResult::Outcome::Aborted)
        return kAborted;
    return r.done() ? kDone : kUnitFailed;
}

// Arguments, pin and input data are checked before the worker starts, so a kBadInput from those
// checks means that no transfer was begun. Only the saving of a table just read can fail after
// that.
int tableVerb(CliSession& session, const QStringList& arguments)
{
    // The option may stand anywhere; the other arguments keep their order, so the words are
    // direction, pin and file.
    QStringList words;
    bool linear = false;
    for (const QString& a : arguments) {
        if (a == QLatin1String("--linear"))
            linear = true;
        else
            words << a;
    }
    // value(0) gives an empty string when there are no words, and the test below then ends in the
    // usage text.
    const QString direction = words.value(0);
    const bool writing = direction == QLatin1String("write");
    // A read takes two or three words and no --linear; a write takes three with a file and two
    // with --linear. So "write PIN IN.ipx --linear" is refused: it has three words where two are
    // expected.
    if ((direction != QLatin1String("read") && !writing) || words.size() < 2 ||
        (writing && (linear ? words.size() != 2 : words.size() != 3)) || (!writing && (linear || words.size() > 3))) {
        session.err(QStringLiteral("usage: table read PIN [OUT.ipx] | table write PIN IN.ipx | table write PIN --linear"));
        return kBadInput;
    }
    QStringList known;
    const std::optional<PinDefinition> pin = findPin(session, words.at(1), &known);
    if (!pin) {
        if (!known.isEmpty())
            session.err(QStringLiteral("%1 is not an output pin of %2; its pins: %3")
                            .arg(words.at(1), session.settings().main().controllerUsed, known.join(QStringLiteral(", "))));
        return kBadInput;
    }

    OutputTableModel model(session.settings().main().lambdaGrid, session.settings().main().oxygenGrid);
    model.loadSettings(session.settings().conf());
    model.selectPin(*pin);

    TableTransferRequest request;
    request.direction = writing ? TransferDirection::Write : TransferDirection::Read;
    request.tableAddress = pin->tableAddress;
    if (writing && linear) {
        const GenerationResult g = model.generateFromLinearPoints();
        if (!g.ok) {
            session.err(QStringLiteral("The linear points of Sondeck.ini: ") + g.message);
            return kBadInput;
        }
    } else if (writing) {
        const QString fileName = QFileInfo(words.at(2)).absoluteFilePath();
        const IpxReadResult file = readIpxFile(fileName, pin->fullScaleCount);
        for (const QString& note : file.notes)
            session.err(note);
        // Tested before the counts reach the model: a file with fewer or more entries than
        // kGridPoints is refused whole, so a partial table is not sent.
        if (!file.opened || file.entryCount() != kGridPoints) {
            session.err(file.message);
            return kBadInput;
        }
        applyIpxCounts(model, file);
    }
    // Filled for a read as well, then with whatever the model holds after loading its settings.
    // What a read prints or saves comes from the result's counts, not from these.
    for (int i = 0; i < kGridPoints; ++i)
        request.counts[size_t(i)] = model.table().entries[size_t(i)].dacCount;

    // A read goes to its file only when whole, so a failed read loses nothing.
    const QString outName = !writing && words.size() == 3 ? QFileInfo(words.at(2)).absoluteFilePath() : QString();

    BoxPolicy policy;
    policy.yes = true;
    // The worker needs the report, and the report's callback needs the worker. The callback
    // therefore captures this pointer by reference and finds it null until the worker exists.
    TableTransferWorker* running = nullptr;
    ConsoleReport report(session, policy, [&running] {
        if (running)
            running->requestAbort();
    });
    TableTransferWorker worker(session.link(), report);
    running = &worker;
    // Both ways to stop, the report's callback and the session's interrupt, end in requestAbort.
    // They are in place before start, so no part of the transfer runs without them.
    session.onInterrupt([&worker] { worker.requestAbort(); });
    worker.start(request);
    // The result is fetched only after the wait, when the transfer has ended.
    worker.wait();
    const TableTransferResult result = worker.lastResult();
    // Only an unfinished transfer goes through exitStatus, so an interrupt that comes too late to
    // stop the transfer does not turn a finished one into an abort.
    if (!result.done())
        return exitStatus(result, session);

    if (writing) {
        session.out(result.message);
        return kDone;
    }
    const std::vector<int> counts(result.counts.begin(), result.counts.end());
    const QByteArray text =
        formatIpxText(counts, QStringLiteral("%1 table read from %2 at %3")
                                  .arg(pin->name, session.settings().main().controllerUsed, hex4(pin->tableAddress)));
    // Without a file name the same text goes out line by line. Trimming also takes off a carriage
    // return at a line's end, and blank lines are dropped.
    if (outName.isEmpty()) {
        for (const QByteArray& line : text.split('\n'))
            if (!line.trimmed().isEmpty())
                session.out(QString::fromLatin1(line.trimmed()));
        return kDone;
    }
    QString error;
    // The transfer itself succeeded here, so the status is kBadInput and not kUnitFailed.
    if (!writeFileAtomically(outName, text, &error)) {
        session.err(error);
        session.err(QStringLiteral("The table was read, but nothing was saved."));
        return kBadInput;
    }
    // Sent through err, so that after a read standard output carries the counts or nothing at all.
    session.err(result.message + QStringLiteral(" -> ") + outName);
    return kDone;
}

const VerbRegistration registration{Verb{
    QStringLiteral("table"),
    QStringLiteral("read PIN [OUT.ipx] | write PIN IN.ipx | write PIN --linear"),
    QStringLiteral("read or write an output pin's table in the controller"),
    QStringLiteral(
        "PIN is an output pin of the controller model chosen in Sondeck.ini\n"
        "(Controller_Used), by its name or first word, e.g. Voltrak.\n"
        "\n"
        "  read PIN [OUT.ipx]    the table's 130 EE bytes as an .ipx file (65 counts);\n"
        "                        without OUT.ipx the counts go to standard output\n"
        "  write PIN IN.ipx      writes the 65 counts of IN.ipx (exactly 65 needed)\n"
        "  write PIN --linear    writes the table of the linear points in Sondeck.ini\n"
        "\n"
        "Every byte written is read back; a byte is tried three times. Ctrl+C stops\n"
        "the transfer at once; the unit keeps the entries written so far.\n"
        "\n"
        "Exit status: 0 done; 1 a byte failed (the entry and address are named), the\n"
        "unit did not answer or the port was lost; 2 bad usage, an unknown pin, a\n"
        "bad .ipx file or linear points, or OUT.ipx could not be written; 3 aborted.\n"),
    /*needsPort=*/true,
    tableVerb,
}};

}  // namespace

}  // namespace sondeck::cli
