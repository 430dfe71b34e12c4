#pragma once
#include <QMainWindow>

namespace sondeck {

class MainWindow : public QMainWindow {
    Q_OBJECT
public:
    explicit MainWindow(QWidget* parent = nullptr);
};

}  // namespace sondeck
