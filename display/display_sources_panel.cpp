/*
 * Builds the form for the display's data sources, filters, conversions and limit text, and keeps
 * it in step with the model's image. A user's edit goes from the widget's signal into the model at
 * once, then imageEdited or sourcesChanged tells the owner; refresh() goes the other way and loads
 * the widgets from the image. The handlers listen to textEdited and activated, which Qt emits for
 * user actions and not for changes made by code, so filling a widget does not come back as an
 * edit. The High/Low box decides which of two image addresses the limit text is read from and
 * written to.
 */
#include "display/display_sources_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QVBoxLayout>

#include "display/choice_combo.h"
#include "display/display_config_model.h"
#include "display/segment_editor.h"
#include "settings/text_lists.h"

namespace sondeck {

namespace {

// Strength fields: F1 digit, F1 bar, F2 digit, F2 bar, analog digit, analog bar.
constexpr int kStrengthAddresses[6] = {eemap::kFilter1DigitStrength, eemap::kFilter1BarStrength,
                                       eemap::kFilter2DigitStrength, eemap::kFilter2BarStrength,
                                       eemap::kAnalogDigitStrength,  eemap::kAnalogBarStrength};

QLineEdit* numberField(const QString& tip, QWidget* parent)
{
    auto* f = new QLineEdit(parent);
    f->setToolTip(tip);
    f->setMaximumWidth(80);
    return f;
}

}  // namespace

// Creates the widgets first and connects them afterwards. The analog name is loaded from the model
// here; the image's values appear only with refresh(), which has to be called before the form
// shows a configuration.
DisplaySourcesPanel::DisplaySourcesPanel(DisplayConfigModel& model, const QStringList& frameTypeNames,
                                         QWidget* parent)
    : QWidget(parent), model_(model)
{
    auto* top = new QVBoxLayout(this);

    // Where the configuration comes from.
    auto* from = new QGridLayout;
    from->addWidget(new QLabel(QStringLiteral("Modify Data From"), this), 0, 0);
    dataSource_ = choiceBox(QStringLiteral("Configuration data comes from this source, or from a previous session"), this);
    // Each item's data is its position in the list. updateFileControls() compares that number with
    // DisplayDataSource, so the order of the list and the values of the enum have to agree.
    for (int i = 0; i < listCount(kDataSourceList); ++i)
        dataSource_->addItem(listField(kDataSourceList, i), i);
    // A combo box selects its first item by itself when items are added to an empty one; this
    // undoes it, so no source counts as chosen until the user or setDataSource() picks one.
    dataSource_->setCurrentIndex(-1);
    from->addWidget(dataSource_, 0, 1);
    read_ = new QPushButton(QStringLiteral("Read"), this);
    read_->setToolTip(QStringLiteral("Pre-configure - WARNING: Any values already set up will be overwritten"));
    from->addWidget(read_, 0, 2);
    file_ = new QLineEdit(this);
    from->addWidget(file_, 1, 0, 1, 2);
    fileButton_ = new QPushButton(QStringLiteral("... File"), this);
    from->addWidget(fileButton_, 1, 2);
    from->addWidget(new QLabel(QStringLiteral("Frame is"), this), 2, 0);
    frameType_ = choiceBox(QStringLiteral("Serial data is produced by the device the display is connected to"), this);
    frameType_->addItems(frameTypeNames);
    // Cleared for the same reason: frameTypeName() then returns an empty string instead of the
    // first type in the list.
    frameType_->setCurrentIndex(-1);
    from->addWidget(frameType_, 2, 1, 1, 2);
    top->addLayout(from);

    // The frame words feeding the display.
    auto* stream = new QGroupBox(QStringLiteral("Serial Data Stream"), this);
    auto* sg = new QGridLayout(stream);
    sg->addWidget(new QLabel(QStringLiteral("Selectable Sources "), stream), 0, 0, 1, 2);
    const char* ordinals[4] = {"1st", "2nd", "3rd", "4th"};
    // words_ holds the boxes in the model's word order: 0 to 3 are the selectable sources built
    // here, 4 to 7 the fixed ones built below. The same index goes to setSourceWord() and
    // shownWord(), so moving a box in the array changes which word it edits.
    for (int n = 0; n < 4; ++n) {
        words_[size_t(n)] = choiceBox(QString::fromLatin1(ordinals[n]) +
                                          QStringLiteral(" selectable source - values is read from the serial data frame"),
                                      stream);
        sg->addWidget(new QLabel(QString::number(n + 1), stream), 1 + n, 0);
        sg->addWidget(words_[size_t(n)], 1 + n, 1);
    }
    sg->addWidget(new QLabel(QStringLiteral("Other Sources + Inputs to Filters 1 & 2"), stream), 0, 2, 1, 2);
    const QString otherLabels[4] = {QStringLiteral("Thermistor"), QStringLiteral("WB Status"),
                                    QStringLiteral("Filter Src. A"), QStringLiteral("Filter Src. B")};
    const QString otherTips[4] = {
        QStringLiteral("Thermistor must match the corresponding frame value"),
        QStringLiteral("Status must match the corresponding frame value"),
        QStringLiteral("Only Filters 1 & 2 (see below) can use Filter Src A"),
        QStringLiteral("Only Filters 1 & 2 (see below) can use Filter Src B")};
    // Places 4 to 7 are thermistor, status, filter source A and filter source B. fillWordLists()
    // relies on 4 and 5 for its two tick boxes.
    for (int k = 0; k < 4; ++k) {
        words_[size_t(4 + k)] = choiceBox(otherTips[k], stream);
        sg->addWidget(new QLabel(otherLabels[k], stream), 1 + k, 2);
        sg->addWidget(words_[size_t(4 + k)], 1 + k, 3);
    }
    hasThermistor_ = new QCheckBox(QStringLiteral("Has one?"), stream);
    statusAvailable_ = new QCheckBox(QStringLiteral("Available?"), stream);
    // Both ticks are derived from the frame type in fillWordLists(), so the user may see them but
    // not change them.
    hasThermistor_->setEnabled(false);
    statusAvailable_->setEnabled(false);
    sg->addWidget(hasThermistor_, 5, 2);
    sg->addWidget(statusAvailable_, 5, 3);
    top->addWidget(stream);

    // Filters.
    auto* filterGroup = new QGroupBox(QStringLiteral("Filter Sources"), this);
    auto* fg = new QGridLayout(filterGroup);
    // The backslash between the two question marks keeps them from forming a trigraph with the
    // closing bracket, which a compiler that honours trigraphs would turn into "]".
    const QString filterTip = QStringLiteral(
        "Filtered values are provided For Digits And Bars. (*) indicates special action, (?\?) is an illegal "
        "circular reference");
    for (int f = 0; f < 2; ++f) {
        filters_[size_t(f)] = choiceBox(filterTip, filterGroup);
        fg->addWidget(new QLabel(QStringLiteral("Filter %1 Uses").arg(f + 1), filterGroup), f, 0);
        fg->addWidget(filters_[size_t(f)], f, 1);
    }
    fg->addWidget(new QLabel(QStringLiteral("Analog Input Name"), filterGroup), 2, 0);
    analogName_ = new QLineEdit(model_.analogName(), filterGroup);
    analogName_->setToolTip(QStringLiteral("Name the local analog input - change this text"));
    fg->addWidget(analogName_, 2, 1);
    top->addWidget(filterGroup);

    auto* row = new QHBoxLayout;
    auto* coefficients = new QGroupBox(QStringLiteral("Filter Coefficients"), this);
    auto* cg = new QGridLayout(coefficients);
    cg->addWidget(new QLabel(QStringLiteral("Digit"), coefficients), 0, 1);
    cg->addWidget(new QLabel(QStringLiteral("Bar"), coefficients), 0, 2);
    const QString rows[3] = {QStringLiteral("F 1"), QStringLiteral("F 2"), QStringLiteral("Analog")};
    for (int r = 0; r < 3; ++r) {
        cg->addWidget(new QLabel(rows[r], coefficients), 1 + r, 0);
        for (int c = 0; c < 2; ++c) {
            const QString which = r < 2 ? QStringLiteral("frame filter %1").arg(r + 1)
                                        : QStringLiteral("Analog (local) Filter");
            const QString tip = (c == 0 ? QStringLiteral("Digit") : QStringLiteral("Bar")) +
                                QStringLiteral(" Filter 'strength' for ") + which + QStringLiteral(". (1-255)");
            QLineEdit* field = numberField(tip, coefficients);
            field->setMaximumWidth(50);
            // Row by row, digit before bar, which is the order of kStrengthAddresses. The bar of F
            // 2 has r = 1 and c = 1, so it is field 2 * 1 + 1 = 3, and entry 3 there is
            // kFilter2BarStrength.
            strengths_[size_t(2 * r + c)] = field;
            cg->addWidget(field, 1 + r, 1 + c);
        }
    }
    row->addWidget(coefficients);

    auto* conversions = new QGroupBox(QStringLiteral("Conversions "), this);
    auto* kg = new QGridLayout(conversions);
    const QString linearLabels[4] = {QStringLiteral("Lin. Offset"), QStringLiteral("Lin. Scale"),
                                     QStringLiteral("Start"), QStringLiteral("End")};
    const QString linearTips[4] = {
        QStringLiteral("Linear conversion OFFSET is added to the incoming data (ie. the 'c' in y = mx + c)"),
        QStringLiteral("Linear conversion SCALE varies the slope of the incoming data (ie. the 'm' in y = mx + c)"),
        QStringLiteral("The START point for linear conversions"), QStringLiteral("The END point for linear conversions")};
    for (int i = 0; i < 4; ++i) {
        linear_[size_t(i)] = numberField(linearTips[i], conversions);
        kg->addWidget(new QLabel(linearLabels[i], conversions), i, 0);
        kg->addWidget(linear_[size_t(i)], i, 1);
    }
    vss_ = numberField(QStringLiteral("VSS Divisor converts local pulses to a displayed speed or RPM"), conversions);
    kg->addWidget(new QLabel(QStringLiteral("Local VSS Divisor"), conversions), 4, 0);
    kg->addWidget(vss_, 4, 1);
    // Shown for information: refresh() fills it from the image and no handler writes it back.
    rpm_ = numberField(QString(), conversions);
    rpm_->setReadOnly(true);
    kg->addWidget(new QLabel(QStringLiteral("Frame RPM Divisor"), conversions), 5, 0);
    kg->addWidget(rpm_, 5, 1);
    row->addWidget(conversions);
    top->addLayout(row);

    auto* limits = new QGroupBox(QStringLiteral("User's Limit Text"), this);
    auto* lg = new QGridLayout(limits);
    segments_ = new SegmentEditor(limits);
    lg->addWidget(segments_, 0, 0, 2, 1);
    limitHex_ = new QLineEdit(limits);
    limitHex_->setToolTip(QStringLiteral("Limit text in HEX format - 4 characters, each bit maps to a segment"));
    // Four characters at two hexadecimal digits each.
    limitHex_->setMaxLength(8);
    lg->addWidget(limitHex_, 0, 1);
    limitBox_ = choiceBox(QStringLiteral("High and Low limit text strings can be defined"), limits);
    // The entry's value, not its position, is what limitBase() compares with the address of the
    // high limit text.
    for (const ChoiceEntry& e : choicesFromList(kLimitSelectionList))
        limitBox_->addItem(e.name, e.value);
    lg->addWidget(limitBox_, 1, 1);
    top->addWidget(limits);
    top->addStretch(1);

    // --- reactions to the user -------------------------------------------------------
    connect(read_, &QPushButton::clicked, this, &DisplaySourcesPanel::readRequested);
    connect(fileButton_, &QPushButton::clicked, this, &DisplaySourcesPanel::chooseFileRequested);
    connect(file_, &QLineEdit::textEdited, this, &DisplaySourcesPanel::fileNameEdited);
    // The file controls are updated before the signal goes out, so a receiver finds the panel
    // already matching the new source.
    connect(dataSource_, &QComboBox::activated, this, [this] {
        updateFileControls();
        emit dataSourceChosen(dataSource());
    });
    connect(frameType_, &QComboBox::activated, this, [this] { emit frameTypeChosen(frameType_->currentText()); });
    // k is captured by value, since the loop variable is gone by the time a box is used.
    for (int k = 0; k < 8; ++k)
        connect(words_[size_t(k)], &QComboBox::activated, this, [this, k] { wordChosen(k); });
    for (int f = 0; f < 2; ++f) {
        connect(filters_[size_t(f)], &QComboBox::activated, this, [this, f] {
            // Written under the same mask that fillFilterLists() reads with, because the filter's
            // input is only part of its byte.
            model_.image().setField(selectedValue(filters_[size_t(f)]), eemap::filterInput(f), eemap::kFilterInputMask);
            emit imageEdited();
            emit sourcesChanged();
        });
    }
    // The name is set on the model and not in the image, so only sourcesChanged is emitted.
    connect(analogName_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.setAnalogName(text);
        emit sourcesChanged();
    });
    for (int i = 0; i < 6; ++i) {
        connect(strengths_[size_t(i)], &QLineEdit::textEdited, this, [this, i](const QString& text) {
            // The image has one byte for a strength, so only the low 8 bits are kept: 255 is
            // stored as it is, 300 as 300 - 256 = 44. The field goes on showing the typed text
            // until the next refresh().
            model_.image().setByte(kStrengthAddresses[i], int(parseNumberField(text) & 0xFF));
            emit imageEdited();
        });
    }
    connect(linear_[0], &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.image().write16(eemap::kLinearOffset, int(parseNumberField(text)));
        // With false, only start and end are recalculated. Rewriting the offset field on each
        // keystroke would replace what the user is still typing, such as a lone minus sign.
        showLinear(false);
        emit imageEdited();
    });
    connect(linear_[1], &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.image().write16(eemap::kLinearScale, int(parseNumberField(text)));
        showLinear(false);
        emit imageEdited();
    });
    // A start point is not written to the image itself. The handler keeps the scale, solves for
    // the offset that gives this start and stores that; the end point moves with the offset, so it
    // is shown again too. When there is no solution it returns before any write, leaving the image
    // and the other fields as they were and emitting nothing.
    connect(linear_[2], &QLineEdit::textEdited, this, [this](const QString& text) {
        const auto offset = LinearConversion::offsetForStart(int(parseNumberField(text)),
                                                             model_.image().read16(eemap::kLinearScale));
        if (!offset)
            return;  // scale 0: no offset gives this start
        model_.image().write16(eemap::kLinearOffset, *offset);
        // Read back from the image rather than taken from *offset, so the field shows what the
        // 16-bit place really holds.
        showText(linear_[0], QString::number(model_.image().read16(eemap::kLinearOffset)));
        showText(linear_[3], QString::number(LinearConversion::end(model_.image().read16(eemap::kLinearOffset),
                                                                   model_.image().read16(eemap::kLinearScale))));
        emit imageEdited();
    });
    // The counterpart for the end point: here the offset is kept and the scale is solved for and
    // stored. Without a solution nothing is written or emitted.
    connect(linear_[3], &QLineEdit::textEdited, this, [this](const QString& text) {
        const auto scale = LinearConversion::scaleForEnd(int(parseNumberField(text)),
                                                         model_.image().read16(eemap::kLinearOffset));
        if (!scale)
            return;  // offset -8191: no scale gives this end
        model_.image().write16(eemap::kLinearScale, *scale);
        showText(linear_[1], QString::number(model_.image().read16(eemap::kLinearScale)));
        emit imageEdited();
    });
    connect(vss_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.image().write32(eemap::kLocalVssDivisor, std::uint32_t(parseNumberField(text)));
        emit imageEdited();
    });
    connect(limitHex_, &QLineEdit::textEdited, this, [this](const QString& text) {
        // Replacing the text moves the cursor to the end. Saving the position first and restoring
        // it afterwards lets the user type in the middle of the value.
        const int cursor = limitHex_->cursorPosition();
        showText(limitHex_, text.toUpper());
        limitHex_->setCursorPosition(cursor);
        // The segments are drawn from the parsed value, while the field keeps the user's own text
        // in upper case. It is not rebuilt with toHex(), which would interfere with a value only
        // partly typed.
        const LimitText limit = LimitText::fromHex(text);
        model_.image().setLimitText(limitBase(), limit);
        segments_->setText(limit);
        emit imageEdited();
    });
    // Switching between High and Low only shows the other text. Nothing needs saving first, as
    // each edit has already gone into the image.
    connect(limitBox_, &QComboBox::activated, this, &DisplaySourcesPanel::showLimitText);
    connect(segments_, &SegmentEditor::segmentClicked, this, [this](int character, int segment) {
        // Starts from the image, not from the hex field, so a click changes one segment of the
        // stored text even if the field holds an unfinished value. The field is then rewritten to
        // match.
        LimitText limit = model_.image().limitText(limitBase());
        limit.toggle(character, segment);
        model_.image().setLimitText(limitBase(), limit);
        segments_->setText(limit);
        showText(limitHex_, limit.toHex());
        emit imageEdited();
    });
    // Sets the file controls for the initial state, where no source is selected; the activated
    // handler has not run yet.
    updateFileControls();
}

