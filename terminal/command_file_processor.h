#pragma once
// Command files: text files of controller commands, one per line, with
// comments and "#" directives, run against the unit in one go (".ccf").
//
// Each line is cut at its first ";" (the rest is a comment), tabs become
// blanks and the ends are trimmed; an empty line is skipped. A plain line is
// sent in lower case without its commas (and the blanks next to them), and
// its answer (or "TIMEOUT") goes to the output. A line beginning with "#" is a directive:
//
//   #vers op version [message]   version check (op ">", "=" or "<"; hex)
//   #alert text                  information box; the run waits for it
//   #emul                        starts the open emulator window's sending
//   #write                       makes the registers permanent ("w")
//   #dconfig                     puts a display unit in CONFIG mode
//   #table size address v|v|...  writes values to EE with "e" commands
//   #b / #w / #q address [value] the smart memory commands, answers logged
//
// An abort request is honoured before the next line and between the values
// of a "#table" line; a command already sent is always waited for.
//
// Beyond what a unit needs, bad input is refused with a clear message before
// anything of it is sent: a file holding binary data is not run, a line
// longer than `kMaxLineLength` is skipped, and a "#table" or "#vers" line
// with missing or malformed arguments (or a value too big for its size)
// writes nothing.
#include <QByteArray>
#include <QString>
#include <QStringList>

#include <atomic>
#include <cstdint>
#include <optional>
#include <vector>

class QIODevice;

namespace sondeck {

class ControllerLink;
class ProcedureReport;

// Texts of a run, as the output pane and status fields show them.
inline const QString kEndOfFile = QStringLiteral("End of File");
inline const QString kProcessingAborted = QStringLiteral("Processing Aborted");
inline const QString kCommandFileProcedure = QStringLiteral("Command file");

// Reads a command file line by line: a line ends at a CR, a LF or both.
// Bytes are single characters (Latin-1). Memory stays bounded whatever the
// file: a line longer than the limit keeps only its first characters.
class CommandFileReader {
public:
    static constexpr qsizetype kMaxLineLength = 4096;

    struct Line {
        QString text;         // at most kMaxLineLength characters
        qsizetype length = 0; // the whole line's length
        bool tooLong() const { return length > text.size(); }
    };

    explicit CommandFileReader(QIODevice& in);
    bool atEnd();
    Line next();

private:
    bool fill();  // false at the end of the file

    QIODevice& in_;
    QByteArray buffer_;
    qsizetype pos_ = 0;
};

// True when the file holds a NUL byte, which no text file of commands does.
// Reads the device from where it is to its end.
bool holdsBinaryData(QIODevice& in);

// --- the rules of one line (no unit needed) ---------------------------------------

// The line cut at its first ";", tabs as blanks, trimmed.
QString processedCommandLine(const QString& raw);
// A plain line as it is sent: lower case, every "," removed with the blanks
// next to it ("send ,1,2" is sent as "send12", "B 10" as "b 10").
QString plainCommand(const QString& processed);
// The directive word of a "#" line in lower case ("#vers").
QString directiveWord(const QString& processed);

// "#vers op version [message]".
struct VersionCheck {
    QChar op;        // '>', '=' or '<'
    int version = 0;
    QString message;
    QString problem;  // why the line is malformed; empty when it is sound
};
VersionCheck parseVersionCheck(const QString& processed);
bool versionCheckPasses(QChar op, int deviceVersion, int version);
// The warning of a failed check: the message, two line breaks, "Device
// version $12 is Not > $20".
QString versionCheckFailure(const VersionCheck& check, int deviceVersion);

// "#table size address value|value|...".
struct TableWrite {
    int bytesPerValue = 0;     // 1, 2 or 4
    std::uint16_t address = 0;
    std::vector<std::uint32_t> values;  // up to the first empty value
    QString problem;           // why nothing may be written; empty when sound
};
TableWrite parseTableWrite(const QString& processed);
// The "e" commands that write one value at `address`, least significant
// byte first ("e0040" + "34").
QStringList eeWriteCommands(std::uint16_t address, std::uint32_t value, int bytes);

// --- a run ----------------------------------------------------------------------------

struct CommandFileOptions {
    bool showSource = false;       // Show_Source_in_Output
    bool showLineNumbers = false;  // Show_Source_Line_Numbers
};

// What a run did, for the caller's verdict.
struct CommandFileSummary {
    bool started = false;     // the file was opened and the link taken
    bool unreadable = false;  // the file could not be opened or is not text
    bool aborted = false;     // ended by an abort request or a lost port
    bool portLost = false;
    bool linkBusy = false;    // another procedure held the link
    int lines = 0;            // lines read, comments and blank lines included
    int commands = 0;         // commands sent
    int timeouts = 0;         // commands the unit did not answer in time
    int refusals = 0;         // commands answered with an error ("Err ...")
    int failedChecks = 0;     // version checks and CONFIG entries that failed
    int badLines = 0;         // lines refused as malformed, unknown directives

    // How the run ended, as `sondeck-cli` reports it.
    enum class Verdict { Done, UnitFailed, BadInput, Aborted };
    Verdict verdict() const;
};

class CommandFileProcessor {
public:
    // `link`, `report` and `abortRequested` must outlive the processor.
    CommandFileProcessor(ControllerLink& link, ProcedureReport& report, const std::atomic<bool>& abortRequested,
                         CommandFileOptions options = {});

    // Runs every line of `file` under a lease of the link; the output ends
    // with "End of File" or "Processing Aborted".
    CommandFileSummary run(QIODevice& file);

private:
    bool stopping() const;
    // True (and remembered) once the port has gone: the run ends.
    bool portGone();
    void processLine(const CommandFileReader::Line& line);
    void directive(const QString& processed);
    // `exchangeLogged` with the processor's reporting and counting; false
    // (nothing sent) when the port has gone.
    bool send(const QString& command);
    void versionCheck(const QString& processed);
    void configEntry();
    void tableWrite(const QString& processed);
    void smartMemory(const QString& processed);
    void refuseLine(const QString& why);

    ControllerLink& link_;
    ProcedureReport& report_;
    const std::atomic<bool>& abortRequested_;
    CommandFileOptions options_;
    CommandFileSummary summary_;
};

}  // namespace sondeck
