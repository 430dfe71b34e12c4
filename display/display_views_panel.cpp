/*
 * Lays out the controls for one view at a time and keeps them in step with the image held by the
 * model; the panel has no separate copy of the stored values. An edit runs from a control's signal
 * to a write at the address of the selected view, then to the show functions for whatever depends
 * on it, and ends with imageEdited. In the other direction refresh() reads everything back, and a
 * tab change triggers it. The handlers that write listen to signals Qt emits for user actions
 * only, so filling the controls from code stores nothing.
 */
#include "display/display_views_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

#include "display/choice_combo.h"
#include "display/display_config_model.h"
#include "settings/text_lists.h"

namespace sondeck {

namespace {

// The field belongs to `parent`, which deletes it. Read-only fields show derived numbers that are
// never parsed back.
QLineEdit* smallField(QWidget* parent, bool readOnly = false)
{
    auto* f = new QLineEdit(parent);
    f->setMaximumWidth(70);
    f->setReadOnly(readOnly);
    return f;
}

// Each item's value is its position in the list, so the number stored in the image is the list
// index: picking the third entry stores 2. Reordering a list would change the meaning of stored
// settings.
void fillFromList(QComboBox* box, const QString& list)
{
    ChoiceItems items;
    for (int i = 0; i < listCount(list); ++i)
        items.push_back({listField(list, i), i, 0});
    fillChoices(box, items);
}

}  // namespace

// Creates all controls first and connects them last. Adding the first tab already changes the tab
// bar's current index, so a refresh() connected earlier would run on null pointers. Lists that
// never change are filled here; the source and conversion lists depend on the model and wait for
// refresh(), which the constructor does not call. The model is held by reference and must outlive
// the panel.
DisplayViewsPanel::DisplayViewsPanel(DisplayConfigModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* top = new QVBoxLayout(this);
    views_ = new QTabBar(this);
    // Tabs are added in view order, so a tab's index is the view number used for every address.
    for (int v = 0; v < eemap::kViews; ++v)
        views_->addTab(QStringLiteral(" View %1 ").arg(v));
    top->addWidget(views_);
    hint_ = new QLabel(QStringLiteral("Choose the frame type under \"Frame is\" on the Sources page"), this);
    top->addWidget(hint_);

    body_ = new QWidget(this);
    auto* bodyLayout = new QVBoxLayout(body_);
    bodyLayout->setContentsMargins(0, 0, 0, 0);

    auto* digits = new QGroupBox(QStringLiteral("Digit Configuration"), body_);
    auto* dg = new QGridLayout(digits);
    const QString digitTip = QStringLiteral("Show this item, for this view, on the ") + QStringLiteral("Digits");
    digitSources_[0] = choiceBox(digitTip, digits);
    digitSources_[1] = choiceBox(digitTip + QStringLiteral(". [none] means don't average"), digits);
    dg->addWidget(new QLabel(QStringLiteral("Show this on Digits"), digits), 0, 0);
    dg->addWidget(digitSources_[0], 0, 1, 1, 3);
    dg->addWidget(new QLabel(QStringLiteral("&"), digits), 1, 0, Qt::AlignRight);
    dg->addWidget(digitSources_[1], 1, 1, 1, 3);
    digitAs_ = choiceBox(QString(), digits);
    dg->addWidget(new QLabel(QStringLiteral("As"), digits), 2, 0);
    dg->addWidget(digitAs_, 2, 1, 1, 3);
    decimalsLabel_ = new QLabel(QStringLiteral("Decimal Format"), digits);
    decimals_ = choiceBox(QString(), digits);
    fillFromList(decimals_, kDecimalFormatList);
    dg->addWidget(decimalsLabel_, 3, 0);
    dg->addWidget(decimals_, 3, 1, 1, 3);
    const QString limitLabels[2] = {QStringLiteral("Limit Low"), QStringLiteral("High")};
    // Index 0 is the low limit and 1 the high one, here and in the handlers below; they take grid
    // rows 4 and 5.
    for (int h = 0; h < 2; ++h) {
        limitValue_[size_t(h)] = smallField(digits);
        limitRaw_[size_t(h)] = smallField(digits);
        limitNone_[size_t(h)] = new QCheckBox(QStringLiteral("None?"), digits);
        dg->addWidget(new QLabel(limitLabels[h], digits), 4 + h, 0);
        dg->addWidget(limitValue_[size_t(h)], 4 + h, 1);
        dg->addWidget(limitRaw_[size_t(h)], 4 + h, 2);
        dg->addWidget(limitNone_[size_t(h)], 4 + h, 3);
    }
    limitText_ = choiceBox(QString(), digits);
    fillFromList(limitText_, kLimitTextChoiceList);
    dg->addWidget(new QLabel(QStringLiteral("Limit Text"), digits), 6, 0);
    dg->addWidget(limitText_, 6, 1, 1, 3);
    bodyLayout->addWidget(digits);

    auto* bars = new QGroupBox(QStringLiteral("Dot/Bar Configuration"), body_);
    auto* bg = new QGridLayout(bars);
    const QString barTip = QStringLiteral("Show this item, for this view, on the ") + QStringLiteral("Bargraph");
    barSources_[0] = choiceBox(barTip, bars);
    barSources_[1] = choiceBox(barTip + QStringLiteral(". [none] means don't average"), bars);
    bg->addWidget(new QLabel(QStringLiteral("Show this on Dots/Bars"), bars), 0, 0);
    bg->addWidget(barSources_[0], 0, 1, 1, 3);
    bg->addWidget(new QLabel(QStringLiteral("&"), bars), 1, 0, Qt::AlignRight);
    bg->addWidget(barSources_[1], 1, 1, 1, 2);
    all_ = new QCheckBox(QStringLiteral("All?"), bars);
    all_->setToolTip(QStringLiteral("Show conversions for this data type or ALL conversions?"));
    bg->addWidget(all_, 1, 3);
    barAs_ = choiceBox(QString(), bars);
    bg->addWidget(new QLabel(QStringLiteral("As"), bars), 2, 0);
    bg->addWidget(barAs_, 2, 1, 1, 3);
    dotBar_ = choiceBox(QString(), bars);
    fillFromList(dotBar_, kDotBarModeList);
    bg->addWidget(new QLabel(QStringLiteral("Dot/Bar"), bars), 3, 0);
    bg->addWidget(dotBar_, 3, 1, 1, 3);
    // Only the two hex fields accept typing. The four read-only ones are worked out from them by
    // showBarFields().
    startHex_ = smallField(bars);
    startValue_ = smallField(bars, true);
    scaleHex_ = smallField(bars);
    scaleDecimal_ = smallField(bars, true);
    delta_ = smallField(bars, true);
    end_ = smallField(bars, true);
    bg->addWidget(new QLabel(QStringLiteral("Start"), bars), 4, 0);
    bg->addWidget(startHex_, 4, 1);
    bg->addWidget(startValue_, 4, 2);
    bg->addWidget(new QLabel(QStringLiteral("Scale"), bars), 5, 0);
    bg->addWidget(scaleHex_, 5, 1);
    bg->addWidget(scaleDecimal_, 5, 2);
    bg->addWidget(new QLabel(QStringLiteral("Delta"), bars), 6, 0);
    bg->addWidget(delta_, 6, 1);
    bg->addWidget(new QLabel(QStringLiteral("End"), bars), 6, 2, Qt::AlignRight);
    bg->addWidget(end_, 6, 3);
    bodyLayout->addWidget(bars);
    top->addWidget(body_);
    top->addStretch(1);
    // Needs body_ and hint_ to exist. The panel starts disabled with the hint visible.
    setFrameTypeChosen(false);

    // --- reactions to the user -------------------------------------------------------
    connect(views_, &QTabBar::currentChanged, this, &DisplayViewsPanel::refresh);
    // The first source decides which conversions are offered, so the conversion lists come first;
    // the decimals and then the limit texts follow from the result.
    bindChoice(digitSources_[0], eemap::digitSources, eemap::kFirstSourceMask, [this] {
        showConversionLists();
        showDecimals();
        showLimits();
    });
    bindChoice(digitSources_[1], eemap::digitSources, eemap::kSecondSourceMask);
    bindChoice(digitAs_, eemap::digitFormat, eemap::kDigitConversionMask, [this] {
        showDecimals();
        showLimits();
    });
    // Limits and bar fields are both written with the shown decimals, so a new format changes
    // their text although their stored numbers stay the same.
    bindChoice(decimals_, eemap::digitFormat, eemap::kDecimalFormatMask, [this] {
        showLimits();
        showBarFields();
    });
    bindChoice(limitText_, eemap::digitFormat, eemap::kLimitTextChoiceMask);
    for (int h = 0; h < 2; ++h) {
        // Works out the address when a signal arrives, not when it is connected, so one connection
        // serves whichever view is selected at that moment.
        auto limitAddress = [this, h] { return h ? eemap::highLimit(view()) : eemap::lowLimit(view()); };
        // Every keystroke is stored. The value text is then made from the number read back, while
        // the raw field itself is left alone so that the user's typing is not rewritten.
        connect(limitRaw_[size_t(h)], &QLineEdit::textEdited, this, [this, h, limitAddress](const QString& text) {
            model_.image().write16(limitAddress(), parseHexLenient(text));
            const LimitTexts t = limitTexts(model_.image().read16(limitAddress()), model_.shownDecimals(view()));
            showText(limitValue_[size_t(h)], t.value);
            // Removes the yellow mark that an earlier rejected value may have left, since the
            // field now shows a stored number.
            setBackground(limitValue_[size_t(h)], Qt::white);
            emit imageEdited();
        });
        // The reverse direction: the displayed number is parsed with the decimals now shown, and
        // the raw hex field follows only when the model accepts it. After a rejection the raw
        // field still shows what is stored.
        connect(limitValue_[size_t(h)], &QLineEdit::textEdited, this, [this, h, limitAddress](const QString& text) {
            const bool ok = model_.setLimitValue(limitAddress(), text, model_.shownDecimals(view()));
            // A value that breaks the rules is marked and not stored.
            setBackground(limitValue_[size_t(h)], ok ? QColor(Qt::white) : QColor(255, 255, 0));
            if (ok) {
                // The mask keeps the low 16 bits, so a word read as a negative int still gives
                // four hex digits: -1 becomes FFFF.
                showText(limitRaw_[size_t(h)], hex4(model_.image().read16(limitAddress()) & 0xFFFF));
                emit imageEdited();
            }
        });
        // Uses clicked, which setChecked() in showLimit() does not emit, so showing a stored limit
        // never clears it.
        connect(limitNone_[size_t(h)], &QCheckBox::clicked, this, [this, h, limitAddress](bool on) {
            limitValue_[size_t(h)]->setEnabled(!on);
            limitRaw_[size_t(h)]->setEnabled(!on);
            // Unticking only opens the fields; the stored 0 stays until the user types a limit.
            if (!on)
                return;
            // Zero is the stored form of "no limit", so ticking the box overwrites the previous
            // limit and unticking cannot bring it back.
            model_.image().write16(limitAddress(), 0);
            showText(limitRaw_[size_t(h)], QStringLiteral("0000"));
            showText(limitValue_[size_t(h)], QStringLiteral("n/a"));
            emit imageEdited();
        });
    }
    bindChoice(barSources_[0], eemap::barSources, eemap::kFirstSourceMask, [this] { showConversionLists(); });
    bindChoice(barSources_[1], eemap::barSources, eemap::kSecondSourceMask);
    bindChoice(barAs_, eemap::barFormat, eemap::kBarConversionMask, [this] { showBarFields(); });
    bindChoice(dotBar_, eemap::barFormat, eemap::kDotBarModeMask);
    // Passing startHex_ on keeps the typed text as it is, while the start value, delta and end are
    // recalculated from the stored word. The scale handler below does the same with its own field.
    connect(startHex_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.image().write16(address(eemap::barStart), parseHexLenient(text));
        showBarFields(startHex_);
        emit imageEdited();
    });
    connect(scaleHex_, &QLineEdit::textEdited, this, [this](const QString& text) {
        model_.image().write16(address(eemap::barScale), parseHexLenient(text));
        showBarFields(scaleHex_);
        emit imageEdited();
    });
}

