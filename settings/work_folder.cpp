/*
 * Chooses the folder Sondeck works in and, when that is the configuration folder, fills it with
 * the shipped data files it lacks. WorkFolderPlaces::fromSystem collects the candidate places,
 * prepareWorkFolder decides among them, and firstStartMessage words the outcome for the user.
 * Because the places are passed in, the decision does not ask the system for them itself. A
 * failure comes back as a WorkFolder with its error text set, so callers must look at error before
 * using path.
 */
#include "settings/work_folder.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStandardPaths>

#include "platform/atomic_file.h"
#include "platform/build_info.h"
#include "settings/settings_store.h"

namespace sondeck {

namespace {

// The data files a working folder needs, in the order they are copied.
QStringList shippedFileNames() { return {kDefaultDataFileName, kFrameTypesFileName}; }

// The first folder that holds every shipped file, or "".
QString findShippedData(const QStringList& candidates)
{
    for (const QString& folder : candidates) {
        // An empty path would make QDir mean the current folder.
        if (folder.isEmpty())
            continue;
        const QDir dir(folder);
        bool all = true;
        // One folder has to hold the whole set, so the files copied together come from the same
        // place; a folder with only some of them is passed over.
        for (const QString& name : shippedFileNames())
            all = all && QFileInfo(dir.filePath(name)).isFile();
        if (all)
            return dir.absolutePath();
    }
    return {};
}

WorkFolder failed(const QString& error)
{
    // Starts from a new record, so a path or list of copied files gathered before the failure is
    // not handed on.
    WorkFolder folder;
    folder.error = error;
    return folder;
}

}  // namespace

WorkFolderPlaces WorkFolderPlaces::fromSystem()
{
    WorkFolderPlaces places;
    // The order of shippedData matters, because findShippedData takes the first complete folder.
    places.current = QDir::currentPath();
    places.configHome = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation);
    // Beside the programs first, so an installed tree works wherever it was
    // unpacked; then the system's data folders ($XDG_DATA_DIRS).
    const QString programs = QCoreApplication::applicationDirPath();
    if (!programs.isEmpty())
        places.shippedData << QDir::cleanPath(programs + QLatin1Char('/') + shippedDataFromPrograms());
    places.shippedData << QStandardPaths::locateAll(QStandardPaths::GenericDataLocation, QStringLiteral("sondeck"),
                                                    QStandardPaths::LocateDirectory);
    return places;
}

bool holdsSondeckFiles(const QString& folder)
{
    const QDir dir(folder);
    // Any single file is enough, the settings file included, though that one is not among the
    // shipped files.
    for (const QString& name : {kSettingsFileName, kDefaultDataFileName, kFrameTypesFileName}) {
        if (QFileInfo::exists(dir.filePath(name)))
            return true;
    }
    return false;
}

