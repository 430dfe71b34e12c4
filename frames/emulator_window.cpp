/*
 * Shows the emulator model in widgets and passes the user's edits to it. A typical edit changes
 * the model, redraws from what the model then holds, stores the settings and notes the event in
 * the status bar; reading back matters because the model clamps. Redrawing a slider, combo or
 * check box is done under a signal blocker, or it would come back as a new edit. Number fields
 * need none, since their handlers listen to textEdited, which setText does not emit. The START
 * button drives the sender, whose signals in turn press or release the button.
 */
#include "frames/emulator_window.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPalette>
#include <QProgressBar>
#include <QPushButton>
#include <QRegularExpression>
#include <QRegularExpressionValidator>
#include <QSignalBlocker>
#include <QSlider>
#include <QStatusBar>
#include <QVBoxLayout>

#include <algorithm>

#include "settings/settings_store.h"
#include "settings/text_lists.h"
#include "gui/ui_feedback.h"
#include "link/data_frame.h"
#include "frames/emulator_model.h"
#include "frames/emulator_sender.h"
#include "frames/frame_conversions.h"
#include "link/serial_port.h"

namespace sondeck {

namespace {

const QString kWord2ModeTip =
    QStringLiteral("Lambda-16 or (older) Voltrak DAC count (at 5.000 or 8.192 Volts at 4095 count)");
const QString kWord10ModeTip =
    QStringLiteral("K5C doesn't have a termistor (for CJC) and places the VSS value here");
const QString kPulsesPerRevTip = QStringLiteral("Set this value in the General tab's Display section");
const QString kHeaterPidTip = QStringLiteral("State of heater PID and out-of-band operation");
const QString kHeaterStatusTip =
    QStringLiteral("Sets the heater operating status - 'OK operation' required for proper controller status");
const QString kVsIpPidTip = QStringLiteral("State of Vs/Ip (Lambda) PID and out-of-band operation");
const QString kConditionsTip = QStringLiteral("Sets status conditions that affect heater operation");
const QString kMinMaxTip =
    QStringLiteral("The currently selected frame word will be successively set to the Min & Max value");

// Keeps the order of the list, so a combo's index is also the field number in the list text, and
// that index is what the handlers hand to the model.
QStringList listItems(const QString& list)
{
    QStringList items;
    for (int i = 0, n = listCount(list); i < n; ++i)
        items << listField(list, i);
    return items;
}

// The items are added before a caller connects anything: the first item moves the current index
// from none to 0, and that change must not reach a handler as an edit. The box has no parent until
// a layout on a widget takes it in.
QComboBox* makeCombo(const QString& list, const QString& tip)
{
    auto* box = new QComboBox;
    box->addItems(listItems(list));
    box->setToolTip(tip);
    return box;
}

// A numeric edit: digits and a sign, at most ten characters.
QLineEdit* makeNumberEdit(int width)
{
    auto* edit = new QLineEdit;
    // Empty text and a lone "-" also match, so parsers must cope with text that holds no number.
    // Because an emptied field counts as acceptable, editingFinished still fires for it and the
    // model's number can be put back.
    edit->setValidator(new QRegularExpressionValidator(QRegularExpression(QStringLiteral("-?[0-9]{0,10}")), edit));
    edit->setFixedWidth(width);
    return edit;
}

// Changes only the Base role in a copy of the field's own palette, so text and selection colours
// stay as they were.
void paint(QLineEdit* edit, FieldColour colour)
{
    QPalette pal = edit->palette();
    pal.setColor(QPalette::Base, fieldBackground(colour));
    edit->setPalette(pal);
}

}  // namespace

// Looks at the port at the moment of the call, and raises the alert only when the answer is no.
// Nothing here notices a port that closes later.
bool emulatorMayOpen(const SerialPort& port, UiFeedback& feedback)
{
    if (port.isOpen())
        return true;
    feedback.alert(kEmulatorNeedsPort);
    return false;
}

// White leaves the switch and shares the final return, which also covers a value outside the
// enumeration. With no default label, a compiler can warn when a new colour is added without a
// case.
QColor fieldBackground(FieldColour colour)
{
    switch (colour) {
    case FieldColour::Green:
        return QColor(0, 255, 0);
    case FieldColour::Yellow:
        return QColor(255, 255, 0);
    case FieldColour::White:
        break;
    }
    return QColor(255, 255, 255);
}

EmulatorWindow::EmulatorWindow(EmulatorModel& model, EmulationSender& sender, EmulSettings& settings,
                               QWidget* parent)
    : QWidget(parent, Qt::Window), model_(model), sender_(sender), senderAlive_(&sender), settings_(settings)
{
    // The order matters: build() makes the widgets, the model is brought up to date, showAll()
    // fills the widgets from it, and the sender's signals are connected last, when each field they
    // write to exists.
    setWindowTitle(kTitle);
    build();
    // Opening repeats the selection (its colour) and computes the RPM from
    // word 11, whatever an earlier opening left behind.
    model_.select(model_.selectedIndex());
    model_.setRpmCount(model_.rpmCount());
    showAll();
    // Each coordinate is limited on its own: a saved x of -40 with y 200 opens the window at 0,
    // 200.
    move(QPoint(std::max(0, settings_.window.x), std::max(0, settings_.window.y)));

    connect(&sender_, &EmulationSender::frameSent, this, [this](const DataFrame& frame, bool) {
        statusFields_[0]->setText(EmulationSender::countText(frame));
        statusFields_[1]->setText(EmulationSender::timeText(frame));
    });
    // CONFIG-mode entry stopped the sending, or its last frame went out.
    connect(&sender_, &EmulationSender::stopRequested, this, &EmulatorWindow::releaseStart);
    // Both signals can arrive for one stop, as when CONFIG mode is entered from another thread and
    // the request frame follows. releaseStart may therefore run twice, the second time without
    // effect.
    connect(&sender_, &EmulationSender::sendingEnded, this, &EmulatorWindow::releaseStart);
    connect(&sender_, &EmulationSender::startRequested, this, [this] {
        if (!sender_.running())
            return;  // stopped again meanwhile
        // Without the blocker setChecked(true) would reach startToggled, which calls the sender's
        // start() and would send the start command a second time. The caption is set by hand
        // because that handler is silenced.
        const QSignalBlocker blocker(start_);
        start_->setChecked(true);
        start_->setText(QStringLiteral("Stop"));
        noteEvent(start_->text(), 1);
    });
}

EmulatorWindow::~EmulatorWindow()
{
    // Closing a widget moves the focus out of its fields, and their handlers
    // would then run on a window half destroyed (and a model that may be
    // gone): none of them may run from here on.
    for (QObject* child : findChildren<QObject*>())
        QObject::disconnect(child, nullptr, this, nullptr);
    // Ends the sending also when the window is destroyed without a close event. The plain
    // reference cannot tell whether its object still exists, so the test has to come first.
    if (senderAlive_)
        sender_.close();
}

// --- building ------------------------------------------------------------------------------

void EmulatorWindow::build()
{
    // Measured with one digit more than needed: six for a word of at most 65535, and five below
    // for four hex digits.
    const int numberWidth = fontMetrics().horizontalAdvance(QStringLiteral("000000")) + 10;
    const int hexWidth = fontMetrics().horizontalAdvance(QStringLiteral("00000")) + 10;

    // Words 2 to 10: a label (or the mode chooser) and a field each.
    auto* words = new QGridLayout;
    words->setVerticalSpacing(3);
    // Both choosers are made before the loop, because they take the label's place in the first and
    // last rows.
    word2Mode_ = makeCombo(kWord2ModeList, kWord2ModeTip);
    word10Mode_ = makeCombo(EmulatorModel::kWord10ModeList, kWord10ModeTip);
    for (int i = 0; i < EmulatorModel::kSelectableCount; ++i) {
        QWidget* label = nullptr;
        if (i == 0) {
            label = word2Mode_;
        } else if (i == EmulatorModel::kSelectableCount - 1) {
            label = word10Mode_;
        } else {
            // Filled for rows 1 to 7 only. The "?" entries of the label list belong to the chooser
            // rows and are not shown.
            wordLabels_[std::size_t(i)] = new QLabel(listField(EmulatorModel::kWordLabelList, i));
            label = wordLabels_[std::size_t(i)];
        }
        auto* field = makeNumberEdit(numberWidth);
        // The name carries the frame word's number, not the row: row 0 is "word2" and row 8 is
        // "word10".
        field->setObjectName(QStringLiteral("word%1").arg(i + 2));
        // The filter sees the field's focus changes: gaining the focus selects the word, losing it
        // puts the stored number back.
        field->installEventFilter(this);
        wordFields_[std::size_t(i)] = field;
        words->addWidget(label, i, 0);
        words->addWidget(field, i, 1);
        connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) { wordEdited(i, text); });
    }
    words->setRowStretch(EmulatorModel::kSelectableCount, 1);
    connect(word2Mode_, &QComboBox::currentIndexChanged, this, [this](int mode) {
        model_.setWord2Mode(mode);
        showSelection();
        persist();
        noteEvent(word2Mode_->currentText(), mode);
    });
    // A mode change can move the maximum, so the slider range and colours are redrawn with it.
    // With word 10 selected, mode 1 raises the slider's end to 65535.
    connect(word10Mode_, &QComboBox::currentIndexChanged, this, [this](int mode) {
        model_.setWord10Mode(mode);
        showSelection();
        persist();
        noteEvent(word10Mode_->currentText(), mode);
    });

    // The selected word.
    slider_ = new QSlider(Qt::Horizontal);
    stepDown_ = new QPushButton(QStringLiteral("<"));
    stepUp_ = new QPushButton(QStringLiteral(">"));
    for (QPushButton* b : {stepDown_, stepUp_})
        b->setFixedWidth(fontMetrics().horizontalAdvance(QStringLiteral("<<")) + 14);
    hexField_ = new QLineEdit;
    hexField_->setFixedWidth(hexWidth);
    // Longer than the four digits a word needs, and without a validator: the text goes to
    // setSelectedFromHex as typed, and the clamping is done there.
    hexField_->setMaxLength(8);
    maxHex_ = new QLabel;
    maxDecimal_ = new QLabel;
    readout1Label_ = new QLabel;
    readout2Label_ = new QLabel;
    readout1_ = new QLineEdit;
    readout2_ = new QLineEdit;
    for (QLineEdit* r : {readout1_, readout2_}) {
        r->setReadOnly(true);
        r->setFixedWidth(numberWidth + 10);
    }
    // valueChanged also fires when code moves the slider, which is why showSelection blocks the
    // slider's signals while it redraws.
    connect(slider_, &QSlider::valueChanged, this, &EmulatorWindow::sliderMoved);
    connect(stepDown_, &QPushButton::clicked, this, [this] { step(-1); });
    connect(stepUp_, &QPushButton::clicked, this, [this] { step(+1); });
    connect(hexField_, &QLineEdit::textEdited, this, &EmulatorWindow::hexEdited);

    auto* selected = new QGridLayout;
    selected->setVerticalSpacing(3);
    auto* stepRow = new QHBoxLayout;
    stepRow->addWidget(stepDown_);
    stepRow->addWidget(slider_, 1);
    stepRow->addWidget(stepUp_);
    selected->addLayout(stepRow, 0, 0, 1, 2);
    selected->addWidget(new QLabel(QStringLiteral("Hex  $")), 1, 0);
    selected->addWidget(hexField_, 1, 1);
    selected->addWidget(new QLabel(QStringLiteral("Max  $")), 2, 0);
    auto* maxRow = new QHBoxLayout;
    maxRow->addWidget(maxHex_);
    maxRow->addSpacing(6);
    maxRow->addWidget(maxDecimal_);
    maxRow->addStretch(1);
    selected->addLayout(maxRow, 2, 1);
    selected->addWidget(readout1Label_, 3, 0);
    selected->addWidget(readout1_, 3, 1);
    selected->addWidget(readout2Label_, 4, 0);
    selected->addWidget(readout2_, 4, 1);

    // RPM (word 11).
    rpmCount_ = makeNumberEdit(numberWidth);
    rpmCountHex_ = new QLabel;
    rpm_ = makeNumberEdit(numberWidth);
    rpmSlider_ = new QSlider(Qt::Horizontal);
    // Set before valueChanged is connected. The new minimum lifts the slider from 0 to 50, and a
    // connected handler would store that as the model's RPM.
    rpmSlider_->setRange(EmulatorModel::kMinRpm, EmulatorModel::kMaxRpm);
    pulsesPerRev_ = new QLineEdit;
    pulsesPerRev_->setReadOnly(true);
    pulsesPerRev_->setFixedWidth(numberWidth);
    pulsesPerRev_->setToolTip(kPulsesPerRevTip);
    connect(rpmCount_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // The field being typed in keeps the user's text until it loses the focus.
        model_.setRpmCountFromText(text);
        showRpm(true, false);
        persist();
        noteEvent(text, 0);
    });
    // Typing 70000 stores 65535 but leaves 70000 in the field; Enter or losing the focus then
    // writes the stored number.
    connect(rpmCount_, &QLineEdit::editingFinished, this, [this] { showRpm(); });
    // On the way to 3000 the text is first "3", which the model raises to 50. Rewriting the field
    // at that point would spoil the typing, so only the count, its hex text and the slider are
    // renewed.
    connect(rpm_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.setRpmFromText(text);
        showRpm(false);
        persist();
        noteEvent(text, 0);
    });
    connect(rpm_, &QLineEdit::editingFinished, this, [this] { showRpm(); });
    // showRpm sets this same slider again, but under a blocker, so the handler does not call
    // itself.
    connect(rpmSlider_, &QSlider::valueChanged, this, [this](int rpm) {
        model_.setRpm(rpm);
        showRpm();
        persist();
        noteEvent(QString(), rpm);
    });

    auto* rpmGrid = new QGridLayout;
    rpmGrid->setVerticalSpacing(3);
    rpmGrid->addWidget(new QLabel(QStringLiteral("RPM Count   $")), 0, 0);
    auto* countRow = new QHBoxLayout;
    countRow->addWidget(rpmCount_);
    countRow->addWidget(rpmCountHex_);
    countRow->addStretch(1);
    rpmGrid->addLayout(countRow, 0, 1);
    rpmGrid->addWidget(new QLabel(QStringLiteral("RPM")), 1, 0);
    rpmGrid->addWidget(rpm_, 1, 1);
    rpmGrid->addWidget(rpmSlider_, 2, 0, 1, 2);
    rpmGrid->addWidget(new QLabel(QStringLiteral("Pulses/Rev")), 3, 0);
    rpmGrid->addWidget(pulsesPerRev_, 3, 1);

    auto* middle = new QVBoxLayout;
    middle->addLayout(selected);
    middle->addSpacing(8);
    middle->addLayout(rpmGrid);
    middle->addStretch(1);

    // Status word (word 12) and its editors.
    statusWord_ = makeNumberEdit(numberWidth);
    statusHex_ = new QLabel;
    connect(statusWord_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.setStatusFromText(text);
        showStatus(false);
        persist();
        noteEvent(text, 0);
    });
    connect(statusWord_, &QLineEdit::editingFinished, this, [this] { showStatus(); });

    // The four boxes stand in the order of the first four StatusEditor values, because the loop
    // below turns the position straight into the editor.
    statusCombos_ = {makeCombo(kPidStateList, kHeaterPidTip), makeCombo(kHeaterStatusList, kHeaterStatusTip),
                     makeCombo(kPidStateList, kVsIpPidTip), makeCombo(kHeaterConditionList, kConditionsTip)};
    // One pass wires combo i to editor i and check box i to editor 4 + i. For i = 2 that pairs
    // VsIpPidState with VsIpPidE, so reordering the enumeration or the combos breaks the pairing.
    for (int i = 0; i < 4; ++i) {
        QComboBox* box = statusCombos_[std::size_t(i)];
        // The list position is the field's value: entry 3 of the first combo lands in mask 0xE000,
        // shifted by 13, as 0x6000. Reordering a list would change the bits sent.
        connect(box, &QComboBox::currentIndexChanged, this, [this, i, box](int value) {
            model_.setStatusEditor(StatusEditor(i), value);
            showStatus();
            persist();
            noteEvent(box->currentText(), value);
        });
        auto* check = new QCheckBox;
        statusChecks_[std::size_t(i)] = check;
        connect(check, &QCheckBox::toggled, this, [this, i](bool on) {
            model_.setStatusEditor(StatusEditor(4 + i), on ? 1 : 0);
            showStatus();
            persist();
            noteEvent(QString(), on ? 1 : 0);
        });
    }
    // Lays out one group: the first combo beside its E and O check boxes, the second combo across
    // both columns below. The grid belongs to the group box, so adding the widgets also gives them
    // their parent.
    auto statusFrame = [&](const QString& title, QComboBox* pid, QCheckBox* e, QCheckBox* o, QComboBox* second) {
        auto* frame = new QGroupBox(title);
        auto* grid = new QGridLayout(frame);
        grid->setVerticalSpacing(2);
        grid->setContentsMargins(6, 4, 6, 4);
        grid->addWidget(new QLabel(QStringLiteral("E    O")), 0, 1, Qt::AlignLeft);
        grid->addWidget(pid, 1, 0);
        auto* checks = new QHBoxLayout;
        checks->setSpacing(4);
        checks->addWidget(e);
        checks->addWidget(o);
        grid->addLayout(checks, 1, 1);
        grid->addWidget(second, 2, 0, 1, 2);
        return frame;
    };
    // The doubled ampersand shows as a single one; a lone "&" would mark a shortcut letter. Check
    // boxes 0 and 1 are the heater's E and O, 2 and 3 those of Vs/Ip, as in StatusEditor.
    auto* heaterFrame = statusFrame(QStringLiteral("Heater PID && General Status "), statusCombos_[0],
                                    statusChecks_[0], statusChecks_[1], statusCombos_[1]);
    auto* vsIpFrame = statusFrame(QStringLiteral("Vs/Ip PID && Heater Status "), statusCombos_[2],
                                  statusChecks_[2], statusChecks_[3], statusCombos_[3]);

    // Emulation control.
    start_ = new QPushButton(QStringLiteral("START"));
    // Being checkable, the button reports toggled for clicks and for setChecked alike. Code that
    // only wants to show a state has to block its signals.
    start_->setCheckable(true);
    min_ = new QPushButton(QStringLiteral("Min"));
    max_ = new QPushButton(QStringLiteral("Max"));
    frameDelay_ = makeNumberEdit(fontMetrics().horizontalAdvance(QStringLiteral("0000")) + 10);
    minMax_ = new QCheckBox(QStringLiteral("Min/Max?"));
    minMax_->setToolTip(kMinMaxTip);
    forceCrc_ = new QCheckBox(QStringLiteral("Force CRC Error"));
    connect(start_, &QPushButton::toggled, this, &EmulatorWindow::startToggled);
    connect(min_, &QPushButton::clicked, this, [this] {
        model_.setSelectedToMinimum();
        showSelection();
        persist();
        noteEvent(min_->text(), 0);
    });
    connect(max_, &QPushButton::clicked, this, [this] {
        model_.setSelectedToMaximum();
        showSelection();
        persist();
        noteEvent(max_->text(), 0);
    });
    // Typing 250 stores 100 at once, while the field still reads 250 until editing ends and the
    // handler below writes the stored delay.
    connect(frameDelay_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.setFrameDelay(parseIntLenient(text));
        persist();
        noteEvent(text, 0);
    });
    connect(frameDelay_, &QLineEdit::editingFinished, this,
            [this] { frameDelay_->setText(QString::number(model_.frameDelay())); });
    connect(minMax_, &QCheckBox::toggled, this, [this](bool on) {
        model_.setMinMaxSweep(on);
        persist();
        noteEvent(minMax_->text(), on ? 1 : 0);
    });
    connect(forceCrc_, &QCheckBox::toggled, this, [this](bool on) {
        model_.setForceCrcError(on);
        persist();
        noteEvent(forceCrc_->text(), on ? 1 : 0);
    });

    auto* control = new QGroupBox(QStringLiteral("Emulation Control "));
    auto* controlRow = new QHBoxLayout(control);
    controlRow->setContentsMargins(6, 4, 6, 4);
    start_->setMinimumWidth(fontMetrics().horizontalAdvance(QStringLiteral("START")) + 40);
    controlRow->addWidget(start_);
    controlRow->addSpacing(8);
    controlRow->addWidget(min_);
    controlRow->addWidget(max_);
    controlRow->addWidget(new QLabel(QStringLiteral("Set")));
    controlRow->addSpacing(12);
    controlRow->addWidget(new QLabel(QStringLiteral("Frame Delay")));
    controlRow->addWidget(frameDelay_);
    controlRow->addSpacing(12);
    controlRow->addWidget(minMax_);
    controlRow->addWidget(forceCrc_);
    controlRow->addStretch(1);

    auto* right = new QVBoxLayout;
    auto* statusRow = new QHBoxLayout;
    statusRow->addWidget(new QLabel(QStringLiteral("Status Word  $")));
    statusRow->addWidget(statusWord_);
    statusRow->addWidget(statusHex_);
    statusRow->addStretch(1);
    right->addLayout(statusRow);
    right->addWidget(heaterFrame);
    right->addWidget(vsIpFrame);
    right->addStretch(1);

    auto* columns = new QHBoxLayout;
    columns->setSpacing(10);
    columns->addLayout(words);
    columns->addLayout(middle);
    columns->addLayout(right);

    // A recording played into the port instead of the words above.
    play_ = new QPushButton(QStringLiteral("Play recording..."));
    play_->setToolTip(QStringLiteral("Send a recorded drive to the unit on the port with its recorded spacing"));
    // The click is only passed on as a signal. The button's text does not change here but in
    // setPlaying, so it follows the reported state and not the click.
    connect(play_, &QPushButton::clicked, this, &EmulatorWindow::playRecordingRequested);
    playProgress_ = new QProgressBar;
    // The same scale as showPlayProgress, in thousandths: 450 fills 45 percent of the bar.
    playProgress_->setRange(0, 1000);
    playProgress_->setTextVisible(false);
    playProgress_->setValue(0);
    playText_ = new QLabel;
    auto* recording = new QGroupBox(QStringLiteral("Recording "));
    auto* recordingRow = new QHBoxLayout(recording);
    recordingRow->setContentsMargins(6, 4, 6, 4);
    recordingRow->addWidget(play_);
    recordingRow->addWidget(playProgress_, 1);
    recordingRow->addWidget(playText_, 2);

    statusBar_ = new QStatusBar;
    statusBar_->setSizeGripEnabled(false);
    // One width for each field, so the list and kStatusFieldCount must change together. Fields 0
    // and 1 take the count and time of the last frame, 3 and 4 the last event; the last field
    // stretches over the remaining width.
    const int widths[kStatusFieldCount] = {50, 50, 20, 130, 80, 20};
    for (int i = 0; i < kStatusFieldCount; ++i) {
        auto* field = new QLabel;
        field->setMinimumWidth(widths[i]);
        field->setFrameStyle(QFrame::Panel | QFrame::Sunken);
        statusFields_[std::size_t(i)] = field;
        statusBar_->addWidget(field, i == kStatusFieldCount - 1 ? 1 : 0);
    }

    // Installing this layout on the window makes the window the parent, and so the owner, of the
    // widgets placed in it that had none.
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(8, 8, 8, 0);
    outer->addLayout(columns, 1);
    outer->addWidget(control);
    outer->addWidget(recording);
    outer->addWidget(statusBar_);
    // Ties the window to its layout's size hint, so the user cannot resize it.
    layout()->setSizeConstraint(QLayout::SetFixedSize);
}