// Each read and write of the limit text gets its address here, so display and edits follow the
// same selection. Anything other than the high text, including no selection, means the low one.
int DisplaySourcesPanel::limitBase() const
{
    const int v = selectedValue(limitBox_);
    return v == eemap::kUserHighLimitText ? eemap::kUserHighLimitText : eemap::kUserLowLimitText;
}

// The model has to take the new word before the filter lists are refilled, because those lists are
// built from the model. The signals come last, when both model and panel are up to date.
void DisplaySourcesPanel::wordChosen(int k)
{
    model_.setSourceWord(k, selectedValue(words_[size_t(k)]));
    fillFilterLists();
    emit imageEdited();
    emit sourcesChanged();
}

// The eight boxes share one list of frame words, and each then selects the word the model gives
// for its place. Refilling comes before selecting, since a value can only be selected once it is
// in the list.
void DisplaySourcesPanel::fillWordLists()
{
    const ChoiceItems words = model_.frameWordItems();
    const FrameType& type = model_.frameType();
    for (int k = 0; k < 8; ++k) {
        fillChoices(words_[size_t(k)], words);
        selectValue(words_[size_t(k)], model_.shownWord(k));
    }
    // A tick means that the frame type's default word for that place is among the words on offer.
    // It does not depend on what the user has selected in the box.
    auto offered = [&](int k) { return indexOfValue(words, type.defaults[size_t(k)]) >= 0; };
    hasThermistor_->setChecked(offered(4));
    statusAvailable_->setChecked(offered(5));
}

