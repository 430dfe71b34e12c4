/*
 * Builds the re-flash tab and turns its buttons, drops and keys into signals; the reading,
 * flashing and identifying are done by whoever receives them. Choices flow into the FlashSettings
 * reference as they are made: the file name on each text change, the option boxes after each
 * click, the progress window's geometry when it is hidden. In the other direction, the show and
 * output methods take a procedure's reports and route them to the main status bar, this tab's
 * fields or the progress window. showRunning() brackets a run, locking the buttons and showing or
 * hiding that window.
 */
#include "flash/reflash_tab.h"

#include <QCheckBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

#include "flash/flash_programmer.h"
#include "flash/flash_progress_window.h"
#include "gui/ui_feedback.h"
#include "platform/input_file.h"
#include "settings/settings_store.h"
#include "settings/text_lists.h"

namespace sondeck {

namespace {

// The dropped text or first dropped file, empty when neither.
QString droppedName(const QMimeData* mime)
{
    if (!mime)
        return QString();
    // URLs take precedence over text. When the first one is not a local file, toLocalFile() gives
    // an empty name and the drop is not accepted, even if it carries text as well.
    if (mime->hasUrls() && !mime->urls().isEmpty())
        return mime->urls().first().toLocalFile();
    // Only the first line of dropped text counts: " a.hxf \nb.hxf" gives "a.hxf".
    if (mime->hasText())
        return mime->text().trimmed().section(QLatin1Char('\n'), 0, 0).trimmed();
    return QString();
}

}  // namespace

ReflashTab::ReflashTab(FlashSettings& settings, BoxPresenter* boxes, UiFeedback* feedback, QWidget* parent)
    : QWidget(parent), settings_(settings), boxes_ptr_(boxes), feedback_(feedback)
{
    auto* fileGroup = new QGroupBox(QStringLiteral("File "), this);
    file_ = new QLineEdit(settings_.flashFilename, fileGroup);
    file_->setAcceptDrops(true);
    file_->installEventFilter(this);
    fileButton_ = new QPushButton(QStringLiteral("... File"), fileGroup);
    read_ = new QPushButton(QStringLiteral("Read"), fileGroup);
    auto* fileRow = new QHBoxLayout(fileGroup);
    fileRow->addWidget(file_, 1);
    fileRow->addWidget(fileButton_);
    fileRow->addWidget(read_);

    auto* optionGroup = new QGroupBox(QStringLiteral("Options "), this);
    auto* optionGrid = new QGridLayout(optionGroup);
    for (int o = 0; o < OptionCount; ++o) {
        // The index `o` is at once the Option value, the place in boxes_ and the position in the
        // grid: option 3 lands in row 1, column 1. FLASH spans three rows of the third column
        // beside them.
        boxes_[o] = new QCheckBox(kOptionLabels.at(o), optionGroup);
        optionGrid->addWidget(boxes_[o], o / 2, o % 2);
        // clicked is sent for a user's click but not for setChecked(), so the rules can change
        // boxes without coming back into optionClicked().
        connect(boxes_[o], &QCheckBox::clicked, this, [this, o] { optionClicked(Option(o)); });
    }
    flash_ = new QPushButton(QStringLiteral("FLASH"), optionGroup);
    flash_->setMinimumHeight(40);
    optionGrid->addWidget(flash_, 0, 2, 3, 1);

    auto* infoLabel = new QLabel(QStringLiteral("File Data/Information :"), this);
    info_ = new QPlainTextEdit(this);
    info_->setReadOnly(true);
    info_->setAcceptDrops(true);
    info_->viewport()->setAcceptDrops(true);
    // A text edit's drag and drop events arrive at its viewport, so the filter has to sit there
    // and not on info_ itself.
    info_->viewport()->installEventFilter(this);
    QPalette cream = info_->palette();
    cream.setColor(QPalette::Base, QColor(255, 251, 230));
    info_->setPalette(cream);

    auto* infoGroup = new QGroupBox(QStringLiteral("Info "), this);
    getEe_ = new QPushButton(QStringLiteral("Get EE"), infoGroup);
    rom_ = new QPushButton(QStringLiteral("ROM?"), infoGroup);
    romField_ = new QLineEdit(infoGroup);
    romField_->setReadOnly(true);
    auto* infoRow = new QHBoxLayout(infoGroup);
    infoRow->addWidget(getEe_);
    infoRow->addWidget(rom_);
    infoRow->addWidget(romField_, 1);
    romDevice_ = new QLabel(infoGroup);
    romDevice_->setObjectName(QStringLiteral("romDevice"));
    romDevice_->setToolTip(QStringLiteral("The unit's flash device and model, found by \"ROM?\""));
    infoRow->addWidget(romDevice_);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(fileGroup);
    layout->addWidget(optionGroup);
    layout->addWidget(infoLabel);
    layout->addWidget(info_, 1);
    layout->addWidget(infoGroup);

    progress_ = new FlashProgressWindow(this);
    const WindowGeometry& g = settings_.window;
    // A stored negative position is moved to 0. The size is applied only when both parts are
    // positive; otherwise the window keeps its default size.
    progress_->move(qMax(0, g.x), qMax(0, g.y));
    if (g.width > 0 && g.height > 0)
        progress_->resize(g.width, g.height);
    connect(progress_, &FlashProgressWindow::abortRequested, this, &ReflashTab::abortRequested);

    // Typing, dropping, choosing and setFileName() all end in this signal, so the setting follows
    // the field without further code.
    connect(file_, &QLineEdit::textChanged, this, [this](const QString& text) { settings_.flashFilename = text; });
    connect(fileButton_, &QPushButton::clicked, this, &ReflashTab::chooseFile);
    connect(read_, &QPushButton::clicked, this, &ReflashTab::readRequested);
    connect(flash_, &QPushButton::clicked, this, &ReflashTab::flashRequested);
    connect(getEe_, &QPushButton::clicked, this, &ReflashTab::getEeRequested);
    connect(rom_, &QPushButton::clicked, this, &ReflashTab::identifyRequested);

    // The five remembered states; "Ignore Errors?" always starts clear.
    for (int o = 0; o < IgnoreErrors; ++o)
        boxes_[o]->setChecked(listInt(settings_.chkOptions, o) != 0);
    // OptionCount stands for "no box clicked". The restored states still have to obey the rules,
    // but without the beep or the information text.
    applyAdvancedRules(OptionCount, false);
}

QString ReflashTab::fileName() const
{
    return file_->text();
}

void ReflashTab::setFileName(const QString& name)
{
    file_->setText(name);
}

bool ReflashTab::option(Option o) const
{
    return boxes_[o]->isChecked();
}

void ReflashTab::setOption(Option o, bool on)
{
    // A disabled box keeps its state, so CodeOnly and DataOnly can be set only after ShowAdvanced
    // is on.
    if (boxes_[o]->isChecked() == on || !boxes_[o]->isEnabled())
        return;
    boxes_[o]->setChecked(on);
    // setChecked() sends no clicked signal, so the effects of a click are run by hand.
    optionClicked(o);
}

void ReflashTab::setInformation(const QString& text)
{
    info_->setPlainText(displayText(text));
}

QString ReflashTab::information() const
{
    return info_->toPlainText();
}

void ReflashTab::chooseFile()
{
    const std::optional<QString> chosen =
        boxes_ptr_->openFileName(this, QStringLiteral("Open .HXF Flash File"), file_->text(), kFilePatterns, &patternIndex_);
    if (!chosen || chosen->isEmpty())
        return;
    const QString name = withDefaultSuffix(*chosen, QStringLiteral(".hxf"));
    QFile probe(name);
    // This test comes before the open, so a name that fails it is never opened. After either
    // warning the field keeps its former name and no read is requested.
    if (const QString why = notAPlainFile(name); !why.isEmpty()) {
        feedback_->warning(why);
        return;
    }
    if (!probe.open(QIODevice::ReadOnly)) {
        feedback_->warning(QStringLiteral("Error opening Flash file ") + name);
        return;
    }
    file_->setText(name);
    emit readRequested();
}

void ReflashTab::optionClicked(Option o)
{
    if (o == Rescue && boxes_[Rescue]->isChecked())
        setInformation(rescueWarningText());
    if (o == ShowAdvanced || o == CodeOnly || o == DataOnly)
        applyAdvancedRules(o, true);
    // Saved last, so that the stored states are those left after the rules have changed other
    // boxes.
    saveOptions();
}

// Keeps two rules: CodeOnly and DataOnly are off and disabled unless ShowAdvanced is on, and they
// are never both on when this returns. `clicked` decides which of the two gives way.
void ReflashTab::applyAdvancedRules(Option clicked, bool showText)
{
    const bool advanced = boxes_[ShowAdvanced]->isChecked();
    if (!advanced) {
        boxes_[CodeOnly]->setChecked(false);
        boxes_[DataOnly]->setChecked(false);
    }
    boxes_[CodeOnly]->setEnabled(advanced);
    boxes_[DataOnly]->setEnabled(advanced);
    getEe_->setEnabled(advanced);
    // The box just clicked wins: with CodeOnly on, clicking DataOnly clears CodeOnly. When neither
    // was clicked, as at startup with both stored as on, DataOnly stays.
    if (boxes_[CodeOnly]->isChecked() && boxes_[DataOnly]->isChecked())
        boxes_[clicked == CodeOnly ? DataOnly : CodeOnly]->setChecked(false);
    // From here on it is feedback to a click; the constructor stops before it.
    if (!showText)
        return;
    if (advanced)
        boxes_ptr_->beep();
    setInformation(advancedOptionsText(advanced, boxes_[CodeOnly]->isChecked(), boxes_[DataOnly]->isChecked()));
}

void ReflashTab::saveOptions()
{
    // Writes one digit and a bar per box in Option order, which the constructor reads back by
    // index. With the first and third of five on, this gives "1|0|1|0|0|". IgnoreErrors ends the
    // loop and is not stored.
    QString states;
    for (int o = 0; o < IgnoreErrors; ++o)
        states += (boxes_[o]->isChecked() ? QStringLiteral("1") : QStringLiteral("0")) + QLatin1Char('|');
    settings_.chkOptions = states;
}

bool ReflashTab::eventFilter(QObject* watched, QEvent* event)
{
    const bool dropTarget = watched == file_ || watched == info_->viewport();
    if (dropTarget && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
        // QDragEnterEvent derives from QDragMoveEvent, so this cast fits both event types.
        auto* drag = static_cast<QDragMoveEvent*>(event);
        if (!droppedName(drag->mimeData()).isEmpty()) {
            drag->acceptProposedAction();
            return true;
        }
    }
    if (dropTarget && event->type() == QEvent::Drop) {
        auto* drop = static_cast<QDropEvent*>(event);
        const QString name = droppedName(drop->mimeData());
        if (!name.isEmpty()) {
            drop->acceptProposedAction();
            file_->setText(name);
            // A drop replaces the whole name and asks for a read at once. Returning true keeps the
            // widget from also inserting the dropped text.
            emit readRequested();
            return true;
        }
    }
    if (watched == file_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        // Besides Return and Enter, Escape and the up and down arrows also request a read. These
        // keys are consumed here and do not reach the line edit.
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Up ||
            key == Qt::Key_Down) {
            emit readRequested();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

// --- ProcedureView ----------------------------------------------------------------------------

void ReflashTab::showUnitDevice(const QString& text)
{
    romDevice_->setText(text);
}

QString ReflashTab::unitDeviceShown() const { return romDevice_->text(); }

// Routes a report by its field number: 0 to 2 go to the main window's feedback, the ROM field to
// this tab and the rest to the progress window. An unknown number is dropped. The highlight counts
// only for field 0 and the status field.
void ReflashTab::showStatus(int field, const QString& text, bool highlighted)
{
    switch (field) {
    case 0:
        highlighted ? feedback_->alert(text) : feedback_->status(text);
        break;
    case 1:
    case 2:
        feedback_->setField(field, text);
        break;
    case flashfield::kStatus:
        progress_->setStatusText(text, highlighted);
        break;
    case flashfield::kPlace:
        progress_->setPlace(text);
        break;
    case flashfield::kTrail:
        progress_->setTrail(text);
        break;
    case flashfield::kRom:
        romField_->setText(text);
        break;
    case flashfield::kEeProgress:
        // The percent arrives as text; text that is not a number gives 0.
        progress_->setEeProgress(text.toInt());
        break;
    default:
        break;
    }
}

void ReflashTab::appendOutput(const QStringList& lines)
{
    for (const QString& line : lines)
        info_->appendPlainText(displayText(line));
}

void ReflashTab::clearOutput()
{
    info_->clear();
}

void ReflashTab::showProgress(int done, int total)
{
    // Whole percent, rounded down: 3 of 8 pages gives 37. A total of 0 shows 0 and avoids the
    // division.
    progress_->setFlashProgress(total > 0 ? done * 100 / total : 0);
}

void ReflashTab::showRunning(bool on)
{
    for (QPushButton* b : {flash_, rom_, read_, fileButton_})
        b->setEnabled(!on);
    // Get EE also depends on ShowAdvanced, so the end of a run must not simply enable it with the
    // others.
    getEe_->setEnabled(!on && boxes_[ShowAdvanced]->isChecked());
    // Without progressWanted_ a run only locks the buttons. The window then stays hidden, so the
    // branch for the end of a run leaves the stored geometry and the focus alone.
    if (on && progressWanted_) {
        progress_->reset();
        progress_->show();
        progress_->raise();
    } else if (!on && progress_->isVisible()) {
        const QRect g = progress_->frameGeometry();
        // move() places the frame while resize() sets the inner size, so the frame's corner is
        // stored with the inner width and height. Storing the frame's size would make the window
        // grow each time it is restored.
        settings_.window = WindowGeometry{g.x(), g.y(), progress_->width(), progress_->height()};
        progress_->hide();
        flash_->setFocus();
    }
}

}  // namespace sondeck