void EmulatorWindow::setPlaying(bool on)
{
    // Only the button's look and START's availability change here. A running emulation is not
    // stopped by this call, so a caller that needs it stopped must see to that itself.
    play_->setText(on ? QStringLiteral("Stop playing") : QStringLiteral("Play recording..."));
    // The words go out again only once the recording has stopped.
    start_->setEnabled(!on);
}

void EmulatorWindow::showPlayProgress(int permille, const QString& text)
{
    // The bar ignores a value outside its range and would keep the former one. Clamping makes 1200
    // show as full and -5 as empty.
    playProgress_->setValue(std::clamp(permille, 0, 1000));
    playText_->setText(text);
}

// --- showing the model --------------------------------------------------------------------

void EmulatorWindow::showAll()
{
    {
        // Unblocked, setting the index would run the mode handlers, which change the model and
        // store the settings while the window is only being filled.
        const QSignalBlocker b2(word2Mode_);
        const QSignalBlocker b10(word10Mode_);
        word2Mode_->setCurrentIndex(model_.word2Mode());
        word10Mode_->setCurrentIndex(model_.word10Mode());
    }
    // The fields first get the stored numbers; showSelection then rewrites the selected one with
    // its clamped value, so it has to come after. A stored 5000 under a maximum of 4000 reads 5000
    // while unselected and 4000 when selected.
    for (int i = 0; i < EmulatorModel::kSelectableCount; ++i)
        wordFields_[std::size_t(i)]->setText(QString::number(model_.value(i)));
    showSelection();
    showRpm();
    showStatus();
    pulsesPerRev_->setText(model_.pulsesPerRevText());
    frameDelay_->setText(QString::number(model_.frameDelay()));
    const QSignalBlocker bm(minMax_);
    const QSignalBlocker bc(forceCrc_);
    minMax_->setChecked(model_.minMaxSweep());
    forceCrc_->setChecked(model_.forceCrcError());
}