// Gives both filters the current inputs and selects again from the image, so the stored choice is
// shown and not whatever the box had before the refill.
void DisplaySourcesPanel::fillFilterLists()
{
    const ChoiceItems inputs = model_.filterInputItems();
    for (int f = 0; f < 2; ++f) {
        fillChoices(filters_[size_t(f)], inputs);
        selectValue(filters_[size_t(f)], model_.image().field(eemap::filterInput(f), eemap::kFilterInputMask));
    }
}

// Shows the conversion as the image holds it. Pass true when the image may have changed from
// outside, and false from the offset and scale handlers, whose own fields must be left alone while
// the user types.
void DisplaySourcesPanel::showLinear(bool offsetAndScale)
{
    const int offset = model_.image().read16(eemap::kLinearOffset);
    const int scale = model_.image().read16(eemap::kLinearScale);
    if (offsetAndScale) {
        showText(linear_[0], QString::number(offset));
        showText(linear_[1], QString::number(scale));
    }
    // Start and end have no place of their own in the image; they are worked out from offset and
    // scale each time.
    showText(linear_[2], QString::number(LinearConversion::start(offset, scale)));
    showText(linear_[3], QString::number(LinearConversion::end(offset, scale)));
}

// Call this after the image or the frame type has been changed from outside the panel. Data
// source, file name, frame type and analog name are not reloaded, and the limit text shown is that
// of the current High/Low selection.
void DisplaySourcesPanel::refresh()
{
    showLinear(true);
    showText(vss_, QString::number(model_.image().read32(eemap::kLocalVssDivisor)));
    showText(rpm_, QString::number(model_.image().read32(eemap::kFrameRpmDivisor)));
    showLimitText();
    fillWordLists();
    fillFilterLists();
    for (int i = 0; i < 6; ++i)
        showText(strengths_[size_t(i)], QString::number(model_.image().byte(kStrengthAddresses[i])));
}

