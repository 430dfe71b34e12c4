#include <QApplication>

#include "app/main_window.h"
#include "app/ui_feedback.h"

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    sondeck::DialogBoxPresenter boxes;
    sondeck::MainWindow window(&boxes);
    window.show();
    return app.exec();
}
