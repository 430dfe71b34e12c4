#pragma once
// A tab whose controls are not in this build yet: a short note in its place.
#include <QWidget>

class QLabel;

namespace sondeck {

class PlaceholderTab : public QWidget {
    Q_OBJECT
public:
    // `what` names the tab's purpose, e.g. "Output tables".
    explicit PlaceholderTab(const QString& what, QWidget* parent = nullptr);
    QString noteText() const;

private:
    QLabel* note_;
};

}  // namespace sondeck
