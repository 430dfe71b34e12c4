/*
 * Shows how far a flash or EE run has come: two percent bars, a field for the current place, a
 * wrapping status label and the trail of replies. The constructor builds and lays out the widgets,
 * then calls reset(), which also readies the window for another run. After that it displays only
 * what the setters hand it. Pressing ABORT just emits abortRequested, so the owner has to stop the
 * run and hide the window.
 */
#include "flash/flash_progress_window.h"

#include <QGridLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>

namespace sondeck {

namespace {

QLineEdit* readOnlyField(QWidget* parent)
{
    auto* field = new QLineEdit(parent);
    field->setReadOnly(true);
    return field;
}

}  // namespace

// Qt::Window makes this a top-level window even with a parent, which still deletes it.
// CustomizeWindowHint turns off the default title bar controls, leaving just the title.
FlashProgressWindow::FlashProgressWindow(QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::CustomizeWindowHint | Qt::WindowTitleHint)
{
    setWindowTitle(kTitle);
    flashBar_ = new QProgressBar(this);
    flashBar_->setRange(0, 100);
    flashBar_->setToolTip(QStringLiteral("Flash (writing to code - space page by page) progress"));
    eeBar_ = new QProgressBar(this);
    eeBar_->setRange(0, 100);
    eeBar_->setToolTip(QStringLiteral("Write/Read EE memory progress"));
    place_ = readOnlyField(this);
    place_->setToolTip(QStringLiteral("Page being flashed or EE address being written"));
    // Device descriptions and messages are long: the status wraps instead
    // of being cut.
    status_ = new QLabel(this);
    status_->setWordWrap(true);
    status_->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    // Plain text keeps characters such as "<" in a message from being taken for markup.
    status_->setTextFormat(Qt::PlainText);
    // Room for two lines from the start: a line spacing of 16 gives 38 pixels, so a message that
    // wraps once does not push the layout about.
    status_->setMinimumHeight(2 * status_->fontMetrics().lineSpacing() + 6);
    status_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    trail_ = readOnlyField(this);
    abort_ = new QPushButton(QStringLiteral("ABORT"), this);
    abort_->setToolTip(QStringLiteral("Abort the current operation, as gracefully as possible!"));
    connect(abort_, &QPushButton::clicked, this, &FlashProgressWindow::abortRequested);

    auto* grid = new QGridLayout(this);
    auto* codeLabel = new QLabel(QStringLiteral("Code pages"), this);
    auto* eeLabel = new QLabel(QStringLiteral("EE"), this);
    auto* trailLabel = new QLabel(QStringLiteral("Replies"), this);
    trailLabel->setToolTip(QStringLiteral("The bootloader's replies: \"!\" for each page it wrote"));
    trail_->setToolTip(trailLabel->toolTip());
    grid->addWidget(codeLabel, 0, 0);
    grid->addWidget(flashBar_, 0, 1, 1, 2);
    grid->addWidget(eeLabel, 1, 0);
    grid->addWidget(eeBar_, 1, 1, 1, 2);
    grid->addWidget(place_, 2, 0, 1, 2);
    grid->addWidget(abort_, 2, 2);
    grid->addWidget(status_, 3, 0, 1, 3);
    grid->addWidget(trailLabel, 4, 0);
    grid->addWidget(trail_, 4, 1, 1, 2);
    grid->setColumnStretch(1, 1);
    reset();
}

void FlashProgressWindow::reset()
{
    flashBar_->setValue(0);
    eeBar_->setValue(0);
    place_->setText(QStringLiteral("initializing ..."));
    setStatusText(QString());
    trail_->clear();
}

void FlashProgressWindow::setFlashProgress(int percent)
{
    // QProgressBar ignores a value outside its range and would keep the old one, so 104 is shown
    // as 100 and -1 as 0.
    flashBar_->setValue(qBound(0, percent, 100));
}

void FlashProgressWindow::setEeProgress(int percent)
{
    eeBar_->setValue(qBound(0, percent, 100));
}

void FlashProgressWindow::setPlace(const QString& text)
{
    place_->setText(text);
}

void FlashProgressWindow::setStatusText(const QString& text, bool highlighted)
{
    status_->setText(text);
    status_->setToolTip(text);
    // The empty style sheet removes the yellow left by an earlier highlighted message.
    status_->setStyleSheet(highlighted ? QStringLiteral("QLabel { background: rgb(255, 255, 170); }") : QString());
}

void FlashProgressWindow::setTrail(const QString& text)
{
    // The newest replies stay in sight.
    trail_->setText(text);
    // A line edit scrolls to its cursor, so putting it after the last character brings the end
    // into view.
    trail_->setCursorPosition(int(text.size()));
}

}  // namespace sondeck
