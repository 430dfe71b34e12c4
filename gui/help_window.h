#pragma once
// The user guide in a window of the program: built in, so that it shows
// with no network and wherever Sondeck was installed. One window at a time;
// asking again brings it to the front at the section asked for.
#include <QString>
#include <QWidget>

class QLineEdit;
class QTextBrowser;

namespace sondeck {

class HelpWindow : public QWidget {
    Q_OBJECT
public:
    // Shows the guide over `parent`'s window, scrolled to the first heading
    // that reads `section` (the top when empty or not found).
    static HelpWindow* showGuide(QWidget* parent, const QString& section = {});
    // The open guide window, if any.
    static HelpWindow* current();

    // The guide as Markdown text, as built into the program.
    static QString guideText();

    QTextBrowser* browser() const { return browser_; }
    // The heading the view was scrolled to; empty at the top.
    QString shownSection() const { return shownSection_; }

private:
    explicit HelpWindow(QWidget* parent);
    void goToSection(const QString& section);
    void findNext();

    QTextBrowser* browser_;
    QLineEdit* find_;
    QString shownSection_;
};

}  // namespace sondeck
