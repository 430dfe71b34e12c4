#include <QApplication>
#include <QDir>
#include <QTimer>

#include <cstdio>

#include "app/app_command_line.h"
#include "app/app_controller.h"
#include "app/main_window.h"
#include "gui/ui_feedback.h"
#include "platform/build_info.h"
#include "platform/termination_signals.h"
#include "settings/work_folder.h"

namespace {

QStringList rawArguments(int argc, char** argv)
{
    QStringList args;
    for (int i = 1; i < argc; ++i)
        args << QString::fromLocal8Bit(argv[i]);
    return args;
}

void print(FILE* stream, const QString& text) { std::fputs(text.toLocal8Bit().constData(), stream); }

}  // namespace

// Sondeck runs in its working folder (settings/work_folder.h): the settings
// file, the data file and the frame-types file are read from (and the
// settings written to) there, and it is the current folder while it runs.
int main(int argc, char** argv)
{
    // --help and --version need no display: answered before QApplication.
    const sondeck::AppCommandLine early = sondeck::parseAppCommandLine(rawArguments(argc, argv));
    if (early.action == sondeck::AppCommandLine::Action::Help) {
        print(stdout, sondeck::appHelp());
        return 0;
    }
    if (early.action == sondeck::AppCommandLine::Action::Version) {
        print(stdout, QStringLiteral("sondeck %1\n").arg(sondeck::sondeckVersion()));
        return 0;
    }

    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sondeck"));
    QApplication::setApplicationVersion(sondeck::sondeckVersion());
    // Lets the desktop match the window to sondeck.desktop (and its icon).
    QGuiApplication::setDesktopFileName(QStringLiteral("sondeck"));
    const sondeck::AppCommandLine line = sondeck::parseAppCommandLine(QCoreApplication::arguments().mid(1));
    if (line.action == sondeck::AppCommandLine::Action::UsageError) {
        print(stderr, QStringLiteral("sondeck: %1\n(see sondeck --help)\n").arg(line.error));
        return 2;
    }

    sondeck::DialogBoxPresenter boxes;
    sondeck::AppController controller(&boxes);
    // `kill`, a desktop logout or Ctrl+C in the starting terminal end Sondeck
    // as its close box does: settings saved, ports closed, and the process
    // ends even while a message box waits for an answer.
    sondeck::TerminationSignals termination;
    bool terminated = false;
    QObject::connect(&termination, &sondeck::TerminationSignals::terminationRequested, &app,
                     [&controller, &boxes, &terminated] {
                         terminated = true;
                         // No box may hold the way out, one open now included.
                         boxes.dismissAll();
                         if (controller.window())
                             controller.window()->close();
                         QCoreApplication::exit(0);
                     });

    const sondeck::WorkFolder folder =
        sondeck::prepareWorkFolder(line.workdir, sondeck::WorkFolderPlaces::fromSystem());
    if (!folder.ok()) {
        print(stderr, QStringLiteral("sondeck: %1\n").arg(folder.error));
        boxes.notice(nullptr, folder.error);
        return 1;
    }
    // Relative names (the log file, command files, "~EE.hxf") mean the
    // working folder, as they do when Sondeck is started in it.
    QDir::setCurrent(folder.path);
    if (line.advanced)
        controller.turnOnAdvancedMode();
    if (!controller.start(QDir(folder.path)))
        return controller.exitCode();
    if (terminated) {
        // Asked to end while start-up waited on a box: end the same way now
        // that there is a window whose settings can be saved.
        controller.window()->close();
        return 0;
    }
    controller.window()->show();
    const QString firstStart = sondeck::firstStartMessage(folder, QStringLiteral("\r\n"));
    if (!firstStart.isEmpty()) {
        // Said once, over the window, when the shipped files were copied.
        QTimer::singleShot(0, controller.window(),
                           [&boxes, &controller, firstStart] { boxes.notice(controller.window(), firstStart); });
    }
    return app.exec();
}
