#pragma once
// A window that shows a text to read and copy (commands to paste into a
// terminal, for one): read-only, selectable, with "Copy" and "Close".
#include <QDialog>
#include <QString>

class QPlainTextEdit;

namespace sondeck {

class TextWindow : public QDialog {
    Q_OBJECT
public:
    TextWindow(const QString& title, const QString& text, QWidget* parent = nullptr);

    void setText(const QString& text);
    QString text() const;

private:
    QPlainTextEdit* view_;
};

}  // namespace sondeck