// Connects a combo box to a masked field of the selected view. The write comes before `after`,
// because the show functions read the image again, and imageEdited comes last, so listeners find
// both the image and this panel up to date.
void DisplayViewsPanel::bindChoice(QComboBox* box, int (*field)(int), int mask, std::function<void()> after)
{
    // activated is emitted for a user's choice, not for a selection made from code. The lambda
    // keeps its own copies of the arguments because it runs long after this call returns; `field`
    // is applied to the view selected at that time.
    connect(box, &QComboBox::activated, this, [this, box, field, mask, after = std::move(after)] {
        model_.image().setField(selectedValue(box), address(field), mask);
        if (after)
            after();
        emit imageEdited();
    });
}

int DisplayViewsPanel::address(int (*field)(int)) const
{
    return field(view());
}

// A tab bar without a current tab reports -1; this gives view 0 then, so the result can always be
// used for an address.
int DisplayViewsPanel::view() const
{
    return std::max(0, views_->currentIndex());
}

// Out-of-range views go to the nearest valid one, -1 to view 0 for instance. Signals are blocked,
// so the tab change does not run refresh(); the caller has to do that to show the new view's
// values.
void DisplayViewsPanel::setView(int view)
{
    const QSignalBlocker block(views_);
    views_->setCurrentIndex(std::clamp(view, 0, eemap::kViews - 1));
}

