/*
 * Builds the terminal page and joins the flows that run through it. Plain keys in the command line
 * become signals; a Return goes to the session for a verdict, which the tab carries out on its
 * widgets before handing the command to the link. Received bytes go the other way: the renderer
 * makes text of them, the folder shapes the lines and the view appends them. The display mode runs
 * through the chooser, whose index is the mode number, except for the frames mode, which goes
 * straight to the session. Widgets take their first values from the session and are connected to
 * it only afterwards.
 */
#include "terminal/terminal_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "gui/ui_feedback.h"
#include "link/controller_link.h"
#include "link/serial_port.h"
#include "terminal/terminal_view.h"

namespace sondeck {

namespace {

bool isCommandLineKey(const QKeyEvent* e)
{
    // Shift, Ctrl or Alt rules a key out, so Shift+Up stays with the ordinary line edit. The
    // keypad flag is masked off because the keypad's Enter carries it and would otherwise not
    // count.
    if (e->modifiers() & ~Qt::KeypadModifier)
        return false;
    switch (e->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
    case Qt::Key_Up:
    case Qt::Key_Down:
    case Qt::Key_Escape:
        return true;
    default:
        return false;
    }
}

}  // namespace

// --- command line -------------------------------------------------------------

bool CommandLineEdit::event(QEvent* event)
{
    // These keys belong to the command line even if the window has
    // shortcuts for them.
    if (event->type() == QEvent::ShortcutOverride && isCommandLineKey(static_cast<QKeyEvent*>(event))) {
        // Accepting the override makes Qt deliver the key as a normal press, which then reaches
        // keyPressEvent; unaccepted, a matching shortcut would take it.
        event->accept();
        return true;
    }
    return QLineEdit::event(event);
}

void CommandLineEdit::keyPressEvent(QKeyEvent* event)
{
    if (!isCommandLineKey(event)) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    switch (event->key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
        emit submitRequested();
        break;
    case Qt::Key_Up:
        emit previousRequested();
        break;
    case Qt::Key_Down:
        emit nextRequested();
        break;
    default:  // Escape: nothing
        break;
    }
    // An accepted key ends here, Escape included; an ignored one would travel on to the parent
    // widgets.
    event->accept();
}

// --- tab ------------------------------------------------------------------------

TerminalTab::TerminalTab(MainSettings& settings, const OptionTable& options, bool advancedMode, BoxPresenter* boxes,
                         QWidget* parent)
    : QWidget(parent), options_(options), boxes_(boxes), session_(settings)
{
    buildControls(advancedMode);
}

TerminalTab::~TerminalTab() = default;

void TerminalTab::buildControls(bool advancedMode)
{
    commandLabel_ = new QLabel(QStringLiteral("Cmd:"), this);
    commandLabel_->setObjectName(QStringLiteral("commandLabel"));
    commandLabel_->setToolTip(kCommandLabelToolTip);

    commandLine_ = new CommandLineEdit(this);
    commandLine_->setObjectName(QStringLiteral("commandLine"));
    commandLine_->setToolTip(kCommandLineToolTip);
    commandLabel_->setBuddy(commandLine_);
    connect(commandLine_, &CommandLineEdit::submitRequested, this, &TerminalTab::submitCommand);
    connect(commandLine_, &CommandLineEdit::previousRequested, this, &TerminalTab::recallPrevious);
    connect(commandLine_, &CommandLineEdit::nextRequested, this, &TerminalTab::recallNext);

    fromFile_ = new QPushButton(QStringLiteral(". . . from file"), this);
    fromFile_->setObjectName(QStringLiteral("fromFileButton"));
    fromFile_->setToolTip(QStringLiteral("Commands saved in a file can be sent to the device to program it"));
    connect(fromFile_, &QPushButton::clicked, this, &TerminalTab::commandFileRequested);

    text_ = new TerminalView(kMaxLines, this);
    text_->setObjectName(QStringLiteral("terminalText"));
    // These flags leave out editing but keep selection by mouse and keyboard, so text can still be
    // copied.
    text_->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    text_->setTabChangesFocus(true);  // Tab moves on to the options, as everywhere else

    optionsFrame_ = new QGroupBox(QStringLiteral("Command options"), this);
    optionsFrame_->setObjectName(QStringLiteral("optionsFrame"));
    autoCls_ = new QCheckBox(QStringLiteral("Auto CLS?"), optionsFrame_);
    autoCls_->setObjectName(QStringLiteral("autoClsCheck"));
    keepText_ = new QCheckBox(QStringLiteral("Keep Text?"), optionsFrame_);
    keepText_->setObjectName(QStringLiteral("keepTextCheck"));
    showHistory_ = new QCheckBox(QStringLiteral("[History]?"), optionsFrame_);
    showHistory_->setObjectName(QStringLiteral("showHistoryCheck"));
    // The boxes are set before their signals are connected, so loading the stored options does not
    // write them back through the session.
    autoCls_->setChecked(session_.autoClear());
    keepText_->setChecked(session_.keepText());
    showHistory_->setChecked(session_.showHistory());
    connect(autoCls_, &QCheckBox::toggled, this, [this](bool on) { session_.setAutoClear(on); });
    connect(keepText_, &QCheckBox::toggled, this, [this](bool on) { session_.setKeepText(on); });
    connect(showHistory_, &QCheckBox::toggled, this, [this](bool on) { session_.setShowHistory(on); });
    auto* frameLayout = new QVBoxLayout(optionsFrame_);
    frameLayout->setContentsMargins(6, 2, 6, 4);
    frameLayout->setSpacing(0);
    frameLayout->addWidget(autoCls_);
    frameLayout->addWidget(keepText_);
    frameLayout->addWidget(showHistory_);

    cls_ = new QPushButton(QStringLiteral("CLS"), this);
    cls_->setObjectName(QStringLiteral("clsButton"));
    cls_->setToolTip(QStringLiteral("Clears the text in the terminal window."));
    connect(cls_, &QPushButton::clicked, this, &TerminalTab::clearTerminal);

    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("modeChooser"));
    // A label's position is its mode number, because the index goes unchanged to the session;
    // reordering the labels would change what each one selects.
    mode_->addItems(kRxModeLabels.split(QLatin1Char('|')));
    mode_->setToolTip(kRxModeToolTip);
    // Takes the chosen mode, not the renderer's current one, since the frames mode is not a choice
    // here.
    mode_->setCurrentIndex(session_.chosenMode());
    // Connected only after filling: adding items to an empty combo box selects row 0, and that
    // signal would replace the remembered mode with 0.
    connect(mode_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Qt reports -1 when nothing is selected, which is no mode.
        if (index >= 0)
            session_.setDisplayMode(index);
    });

    emul_ = new QPushButton(QStringLiteral("EMUL"), this);
    emul_->setObjectName(QStringLiteral("emulButton"));
    emul_->setToolTip(QStringLiteral("Sends data out the COM port as if it was from a wideband unit - great for "
                                     "testing displays and logging software"));
    connect(emul_, &QPushButton::clicked, this, &TerminalTab::emulatorRequested);
    // Without advanced mode both pointers stay null, so the layout and the tab order below test
    // them before use.
    if (advancedMode) {
        data_ = new QPushButton(QStringLiteral("DATA"), this);
        data_->setObjectName(QStringLiteral("dataButton"));
        connect(data_, &QPushButton::clicked, this, &TerminalTab::dataViewerRequested);
        etas_ = new QPushButton(QStringLiteral("ETAS"), this);
        etas_->setObjectName(QStringLiteral("etasButton"));
        connect(etas_, &QPushButton::clicked, this, &TerminalTab::meterRequested);
    }

    // Layout: the command row, the text, then the options frame beside the
    // clear button, the mode chooser and the window buttons.
    auto* top = new QHBoxLayout;
    top->addWidget(commandLabel_);
    top->addWidget(commandLine_, 1);
    top->addWidget(fromFile_);

    auto* controls = new QGridLayout;
    controls->setVerticalSpacing(4);
    controls->addWidget(cls_, 0, 0);
    // Spans columns 1 and 2, the width of the two optional buttons in the row below.
    controls->addWidget(mode_, 0, 1, 1, 2);
    controls->addWidget(emul_, 1, 0);
    if (data_)
        controls->addWidget(data_, 1, 1);
    if (etas_)
        controls->addWidget(etas_, 1, 2);
    // The empty third row takes the spare height and keeps the buttons at the top.
    controls->setRowStretch(2, 1);

    auto* bottom = new QHBoxLayout;
    bottom->addWidget(optionsFrame_);
    bottom->addLayout(controls, 1);

    auto* layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(text_, 1);
    layout->addLayout(bottom);

    // Keyboard order follows the screen.
    QWidget* order[] = {commandLine_, fromFile_, text_, autoCls_, keepText_, showHistory_, cls_, mode_, emul_,
                        data_, etas_};
    // Holds the last widget that exists, so a null entry does not break the chain. Each call links
    // one pair, and the pairs must be made in screen order.
    QWidget* prev = nullptr;
    for (QWidget* w : order) {
        if (!w)
            continue;
        if (prev)
            setTabOrder(prev, w);
        prev = w;
    }
    // Giving focus to the tab itself puts it in the command line.
    setFocusProxy(commandLine_);
}