WorkFolder prepareWorkFolder(const QString& explicitFolder, const WorkFolderPlaces& places)
{
    // A folder named explicitly is final: if it is not there the start fails, with no move to
    // another place. Nothing is created in it or copied into it.
    if (!explicitFolder.isEmpty()) {
        const QFileInfo info(explicitFolder);
        if (!info.isDir())
            return failed(QStringLiteral("The working folder %1 is not there").arg(explicitFolder));
        WorkFolder folder;
        folder.path = info.absoluteFilePath();
        return folder;
    }
    // The current folder is likewise used as found, without adding files it lacks.
    if (!places.current.isEmpty() && holdsSondeckFiles(places.current)) {
        WorkFolder folder;
        folder.path = QFileInfo(places.current).absoluteFilePath();
        return folder;
    }

    if (places.configHome.isEmpty())
        return failed(QStringLiteral("There is no configuration folder for Sondeck (neither XDG_CONFIG_HOME nor "
                                     "HOME is set): start it with --workdir naming a folder that holds %1 and %2")
                          .arg(kDefaultDataFileName, kFrameTypesFileName));
    WorkFolder folder;
    folder.isConfigFolder = true;
    folder.path = QDir::cleanPath(QFileInfo(places.configHome).absoluteFilePath() + QStringLiteral("/sondeck"));
    // From here on the folder is Sondeck's own, the only case in which one is made and filled.
    // mkpath also succeeds when the folder already exists.
    if (!QDir().mkpath(folder.path) || !QFileInfo(folder.path).isDir())
        return failed(QStringLiteral("Sondeck could not make its folder %1").arg(folder.path));

    const QDir target(folder.path);
    QStringList missing;
    for (const QString& name : shippedFileNames()) {
        // Anything already present under the name counts, whatever its content, which is what
        // keeps a user's edited file from being replaced.
        if (!QFileInfo::exists(target.filePath(name)))
            missing << name;
    }
    if (missing.isEmpty())
        return folder;
    folder.shippedFrom = findShippedData(places.shippedData);
    if (folder.shippedFrom.isEmpty()) {
        // Without the frame-types file Sondeck cannot start; a missing data
        // file alone leaves the built-in lists, as in any working folder.
        if (missing.contains(kFrameTypesFileName))
            return failed(QStringLiteral("Sondeck's shipped data files were not found (looked in %1). Reinstall "
                                         "Sondeck, or start it with --workdir naming a folder that holds %2 and %3")
                              .arg(places.shippedData.join(QStringLiteral(", ")), kDefaultDataFileName,
                                   kFrameTypesFileName));
        // Only the data file is missing here; copied stays empty, so firstStartMessage will say
        // nothing.
        return folder;
    }
    for (const QString& name : missing) {
        QFile source(QDir(folder.shippedFrom).filePath(name));
        if (!source.open(QIODevice::ReadOnly))
            return failed(QStringLiteral("Sondeck could not read %1: %2").arg(source.fileName(), source.errorString()));
        QString error;
        // Files copied before a failure remain, and the next start finds them present and copies
        // only the rest.
        if (!writeFileAtomically(target.filePath(name), source.readAll(), &error))
            return failed(error + QLatin1Char('\n') +
                          QStringLiteral("Sondeck did not start: the shipped data files could not all be copied "
                                         "into %1 (any copied are whole and kept). Make room and start it again.")
                              .arg(folder.path));
        // Noted only after the write succeeded, since firstStartMessage reports this list as done.
        folder.copied << name;
    }
    return folder;
}

QString firstStartMessage(const WorkFolder& folder, const QString& lineBreak)
{
    // Also covers explicit and current folders, where copied is never filled. Past this point
    // shippedFrom is set, as files are copied only from a folder that was found.
    if (folder.copied.isEmpty())
        return {};
    QString text = QStringLiteral("Sondeck works in %1: its settings (%2) are kept there.")
                       .arg(QDir::toNativeSeparators(folder.path), kSettingsFileName);
    const bool one = folder.copied.size() == 1;
    // All values go into one arg call, which fills the places in a single pass; a "%1" inside a
    // folder name is therefore not taken for a place to fill.
    text += lineBreak + QStringLiteral("This first start copied the shipped data file%1 %2 there from %3. Changes "
                                       "you make to %4 stay: later starts never replace %4.")
                            .arg(one ? QString() : QStringLiteral("s"), folder.copied.join(QStringLiteral(" and ")),
                                 QDir::toNativeSeparators(folder.shippedFrom),
                                 one ? QStringLiteral("it") : QStringLiteral("them"));
    if (QFileInfo(QDir(folder.shippedFrom).filePath(QStringLiteral("examples"))).isDir())
        text += lineBreak + QStringLiteral("Example command and table files are in %1.")
                                .arg(QDir::toNativeSeparators(folder.shippedFrom + QStringLiteral("/examples")));
    return text;
}

QString workFolderHelp()
{
    // The file names and the search order are written out in this text, so a change to the order
    // in prepareWorkFolder must be repeated here.
    return QStringLiteral(
        "Working folder:\n"
        "  Sondeck reads Sondeck.ini (its settings), WBdata.ini (controllers,\n"
        "  sensors, fuels) and dConf.ini (display frame types) from its working\n"
        "  folder. That is DIR when --workdir DIR is given; otherwise the current\n"
        "  folder when it holds any of those files; otherwise the configuration\n"
        "  folder $XDG_CONFIG_HOME/sondeck (by default ~/.config/sondeck). On the\n"
        "  first start there, the shipped WBdata.ini and dConf.ini are copied into\n"
        "  it from share/sondeck beside the programs; a file already there is\n"
        "  never replaced.\n");
}

}  // namespace sondeck