void EmulatorWindow::showSelection(bool hexToo, bool fieldToo)
{
    // Covers setRange as well as setValue, since shrinking the range can move the slider and emit
    // valueChanged. The range goes first: a value of 50000 set under an old maximum of 4095 would
    // stop at 4095.
    const QSignalBlocker blocker(slider_);
    slider_->setRange(0, model_.selectedMaximum());
    slider_->setValue(model_.shownValue());
    if (fieldToo)
        wordFields_[std::size_t(model_.selectedIndex())]->setText(QString::number(model_.shownValue()));
    if (hexToo)
        hexField_->setText(model_.shownHexText());
    maxHex_->setText(model_.maximumHexText());
    maxDecimal_->setText(model_.maximumDecimalText());
    showWordColours();
    showReadouts();
}

void EmulatorWindow::showWordColours()
{
    // Goes over all the fields, because selecting a word must also turn the formerly selected one
    // white.
    for (int i = 0; i < EmulatorModel::kSelectableCount; ++i)
        paint(wordFields_[std::size_t(i)], model_.wordColour(i));
}

void EmulatorWindow::showReadouts()
{
    // The labels are renewed together with the values, since both depend on which word is
    // selected.
    const EmulatorReadouts r = model_.readouts();
    readout1Label_->setText(r.label1);
    readout2Label_->setText(r.label2);
    readout1_->setText(r.text1);
    readout2_->setText(r.text2);
}

