#include <QApplication>
#include <QDir>

#include "app/app_controller.h"
#include "app/main_window.h"
#include "gui/ui_feedback.h"
#include "platform/termination_signals.h"

// Sondeck runs in its working folder: the settings file, the data file and
// the frame-types file are read from (and the settings written to) there.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sondeck"));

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
    if (!controller.start(QDir::current()))
        return controller.exitCode();
    if (terminated) {
        // Asked to end while start-up waited on a box: end the same way now
        // that there is a window whose settings can be saved.
        controller.window()->close();
        return 0;
    }
    controller.window()->show();
    return app.exec();
}