// Hex field and segments are set from one value, so the two views agree.
void DisplaySourcesPanel::showLimitText()
{
    const LimitText limit = model_.image().limitText(limitBase());
    showText(limitHex_, limit.toHex());
    segments_->setText(limit);
}

// Only an HXF file or a saved session needs a file name. For other sources the field is disabled
// but keeps its text, so the name is still there when the user switches back.
void DisplaySourcesPanel::updateFileControls()
{
    const int source = dataSource();
    const bool file = source == int(DisplayDataSource::HxfFile) || source == int(DisplayDataSource::SavedSession);
    file_->setEnabled(file);
    fileButton_->setVisible(file);
}

int DisplaySourcesPanel::dataSource() const
{
    return selectedValue(dataSource_);
}

// A number with no entry in the list clears the selection. Since activated is not emitted for a
// change made by code, the file controls are updated by hand and dataSourceChosen is not sent.
void DisplaySourcesPanel::setDataSource(int source)
{
    if (!selectValue(dataSource_, source)) {
        const QSignalBlocker block(dataSource_);
        dataSource_->setCurrentIndex(-1);
    }
    updateFileControls();
}

void DisplaySourcesPanel::setFileName(const QString& name)
{
    showText(file_, name);
}

QString DisplaySourcesPanel::fileName() const
{
    return file_->text();
}

