#include "app/main_window.h"

namespace sondeck {

MainWindow::MainWindow(QWidget* parent) : QMainWindow(parent)
{
    setWindowTitle(QStringLiteral(" Sondeck (Beta 6it) "));
    resize(425, 540);
}

}  // namespace sondeck
