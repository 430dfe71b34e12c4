/*
 * Shows the window in which a command file is picked, viewed and started and in which a run's
 * output appears. The ways to start a file (button, Enter, menus, drops) meet in executeFile,
 * which records the name in the settings and emits executeRequested; the run itself happens
 * elsewhere. Its status, output and running state come back through the show, append and clear
 * methods, and running_ decides whether the action button aborts or views the source. Settings and
 * options are held by reference, so changes made here reach their owner at once.
 */
#include "terminal/command_window.h"

#include <QAction>
#include <QBuffer>
#include <QCloseEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScrollBar>
#include <QStatusBar>
#include <QUrl>
#include <QVBoxLayout>

#include "gui/fonts.h"
#include "gui/help_window.h"
#include "gui/size_spring_back.h"
#include "gui/ui_feedback.h"
#include "settings/settings_store.h"
#include "platform/input_file.h"
#include "settings/window_descriptor.h"
#include "terminal/command_file_processor.h"
#include "terminal/command_file_worker.h"
#include "terminal/recent_files.h"

namespace sondeck {

namespace {

const QString kViewSource = QStringLiteral("View Source");
const QString kAbort = QStringLiteral("ABORT");
const QStringList kPatterns = {QStringLiteral("Command File (*.ccf)"), QStringLiteral("Text File (*.txt)"),
                               QStringLiteral("All (*.*)")};

// A status field shows one line of reasonable length; the whole text is in
// its tool tip.
constexpr qsizetype kStatusChars = 200;

const QKeySequence kOpenKeys(Qt::CTRL | Qt::Key_O);
const QKeySequence kExecuteKeys(Qt::CTRL | Qt::Key_E);
const QKeySequence kViewSourceKeys(Qt::CTRL | Qt::Key_V);
const QKeySequence kExitKeys(Qt::CTRL | Qt::Key_X);

// The mark is added after the cut: 200 characters pass unchanged, while 201 come out as 200 plus
// the four of " ...", 204 in total.
QString shortened(const QString& text)
{
    return text.size() <= kStatusChars ? text : text.left(kStatusChars) + QStringLiteral(" ...");
}

}  // namespace

CommandFileWindow::CommandFileWindow(CmdSettings& settings, OptionTable& options, BoxPresenter* boxes,
                                     int& patternIndex, std::function<QFont()> terminalFont, QWidget* parent)
    : QMainWindow(parent),
      settings_(settings),
      options_(options),
      boxes_(boxes),
      patternIndex_(patternIndex),
      terminalFont_(std::move(terminalFont)),
      sourceFont_(fontFromSpec(settings.sourceFont))
{
    setWindowTitle(kTitle);
    // Closing also destroys the window, so a holder needs a guarded pointer or must drop its own
    // when closed() is emitted.
    setAttribute(Qt::WA_DeleteOnClose);
    feedback_ = new UiFeedback(statusBar(), boxes_, this);
    feedback_->status(QString());
    build();
    buildMenus();

    // Width and height fall back to their defaults separately when the saved value is zero or
    // negative, before the minimum size is applied. A saved position left of or above the origin
    // is pulled to 0, so x = -50 opens at 0.
    const WindowGeometry& g = settings_.window;
    resize(raisedToMinimum(QSize(g.width > 0 ? g.width : kCommandWindowDefault.width,
                                 g.height > 0 ? g.height : kCommandWindowDefault.height),
                           QSize(kMinWidth, kMinHeight)));
    move(QPoint(std::max(0, g.x), std::max(0, g.y)));

    // The resize above does not reach resizeEvent yet: Qt holds back the event of a hidden window
    // until it is shown, and by then springBack_ is set. Creating it later than the first show
    // would break resizeEvent.
    springBack_ = new SizeSpringBack(this, QSize(kMinWidth, kMinHeight));
    // The window's shortcuts win over the line edit's own keys (Ctrl+V is
    // View Source and ABORT here, not Paste; the context menu still pastes).
    fileName_->installEventFilter(this);
    // Both need the filter, because key events go to the pane while drags and drops over the text
    // go to its viewport.
    pane_->installEventFilter(this);
    pane_->viewport()->installEventFilter(this);
}

CommandFileWindow::~CommandFileWindow() = default;

void CommandFileWindow::build()
{
    auto* central = new QWidget(this);
    auto* layout = new QVBoxLayout(central);
    layout->setContentsMargins(6, 6, 6, 6);

    auto* top = new QHBoxLayout;
    fileName_ = new QLineEdit(settings_.cmdFilename, central);
    fileName_->setObjectName(QStringLiteral("commandFileName"));
    QPalette yellow = fileName_->palette();
    yellow.setColor(QPalette::Base, QColor(255, 255, 204));
    fileName_->setPalette(yellow);
    fileName_->setAcceptDrops(true);  // drops are taken by the window's filter
    fileButton_ = new QPushButton(QStringLiteral("... File"), central);
    fileButton_->setToolTip(QStringLiteral("Open a file of commands to be sent to the device"));
    top->addWidget(fileName_, 1);
    top->addWidget(fileButton_);
    layout->addLayout(top);

    pane_ = new QPlainTextEdit(central);
    pane_->setObjectName(QStringLiteral("commandOutput"));
    pane_->setReadOnly(true);
    pane_->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Beyond this limit Qt removes lines from the top, which bounds the memory of a long run. The
    // source view shares the pane and so the limit.
    pane_->setMaximumBlockCount(kMaxPaneLines);
    pane_->setFont(terminalFont_ ? terminalFont_() : font());
    layout->addWidget(pane_, 1);

    auto* buttons = new QHBoxLayout;
    execute_ = new QPushButton(QStringLiteral("EXECUTE"), central);
    execute_->setToolTip(QStringLiteral("Commands from the file will be interpreted and sent to the device"));
    exit_ = new QPushButton(QStringLiteral("Exit"), central);
    action_ = new QPushButton(kViewSource, central);
    buttons->addWidget(execute_);
    buttons->addWidget(exit_);
    buttons->addStretch(1);
    buttons->addWidget(action_);
    layout->addLayout(buttons);
    setCentralWidget(central);
    pane_->setAcceptDrops(true);  // the window's filter takes drops on the pane
    pane_->viewport()->setAcceptDrops(true);

    // textEdited fires for the user's typing but not for setText, so the setText calls in this
    // class do not write back. Storing the name at once lets View Source use a typed name before
    // it has been run.
    connect(fileName_, &QLineEdit::textEdited, this, [this](const QString& text) { settings_.cmdFilename = text; });
    connect(fileName_, &QLineEdit::returnPressed, this, &CommandFileWindow::execute);
    connect(fileButton_, &QPushButton::clicked, this, &CommandFileWindow::chooseFile);
    connect(execute_, &QPushButton::clicked, this, &CommandFileWindow::execute);
    connect(exit_, &QPushButton::clicked, this, &QWidget::close);
    connect(action_, &QPushButton::clicked, this, &CommandFileWindow::actionButtonPressed);
}

void CommandFileWindow::buildMenus()
{
    fileMenu_ = menuBar()->addMenu(QStringLiteral("File "));
    // The part after the tab is just what the menu displays in its shortcut column; setShortcut
    // makes the keys work. The two must be changed together.
    QAction* open = fileMenu_->addAction(QStringLiteral("Open ...\tCtrl+O"));
    open->setShortcut(kOpenKeys);
    connect(open, &QAction::triggered, this, &CommandFileWindow::chooseFile);
    QAction* run = fileMenu_->addAction(QStringLiteral("Execute commands\tCtrl+E"));
    run->setShortcut(kExecuteKeys);
    connect(run, &QAction::triggered, this, &CommandFileWindow::execute);
    QAction* view = fileMenu_->addAction(QStringLiteral("View Source\tCtrl+V"));
    view->setShortcut(kViewSourceKeys);
    connect(view, &QAction::triggered, this, &CommandFileWindow::actionButtonPressed);
    QAction* exit = fileMenu_->addAction(QStringLiteral("Exit\tCtrl+X"));
    exit->setShortcut(kExitKeys);  // as its label says, like the main window's
    connect(exit, &QAction::triggered, this, &QWidget::close);

    recentMenu_ = menuBar()->addMenu(QStringLiteral(" Recent Files ..."));
    rebuildRecentMenu();

    optionsMenu_ = menuBar()->addMenu(QStringLiteral(" Options"));
    for (const OptionRecord& r : options_.records()) {
        if (r.menu != OptionMenu::CommandProcessor)
            continue;
        QAction* a = optionsMenu_->addAction(r.label);
        a->setCheckable(true);
        // Set before toggled is connected, so building the menu does not count as a change of the
        // option.
        a->setChecked(r.on);
        // optionAction finds the entry again by this key.
        a->setData(r.key);
        optionActions_ << a;
        connect(a, &QAction::toggled, this, [this, key = r.key](bool on) { toggleOption(key, on); });
    }
    connect(optionsMenu_->addAction(QStringLiteral("Source File Font ...")), &QAction::triggered, this,
            &CommandFileWindow::chooseSourceFont);

    helpMenu_ = menuBar()->addMenu(QStringLiteral(" Help"));
    connect(helpMenu_->addAction(QStringLiteral("Help on Cmds")), &QAction::triggered, this,
            &CommandFileWindow::showHelp);
}

// The key is compared without regard to case. An option that belongs to another menu has no action
// here and gives nullptr.
QAction* CommandFileWindow::optionAction(const QString& key) const
{
    for (QAction* a : optionActions_)
        if (a->data().toString().compare(key, Qt::CaseInsensitive) == 0)
            return a;
    return nullptr;
}

void CommandFileWindow::rebuildRecentMenu()
{
    recentMenu_->clear();
    const QStringList entries = recentFileEntries(settings_.recentFiles);
    const bool namesOnly = options_.isOn(Option::ShowOnlyFilenames);
    for (int i = 0; i < entries.size() && i < kRecentFilesShown; ++i) {
        QString label = recentFileLabel(i, entries.at(i), namesOnly);
        label.replace(QLatin1Char('&'), QStringLiteral("&&"));  // no mnemonics out of file names
        QAction* a = recentMenu_->addAction(label);
        // The lambda keeps a copy of the full entry, since the list is local to this method and
        // the label may show just the file name.
        connect(a, &QAction::triggered, this, [this, file = entries.at(i)] { executeFile(file); });
    }
}

void CommandFileWindow::toggleOption(const QString& key, bool on)
{
    // The table is updated first because both steps below depend on it: the recent menu reads the
    // option while it is rebuilt, and the callback should find the new value in place. An unknown
    // key changes nothing in the table but is still passed to the callback.
    if (OptionRecord* r = options_.find(key))
        r->on = on;
    if (key.compare(options_.record(Option::ShowOnlyFilenames).key, Qt::CaseInsensitive) == 0)
        rebuildRecentMenu();
    if (optionChanged_)
        optionChanged_(key, on);
}

// --- choosing and running -----------------------------------------------------------------

void CommandFileWindow::chooseFile()
{
    // ".ccf" is added to a name without a dot whatever the pattern, so the
    // dialog must let "prog" through when only "prog.ccf" exists.
    const std::optional<QString> chosen = boxes_->openFileNameToComplete(
        this, QStringLiteral("Open Command File"), settings_.cmdFilename, kPatterns, &patternIndex_);
    if (chosen) {
        const QString name = withCommandFileSuffix(*chosen);
        // Opening and closing at once is a test that the file can be read; the name enters the
        // settings after it has passed. The plain-file check comes first, so something that is not
        // a plain file is not opened.
        QFile file(name);
        if (const QString why = notAPlainFile(name); !why.isEmpty()) {
            feedback_->alert(why);
        } else if (file.open(QIODevice::ReadOnly)) {
            file.close();
            settings_.cmdFilename = name;
        } else {
            feedback_->alert(QStringLiteral("Error opening command file ") + name);
        }
    }
    // Runs after a cancel or an error too, and then puts back the stored name. Typed text is not
    // lost by this, as each edit has already been stored.
    fileName_->setText(settings_.cmdFilename);
}

void CommandFileWindow::execute()
{
    executeFile(fileName_->text());
}

void CommandFileWindow::executeFile(const QString& fileName)
{
    if (fileName.isEmpty()) {
        feedback_->alert(QStringLiteral("No command file"));
        return;
    }
    if (running_) {
        // One run at a time: a recent file or a drop waits for ABORT or the end.
        feedback_->alert(QStringLiteral("A command file is running: press ABORT first"));
        return;
    }
    // The name is remembered before the file is opened, so one that turns out to be missing or
    // binary still becomes the current name and goes through the recent list.
    settings_.cmdFilename = fileName;
    fileName_->setText(fileName);
    settings_.recentFiles = withRecentFile(settings_.recentFiles, fileName);
    rebuildRecentMenu();
    // running_ is not set here. It changes when the worker's report comes back through
    // showRunning, so a start that is refused leaves the buttons as they were.
    emit executeRequested(fileName);
}

void CommandFileWindow::actionButtonPressed()
{
    // The button and the View Source menu entry share this slot, so Ctrl+V aborts during a run as
    // well.
    if (running_)
        emit abortRequested();
    else
        viewSource();
}

void CommandFileWindow::viewSource()
{
    // Constructing the QFile opens nothing, so the plain-file check still precedes the open.
    QFile file(settings_.cmdFilename);
    if (const QString why = notAPlainFile(settings_.cmdFilename); !why.isEmpty()) {
        feedback_->alert(why);
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        feedback_->alert(QStringLiteral("Could not read source file"));
        return;
    }
    // Read once: checked for binary data and split into lines from memory.
    QByteArray bytes = file.readAll();
    file.close();
    // The buffer reads from bytes without copying them, so bytes must stay unchanged and outlive
    // it.
    QBuffer source(&bytes);
    source.open(QIODevice::ReadOnly);
    // The check leaves the buffer at its end; without the rewind the reader would find no lines.
    if (holdsBinaryData(source) || !source.seek(0)) {
        feedback_->alert(binaryFileMessage(settings_.cmdFilename));
        return;
    }
    const bool numbers = options_.isOn(Option::ShowSourceLineNumbers);
    // Using the reader that supplies a run's lines makes line ends and the length limit count the
    // same way here, blank and comment lines included.
    CommandFileReader reader(source);
    QString text;
    int count = 0;
    while (!reader.atEnd()) {
        const CommandFileReader::Line line = reader.next();
        ++count;
        // The break goes before a line rather than after it, so the text gains no empty last line.
        if (count > 1)
            text += QLatin1Char('\n');
        if (numbers)
            text += QStringLiteral("%1 ").arg(count, 4, 10, QLatin1Char('0'));
        text += line.text;
        // A line of 5000 characters shows its first 4096, followed by this mark.
        if (line.tooLong())
            text += QStringLiteral(" ...");
    }
    // This replaces the output of the last run. The source font stays until clearOutput puts the
    // terminal font back. An empty file leaves an empty pane and reports 0 lines.
    pane_->clear();
    pane_->setFont(sourceFont_);
    pane_->setPlainText(text);
    feedback_->status(QString::number(count) + QStringLiteral(" lines read"));
}

void CommandFileWindow::chooseSourceFont()
{
    const std::optional<QFont> chosen = boxes_->chooseFont(this, sourceFont_);
    if (!chosen)
        return;
    sourceFont_ = *chosen;
    settings_.sourceFont = specFromFont(*chosen);
    // Takes effect at once even if the pane is showing a run's output; the next clearOutput
    // restores the terminal font.
    pane_->setFont(sourceFont_);
}

void CommandFileWindow::showHelp()
{
    HelpWindow::showGuide(this, QStringLiteral("Command Processor window"));
}

// --- ProcedureView ------------------------------------------------------------------------

void CommandFileWindow::showStatus(int field, const QString& text, bool highlighted)
{
    // Cut before the branch, so an alert gets the short form too. Highlighting matters for field 0
    // alone; the other fields ignore it.
    const QString shown = shortened(text);
    if (field == 0 && highlighted)
        feedback_->alert(shown);
    else if (field == 0)
        feedback_->status(shown);
    else
        feedback_->setField(field, shown);
}

void CommandFileWindow::appendOutput(const QStringList& lines)
{
    // appendPlainText would add a blank line for an empty text.
    if (lines.isEmpty())
        return;
    // Joined into one call so that the pane is updated once per batch. The call starts a new
    // paragraph itself, hence no line break at the end. The view then jumps to the bottom, even if
    // the user had scrolled up.
    pane_->appendPlainText(lines.join(QLatin1Char('\n')));
    QScrollBar* bar = pane_->verticalScrollBar();
    bar->setValue(bar->maximum());
}

void CommandFileWindow::clearOutput()
{
    pane_->clear();
    // The font is asked for again on each clear, so a change of the terminal font shows from the
    // next run on.
    if (terminalFont_)
        pane_->setFont(terminalFont_());
}

// Progress is ignored: this window has nothing that displays it.
void CommandFileWindow::showProgress(int, int) {}

void CommandFileWindow::showRunning(bool on)
{
    running_ = on;
    // The other ways to start a file stay enabled during a run, which is why executeFile tests
    // running_ itself.
    execute_->setEnabled(!on);
    action_->setText(on ? kAbort : kViewSource);
}

// --- events -------------------------------------------------------------------------------

bool CommandFileWindow::takeDrop(QEvent* event, bool textToo)
{
    // The cast relies on the caller passing a Drop event and nothing else.
    auto* drop = static_cast<QDropEvent*>(event);
    const QMimeData* mime = drop->mimeData();
    if (mime->hasUrls()) {
        // The first local file wins and the rest of the drop is ignored; links to remote places
        // are skipped. The drop counts as taken even when executeFile refuses it because a run is
        // under way.
        for (const QUrl& url : mime->urls()) {
            if (url.isLocalFile()) {
                drop->acceptProposedAction();
                executeFile(url.toLocalFile());
                return true;
            }
        }
    }
    if (textToo && mime->hasText()) {
        const QString name = mime->text().trimmed();
        // The text is trimmed first, so a name with a line end after it is accepted, while text
        // spanning several lines is not taken as a name. It then returns false, and the widget
        // handles the drop in its own way.
        if (!name.isEmpty() && !name.contains(QLatin1Char('\n'))) {
            drop->acceptProposedAction();
            executeFile(name);
            return true;
        }
    }
    return false;
}

bool CommandFileWindow::eventFilter(QObject* watched, QEvent* event)
{
    // Qt offers a key to the focused widget in this form before it tries the shortcuts. If the
    // edit accepted it, the key would arrive as ordinary input and Ctrl+V would paste.
    if (event->type() == QEvent::ShortcutOverride) {
        const auto* key = static_cast<QKeyEvent*>(event);
        const QKeySequence pressed(key->keyCombination());
        if (pressed == kOpenKeys || pressed == kExecuteKeys || pressed == kViewSourceKeys || pressed == kExitKeys) {
            event->ignore();  // not the edit's: the window's shortcut fires
            return true;
        }
    }
    const bool onName = watched == fileName_;
    const bool onPane = watched == pane_ || watched == pane_->viewport();
    if ((onName || onPane) && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
        // Drag enter and drag move events derive from QDropEvent, so one cast serves both. Links
        // are accepted here without asking whether they are local; takeDrop decides that. Plain
        // text is welcome on the name field but not on the pane.
        auto* drag = static_cast<QDropEvent*>(event);
        const QMimeData* mime = drag->mimeData();
        if (mime->hasUrls() || (onName && mime->hasText())) {
            drag->acceptProposedAction();
            return true;
        }
    }
    if ((onName || onPane) && event->type() == QEvent::Drop)
        return takeDrop(event, onName);
    return QMainWindow::eventFilter(watched, event);
}

void CommandFileWindow::closeEvent(QCloseEvent* event)
{
    // A second close event, possible before the deferred deletion, must neither save the geometry
    // again nor emit closed() twice.
    if (!closed_) {
        closed_ = true;
        springBack_->stop();
        // pos() includes the window frame while width() and height() do not, which matches the
        // move and resize in the constructor, so the window does not creep from one opening to the
        // next. Saved before closed() is emitted, so listeners find the new geometry in the
        // settings.
        settings_.window = WindowGeometry{pos().x(), pos().y(), width(), height()};
        emit closed();
    }
    // Closing is not refused during a run; stopping that run is left to whoever listens to
    // closed().
    event->accept();
}

void CommandFileWindow::resizeEvent(QResizeEvent* event)
{
    QMainWindow::resizeEvent(event);
    feedback_->setField(1, resizeText(event->size()));
    // Passed on after the base class has handled the new size; closeEvent stops this helper before
    // the window goes.
    springBack_->resized(event->size());
}

}  // namespace sondeck