void TerminalTab::setLink(ControllerLink* link)
{
    link_ = link;
}

void TerminalTab::setCurrentQuery(std::function<bool()> isCurrent)
{
    isCurrent_ = std::move(isCurrent);
}

void TerminalTab::setTerminalFont(const QFont& font)
{
    text_->setFont(font);
}

QLineEdit* TerminalTab::commandLine() const
{
    return commandLine_;
}

QPlainTextEdit* TerminalTab::terminalText() const
{
    return text_;
}

QString TerminalTab::terminalPlainText() const
{
    return text_->toPlainText();
}

bool TerminalTab::isCurrent() const
{
    return isCurrent_ ? isCurrent_() : isVisible();
}

void TerminalTab::setDisplayMode(int mode)
{
    if (mode < 0 || mode >= kRxModeCount)
        return;
    if (mode == int(RxDisplayMode::Frames)) {
        // The chooser's index is left alone, so it goes on showing the mode to return to.
        session_.setDisplayMode(mode);
        mode_->setEnabled(false);
        return;
    }
    mode_->setEnabled(true);
    // Setting an unchanged index emits no signal. With the chooser at 2, frames mode sets 5 and
    // leaves the index at 2; going back to 2 must therefore reach the session directly, or it
    // would stay in 5. Any other index gets there through the chooser's signal.
    if (mode_->currentIndex() == mode)
        session_.setDisplayMode(mode);  // no index change: set it here
    else
        mode_->setCurrentIndex(mode);
}