void EmulatorWindow::showRpm(bool rpmTextToo, bool countTextToo)
{
    // A false flag spares the field the user is typing in; the hex text, colours and slider are
    // renewed in either case.
    if (countTextToo)
        rpmCount_->setText(QString::number(model_.rpmCount()));
    rpmCountHex_->setText(hex4(model_.rpmCount()));
    if (rpmTextToo)
        rpm_->setText(QString::number(model_.rpm()));
    paint(rpm_, model_.rpmColour());
    paint(rpmCount_, FieldColour::White);
    // Otherwise the slider would report its new position through setRpm, which stores a count of
    // its own and could replace the one just typed.
    const QSignalBlocker blocker(rpmSlider_);
    rpmSlider_->setValue(model_.rpm());
}

void EmulatorWindow::showStatus(bool wordTextToo)
{
    if (wordTextToo)
        statusWord_->setText(QString::number(model_.statusWord()));
    statusHex_->setText(hex4(model_.statusWord()));
    paint(statusWord_, FieldColour::White);
    // The editors are read back from the word, so typing the word moves them too. A word of 8193
    // (0x2001) sets the first and fourth combos to entry 1, the other two to entry 0, and clears
    // the check boxes.
    for (int i = 0; i < 4; ++i) {
        const QSignalBlocker bc(statusCombos_[std::size_t(i)]);
        statusCombos_[std::size_t(i)]->setCurrentIndex(model_.statusEditorValue(StatusEditor(i)));
        const QSignalBlocker bk(statusChecks_[std::size_t(i)]);
        statusChecks_[std::size_t(i)]->setChecked(model_.statusEditorValue(StatusEditor(4 + i)) != 0);
    }
}

