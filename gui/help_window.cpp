/*
 * Shows the built-in Markdown guide in a single window with a search field. showGuide creates the
 * window or reuses the open one, has goToSection place the view, and then brings it to the front.
 * The file-level pointer openWindow is what keeps it to one window.
 */
#include "gui/help_window.h"

#include <QAbstractTextDocumentLayout>
#include <QFile>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QScrollBar>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QTimer>
#include <QVBoxLayout>

namespace sondeck {
namespace {

// The window deletes itself on close; QPointer then turns null, so the next showGuide makes a new
// one instead of using a dead pointer.
QPointer<HelpWindow> openWindow;

}  // namespace

QString HelpWindow::guideText()
{
    QFile guide(QStringLiteral(":/help/user-guide.md"));
    if (!guide.open(QIODevice::ReadOnly))
        return QStringLiteral("# Sondeck user guide\n\nThe guide is missing from this build of Sondeck.");
    return QString::fromUtf8(guide.readAll());
}

HelpWindow::HelpWindow(QWidget* parent) : QWidget(parent, Qt::Window)
{
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Sondeck Help"));
    setObjectName(QStringLiteral("helpWindow"));

    browser_ = new QTextBrowser(this);
    browser_->setOpenLinks(false);  // the guide is read here; nothing is fetched
    browser_->setMarkdown(guideText());

    find_ = new QLineEdit(this);
    find_->setPlaceholderText(QStringLiteral("Find in the guide"));
    find_->setClearButtonEnabled(true);
    auto* next = new QPushButton(QStringLiteral("Find"), this);
    auto* close = new QPushButton(QStringLiteral("Close"), this);
    connect(find_, &QLineEdit::returnPressed, this, &HelpWindow::findNext);
    connect(next, &QPushButton::clicked, this, &HelpWindow::findNext);
    connect(close, &QPushButton::clicked, this, &QWidget::close);

    auto* row = new QHBoxLayout;
    row->addWidget(find_, 1);
    row->addWidget(next);
    row->addWidget(close);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(browser_, 1);
    layout->addLayout(row);
    resize(720, 600);
}

HelpWindow* HelpWindow::showGuide(QWidget* parent, const QString& section)
{
    // The parent matters only when the window is created; an open window keeps the one it had.
    if (!openWindow)
        openWindow = new HelpWindow(parent ? parent->window() : nullptr);
    openWindow->goToSection(section);
    openWindow->show();
    openWindow->raise();
    openWindow->activateWindow();
    return openWindow;
}

HelpWindow* HelpWindow::current() { return openWindow; }

void HelpWindow::goToSection(const QString& section)
{
    shownSection_.clear();
    QTextDocument* doc = browser_->document();
    // An empty section skips the loop, and an unknown one runs through it; both end at the top
    // with shownSection_ empty. The heading must match exactly, case included, apart from spaces
    // around it.
    for (QTextBlock b = doc->begin(); !section.isEmpty() && b.isValid(); b = b.next()) {
        if (b.blockFormat().headingLevel() > 0 && b.text().trimmed() == section) {
            browser_->setTextCursor(QTextCursor(b));
            shownSection_ = section;
            // The heading at the top of the view, once the window is laid
            // out at its size.
            QTimer::singleShot(0, this, [this, position = b.position()] {
                // The block is looked up again from its position because this runs later from the
                // event loop. With this object as the timer's context, the call is dropped if the
                // window is deleted first.
                const QTextBlock block = browser_->document()->findBlock(position);
                const QRectF where = browser_->document()->documentLayout()->blockBoundingRect(block);
                browser_->verticalScrollBar()->setValue(int(where.top()));
            });
            return;
        }
    }
    browser_->moveCursor(QTextCursor::Start);
}

void HelpWindow::findNext()
{
    const QString text = find_->text();
    if (text.isEmpty())
        return;
    // The search runs on from the cursor, so repeated calls step through the matches. Text found
    // nowhere leaves the cursor at the start.
    if (!browser_->find(text)) {  // from the top again
        browser_->moveCursor(QTextCursor::Start);
        browser_->find(text);
    }
}

}  // namespace sondeck