void TerminalTab::setFrameSink(TerminalRenderer::FrameSink sink)
{
    session_.renderer().setFrameSink(std::move(sink));
}

void TerminalTab::showReceived(const QByteArray& bytes)
{
    // Rendering comes before the test for showing, because bytes that are not displayed must still
    // pass through the renderer.
    const QString text = session_.renderer().render(bytes);
    if (text.isEmpty())
        return;
    if (isCurrent() || options_.isOn(Option::RxAlways))
        appendText(text);
}

void TerminalTab::appendText(const QString& text)
{
    // The view expects line breaks as '\n', so folding comes first. Received text and the history
    // echo share one folder, which thus sees everything in the order it is displayed.
    text_->appendText(folder_.fold(text));
}

void TerminalTab::clearTerminal()
{
    text_->clear();
    // Reset together with the view, so that the folder does not carry on from text that is gone.
    folder_.reset();
}

void TerminalTab::setCommandLineColour(const QColor& colour)
{
    QPalette p = commandLine_->palette();
    // Without a colour group this sets the active, inactive and disabled colours alike, so the
    // colour holds when the window loses focus.
    p.setColor(QPalette::Text, colour);
    commandLine_->setPalette(p);
}

void TerminalTab::submitCommand()
{
    // A missing link counts as a closed port. The session refuses in that case, so the send at the
    // end is reached only with a link.
    const bool portOpen = link_ && link_->port().isOpen();
    const TypedCommand r = session_.submit(commandLine_->text(), portOpen);
    if (r.refused) {
        // The text stays in the line for another try, and stays red until a command is accepted.
        setCommandLineColour(Qt::red);
        if (boxes_)
            boxes_->beep();
        else
            QApplication::beep();
        return;
    }
    setCommandLineColour(Qt::black);
    // The result holds its own copy of the command, so emptying the line does not affect what is
    // sent.
    if (r.clearCommandLine)
        commandLine_->clear();
    // Must precede the echo, which would otherwise be wiped as soon as it was written.
    if (r.clearTerminal)
        clearTerminal();
    if (!r.historyEcho.isEmpty())
        appendText(r.historyEcho);
    // Sent last, so the echo stands above whatever the controller answers.
    link_->sendCommand(r.command);
}

void TerminalTab::recallPrevious()
{
    // Replaces the whole line, including text typed but not yet sent.
    commandLine_->setText(session_.recallPrevious());
    commandLine_->end(false);
}

void TerminalTab::recallNext()
{
    commandLine_->setText(session_.recallNext());
    commandLine_->end(false);
}

void TerminalTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    // Runs at each showing, so typing can start at once after switching to the tab.
    commandLine_->setFocus(Qt::OtherFocusReason);
}

bool TerminalTab::event(QEvent* event)
{
    // The window's activation reaches its visible widgets only: this tab
    // hears it while it is the current one.
    if (event->type() == QEvent::WindowActivate && isVisible())
        commandLine_->setFocus(Qt::ActiveWindowFocusReason);
    // The activation is not consumed; the base class still handles it like other events.
    return QWidget::event(event);
}

}  // namespace sondeck