void EmulatorWindow::persist()
{
    // Called by the edit handlers after the model has changed, so the settings hold the latest
    // edit without waiting for the window to close.
    model_.store(settings_);
}

void EmulatorWindow::noteEvent(const QString& text, int state)
{
    // The state is whatever number the caller has at hand: a list index, a slider position, or 0
    // and 1 for a switch.
    statusFields_[3]->setText(text);
    statusFields_[4]->setText(QStringLiteral("state = ") + QString::number(state));
}

QString EmulatorWindow::statusFieldText(int field) const
{
    // A field number outside the bar, such as -1 or kStatusFieldCount, gives an empty text instead
    // of reading past the array.
    return field >= 0 && field < kStatusFieldCount ? statusFields_[std::size_t(field)]->text() : QString();
}

// --- editing ---------------------------------------------------------------------------------

void EmulatorWindow::wordEdited(int index, const QString& text)
{
    // The field being typed in keeps the user's text until it loses the focus.
    model_.select(index);
    // Comes after the selection, because the text is stored in the selected word and judged by
    // that word's maximum.
    model_.setSelectedFromText(text);
    showSelection(true, false);
    persist();
    noteEvent(text, 0);
}

void EmulatorWindow::sliderMoved(int position)
{
    model_.setSelectedFromSlider(position);
    // Done without showSelection: the slider already has its range and position, and a position
    // within that range is stored unchanged, so the stored value can be shown directly.
    wordFields_[std::size_t(model_.selectedIndex())]->setText(QString::number(model_.selectedValue()));
    hexField_->setText(model_.shownHexText());
    showWordColours();
    showReadouts();
    persist();
    noteEvent(QString(), position);
}

