/*
 * Puts status texts and boxes before the user from whichever thread raises them. A status write on
 * the GUI thread goes straight to its label and drops a worker's waiting write to that field; a
 * worker's write is stored in a slot per field under a mutex, and a SpacedHandover later empties
 * the slots on the GUI thread. UiFeedback queues a worker's notice or warning to the GUI thread,
 * while calls that return an answer must start there. DialogBoxPresenter shows the boxes as Qt
 * dialogs until dismissAll() sets its flag; from then on each is answered as cancelled.
 */
#include "gui/ui_feedback.h"

#include "gui/text_window.h"

#include <algorithm>

#include <QApplication>
#include <QDialog>
#include <QColorDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPalette>
#include <QStatusBar>
#include <QThread>

#include "gui/spaced_handover.h"
#include "settings/window_descriptor.h"

namespace sondeck {

QString displayText(const QString& text)
{
    QString out = text;
    // The pair goes first: "a\r\nb" becomes "a\nb", whereas replacing lone CRs first would give
    // "a\n\nb", an extra empty line.
    out.replace(QLatin1String("\r\n"), QLatin1String("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

void DialogBoxPresenter::dismissAll()
{
    // Set before the first reject(), which runs finished handlers at once: a `closed` callback
    // that asks for another box must already find the flag up. Nothing lowers it again.
    dismissing_ = true;
    // A QDialog is a top-level window even when it has a parent, so this reaches modal boxes,
    // modeless ones and text windows alike.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* dialog = qobject_cast<QDialog*>(w); dialog && dialog->isVisible())
            dialog->reject();
}

void DialogBoxPresenter::notice(QWidget* parent, const QString& text)
{
    if (dismissing_)
        return;
    QMessageBox box(QMessageBox::Information, QString::fromLatin1(kNoticeTitle), displayText(text),
                    QMessageBox::Ok, parent);
    // exec() runs a nested event loop: the call returns only when the box is closed, while timers
    // and queued status writes go on being served.
    box.exec();
}

void DialogBoxPresenter::warning(QWidget* parent, const QString& text)
{
    if (dismissing_)
        return;
    QMessageBox box(QMessageBox::Warning, QString::fromLatin1(kProgramName), displayText(text), QMessageBox::Ok,
                    parent);
    box.exec();
}

bool DialogBoxPresenter::question(QWidget* parent, const QString& title, const QString& text)
{
    if (dismissing_)
        return false;
    QMessageBox box(QMessageBox::Question, title, displayText(text), QMessageBox::Yes | QMessageBox::No, parent);
    box.setDefaultButton(QMessageBox::No);
    // Any result other than Yes counts as No, including the one left by dismissAll()'s reject().
    return box.exec() == QMessageBox::Yes;
}

std::optional<QString> DialogBoxPresenter::input(QWidget* parent, const QString& title, const QString& prompt,
                                                 const QString& initial)
{
    if (dismissing_)
        return std::nullopt;
    bool ok = false;
    const QString text =
        QInputDialog::getText(parent, title, displayText(prompt), QLineEdit::Normal, initial, &ok);
    // Only `ok` tells an accepted empty line, returned as "", from a cancelled box, returned as
    // nullopt: getText() gives an empty string for both.
    if (!ok)
        return std::nullopt;
    return text;
}

std::optional<QFont> DialogBoxPresenter::chooseFont(QWidget* parent, const QFont& current)
{
    if (dismissing_)
        return std::nullopt;
    bool ok = false;
    const QFont font = QFontDialog::getFont(&ok, current, parent);
    // On cancel getFont() returns the initial font, so the font alone cannot show that nothing was
    // chosen.
    if (!ok)
        return std::nullopt;
    return font;
}

void DialogBoxPresenter::beep()
{
    QApplication::beep();
}

int BoxPresenter::openModeless(BoxKind kind, const QString& text, std::function<void()> closed)
{
    if (kind == BoxKind::Notice)
        notice(nullptr, text);
    else
        warning(nullptr, text);
    // Runs before the caller has received the token, so `closed` must not depend on knowing it.
    if (closed)
        closed();
    return 0;
}

// Nothing is left to close: the default openModeless() has already reported its box closed.
void BoxPresenter::closeModeless(int) {}

std::optional<QString> BoxPresenter::openFileName(QWidget*, const QString&, const QString&, const QStringList&,
                                                  int*)
{
    // Answers as if cancelled and leaves the filter index untouched, for a presenter that has no
    // such dialog.
    return std::nullopt;
}

std::optional<QString> BoxPresenter::openFileNameToComplete(QWidget* parent, const QString& title, const QString& start,
                                                            const QStringList& filters, int* filterIndex)
{
    // A virtual call, so a presenter that overrides only openFileName() answers this one too.
    return openFileName(parent, title, start, filters, filterIndex);
}

std::optional<QColor> BoxPresenter::chooseColour(QWidget*, const QColor&)
{
    return std::nullopt;
}

std::optional<QString> BoxPresenter::saveFileName(QWidget*, const QString&, const QString&, const QStringList&,
                                                  int*)
{
    return std::nullopt;
}

void BoxPresenter::showText(QWidget* parent, const QString&, const QString& text)
{
    // The title is dropped, as notice() takes none.
    notice(parent, text);
}

void DialogBoxPresenter::showText(QWidget* parent, const QString& title, const QString& text)
{
    if (dismissing_)
        return;
    // One window per title: asking again brings it up to date.
    const QString name = QStringLiteral("textWindow:") + title;
    for (QWidget* w : QApplication::topLevelWidgets()) {
        // The object name carries the title and serves as the key. The visibility test passes over
        // a window that was closed but whose deferred deletion has not run yet. When a window is
        // reused, `parent` plays no part.
        if (auto* open = qobject_cast<TextWindow*>(w); open && open->objectName() == name && open->isVisible()) {
            open->setText(text);
            open->raise();
            open->activateWindow();
            return;
        }
    }
    auto* window = new TextWindow(title, text, parent);
    window->setObjectName(name);
    // No pointer to the window is kept: it frees itself on closing, and the search above finds it
    // by name while it is open.
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setWindowModality(Qt::NonModal);
    window->show();
}

std::optional<QColor> DialogBoxPresenter::chooseColour(QWidget* parent, const QColor& current)
{
    if (dismissing_)
        return std::nullopt;
    const QColor chosen = QColorDialog::getColor(current, parent);
    // getColor() reports a cancel by returning an invalid colour.
    if (!chosen.isValid())
        return std::nullopt;
    return chosen;
}

int DialogBoxPresenter::openModeless(BoxKind kind, const QString& text, std::function<void()> closed)
{
    // `closed` still runs, so a caller waiting for it is not left hanging. Token 0 matches no box,
    // since nextToken_ starts at 1.
    if (dismissing_) {
        if (closed)
            closed();
        return 0;
    }
    // No owner window: every window of the program stays usable meanwhile.
    auto* box = kind == BoxKind::Notice
                    ? new QMessageBox(QMessageBox::Information, QString::fromLatin1(kNoticeTitle), displayText(text),
                                      QMessageBox::Ok)
                    : new QMessageBox(QMessageBox::Warning, QString::fromLatin1(kProgramName), displayText(text),
                                      QMessageBox::Ok);
    box->setAttribute(Qt::WA_DeleteOnClose);
    box->setWindowModality(Qt::NonModal);
    const int token = nextToken_++;
    modeless_[token] = box;
    // The handler uses this presenter's map, so the presenter must still exist when the box
    // finishes. It runs for the user's click and for reject() alike.
    QObject::connect(box, &QDialog::finished, box, [this, token, closed = std::move(closed)] {
        // Erased before `closed` runs: if the callback calls closeModeless() with this token, it
        // finds nothing instead of rejecting the box a second time.
        modeless_.erase(token);
        if (closed)
            closed();
    });
    box->show();
    return token;
}

void DialogBoxPresenter::closeModeless(int token)
{
    const auto it = modeless_.find(token);
    // reject() leads to the finished handler, which erases this entry, so `it` is invalid
    // afterwards. A token that is unknown or already closed is ignored.
    if (it != modeless_.end())
        it->second->reject();
}

namespace {

using FileDialog = QString (*)(QWidget*, const QString&, const QString&, const QString&, QString*,
                               QFileDialog::Options);

// The open or save dialog starting with pattern `*filterIndex`, which
// becomes the one chosen.
std::optional<QString> askFileName(FileDialog dialog, QWidget* parent, const QString& title, const QString& start,
                                   const QStringList& filters, int* filterIndex)
{
    const int index = filterIndex ? *filterIndex : 0;
    // With filters {"A (*.a)", "B (*.b)"} and index 1, the dialog starts on "B (*.b)"; if the user
    // switches to the other, the caller's index becomes 0. value() gives an empty string for an
    // index out of range.
    QString selected = filters.value(index);
    const QString name = dialog(parent, title, start, filters.join(QStringLiteral(";;")), &selected, {});
    if (name.isEmpty())
        return std::nullopt;
    // The index changes only for a pattern found in the list, so indexOf() cannot store -1 there.
    // A cancelled dialog has already returned above and leaves it alone.
    if (filterIndex && filters.contains(selected))
        *filterIndex = int(filters.indexOf(selected));
    return name;
}

}  // namespace

std::optional<QString> DialogBoxPresenter::saveFileName(QWidget* parent, const QString& title, const QString& start,
                                                        const QStringList& filters, int* filterIndex)
{
    if (dismissing_)
        return std::nullopt;
    return askFileName(&QFileDialog::getSaveFileName, parent, title, start, filters, filterIndex);
}

std::optional<QString> DialogBoxPresenter::openFileName(QWidget* parent, const QString& title, const QString& start,
                                                        const QStringList& filters, int* filterIndex)
{
    if (dismissing_)
        return std::nullopt;
    return askFileName(&QFileDialog::getOpenFileName, parent, title, start, filters, filterIndex);
}

std::optional<QString> DialogBoxPresenter::openFileNameToComplete(QWidget* parent, const QString& title,
                                                                  const QString& start, const QStringList& filters,
                                                                  int* filterIndex)
{
    if (dismissing_)
        return std::nullopt;
    // Qt's own dialog: in "any file" mode it lets "prog" through when only
    // "prog.ccf" exists, which a platform dialog may refuse.
    QFileDialog dialog(parent, title, start, filters.join(QStringLiteral(";;")));
    dialog.setObjectName(QStringLiteral("openFileToComplete"));
    dialog.setOption(QFileDialog::DontUseNativeDialog);
    dialog.setFileMode(QFileDialog::AnyFile);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    if (filterIndex)
        dialog.selectNameFilter(filters.value(*filterIndex));
    // The empty check also guards constFirst() below, which needs at least one element.
    if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty())
        return std::nullopt;
    if (filterIndex && filters.contains(dialog.selectedNameFilter()))
        *filterIndex = int(filters.indexOf(dialog.selectedNameFilter()));
    return dialog.selectedFiles().constFirst();
}

namespace {

// A status field asks for its own width: field 0 whatever its message (a
// long one must not push the others aside or widen the window); fields 1
// and 2 grow to show a short text whole ("Write EE memory"), up to a bound.
class StatusFieldLabel : public QLabel {
public:
    StatusFieldLabel(int width, bool growsWithText, QWidget* parent)
        : QLabel(parent), width_(width), grows_(growsWithText)
    {
    }
    QSize sizeHint() const override
    {
        int w = width_;
        // With width_ 90 and a frame 1 pixel wide, a text of 100 pixels asks for 100 + 2 + 8 =
        // 110; one of 30 stays at 90, and one of 300 stops at 180.
        if (grows_)
            w = std::clamp(fontMetrics().horizontalAdvance(text()) + 2 * frameWidth() + 8, width_, 2 * width_);
        return {w, QLabel::sizeHint().height()};
    }
    // QLabel's own minimum follows its text and would keep the window from shrinking under a long
    // message. Here only the width set with setMinimumWidth() counts.
    QSize minimumSizeHint() const override { return {minimumWidth(), QLabel::minimumSizeHint().height()}; }

private:
    int width_;
    bool grows_;
};

}  // namespace

UiFeedback::UiFeedback(QStatusBar* bar, BoxPresenter* boxes, QWidget* boxParent)
    : QObject(bar), bar_(bar), boxes_(boxes), boxParent_(boxParent)
{
    for (int i = 0; i < 3; ++i) {
        auto* label = new StatusFieldLabel(kStatusFieldWidths[i], i > 0, bar);
        // A message containing angle brackets is shown as written, not taken for rich text.
        label->setTextFormat(Qt::PlainText);
        label->setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
        label->setObjectName(QStringLiteral("statusField%1").arg(i));
        if (i == 0) {
            // The message field takes the room the other two leave; a long
            // text is cut at its end (whole in the tool tip) and never widens
            // the window.
            label->setMinimumWidth(kStatusFieldWidths[0] - 50);
            label->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
        } else if (i == 1) {
            label->setMinimumWidth(kStatusFieldWidths[1]);
            label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        } else {
            // The three widths add up to more than the smallest window has
            // room for: the last field gives way there.
            label->setMinimumWidth(kStatusFieldWidths[2] / 3);
            label->setMaximumWidth(kStatusFieldWidths[2]);
            label->setSizePolicy(QSizePolicy::Preferred, QSizePolicy::Preferred);
        }
        // Stretch 1 against 0 hands the spare width to field 0.
        bar->addWidget(label, i == 0 ? 1 : 0);
        fields_[i] = label;
    }
    handover_ = new SpacedHandover(kWorkerWriteSpacingMs, [this] { takePendingWrites(); }, this);
    // Saved before an alert can tint the bar, since this is the palette that setAlertColour(false)
    // puts back.
    normalPalette_ = bar->palette();
    bar->setAutoFillBackground(true);
    fields_[0]->setText(QStringLiteral("!"));
}

bool UiFeedback::onGuiThread() const
{
    // Compares with the thread this object lives on, which must therefore be the GUI thread.
    return QThread::currentThread() == thread();
}

void UiFeedback::setAlertColour(bool on)
{
    if (on) {
        // Starts from the saved palette, not the bar's present one, so a repeated alert gives the
        // same result.
        QPalette pal = normalPalette_;
        pal.setColor(QPalette::Window, alertColour());
        bar_->setPalette(pal);
    } else {
        bar_->setPalette(normalPalette_);
    }
}

void UiFeedback::postWrite(int field, const QString& text, bool alert)
{
    {
        std::lock_guard lock(pendingMutex_);
        // Used as an index unchecked: status() and alert() pass 0, and setField() checks the range
        // first.
        PendingWrite& p = pending_[field];
        p.set = true;
        p.text = text;
        p.alert = alert;
        // Sticky, unlike the text and the alert flag: alert("A") then status("B") within one batch
        // shows B in the normal colour but still beeps.
        p.beep = p.beep || alert;
    }
    // Requested after storing: the other way round, a hand-over could run before the write is in
    // its slot and leave it waiting with nothing to fetch it.
    handover_->request();
}

void UiFeedback::takePendingWrites()
{
    PendingWrite taken[3];
    {
        // Slots are copied and emptied under the lock, but the widgets are updated after it is
        // released, so workers are not held up by the GUI work.
        std::lock_guard lock(pendingMutex_);
        for (int i = 0; i < 3; ++i) {
            taken[i] = pending_[i];
            pending_[i] = PendingWrite{};
        }
    }
    for (int i = 0; i < 3; ++i) {
        const PendingWrite& p = taken[i];
        if (!p.set)
            continue;
        if (i > 0) {
            fields_[i]->setText(p.text);
            fields_[i]->setToolTip(p.text);
            continue;
        }
        if (p.alert) {
            setAlertColour(true);
            alertShown_ = true;
        } else if (alertShown_) {
            setAlertColour(false);
            alertShown_ = false;
        }
        fields_[0]->setText(p.text);
        fields_[0]->setToolTip(p.text);
        // Tests `beep`, not `alert`, so an alert overwritten within the batch is still heard;
        // several alerts in one batch give a single beep.
        if (p.beep)
            boxes_->beep();
    }
}

void UiFeedback::status(const QString& text)
{
    if (!onGuiThread()) {
        postWrite(0, text, false);
        return;
    }
    supersedePending(0);
    // The flag spares setting the palette again on each normal write when no alert is showing.
    if (alertShown_) {
        setAlertColour(false);
        alertShown_ = false;
    }
    fields_[0]->setText(text);
    fields_[0]->setToolTip(text);
}

void UiFeedback::alert(const QString& text)
{
    if (!onGuiThread()) {
        postWrite(0, text, true);
        return;
    }
    supersedePending(0);
    setAlertColour(true);
    alertShown_ = true;
    fields_[0]->setText(text);
    fields_[0]->setToolTip(text);
    boxes_->beep();
}

void UiFeedback::setField(int field, const QString& text)
{
    // Checked before the thread test, because both paths below use `field` as an array index;
    // other values are ignored.
    if (field < 0 || field > 2)
        return;
    if (!onGuiThread()) {
        postWrite(field, text, false);
        return;
    }
    if (field == 0) {
        // Goes through status() so that the alert colour is cleared too.
        status(text);
    } else {
        supersedePending(field);
        fields_[field]->setText(text);
        fields_[field]->setToolTip(text);
    }
}

void UiFeedback::supersedePending(int field)
{
    // A worker's write still waiting to be shown was made before this one:
    // shown later, it would cover the newer text.
    std::lock_guard lock(pendingMutex_);
    // The hand-over already requested still comes, finds the slot unset and skips this field.
    pending_[field].set = false;
}

QString UiFeedback::fieldText(int field) const
{
    // Reads the label, so a worker's write appears here only after its hand-over.
    return field >= 0 && field <= 2 ? fields_[field]->text() : QString();
}

QLabel* UiFeedback::fieldLabel(int field) const
{
    return field >= 0 && field <= 2 ? fields_[field] : nullptr;
}

void UiFeedback::notice(const QString& text)
{
    if (!onGuiThread()) {
        // The text is captured by value, as the caller's string may be gone by the time the call
        // runs. The worker goes on without waiting for the box, and Qt drops the queued call if
        // this object is destroyed first.
        QMetaObject::invokeMethod(this, [this, text] { notice(text); }, Qt::QueuedConnection);
        return;
    }
    boxes_->notice(boxParent_, text);
}

void UiFeedback::warning(const QString& text)
{
    if (!onGuiThread()) {
        // The queued call enters warning() again, now on the GUI thread, and goes on to the
        // presenter.
        QMetaObject::invokeMethod(this, [this, text] { warning(text); }, Qt::QueuedConnection);
        return;
    }
    boxes_->warning(boxParent_, text);
}

bool UiFeedback::question(const QString& title, const QString& text)
{
    // The answer is the return value, so this cannot be queued as notice() is. Q_ASSERT checks
    // only in builds with assertions on; elsewhere the caller must keep the rule.
    Q_ASSERT(onGuiThread());
    return boxes_->question(boxParent_, title, text);
}

std::optional<QString> UiFeedback::input(const QString& title, const QString& prompt, const QString& initial)
{
    Q_ASSERT(onGuiThread());
    // A presenter that uses exec() lets events through meanwhile, so the status fields may have
    // changed when the answer arrives.
    return boxes_->input(boxParent_, title, prompt, initial);
}

std::optional<QFont> UiFeedback::chooseFont(const QFont& current)
{
    Q_ASSERT(onGuiThread());
    return boxes_->chooseFont(boxParent_, current);
}

}  // namespace sondeck
