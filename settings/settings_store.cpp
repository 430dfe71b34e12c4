/*
 * Reads the settings, data and frame-types files of the working folder and writes the first two
 * back. The settings are read first because they name the data file that is read next; the
 * frame-types file comes last and is the only one whose failure is fatal. Each file stays in
 * memory as a parsed document beside the structs and lists filled from it. Saving writes the
 * structs into a copy of the settings document, so entries the program does not describe survive.
 * A fuel is saved through a fresh read of the data file instead of the copy in memory.
 */
#include "settings/settings_store.h"
#include "settings/settings_schema.h"

#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>

#include "platform/atomic_file.h"
#include "platform/input_file.h"

namespace sondeck {

namespace {

const QString kPorts = QStringLiteral("Ports");

// Upper bound for the walk over the display list in readDataFile(), which otherwise ends at the
// first empty name.
constexpr int kMaxDisplayModels = 100;

// Whether the frame-types file holds a frame type: a named group with at
// least one word key, "w" and 1-10 digits giving 0-50 (the display
// configuration reads the words themselves).
bool holdsFrameType(const IniDocument& doc)
{
    // Ten digits at most keep the number well inside 64 bits, so the conversion below cannot
    // overflow. "w2" and "W0000000012" (12) count; "w51" fits the pattern but is refused by its
    // value.
    static const QRegularExpression wordKey(QStringLiteral("^[wW]([0-9]{1,10})$"));
    for (const QString& group : doc.groups()) {
        if (group.isEmpty())
            continue;
        for (const auto& [key, value] : doc.entries(group)) {
            const QRegularExpressionMatch m = wordKey.match(key);
            if (m.hasMatch() && m.captured(1).toLongLong() <= 50)
                return true;
        }
    }
    return false;
}

// "COM1".."COM99" in any case.
bool isComKey(const QString& key)
{
    // The first digit must be 1-9 and one more may follow, so "com7" and "COM12" match while
    // "COM0", "COM01" and "COM100" do not. Lines with such other names are neither read as ports
    // nor removed on saving.
    static const QRegularExpression re(QStringLiteral("^COM[1-9][0-9]?$"),
                                       QRegularExpression::CaseInsensitiveOption);
    return re.match(key).hasMatch();
}

// A free name beside `path` for a backup copy: "x.bad", "x.bad1", ...
QString freeBackupName(const QString& path)
{
    // With "x.bad" and "x.bad1" already there, the loop moves on to "x.bad2", so earlier backups
    // are kept.
    QString candidate = path + QStringLiteral(".bad");
    for (int n = 1; QFileInfo::exists(candidate) && n < 1000; ++n)
        candidate = path + QStringLiteral(".bad%1").arg(n);
    return candidate;
}

}  // namespace

// Works by position: the model's place in displayList picks the same place in `bars`. This holds
// because readDataFile() adds one field for each model it walks, even an empty one.
QString DataFileLists::barsFor(const QString& displayModel) const
{
    const int index = listIndexOf(displayList, displayModel);
    return index < 0 ? QString() : listField(bars, index);
}

SettingsStore::SettingsStore() = default;

QString SettingsStore::settingsPath() const
{
    return dir_.filePath(kSettingsFileName);
}

QString SettingsStore::dataFilePath() const
{
    // Depends on the loaded settings, so the path can change when they are read. An absolute path
    // in the setting is used as it stands, since QDir::filePath() does not put the folder before
    // it.
    return dir_.filePath(groups_.main.dataFileName.isEmpty() ? kDefaultDataFileName : groups_.main.dataFileName);
}

namespace {

// The lines every data-file warning ends with; `where` finishes the last one.
QString dataFileAdvice(const QString& where)
{
    return QStringLiteral("Some loss of functionality should be expected.") + kLineBreak +
           QStringLiteral("Please download the latest data file from ") + kMakerWebPage +
           QStringLiteral(" and put it in Sondeck's working folder") + where + QStringLiteral(".");
}

// What is wrong with a file that is there but could not be read as text.
QString unreadableProblem(IniDocument::ReadFailure failure, const QString& error)
{
    // These two failures concern the content, so a plain description is enough; for the others the
    // reader's own error text is shown in brackets.
    if (failure == IniDocument::ReadFailure::NotText || failure == IniDocument::ReadFailure::NotUtf8)
        return QStringLiteral("is not a text file");
    return QStringLiteral("could not be read (%1)").arg(error);
}

}  // namespace

QString SettingsStore::missingDataFileWarning(const QString& fileName)
{
    return QStringLiteral("Could not find the important data file '") + fileName + QStringLiteral("'.") +
           kLineBreak + dataFileAdvice(QString()) + kLineBreak + kLineBreak +
           QStringLiteral("You may NOT see this WARNING message again!");
}

QString SettingsStore::unusableDataFileWarning(const QString& fileName, const QString& what)
{
    return QStringLiteral("The important data file '") + fileName + QStringLiteral("' ") + what +
           QStringLiteral(".") + kLineBreak + dataFileAdvice(QStringLiteral(" in its place"));
}

QString SettingsStore::unusableFrameTypesNotice(const QString& what)
{
    return QStringLiteral("The Frame Types file '") + kFrameTypesFileName + QStringLiteral("' ") + what +
           QStringLiteral(".") + kLineBreak + kLineBreak + QStringLiteral("Aborting!");
}

QString SettingsStore::frameTypesMissingNotice()
{
    return QStringLiteral("Can't open Frame Types file '") + kFrameTypesFileName + QStringLiteral("'.") +
           kLineBreak + kLineBreak + QStringLiteral("Aborting!");
}

LoadResult SettingsStore::load(const QDir& workingDir)
{
    // Must be set before the reads: all three file paths are built from it.
    dir_ = workingDir;
    LoadResult result;
    result.settingsPath = settingsPath();
    readSettings(result);
    readDataFile(result);
    readFrameTypes(result);
    return result;
}

void SettingsStore::readSettings(LoadResult& result)
{
    const QString path = settingsPath();
    // Reset first, so that a second load() carries over neither old lines nor an earlier ban on
    // saving.
    settingsDoc_ = IniDocument();
    settingsReadable_ = true;

    if (!QFileInfo::exists(path)) {
        // The document stays empty here, so takeSettingsDocument() below leaves the groups at
        // their defaults.
        result.settingsSource = SettingsSource::Defaults;
    } else {
        QString error;
        // A file written by another editor or an older version may be
        // Latin-1: it is read as such and written back the same way.
        if (settingsDoc_.readFile(path, &error, /*allowLatin1=*/true)) {
            result.settingsSource = SettingsSource::File;
        } else {
            // Never replace a file we could not read with defaults without
            // keeping a copy of it first.
            result.settingsSource = SettingsSource::Unreadable;
            settingsDoc_ = IniDocument();
            const QString backup = freeBackupName(path);
            bool copied = false;
            // A named pipe or a device in its place would block the copy
            // (or never end): it is left alone, and not saved over.
            const bool plain = notAPlainFile(path).isEmpty();
            QFile raw(path);
            if (plain && raw.open(QIODevice::ReadOnly)) {
                // readAll() returns what it got even when reading breaks off, so the error state
                // is checked before the bytes count as a copy; otherwise a cut-off backup could
                // pass for a whole one.
                const QByteArray bytes = raw.readAll();
                if (raw.error() == QFileDevice::NoError)
                    copied = writeFileAtomically(backup, bytes);
            }
            // Second attempt by another route. QFile::copy() refuses to overwrite, so an existing
            // file is never replaced by it.
            if (!copied && plain)
                copied = QFile::copy(path, backup);
            QString text = QStringLiteral("The settings file '") + kSettingsFileName +
                           QStringLiteral("' could not be read.") + kLineBreak + error + kLineBreak;
            if (copied) {
                // settingsReadable_ stays true on this path: with a copy kept, save() may replace
                // the original.
                result.backupPath = backup;
                text += QStringLiteral("A copy of it was kept as '") + QFileInfo(backup).fileName() +
                        QStringLiteral("'. Sondeck starts with its default settings.");
            } else {
                // Makes save() refuse to write, which protects the only copy of the user's file.
                settingsReadable_ = false;
                text += QStringLiteral("No copy of it could be made, so Sondeck will leave it as it is "
                                       "and not save its settings. Sondeck starts with its default settings.");
            }
            result.warnings << text;
        }
    }
    // Runs in all three cases, so the groups and ports are always reset. Its warnings follow the
    // one about an unreadable file.
    takeSettingsDocument(result.warnings);
}

bool SettingsStore::loadSettingsFrom(const QByteArray& bytes, QStringList* warnings)
{
    // Parsed into a local document, so a refusal leaves the store's current settings as they were.
    IniDocument doc;
    // As the settings file is read: Latin-1 where it is not UTF-8.
    if (doc.parse(bytes, /*allowLatin1=*/true) != IniDocument::ParseStatus::Ok)
        return false;
    settingsDoc_ = doc;
    settingsReadable_ = true;
    // Collected locally because the caller may pass no list; a list that is passed is replaced,
    // not added to.
    QStringList said;
    takeSettingsDocument(said);
    if (warnings)
        *warnings = said;
    return true;
}

QByteArray SettingsStore::renderSettings() const
{
    return renderedSettings().toBytes();
}

IniDocument SettingsStore::renderedSettings() const
{
    // Works on a copy, so rendering changes nothing in the store and a failed save can be repeated
    // from the same starting point.
    IniDocument doc = settingsDoc_;
    writeSettings(doc);
    return doc;
}

void SettingsStore::takeSettingsDocument(QStringList& warnings)
{
    const IniDocument& d = settingsDoc_;
    // A key absent from the document must give its default, not the value of an earlier load.
    groups_ = SettingsGroups();
    readSettingsGroups(d, groups_, warnings);
    // A snapshot: switching the option later in the run does not change it.
    advancedAtStart_ = groups_.options.isOn(Option::AdvancedMode);

    // Ports: COMn = device path
    ports_ = PortMap();
    // A line such as "COM3=" gives no mapping. Unless COM3 is mapped later, writeSettings() then
    // removes that line at the next save.
    for (const auto& [key, value] : d.entries(kPorts))
        if (isComKey(key) && !value.isEmpty())
            ports_.set(key, value);
}

void SettingsStore::readDataFile(LoadResult& result)
{
    // Starts from the built-in lists, so the early return below leaves usable choices.
    lists_ = DataFileLists();
    dataDoc_ = IniDocument();
    QString error;
    IniDocument::ReadFailure failure = IniDocument::ReadFailure::None;
    const bool read = dataDoc_.readFile(dataFilePath(), &error, /*allowLatin1=*/true, &failure);
    // What is wrong with a data file that is there: one that cannot be read,
    // or text with nothing of a data file in it, is named for it.
    QString problem;
    // A missing file leaves `problem` empty, and that is what selects the "could not find" warning
    // further down.
    if (!read && failure != IniDocument::ReadFailure::Missing)
        problem = unreadableProblem(failure, error);
    else if (read && dataDoc_.groups().isEmpty())
        problem = QStringLiteral("holds no groups: it is not a data file");
    if (!read || !problem.isEmpty()) {
        dataDoc_ = IniDocument();
        result.dataFileFound = false;
        result.warnings << (problem.isEmpty() ? missingDataFileWarning(groups_.main.dataFileName)
                                              : unusableDataFileWarning(groups_.main.dataFileName, problem));
        return;
    }
    result.dataFileFound = true;
    const IniDocument& d = dataDoc_;
    const QString general = QStringLiteral("General");
    if (d.hasGroup(general)) {
        // An absent key and an empty one are treated alike: the built-in list stays.
        auto list = [&](const char* key, const QString& fallback) {
            const QString v = d.value(general, QString::fromLatin1(key));
            return v.isEmpty() ? fallback : v;
        };
        lists_.controllerList = list("Controller_List", lists_.controllerList);
        lists_.sensorList = list("Sensor_List", lists_.sensorList);
        lists_.displayList = list("Display_List", lists_.displayList);
    }
    lists_.stringTable = buildStringTable(d);
    QString bars;
    // Each model name is also the name of its group. With "RV22|RV47" and bars=5 only under RV47,
    // the result is "|5|": the empty first field keeps RV47 at index 1 for barsFor(). An empty
    // name ends the walk, so models after a gap are not gathered.
    for (int i = 0; i < kMaxDisplayModels; ++i) {
        const QString model = listField(lists_.displayList, i);
        if (model.isEmpty())
            break;
        bars += d.value(model, QStringLiteral("bars")) + QLatin1Char('|');
    }
    lists_.bars = bars;
    // The current lists, still the built-in ones at this point, are handed over as the last
    // argument.
    lists_.afrConversions = groupAsList(d, QStringLiteral("AFR Conversions"), lists_.afrConversions);
    lists_.rpmDivisors = groupAsList(d, QStringLiteral("RPM Divisor"), lists_.rpmDivisors);
}

void SettingsStore::readFrameTypes(LoadResult& result)
{
    frameDoc_ = IniDocument();
    QString error;
    IniDocument::ReadFailure failure = IniDocument::ReadFailure::None;
    if (!frameDoc_.readFile(dir_.filePath(kFrameTypesFileName), &error, /*allowLatin1=*/true, &failure)) {
        frameDoc_ = IniDocument();
        // A file that is absent and one that cannot be opened share a notice; the other failures
        // say what is wrong.
        const bool cannotOpen =
            failure == IniDocument::ReadFailure::Missing || failure == IniDocument::ReadFailure::CannotOpen;
        result.fatal = cannotOpen ? frameTypesMissingNotice()
                                  : unusableFrameTypesNotice(unreadableProblem(failure, error));
        return;
    }
    // A file without a single frame type is as good as none: the display
    // configuration could offer nothing.
    if (frameDoc_.groups().isEmpty())
        result.fatal = unusableFrameTypesNotice(QStringLiteral("holds no groups: it is not a frame-types file"));
    else if (!holdsFrameType(frameDoc_))
        result.fatal = unusableFrameTypesNotice(
            QStringLiteral("holds no frame type (a group with words such as w2 = Lambda-16|l16)"));
    // After a fatal result frameTypesFile() is empty, whichever check failed.
    if (!result.fatal.isEmpty())
        frameDoc_ = IniDocument();
}

void SettingsStore::writeSettings(IniDocument& d) const
{
    writeSettingsGroups(d, groups_);

    // Ports: the file mirrors the map; other lines of the group stay.
    const QMap<int, QString> entries = ports_.entries();
    // If the file has COM3 and COM5 but the map only COM3, the COM5 line goes; without this a
    // removed port would return at the next load. A key that is not a COM name is left alone.
    for (const auto& [key, value] : d.entries(kPorts))
        if (isComKey(key) && !entries.contains(comIndexFromName(key)))
            d.removeKey(kPorts, key);
    for (auto it = entries.cbegin(); it != entries.cend(); ++it)
        d.setValue(kPorts, comNameFromIndex(it.key()), it.value());
}

bool SettingsStore::save(QString* error)
{
    if (!settingsReadable_) {
        if (error)
            *error = QStringLiteral("The settings file '%1' could not be read at start and no copy of it "
                                    "could be made, so it was left as it is.")
                         .arg(settingsPath());
        return false;
    }
    const IniDocument doc = renderedSettings();
    if (!doc.writeFile(settingsPath(), error))
        return false;
    // Adopted only after the write succeeded, so settingsFile() matches what is on disk.
    settingsDoc_ = doc;
    return true;
}

bool SettingsStore::saveFuel(const QString& name, int value, const QuestionFn& ask, QString* error)
{
    const QString key = name.trimmed();
    // "=" separates name from value in the file, "|" ends an entry in the fuel list
    // ("Default=1470|"), and a line break would split the line. A leading ";" or "[" would make it
    // look like a comment or a group heading.
    static const QRegularExpression forbidden(QStringLiteral("[=|\\r\\n]"));
    if (key.isEmpty() || key.contains(forbidden) || key.startsWith(QLatin1Char(';')) ||
        key.startsWith(QLatin1Char('['))) {
        if (error)
            *error = QStringLiteral("The fuel name '%1' cannot be saved: it must not be empty, contain "
                                    "\"=\", \"|\" or a line break, or begin with \";\" or \"[\".")
                         .arg(name);
        return false;
    }
    // A missing callback counts as No. `error` is left untouched here, unlike on the failures.
    if (!ask || !ask(name + QStringLiteral(" can be saved"), QStringLiteral("Write this value permanently?")))
        return false;

    // Read the file again so that nothing written to it since start is lost.
    const QString path = dataFilePath();
    IniDocument doc;
    // Without a data file the document stays empty, and the write below creates one holding just
    // the fuels.
    if (QFileInfo::exists(path)) {
        QString readError;
        // Unlike at start, an unreadable file ends the operation: going on would replace its
        // content with the fuels alone.
        if (!doc.readFile(path, &readError, /*allowLatin1=*/true)) {
            if (error)
                *error = readError + QStringLiteral(" The fuel was not saved.");
            return false;
        }
    }
    // Latin-1 ends at U+00FF, so a name with "é" (U+00E9) passes and one with "Ω" (U+03A9) is
    // refused. The file's encoding is kept, not changed to suit the name.
    if (doc.encoding() == IniDocument::Encoding::Latin1) {
        for (QChar c : key) {
            if (c.unicode() > 0xFF) {
                if (error)
                    *error = QStringLiteral("The fuel name '%1' has characters the data file cannot hold.")
                                 .arg(name);
                return false;
            }
        }
    }
    const QString group = QStringLiteral("AFR Conversions");
    // A file without fuels offers the built-in default; keep it offered.
    if (!doc.hasGroup(group) || doc.entries(group).empty())
        doc.setValue(group, QStringLiteral("Default"), QStringLiteral("1470"));
    doc.setValue(group, key, QString::number(value));
    if (!doc.writeFile(path, error)) {
        if (error)
            *error += QStringLiteral(" The fuel was not saved: it is in the list until Sondeck closes.");
        return false;
    }
    // Memory follows the file only once it is written. The fuel list alone is rebuilt; the other
    // lists keep what was read at start, even if the file has changed since.
    dataDoc_ = doc;
    lists_.afrConversions = groupAsList(doc, group, lists_.afrConversions);
    return true;
}

}  // namespace sondeck