void EmulatorWindow::hexEdited(const QString& text)
{
    model_.setSelectedFromHex(text, 0);
    // Leaves the hex text as typed but renews the decimal field, which is not the one being
    // edited.
    showSelection(false);
    persist();
    noteEvent(text, 0);
}

void EmulatorWindow::step(int delta)
{
    // Steps from the text in the hex field, not from the stored word. With 5000 stored under a
    // maximum of 4000 the field shows 0FA0, and "<" gives 3999.
    model_.setSelectedFromHex(hexField_->text(), delta);
    showSelection();
    persist();
    noteEvent(delta < 0 ? stepDown_->text() : stepUp_->text(), 0);
}

void EmulatorWindow::startToggled(bool down)
{
    // Set first, because the event noted below takes its text from the button.
    start_->setText(down ? QStringLiteral("Stop") : QStringLiteral("START"));
    // Releasing the button only asks for the end. The sender goes on until its request frame is
    // out, then emits sendingEnded, which finds the button already released.
    if (down)
        sender_.start();
    else
        sender_.stop();
    noteEvent(start_->text(), down ? 1 : 0);
}

void EmulatorWindow::releaseStart()
{
    // Without the blocker, unchecking would run startToggled and call the sender's stop(), leaving
    // a new CONFIG request with the builder after the sending has ended.
    const QSignalBlocker blocker(start_);
    start_->setChecked(false);
    start_->setText(QStringLiteral("START"));
}

