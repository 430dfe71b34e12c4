/*
 * Runs a text file of commands against the controller, line by line. `run` takes the lease on the
 * link and feeds each line from the reader to `processLine`, which strips it and passes it to
 * `directive` when it starts with "#", else to `send`. The parsing functions never touch the link:
 * they return what they read, with a problem text where the line cannot be used, so a malformed
 * line is refused before any of it is sent. Counts and flags gather in `summary_`, reset at the
 * start of a run and turned into one result by `verdict`.
 */
#include "terminal/command_file_processor.h"

#include <QIODevice>

#include <chrono>
#include <cstring>
#include <limits>

#include "link/controller_link.h"
#include "link/procedure_report.h"
#include "link/serial_port.h"
#include "link/smart_memory_command.h"

namespace sondeck {

namespace {

constexpr qint64 kReadChunk = 64 * 1024;
// "#emul" gives the emulator's first frame this long before the next line.
constexpr std::chrono::milliseconds kEmulationSettle{50};

const QString kCouldNotReadVersion = QStringLiteral("Could not read device version number");
const QString kUnknownDirective = QStringLiteral("Unknown #Command --> ");

// Hexadecimal as the program reads it (characters below "0" are skipped),
// but only hexadecimal digits may remain: "$1A" and "1a" are 26, "1g" is no
// number. Nothing for no digits or more than 32 bits.
std::optional<std::uint32_t> strictHex(const QString& text)
{
    std::uint64_t value = 0;
    int digits = 0;
    for (const QChar c : text) {
        const char16_t u = c.unicode();
        if (u < u'0')
            continue;
        int digit = -1;
        if (u >= u'0' && u <= u'9')
            digit = u - u'0';
        else if (u >= u'a' && u <= u'f')
            digit = u - u'a' + 10;
        else if (u >= u'A' && u <= u'F')
            digit = u - u'A' + 10;
        if (digit < 0)
            return std::nullopt;
        value = value * 16 + std::uint64_t(digit);
        // Tested after each digit, so the 64-bit total itself cannot overflow. FFFFFFFF passes,
        // 100000000 does not; leading zeros cost nothing, so 000000001A is still 26.
        if (value > std::numeric_limits<std::uint32_t>::max())
            return std::nullopt;
        ++digits;
    }
    // A text such as "$" has only skipped characters: it is no number, not 0.
    if (digits == 0)
        return std::nullopt;
    return std::uint32_t(value);
}

// A signed decimal number: an optional sign and digits.
std::optional<qint64> strictDecimal(const QString& text)
{
    bool ok = false;
    // The conversion also fails for empty text and for numbers beyond 64 bits, so both give
    // nothing.
    const qint64 value = text.toLongLong(&ok, 10);
    if (!ok)
        return std::nullopt;
    return value;
}

// The first word of `text` (up to its first blank) and the rest, trimmed.
std::pair<QString, QString> splitWord(const QString& text)
{
    // Only the rest is trimmed. Text that starts with a blank would give an empty first word, so
    // callers pass trimmed text: "w 40 1|2" becomes "w" and "40 1|2".
    const qsizetype blank = text.indexOf(QLatin1Char(' '));
    if (blank < 0)
        return {text, QString()};
    return {text.left(blank), text.mid(blank + 1).trimmed()};
}

QString upperHex(std::uint32_t value)
{
    return QString::number(value, 16).toUpper();
}

}  // namespace

// --- reading ----------------------------------------------------------------------------

CommandFileReader::CommandFileReader(QIODevice& in) : in_(in) {}

// True when at least one unread byte is in the buffer. A new chunk replaces the old one, so
// pointers into the buffer do not survive a call. An empty read counts as the end of the file,
// whether it comes from the end or from a read error.
bool CommandFileReader::fill()
{
    if (pos_ < buffer_.size())
        return true;
    buffer_ = in_.read(kReadChunk);
    pos_ = 0;
    return !buffer_.isEmpty();
}

bool CommandFileReader::atEnd()
{
    return !fill();
}

// Collects one line, however many chunks it spans. CR, LF and CR LF each end a line, and the last
// line needs no ending. Ask `atEnd` first: at the end of the file this returns an empty line that
// looks like a blank one.
CommandFileReader::Line CommandFileReader::next()
{
    Line line;
    QByteArray text;
    while (fill()) {
        const char* data = buffer_.constData() + pos_;
        const qsizetype available = buffer_.size() - pos_;
        qsizetype take = 0;
        while (take < available && data[take] != '\r' && data[take] != '\n')
            ++take;
        // The kept text stops growing at the limit while `length` goes on counting, so a huge line
        // takes little memory and can still be reported with its true length.
        const qsizetype room = kMaxLineLength - text.size();
        text.append(data, std::min(take, room));
        line.length += take;
        pos_ += take;
        if (take == available)
            continue;  // the line goes on in the next chunk
        const char end = buffer_.at(pos_++);
        // `fill` may load the next chunk here, so a CR LF cut in two by a chunk border is still
        // one line end. Otherwise the LF would count as an extra empty line and shift all later
        // line numbers.
        if (end == '\r' && fill() && buffer_.at(pos_) == '\n')
            ++pos_;
        break;
    }
    // In Latin-1 every byte is one character, so no byte can fail to decode and the length limit
    // means the same in bytes and characters.
    line.text = QString::fromLatin1(text);
    return line;
}

bool holdsBinaryData(QIODevice& in)
{
    // Reads from the device's current position and leaves it after the last chunk read, so a
    // caller that wants to run the same device must go back first. One zero byte is enough; an
    // empty file is not binary.
    for (;;) {
        const QByteArray chunk = in.read(kReadChunk);
        if (chunk.isEmpty())
            return false;
        if (std::memchr(chunk.constData(), 0, size_t(chunk.size())) != nullptr)
            return true;
    }
}

// --- the rules of one line ----------------------------------------------------------------

QString processedCommandLine(const QString& raw)
{
    QString line = raw;
    // The first semicolon ends the line wherever it stands, also inside a message: "#alert Stop;
    // wait" shows only "Stop".
    const qsizetype comment = line.indexOf(QLatin1Char(';'));
    if (comment >= 0)
        line.truncate(comment);
    line.replace(QLatin1Char('\t'), QLatin1Char(' '));
    return line.trimmed();
}

QString plainCommand(const QString& processed)
{
    // Commas go with the blanks around them: "send ,1,2" is "send12".
    const QStringList parts = processed.toLower().split(QLatin1Char(','));
    // Blanks go only on the sides of a part that touch a comma; the others stay. "A b , c" is
    // split into "a b " and " c" and becomes "a bc".
    QString command;
    for (qsizetype i = 0; i < parts.size(); ++i) {
        QStringView part = parts.at(i);
        while (i > 0 && part.startsWith(QLatin1Char(' ')))
            part = part.mid(1);
        while (i + 1 < parts.size() && part.endsWith(QLatin1Char(' ')))
            part.chop(1);
        command += part;
    }
    return command;
}

QString directiveWord(const QString& processed)
{
    return splitWord(processed).first.toLower();
}

VersionCheck parseVersionCheck(const QString& processed)
{
    // "#vers > 1A Update first" gives the operator ">", version 26 and the message "Update first".
    // The operator needs a blank after it: in "#vers >1A" the whole ">1A" is the first word and
    // the version is missing.
    VersionCheck check;
    const QString arguments = processed.mid(5).trimmed();
    const auto [opWord, afterOp] = splitWord(arguments);
    const auto [versionWord, message] = splitWord(afterOp);
    check.message = message;
    if (!opWord.isEmpty())
        check.op = opWord.at(0);
    const std::optional<std::uint32_t> version = strictHex(versionWord);
    // Device versions are compared as `int`, so larger values are capped: FFFFFFFF becomes
    // 2147483647 instead of turning negative.
    if (version)
        check.version = int(std::min<std::uint32_t>(*version, std::numeric_limits<int>::max()));

    const QString usage = QStringLiteral("#vers needs an operator (>, = or <) and a hexadecimal version, "
                                         "as in #vers > 1A");
    // An operator other than >, = or < is read (it never passes); a missing
    // one or a version that is no number is not.
    if (opWord.isEmpty() || versionWord.isEmpty() || !version)
        check.problem = usage;
    return check;
}

bool versionCheckPasses(QChar op, int deviceVersion, int version)
{
    switch (op.unicode()) {
    case u'>':
        return deviceVersion > version;
    case u'=':
        return deviceVersion == version;
    case u'<':
        return deviceVersion < version;
    default:
        return false;
    }
}

QString versionCheckFailure(const VersionCheck& check, int deviceVersion)
{
    return check.message + QStringLiteral("\r\n\r\n") + QStringLiteral("Device version $") +
           upperHex(std::uint32_t(deviceVersion)) + QStringLiteral(" is Not ") + check.op + QStringLiteral(" $") +
           upperHex(std::uint32_t(check.version));
}

TableWrite parseTableWrite(const QString& processed)
{
    // "#table w 40 1234|5" gives address 40 hexadecimal, two bytes per value and the values 1234
    // and 5. `problem` must be looked at first: when a later value is refused, the earlier ones
    // are still in `values`.
    TableWrite table;
    const QString arguments = processed.mid(6).trimmed().toLower();
    const auto [sizeWord, afterSize] = splitWord(arguments);
    const auto [addressWord, valueList] = splitWord(afterSize);

    if (sizeWord.isEmpty() || addressWord.isEmpty()) {
        table.problem = QStringLiteral("#table needs a size (b, w or q), an address and values, "
                                       "as in #table w 40 1234|5");
        return table;
    }
    // Only the first letter counts, so "word" means the same as "w".
    switch (sizeWord.at(0).unicode()) {
    case u'b':
        table.bytesPerValue = 1;
        break;
    case u'w':
        table.bytesPerValue = 2;
        break;
    case u'q':
        table.bytesPerValue = 4;
        break;
    default:
        table.problem = QStringLiteral("#table size \"%1\": the size is b (byte), w (2 bytes) or q (4 bytes)")
                            .arg(sizeWord);
        return table;
    }
    // A dot in the size word makes the values decimal, unless a "$" is there too: "w." reads 10 as
    // ten, "w" and "w.$" read it as sixteen. The address is hexadecimal in either case.
    const bool decimal = sizeWord.contains(QLatin1Char('.')) && !sizeWord.contains(QLatin1Char('$'));

    const std::optional<std::uint32_t> address = strictHex(addressWord);
    if (!address || *address > 0xFFFF) {
        table.problem = QStringLiteral("#table address \"%1\" is not a hexadecimal address from 0 to FFFF")
                            .arg(addressWord);
        return table;
    }
    table.address = std::uint16_t(*address);

    const int bits = 8 * table.bytesPerValue;
    // For "b" the limits are 255 and -128. The shift is done in 64 bits because "q" shifts by 32,
    // which a 32-bit number does not allow.
    const std::uint64_t unsignedMax = (std::uint64_t(1) << bits) - 1;
    const qint64 signedMin = -(qint64(1) << (bits - 1));
    // Bars with nothing between them are skipped by the split, so "1||2" gives both values, while
    // a part made of blanks ends the list: "1| |2" gives only 1.
    for (const QString& part : valueList.split(QLatin1Char('|'), Qt::SkipEmptyParts)) {
        const QString text = part.trimmed();
        if (text.isEmpty())
            break;  // the list ends at its first empty value
        std::optional<std::uint32_t> value;
        if (decimal) {
            const std::optional<qint64> number = strictDecimal(text);
            if (!number) {
                table.problem = QStringLiteral("#table value \"%1\" is not a decimal number").arg(text);
                return table;
            }
            if (*number < signedMin || *number > qint64(unsignedMax)) {
                table.problem = QStringLiteral("#table value %1 does not fit in %2 byte(s)")
                                    .arg(text)
                                    .arg(table.bytesPerValue);
                return table;
            }
            // A negative number becomes its two's complement in the table's width: -2 with "w" is
            // FFFE.
            value = std::uint32_t(std::uint64_t(*number) & unsignedMax);
        } else {
            value = strictHex(text);
            if (!value) {
                table.problem = QStringLiteral("#table value \"%1\" is not a hexadecimal number that fits in "
                                               "%2 byte(s)")
                                    .arg(text)
                                    .arg(table.bytesPerValue);
                return table;
            }
            if (*value > unsignedMax) {
                table.problem = QStringLiteral("#table value %1 does not fit in %2 byte(s)")
                                    .arg(text)
                                    .arg(table.bytesPerValue);
                return table;
            }
        }
        table.values.push_back(*value);
    }
    if (table.values.empty()) {
        table.problem = QStringLiteral("#table has no values to write");
        return table;
    }
    // `end` is the address after the last byte, so 10000 is still allowed: one "w" value at FFFE
    // fits, two do not.
    const std::uint64_t end = std::uint64_t(table.address) + table.values.size() * std::uint64_t(table.bytesPerValue);
    if (end > 0x10000) {
        table.problem = QStringLiteral("#table values from address %1 run past address FFFF").arg(upperHex(table.address));
        table.values.clear();
    }
    return table;
}

QStringList eeWriteCommands(std::uint16_t address, std::uint32_t value, int bytes)
{
    QStringList commands;
    // The low byte goes first, to the lowest address: 1234 at address 40 with two bytes becomes
    // "e004034" and "e004112".
    for (int k = 0; k < bytes; ++k) {
        const std::uint32_t at = (std::uint32_t(address) + std::uint32_t(k)) & 0xFFFF;
        const std::uint32_t byte = (value >> (8 * k)) & 0xFF;
        commands << QStringLiteral("e%1%2")
                        .arg(upperHex(at).rightJustified(4, QLatin1Char('0')))
                        .arg(upperHex(byte).rightJustified(2, QLatin1Char('0')));
    }
    return commands;
}

// --- a run ----------------------------------------------------------------------------------

CommandFileSummary::Verdict CommandFileSummary::verdict() const
{
    // The order ranks the causes. A lost port comes before the abort because `run` sets `aborted`
    // for it as well, and trouble with the unit outweighs bad lines: one timeout and three bad
    // lines give `UnitFailed`.
    if (portLost || linkBusy)
        return Verdict::UnitFailed;
    if (aborted)
        return Verdict::Aborted;
    if (unreadable)
        return Verdict::BadInput;
    if (timeouts > 0 || refusals > 0 || failedChecks > 0)
        return Verdict::UnitFailed;
    if (badLines > 0)
        return Verdict::BadInput;
    return Verdict::Done;
}

CommandFileProcessor::CommandFileProcessor(ControllerLink& link, ProcedureReport& report,
                                           const std::atomic<bool>& abortRequested, CommandFileOptions options)
    : link_(link), report_(report), abortRequested_(abortRequested), options_(options)
{
}

bool CommandFileProcessor::stopping() const
{
    // The flag belongs to the caller and is only read here. A closed port shows up only after
    // `portGone` has looked at it.
    return abortRequested_.load() || summary_.portLost;
}

bool CommandFileProcessor::portGone()
{
    // Once seen closed, the port stays lost for the rest of the run, even if it is opened again.
    if (!link_.port().isOpen())
        summary_.portLost = true;
    return summary_.portLost;
}

CommandFileSummary CommandFileProcessor::run(QIODevice& file)
{
    summary_ = CommandFileSummary{};
    // While the lease is held the terminal leaves the received bytes to
    // this run; it is handed back (and RxSuspended restored) on return.
    const std::unique_ptr<LinkLease> lease = link_.acquire(kCommandFileProcedure);
    // Without the lease nothing is read from the file or sent, and `started` stays false.
    if (!lease) {
        summary_.linkBusy = true;
        report_.status(0, link_.inUseText(), true);
        return summary_;
    }
    summary_.started = true;
    report_.status(1, QString());

    CommandFileReader reader(file);
    while (!stopping() && !reader.atEnd())
        processLine(reader.next());

    // Asked again after the loop, so an abort during the last line still counts although the file
    // was read to its end.
    summary_.aborted = stopping();
    const QString closing = summary_.aborted ? kProcessingAborted : kEndOfFile;
    if (summary_.aborted)
        report_.status(0, closing, true);
    report_.output(closing);
    return summary_;
}

void CommandFileProcessor::refuseLine(const QString& why)
{
    // The line is counted and shown, and the run goes on with the next one.
    ++summary_.badLines;
    const QString text = QStringLiteral("Line %1: ").arg(summary_.lines) + why;
    report_.output(text);
    report_.status(0, text, true);
}

void CommandFileProcessor::processLine(const CommandFileReader::Line& line)
{
    // Counted before any test, so blank, comment and overlong lines have numbers too and messages
    // match the file as an editor shows it.
    ++summary_.lines;
    // An overlong line is dropped whole; its kept beginning could otherwise be sent as a different
    // command.
    if (line.tooLong()) {
        refuseLine(QStringLiteral("longer than %1 characters (%2): skipped")
                       .arg(CommandFileReader::kMaxLineLength)
                       .arg(line.length));
        return;
    }
    const QString processed = processedCommandLine(line.text);
    if (processed.isEmpty())
        return;
    if (options_.showSource) {
        const QString number = options_.showLineNumbers
                                   ? QStringLiteral("%1").arg(summary_.lines, 4, 10, QLatin1Char('0'))
                                   : QString();
        report_.output(number + QLatin1Char(' ') + line.text);
    }
    report_.status(0, processed);
    report_.status(2, QString::number(summary_.lines));

    if (processed.startsWith(QLatin1Char('#')))
        directive(processed);
    else
        send(plainCommand(processed));
}

bool CommandFileProcessor::send(const QString& command)
{
    // The result tells only whether the port is still there. A timeout or a refusal is counted but
    // still returns true, so callers carry on with their next command.
    if (portGone())
        return false;
    QString logged;
    const QString reply = link_.exchangeLogged(command, &logged);
    ++summary_.commands;
    const bool timedOut = link_.timedOut();
    report_.status(2, reply);
    // A command counts as a timeout or as a refusal, never as both: the reply is looked at only
    // when one came in time.
    if (timedOut) {
        ++summary_.timeouts;
        report_.status(0, logged, true);
    } else if (reply.startsWith(QLatin1String("Er"))) {
        ++summary_.refusals;
    }
    report_.output(logged);
    return !portGone();
}

void CommandFileProcessor::directive(const QString& processed)
{
    // The word is compared in lower case, but the handlers get the line as written, so messages
    // keep their capitals.
    const QString word = directiveWord(processed);
    if (word == QLatin1String("#vers")) {
        versionCheck(processed);
    } else if (word == QLatin1String("#alert")) {
        // Seven characters are the word and the blank after it; "#alert" alone gives an empty
        // notice.
        report_.notice(processed.mid(7));
    } else if (word == QLatin1String("#emul")) {
        if (link_.startEmulation())
            link_.port().pause(kEmulationSettle);
    } else if (word == QLatin1String("#write")) {
        if (portGone())
            return;
        link_.writePermanent();
        // `writePermanent` is not asked for a result here; its failure is read from the link's
        // timeout state, so no other exchange may come between the two.
        if (link_.timedOut()) {
            ++summary_.timeouts;
            const QString text = QStringLiteral("#write TIMEOUT");
            report_.output(text);
            report_.status(0, text, true);
        }
    } else if (word == QLatin1String("#dconfig")) {
        configEntry();
    } else if (word == QLatin1String("#table")) {
        tableWrite(processed);
    } else if (word == QLatin1String("#b") || word == QLatin1String("#w") || word == QLatin1String("#q")) {
        smartMemory(processed);
    } else {
        ++summary_.badLines;
        report_.notice(kUnknownDirective + word);
    }
}

void CommandFileProcessor::versionCheck(const QString& processed)
{
    const VersionCheck check = parseVersionCheck(processed);
    if (!check.problem.isEmpty()) {
        // A check that cannot be read cannot pass: warned of like a failed one.
        ++summary_.badLines;
        ++summary_.failedChecks;
        const QString text = QStringLiteral("Line %1: ").arg(summary_.lines) + check.problem;
        report_.output(text);
        report_.warning(text);
        return;
    }
    if (portGone())
        return;
    const int device = link_.queryVersion();
    // After an abort or a lost port the number says nothing about the device, so it is not judged
    // and no warning appears.
    if (portGone() || stopping())
        return;
    // 0 stands for a version that could not be read. Compared like a real one, it would pass every
    // "<" check with a version above 0.
    if (device == 0) {
        ++summary_.failedChecks;
        report_.warning(kCouldNotReadVersion);
        return;
    }
    if (!versionCheckPasses(check.op, device, check.version)) {
        ++summary_.failedChecks;
        report_.warning(versionCheckFailure(check, device));
    }
}

void CommandFileProcessor::configEntry()
{
    if (portGone())
        return;
    // The link is told not to warn, because a failure caused by an abort or a lost port is sorted
    // out below and must not be reported as a failed check.
    if (link_.enterConfigMode(/*warnOnFailure=*/false)) {
        report_.status(1, QStringLiteral(" Firmware: ") + link_.firmwareVersion());
        return;
    }
    if (portGone() || stopping() || link_.port().abortRequested())
        return;
    ++summary_.failedChecks;
    report_.warning(ControllerLink::kConfigFailed);
}

void CommandFileProcessor::tableWrite(const QString& processed)
{
    // The whole line is parsed before the first byte is sent, so a bad value at its end leaves
    // nothing half written.
    const TableWrite table = parseTableWrite(processed);
    if (!table.problem.isEmpty()) {
        refuseLine(table.problem + QStringLiteral(": nothing written"));
        return;
    }
    // Held in 32 bits: after a table that ends at FFFF it is 10000, and the mask below makes that
    // 0.
    std::uint32_t address = table.address;
    for (std::size_t k = 0; k < table.values.size(); ++k) {
        report_.status(2, QStringLiteral("%1.%2").arg(summary_.lines).arg(k + 1));
        for (const QString& command : eeWriteCommands(std::uint16_t(address), table.values[k], table.bytesPerValue)) {
            if (!send(command))
                return;
        }
        address += std::uint32_t(table.bytesPerValue);
        link_.setEeAddress(std::uint16_t(address & 0xFFFF));
        // An abort is looked at only between values, so the bytes of one value are all sent unless
        // the port is lost.
        if (abortRequested_.load())
            return;
    }
}

void CommandFileProcessor::smartMemory(const QString& processed)
{
    // Only the presence of a second word is checked here; "#b" alone is refused before it is
    // expanded.
    if (splitWord(processed).second.isEmpty()) {
        refuseLine(directiveWord(processed) + QStringLiteral(" needs a register address, as in ") +
                   directiveWord(processed) + QStringLiteral(" 10"));
        return;
    }
    // The register pair of one value is never cut in half by an abort.
    for (const QString& command : expandSmartMemoryCommand(processed.mid(1))) {
        if (!send(command))
            return;
    }
}

}  // namespace sondeck
