#pragma once
// Where Sondeck works: the folder whose "Sondeck.ini", "WBdata.ini" and
// "dConf.ini" it reads, and where it saves its settings.
//
//  - `--workdir DIR` names it: DIR is used as it is.
//  - Otherwise the current folder, when it holds any of those files (a
//    folder prepared by hand, as scripts/run.sh prepares run/).
//  - Otherwise the user's configuration folder, $XDG_CONFIG_HOME/sondeck
//    (~/.config/sondeck): an installed Sondeck started from the desktop
//    menu. It is made when missing, and the shipped data files it lacks are
//    copied into it; files already there (a fuel added, a table edited) are
//    never overwritten.
#include <QString>
#include <QStringList>

namespace sondeck {

// The places the choice depends on; `fromSystem` reads the real ones, tests
// give their own.
struct WorkFolderPlaces {
    QString current;            // the process's current folder
    QString configHome;         // $XDG_CONFIG_HOME, by default ~/.config
    QStringList shippedData;    // folders that may hold the shipped data files, in order
    static WorkFolderPlaces fromSystem();
};

struct WorkFolder {
    QString path;               // absolute; empty when `error` is set
    QString error;              // why no folder could be had, for the user
    bool isConfigFolder = false;
    QStringList copied;         // shipped files this start copied into `path`
    QString shippedFrom;        // the folder they were copied from
    bool ok() const { return error.isEmpty(); }
};

// Chooses the working folder and, for the configuration folder, makes it and
// fills in the shipped data files it lacks (each written atomically).
WorkFolder prepareWorkFolder(const QString& explicitFolder, const WorkFolderPlaces& places);

// Whether `folder` holds "Sondeck.ini", "WBdata.ini" or "dConf.ini".
bool holdsSondeckFiles(const QString& folder);

// What to tell the user once, when shipped files were copied ("" when none
// were). Lines joined by `lineBreak`.
QString firstStartMessage(const WorkFolder& folder, const QString& lineBreak);

// The working-folder rules as both programs' --help give them.
QString workFolderHelp();

}  // namespace sondeck