void DisplayViewsPanel::setFrameTypeChosen(bool chosen)
{
    views_->setEnabled(chosen);
    body_->setEnabled(chosen);
    hint_->setVisible(!chosen);
}

// Digits and bars share the same two lists, one for the first source and one for the second. Only
// the items are replaced here; refresh() selects the stored values afterwards.
void DisplayViewsPanel::rebuildSourceLists()
{
    for (int second = 0; second < 2; ++second) {
        const ChoiceItems items = model_.sourceItems(second == 1);
        fillChoices(digitSources_[size_t(second)], items);
        fillChoices(barSources_[size_t(second)], items);
    }
}

// The order matters: the source lists must be filled before a source can be selected, and the
// first sources must be selected before showConversionLists(), which reads them from the combo
// boxes.
void DisplayViewsPanel::refresh()
{
    const DisplayEeImage& image = model_.image();
    rebuildSourceLists();
    selectValue(digitSources_[0], image.field(address(eemap::digitSources), eemap::kFirstSourceMask));
    selectValue(digitSources_[1], image.field(address(eemap::digitSources), eemap::kSecondSourceMask));
    selectValue(barSources_[0], image.field(address(eemap::barSources), eemap::kFirstSourceMask));
    selectValue(barSources_[1], image.field(address(eemap::barSources), eemap::kSecondSourceMask));
    showConversionLists();
    showDecimals();
    selectValue(limitText_, image.field(address(eemap::digitFormat), eemap::kLimitTextChoiceMask));
    selectValue(dotBar_, image.field(address(eemap::barFormat), eemap::kDotBarModeMask));
    showLimits();
    showBarFields();
}