QString DisplaySourcesPanel::frameTypeName() const
{
    return frameType_->currentIndex() < 0 ? QString() : frameType_->currentText();
}

// The name has to match an entry exactly, including case. For an unknown name findText() returns
// -1, which clears the selection.
void DisplaySourcesPanel::setFrameTypeName(const QString& name)
{
    const QSignalBlocker block(frameType_);
    frameType_->setCurrentIndex(frameType_->findText(name));
}

// The position in the box, not the address that limitBase() uses; no selection (-1) is returned as
// 0.
int DisplaySourcesPanel::limitSelection() const
{
    return std::max(0, limitBox_->currentIndex());
}

// Any index but 1 becomes 0, so -1 or 2 from stored settings still selects an entry. The text on
// show is not updated here, while edits follow the new selection at once, so call refresh()
// afterwards.
void DisplaySourcesPanel::setLimitSelection(int index)
{
    const QSignalBlocker block(limitBox_);
    limitBox_->setCurrentIndex(index == 1 ? 1 : 0);
}

// Gives the boxes' list positions, not their word values, in the order of words_. A first box at
// position 3 and a second with no selection give "3|-1|" and so on; the positions only have
// meaning with the same list of frame words.
QString DisplaySourcesPanel::sourceOffsets() const
{
    QString out;
    for (QComboBox* box : words_)
        out += QString::number(box->currentIndex()) + QLatin1Char('|');
    return out;
}

}  // namespace sondeck
