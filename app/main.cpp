#include <QApplication>
#include <QDir>

#include "app/app_controller.h"
#include "app/main_window.h"
#include "gui/ui_feedback.h"

// Sondeck runs in its working folder: the settings file, the data file and
// the frame-types file are read from (and the settings written to) there.
int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Sondeck"));

    sondeck::DialogBoxPresenter boxes;
    sondeck::AppController controller(&boxes);
    if (!controller.start(QDir::current()))
        return controller.exitCode();
    controller.window()->show();
    return app.exec();
}