// Offers the conversions that suit the first source of each row, then selects the stored one. The
// source comes from the combo box rather than the image, so the boxes must already show the
// current view.
void DisplayViewsPanel::showConversionLists()
{
    const DisplayEeImage& image = model_.image();
    fillChoices(digitAs_, model_.conversionItems(selectedValue(digitSources_[0]), false));
    selectValue(digitAs_, image.field(address(eemap::digitFormat), eemap::kDigitConversionMask));
    fillChoices(barAs_, model_.conversionItems(selectedValue(barSources_[0]), true));
    selectValue(barAs_, image.field(address(eemap::barFormat), eemap::kBarConversionMask));
}

void DisplayViewsPanel::showDecimals()
{
    // A conversion that fixes its decimals shows them, disabled; the stored
    // bits are kept.
    const bool fixed = model_.decimalsFixed(view());
    selectValue(decimals_, model_.shownDecimals(view()));
    decimals_->setEnabled(!fixed);
    decimalsLabel_->setEnabled(!fixed);
}

void DisplayViewsPanel::showLimits()
{
    showLimit(0);
    showLimit(1);
}

// Shows one limit from its stored word. An absent limit ticks the box and disables both fields,
// and the white background drops a mark left by rejected input, including one made in another
// view.
void DisplayViewsPanel::showLimit(int high)
{
    const int a = high ? eemap::highLimit(view()) : eemap::lowLimit(view());
    const LimitTexts t = limitTexts(model_.image().read16(a), model_.shownDecimals(view()));
    limitNone_[size_t(high)]->setChecked(t.none);
    limitValue_[size_t(high)]->setEnabled(!t.none);
    limitRaw_[size_t(high)]->setEnabled(!t.none);
    showText(limitValue_[size_t(high)], t.value);
    setBackground(limitValue_[size_t(high)], Qt::white);
    showText(limitRaw_[size_t(high)], t.raw);
}

// Start and scale are read together because the derived texts are made from both, along with the
// shown decimals and the model's bar count settings. Without an argument both hex fields are
// rewritten too.
void DisplayViewsPanel::showBarFields(QLineEdit* editing)
{
    const BarFieldTexts t = barFieldTexts(model_.image().read16(address(eemap::barStart)),
                                          model_.image().read16(address(eemap::barScale)),
                                          model_.shownDecimals(view()), model_.bars());
    // The field being typed in keeps the user's text.
    if (editing != startHex_)
        showText(startHex_, t.startHex);
    showText(startValue_, t.startValue);
    if (editing != scaleHex_)
        showText(scaleHex_, t.scaleHex);
    showText(scaleDecimal_, t.scaleDecimal);
    showText(delta_, t.delta);
    showText(end_, t.end);
}

}  // namespace sondeck