// --- the program's calls ------------------------------------------------------------------

void EmulatorWindow::onBeat()
{
    // The window has no timer of its own, so frames go out only as long as the caller keeps
    // passing beats on.
    sender_.onBeat();
}

void EmulatorWindow::setPulsesPerRev(double ppr)
{
    model_.setPulsesPerRev(ppr);
    // Read back from the model, not formatted from the argument: a value the model ignores leaves
    // the old number showing.
    pulsesPerRev_->setText(model_.pulsesPerRevText());
    showRpm();
}

void EmulatorWindow::setStoichAfr(double afr)
{
    model_.setStoichAfr(afr);
    // Enough on its own, since the ratio affects neither the words nor their maximum.
    showReadouts();
}

// --- events ------------------------------------------------------------------------------------

bool EmulatorWindow::eventFilter(QObject* watched, QEvent* event)
{
    for (int i = 0; i < EmulatorModel::kSelectableCount; ++i) {
        QLineEdit* field = wordFields_[std::size_t(i)];
        if (watched != field)
            continue;
        // Tabbing or clicking into a field is what selects its word; the hex field, slider and Min
        // and Max buttons then act on it.
        if (event->type() == QEvent::FocusIn) {
            model_.select(i);
            showSelection();
            persist();
        } else if (event->type() == QEvent::FocusOut) {
            // Uses the stored value, not the shown one: this replaces half-typed text, and a
            // number that was displayed clamped while selected appears as it is stored.
            field->setText(QString::number(model_.value(i)));
        }
        break;
    }
    // Passes the event on, so the field still handles its own focus change after the work above.
    return QWidget::eventFilter(watched, event);
}

void EmulatorWindow::closeEvent(QCloseEvent* event)
{
    // The sender is closed before the button is released, so no beat can send a frame for a window
    // that is going away.
    sender_.close();
    releaseStart();
    persist();
    // pos() and move() both refer to the corner of the window frame, so saving here and restoring
    // in the constructor does not shift the window by its title bar. The position is stored before
    // closed() is emitted, so a slot finds the settings up to date.
    settings_.window.x = pos().x();
    settings_.window.y = pos().y();
    emit closed();
    QWidget::closeEvent(event);
}

}  // namespace sondeck
