/*
 * Builds the tab on which a 65-entry controller output table is made, shown, saved and sent off
 * for transfer, and reacts to its controls. User input goes into model_, then the chosen source
 * (linear points, an .ipx file or a pre-set table) fills the model's table, and refreshList and
 * redrawGraph put it on screen. graphState_ carries colours, options and markers to the graph, and
 * store_.conf() supplies and takes back the remembered settings. The tab moves no bytes itself: it
 * emits transferRequested, and the run comes back through transferEntryStarted, transferEntryRead,
 * transferEntryFinished and transferEnded, with showStatus, showProgress and showRunning beside
 * them.
 */
#include "tables/tables_tab.h"

#include <QApplication>
#include <QCheckBox>
#include <QClipboard>
#include <QComboBox>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFile>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTime>
#include <QVBoxLayout>

#include <algorithm>
#include <utility>

#include "gui/compact.h"
#include "gui/ui_feedback.h"
#include "platform/atomic_file.h"
#include "platform/input_file.h"
#include "settings/settings_store.h"
#include "settings/text_lists.h"
#include "tables/ipx_file.h"
#include "tables/pin_definition.h"
#include "tables/table_export.h"

namespace sondeck {

namespace {

const QColor kYellow(255, 255, 0);
const QColor kLightYellow(255, 255, 192);
const QColor kDarkGreen(0, 128, 0);

// Input fields carry their state in the palette's Base colour: yellow marks text or a value that
// was refused, white one that is accepted. The palette is copied, changed and set back, so the
// widget's other colours stay as they are.
void setBase(QWidget* w, const QColor& colour)
{
    QPalette pal = w->palette();
    pal.setColor(QPalette::Base, colour);
    w->setPalette(pal);
}

void setTextColour(QLabel* label, const QColor& colour)
{
    QPalette pal = label->palette();
    pal.setColor(QPalette::WindowText, colour);
    label->setPalette(pal);
}

// The object name is the caption as first given. Buttons whose caption changes later, such as
// actionButton_ with "Read" and "Set", are therefore built by hand with a fixed name.
QPushButton* button(const QString& text, const QString& tip, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    b->setToolTip(tip);
    b->setObjectName(text);
    return b;
}

// The order matters: loadSettings matches these by index, 0 to 3, to ipxLines, idealCurve,
// stoichRef and controllerData. An option inserted or moved here needs the same change there;
// optionsMenu compares the option itself and does not depend on the position.
constexpr std::array<Option, 4> kGraphOptions{Option::ShowIpxLines, Option::ShowIdealCurve, Option::ShowStoichRef,
                                               Option::ShowControllerData};

}  // namespace

// The order of the steps is fixed. The controls must exist before loadSettings fills them, and the
// pin must be selected before a table is made for it. While building_ is set, buildPinList takes
// the pin name from the settings instead of the still empty combo, and regenerateFromSource
// returns at once; it is cleared just before the first real generation.
TablesTab::TablesTab(SettingsStore& store, UiFeedback* feedback, BoxPresenter* boxes, QWidget* parent)
    : QWidget(parent),
      store_(store),
      feedback_(feedback),
      boxes_(boxes),
      model_(store.main().lambdaGrid, store.main().oxygenGrid)
{
    buildControls();
    loadSettings();
    buildPinList();
    building_ = false;
    regenerateFromSource();
}

TablesTab::~TablesTab() = default;

// Creates the widgets, lays them out and connects them, without putting any settings into them.
// The handlers mostly use signals that Qt sends for user actions only (activated, textEdited,
// clicked), so loadSettings and fillPointFields can set values without starting a regeneration for
// each one.
void TablesTab::buildControls()
{
    auto* main = new QVBoxLayout(this);
    main->setContentsMargins(4, 4, 4, 4);
    main->setSpacing(4);

    // Top rows: pin and source, axis variable and Stoich AFR; two rows so
    // that the smallest window shows every label whole.
    auto* top = new QGridLayout;
    top->setContentsMargins(0, 0, 0, 0);
    top->setVerticalSpacing(2);
    pinCombo_ = new QComboBox(this);
    pinCombo_->setObjectName(QStringLiteral("Output Pin"));
    pinCombo_->setToolTip(QStringLiteral("Controller's programmable table to be used - it matches an output pin"));
    pinCombo_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    sourceCombo_ = new QComboBox(this);
    sourceCombo_->setObjectName(QStringLiteral("Source Is"));
    // source() turns the combo index straight into a TableSource, so the order of the texts in
    // kTableSources must agree with the order of the enumerators. The axis combo below depends on
    // AxisVariable in the same way.
    sourceCombo_->addItems(kTableSources.split(QLatin1Char('|')));
    sourceCombo_->setToolTip(QStringLiteral("The controller's table can be programmed a number of different ways"));
    axisCombo_ = new QComboBox(this);
    axisCombo_->setObjectName(QStringLiteral("X Axis is"));
    axisCombo_->addItems(kAxisVariableNames.split(QLatin1Char('|')));
    axisCombo_->setToolTip(QStringLiteral("Horizontal axis of graph can be set to different interval types"));
    // One line edit is made for each PointField value, and the enumerator is the index into
    // fields_. They start as children of the tab and are placed later, the stoich field in the top
    // grid and the others through the places table.
    for (int f = 0; f < kPointFieldCount; ++f) {
        auto* e = new QLineEdit(this);
        e->setObjectName(QStringLiteral("point%1").arg(f));
        e->setMaximumWidth(62);
        e->setMinimumWidth(e->fontMetrics().horizontalAdvance(QStringLiteral("19.0000")) + 8);
        e->setAutoFillBackground(true);
        fields_[size_t(f)] = e;
    }
    field(PointField::StoichAfr)->setToolTip(
        QStringLiteral("AFR of a stoich mixture of this fuel = AFR(stoich). Converts Lambda to AFR for this fuel"));
    stoichLabel_ = new QLabel(QStringLiteral("Stoich AFR"), this);
    top->addWidget(new QLabel(QStringLiteral("Output Pin"), this), 0, 0);
    top->addWidget(pinCombo_, 0, 1);
    top->addWidget(new QLabel(QStringLiteral("Source Is"), this), 0, 2);
    top->addWidget(sourceCombo_, 0, 3);
    top->addWidget(new QLabel(QStringLiteral(" X Axis is"), this), 1, 0);
    top->addWidget(axisCombo_, 1, 1);
    top->addWidget(stoichLabel_, 1, 2);
    top->addWidget(field(PointField::StoichAfr), 1, 3, Qt::AlignLeft);
    top->setColumnStretch(4, 1);
    main->addLayout(top);

    // Linear points.
    linearPanel_ = new QGroupBox(QStringLiteral("Linear Data Points "), this);
    auto* grid = new QGridLayout(linearPanel_);
    grid->setContentsMargins(6, 2, 6, 2);
    grid->setVerticalSpacing(2);
    auto* rich = new QLabel(QStringLiteral("Rich"), linearPanel_);
    auto* lean = new QLabel(QStringLiteral("Lean"), linearPanel_);
    setTextColour(rich, Qt::red);
    setTextColour(lean, Qt::red);
    grid->addWidget(rich, 0, 1);
    grid->addWidget(lean, 0, 4);
    variableRowLabel_ = new QLabel(linearPanel_);
    auto* voltsLabel = new QLabel(QStringLiteral("Volts"), linearPanel_);
    limitVoltsLabel_ = new QLabel(QStringLiteral("Limit Volts"), linearPanel_);
    for (QLabel* l : {variableRowLabel_, voltsLabel, limitVoltsLabel_})
        setTextColour(l, kDarkGreen);
    grid->addWidget(variableRowLabel_, 1, 0);
    grid->addWidget(voltsLabel, 2, 0);
    grid->addWidget(limitVoltsLabel_, 3, 0);
    // Grid position and tip for the point fields: row 1 holds the variables, row 2 the volts
    // belonging to them and row 3 the volts used outside the range. Columns run from rich to lean,
    // so Mid1Volts at row 2, column 2 sits right below Mid1Variable.
    const struct {
        PointField f;
        int row, column;
        const char* tip;
    } places[] = {
        {PointField::RichVariable, 1, 1, "Richest value for the selected Variable (AFR/Lambda/%)"},
        {PointField::Mid1Variable, 1, 2, "Midpoint 1 variable"},
        {PointField::Mid2Variable, 1, 3, "Midpoint 2 variable"},
        {PointField::LeanVariable, 1, 4, "Leanest value For the selected Variable (AFR/Lambda/%)"},
        {PointField::RichVolts, 2, 1, "Richest Voltage for corresponding Variable immediately above"},
        {PointField::Mid1Volts, 2, 2, "Midpoint 1 Voltage "},
        {PointField::Mid2Volts, 2, 3, "Midpoint 2 Voltage "},
        {PointField::LeanVolts, 2, 4, "Leanest Voltage For corresponding Variable immediately above"},
        {PointField::UnderVolts, 3, 1,
         "This voltage will be used when the Variable is below the RICH value specified above"},
        {PointField::OverVolts, 3, 4,
         "This voltage will be used when the Variable is above the LEAN value specified above"},
    };
    for (const auto& p : places) {
        field(p.f)->setToolTip(QString::fromLatin1(p.tip));
        grid->addWidget(field(p.f), p.row, p.column);
    }
    overUnderLabel_ = new QLabel(QStringLiteral("Over/Under"), linearPanel_);
    voltsCheck_ = new QCheckBox(QStringLiteral("Volts?"), linearPanel_);
    voltsCheck_->setToolTip(QStringLiteral("Outside the linear region(s) the left and right voltages will be used"));
    grid->addWidget(overUnderLabel_, 0, 5);
    grid->addWidget(voltsCheck_, 1, 5);
    midPointsLabel_ = new QLabel(QStringLiteral("Mid Points Used?"), linearPanel_);
    grid->addWidget(midPointsLabel_, 0, 2, 1, 2, Qt::AlignCenter);
    auto* mids = new QHBoxLayout;
    const QStringList midTexts{QStringLiteral("0"), QStringLiteral("1"), QStringLiteral("2"), QStringLiteral("n")};
    for (int k = 0; k < 4; ++k) {
        auto* r = new QRadioButton(midTexts.at(k), linearPanel_);
        r->setMinimumWidth(r->sizeHint().width());
        r->setObjectName(QStringLiteral("mid") + midTexts.at(k));
        r->setToolTip(
            QStringLiteral("Mid Points are extra programmable points between the Rich (left) and Lean (right) points"));
        midOptions_[size_t(k)] = r;
        mids->addWidget(r);
    }
    // The fourth choice, "n", is shown but cannot be clicked. The handler below still limits its
    // index to kMaxMidPoints, so enabling the button alone would not give more mid points.
    midOptions_[3]->setEnabled(false);
    grid->addLayout(mids, 2, 5, 2, 1);
    grid->setColumnStretch(6, 1);

    // File and pre-defined tables.
    filePanel_ = new QGroupBox(QStringLiteral("From File "), this);
    auto* fileGrid = new QGridLayout(filePanel_);
    fileGrid->setContentsMargins(6, 2, 6, 2);
    fileName_ = new QLineEdit(filePanel_);
    fileName_->setObjectName(QStringLiteral("fileName"));
    fileName_->setAutoFillBackground(true);
    setBase(fileName_, kLightYellow);
    fileName_->setAcceptDrops(true);
    fileName_->installEventFilter(this);
    browseButton_ = button(QStringLiteral("Browse for File"),
                           QStringLiteral("Open data file of Ipx-index (or ADC count) and DAC-count data pairs"), filePanel_);
    actionButton_ = new QPushButton(QStringLiteral("Read"), filePanel_);
    actionButton_->setObjectName(QStringLiteral("action"));
    predefinedLabel_ = new QLabel(QStringLiteral("Table"), filePanel_);
    predefinedCombo_ = new QComboBox(filePanel_);
    predefinedCombo_->setObjectName(QStringLiteral("predefined"));
    predefinedCombo_->addItems(kPredefinedTables.split(QLatin1Char('|')));
    noteBox_ = new QPlainTextEdit(filePanel_);
    noteBox_->setObjectName(QStringLiteral("notes"));
    noteBox_->setReadOnly(true);
    noteBox_->setMaximumHeight(64);
    noteBox_->setAcceptDrops(true);
    noteBox_->viewport()->setAcceptDrops(true);
    noteBox_->installEventFilter(this);
    // A QPlainTextEdit is a scroll area whose mouse and drag events arrive at its viewport, so the
    // filter and the drop setting are needed there as well as on the box itself.
    noteBox_->viewport()->installEventFilter(this);
    // The file name takes the same cells as the pre-set label and combo on the next two lines.
    // That works because regenerateFromSource shows one set and hides the other whenever this
    // panel is in use.
    fileGrid->addWidget(fileName_, 0, 0, 1, 2);
    fileGrid->addWidget(predefinedLabel_, 0, 0);
    fileGrid->addWidget(predefinedCombo_, 0, 1);
    fileGrid->addWidget(browseButton_, 0, 2);
    fileGrid->addWidget(actionButton_, 0, 3);
    fileGrid->addWidget(noteBox_, 1, 0, 1, 4);
    fileGrid->setColumnStretch(1, 1);

    auto* panels = new QHBoxLayout;
    panels->addWidget(linearPanel_, 1);
    panels->addWidget(filePanel_, 1);
    main->addLayout(panels);

    // Buttons.
    auto* buttons = new QHBoxLayout;
    generateButton_ = button(QStringLiteral("Generate Table"),
                             QStringLiteral("Tables are regenerated automatically when parameters and values change "
                                            "(why this button?)"),
                             this);
    writeButton_ = button(QStringLiteral("WRITE"),
                          QStringLiteral("Use this carefully! The currently displayed table is flashed into the controller"),
                          this);
    readButton_ = button(QStringLiteral("Read"),
                         QStringLiteral("Read selected table (pin) from the controller and copy to the Output table"), this);
    abortButton_ = button(QStringLiteral("Abort"),
                          QStringLiteral("Abort the current operation that is (trying to) read or write to a COM port"),
                          this);
    clipboardButton_ = button(QStringLiteral("to Clipboard"), QString(), this);
    testButton_ = button(QStringLiteral("Test Output"), QString(), this);
    progress_ = new QProgressBar(this);
    progress_->setRange(0, kGridPoints);
    progress_->setTextVisible(false);
    setBase(progress_, Qt::white);
    for (QWidget* w : std::initializer_list<QWidget*>{generateButton_, writeButton_, readButton_, abortButton_,
                                                      clipboardButton_, testButton_})
        buttons->addWidget(w);
    buttons->addWidget(progress_, 1);
    buttons->addStretch(0);
    letButtonsShrinkToText({generateButton_, writeButton_, readButton_, abortButton_, clipboardButton_, testButton_});
    main->addLayout(buttons);
    abortButton_->hide();
    progress_->hide();

    // After a Read the points, file or pre-set table above no longer made
    // the table on screen: say whose it is.
    originLabel_ = new QLabel(this);
    originLabel_->setObjectName(QStringLiteral("origin"));
    setTextColour(originLabel_, kDarkGreen);
    originLabel_->setWordWrap(true);
    originLabel_->hide();
    main->addWidget(originLabel_);

    mismatchLabel_ = new QLabel(kNotMatchingUnit, this);
    setTextColour(mismatchLabel_, Qt::red);
    mismatchLabel_->hide();
    main->addWidget(mismatchLabel_);

    // The table list and the graph.
    auto* bottom = new QHBoxLayout;
    list_ = new QTableWidget(kGridPoints, 2, this);
    list_->setHorizontalHeaderLabels({QStringLiteral("Addr"), QStringLiteral("Data")});
    list_->verticalHeader()->hide();
    list_->verticalHeader()->setDefaultSectionSize(18);
    list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    list_->setSelectionBehavior(QAbstractItemView::SelectRows);
    list_->setSelectionMode(QAbstractItemView::SingleSelection);
    list_->setColumnWidth(0, 48);
    list_->setColumnWidth(1, 48);
    list_->setFixedWidth(118);
    list_->setContextMenuPolicy(Qt::CustomContextMenu);
    // A QTableWidget returns a null item for a cell that was never filled. Items are created for
    // all 65 rows and both columns here because refreshList and the transfer methods use item()
    // without testing it.
    for (int r = 0; r < kGridPoints; ++r)
        for (int c = 0; c < 2; ++c) {
            auto* item = new QTableWidgetItem;
            item->setBackground(Qt::white);
            list_->setItem(r, c, item);
        }
    graph_ = new TableGraphView(model_, graphState_, this);
    bottom->addWidget(list_);
    bottom->addWidget(graph_, 1);
    main->addLayout(bottom, 1);

    // Handlers.
    connect(pinCombo_, &QComboBox::activated, this, [this](int index) {
        selectPinAt(index);
        regenerateFromSource();
    });
    connect(sourceCombo_, &QComboBox::activated, this, [this] { regenerateFromSource(); });
    connect(axisCombo_, &QComboBox::activated, this, &TablesTab::axisChanged);
    connect(predefinedCombo_, &QComboBox::activated, this, [this] { regenerateFromSource(); });
    connect(field(PointField::StoichAfr), &QLineEdit::textEdited, this, [this] { stoichEdited(); });
    // The loop ends before StoichAfr, which has its own handler: a new stoich value must rebuild
    // the AFR grid before the table is made again, while the other fields only need generate().
    for (int f = 0; f < int(PointField::StoichAfr); ++f)
        connect(fields_[size_t(f)], &QLineEdit::textEdited, this, [this, f] { pointFieldEdited(f); });
    connect(voltsCheck_, &QCheckBox::clicked, this, [this](bool on) {
        model_.points().useLimitVolts = on;
        showLimitFields();
        generate();
    });
    for (int k = 0; k < 4; ++k)
        connect(midOptions_[size_t(k)], &QRadioButton::clicked, this, [this, k] {
            model_.points().midPointCount = std::min(k, kMaxMidPoints);
            showMidFields();
            generate();
        });
    connect(generateButton_, &QPushButton::clicked, this, &TablesTab::generate);
    connect(abortButton_, &QPushButton::clicked, this, &TablesTab::abortRequested);
    // Wraps a handler so that it runs only with a pin selected and otherwise shows the
    // kSelectPinFirst alert. Both this and fn are captured by value, because the connected lambda
    // is called long after buildControls has returned.
    const auto withPin = [this](auto fn) {
        return [this, fn] {
            if (!pinSelected()) {
                feedback_->alert(kSelectPinFirst);
                return;
            }
            fn();
        };
    };
    connect(readButton_, &QPushButton::clicked, this,
            withPin([this] { emit transferRequested(TransferDirection::Read); }));
    connect(writeButton_, &QPushButton::clicked, this, withPin([this] {
        // A table that came from a file with too few entries keeps stale
        // ones after them: it is not sent.
        if (!incompleteTable_.isEmpty()) {
            const QString refusal = incompleteTable_ + QStringLiteral(": the table is incomplete and was not written");
            feedback_->alert(refusal);
            boxes_->warning(this, refusal);
            return;
        }
        emit transferRequested(TransferDirection::Write);
    }));
    connect(browseButton_, &QPushButton::clicked, this, &TablesTab::browse);
    connect(clipboardButton_, &QPushButton::clicked, this, &TablesTab::copyToClipboard);
    connect(testButton_, &QPushButton::clicked, this, withPin([this] { emit outputTestRequested(); }));
    // textChanged, unlike textEdited, is also sent when code sets the text. A name that comes from
    // browse() or from a drop therefore reaches the settings without a further step.
    connect(fileName_, &QLineEdit::textChanged, this, [this](const QString& text) { store_.conf().lastFilename = text; });
    connect(actionButton_, &QPushButton::clicked, this, [this] {
        if (source() == TableSource::File)
            readIpxFile();
        else
            applyPredefinedTable();
    });
    connect(list_, &QTableWidget::cellClicked, this, [this](int row, int) { listClicked(row); });
    connect(list_, &QWidget::customContextMenuRequested, this,
            [this](const QPoint& pos) { optionsMenu(list_->viewport()->mapToGlobal(pos)); });
    connect(graph_, &TableGraphView::optionsMenuRequested, this, [this](const QPoint& pos) { optionsMenu(pos); });
    connect(graph_, &TableGraphView::rowPicked, this, [this](int row) {
        list_->selectRow(row);
        list_->scrollToItem(list_->item(row, 0));
    });
}

// Brings the settings into the model, the graph state and the controls. The model is loaded first
// because the axis combo, the point texts, the volts box and the mid point choice are all shown
// from it afterwards.
void TablesTab::loadSettings()
{
    const ConfSettings& conf = store_.conf();
    model_.loadSettings(conf);
    graphState_.colours = parseGraphColours(conf.graphColours);
    graphState_.limits = parseGraphLimits(conf.varGraphLimits);
    // Picks the flag by position in kGraphOptions, with the last branch taking index 3. The result
    // of the nested conditional is the member itself, so the assignment writes into
    // graphState_.options.
    for (size_t k = 0; k < kGraphOptions.size(); ++k)
        (k == 0   ? graphState_.options.ipxLines
         : k == 1 ? graphState_.options.idealCurve
         : k == 2 ? graphState_.options.stoichRef
                  : graphState_.options.controllerData) = store_.options().isOn(kGraphOptions[k]);

    // findText gives -1 for a text that is not in the list, for instance after the settings were
    // edited by hand. The max turns that into 0, so an unknown source or pre-set table falls back
    // to the first entry.
    const int sourceIndex = sourceCombo_->findText(conf.dataPointSource);
    sourceCombo_->setCurrentIndex(std::max(0, sourceIndex));
    const int predefinedIndex = predefinedCombo_->findText(conf.predefinedTable);
    predefinedCombo_->setCurrentIndex(std::max(0, predefinedIndex));
    axisCombo_->setCurrentIndex(int(model_.axisVariable()));
    fileName_->setText(conf.lastFilename);

    // The point texts, checked, then shown with 4 decimals.
    for (int f = 0; f < kPointFieldCount; ++f)
        setBase(fields_[size_t(f)], checkNumberText(model_.points().texts[size_t(f)]) ? kYellow : Qt::white);
    model_.convertPointVariables();
    fillPointFields();
    voltsCheck_->setChecked(model_.points().useLimitVolts);
    midOptions_[size_t(model_.points().midPointCount)]->setChecked(true);
    showMidFields();
    showLimitFields();
}

// Copies the model's texts into the fields, never the other way. setText does not send textEdited,
// so no generation starts; callers that need a new table ask for it themselves, as axisChanged
// does.
void TablesTab::fillPointFields()
{
    for (int f = 0; f < kPointFieldCount; ++f)
        fields_[size_t(f)]->setText(model_.points().texts[size_t(f)]);
    variableRowLabel_->setText(axisVariableName(model_.axisVariable()));
    const bool afr = model_.stoichAfrEnabled();
    field(PointField::StoichAfr)->setEnabled(afr);
    stoichLabel_->setEnabled(afr);
}

// Hides the mid point fields that the count does not use: 0 shows none, 1 the first variable and
// volts pair, 2 both pairs. Hidden fields keep their text, and the question label takes the space
// above them only when the count is 0.
void TablesTab::showMidFields()
{
    const int count = model_.points().midPointCount;
    field(PointField::Mid1Variable)->setVisible(count >= 1);
    field(PointField::Mid1Volts)->setVisible(count >= 1);
    field(PointField::Mid2Variable)->setVisible(count >= 2);
    field(PointField::Mid2Volts)->setVisible(count >= 2);
    midPointsLabel_->setVisible(count == 0);
}

void TablesTab::showLimitFields()
{
    const bool on = model_.points().useLimitVolts;
    limitVoltsLabel_->setVisible(on);
    field(PointField::UnderVolts)->setVisible(on);
    field(PointField::OverVolts)->setVisible(on);
}

// The index is limited to 0..2, the three sources, so a combo without a current entry (-1) is
// treated as the first source and the cast cannot yield a value outside the enumeration.
TableSource TablesTab::source() const
{
    return TableSource(std::clamp(sourceCombo_->currentIndex(), 0, 2));
}

QString TablesTab::pinText() const
{
    return pinCombo_->currentText();
}

bool TablesTab::pinSelected() const
{
    return pinCombo_->currentIndex() >= 0;
}

// Fills the combo with the pins of the controller in use and selects one. pinEntries_ is filled in
// step with the combo, so a combo index is also the index of the definition behind it. No table is
// made here; the constructor calls regenerateFromSource for that.
void TablesTab::buildPinList()
{
    // Must be read before the combo is cleared below, because clearing it also loses the current
    // text. After construction it is the text on screen, not the settings, that says which pin to
    // find again.
    const QString remembered = building_ ? store_.conf().pinName : pinCombo_->currentText();
    const QString controller = store_.main().controllerUsed;
    feedback_->setField(2, controller + QStringLiteral(" tables"));
    const PinList pins = readOutputPins(store_.dataFile(), controller);
    feedback_->setField(1, controller + QLatin1Char('=') + pins.group + QStringLiteral(" tables"));
    pinCombo_->clear();
    pinEntries_.clear();
    for (const PinListEntry& entry : pins.pins) {
        const PinDefinition pin = parsePinEntry(entry.entry()).pin;
        pinCombo_->addItem(pinDisplayText(pin, store_.lists().stringTable));
        pinEntries_.push_back(entry.entry());
    }
    // A pin this model does not have (or none yet): its first pin, so that
    // the tab starts ready to use.
    const int at = pinCombo_->findText(remembered);
    pinCombo_->setCurrentIndex(at >= 0 ? at : (pinCombo_->count() > 0 ? 0 : -1));
    // setCurrentIndex does not send activated, so the handler that normally follows a pin choice
    // stays silent and the selection has to reach the model from here.
    selectPinAt(pinCombo_->currentIndex());
}

// Hands the pin at this index to the model and the graph. An index outside pinEntries_, such as -1
// for an empty list, goes through parsePinDefinition with empty texts, so the model receives a
// definition in that case too.
void TablesTab::selectPinAt(int index)
{
    PinParseResult parsed = index >= 0 && size_t(index) < pinEntries_.size()
                                ? parsePinEntry(pinEntries_[size_t(index)])
                                : parsePinDefinition(QString(), QString());
    // The model takes the pin even when parsing reported a problem; ok only decides whether the
    // status line shows the parser's alert or the selection's own text.
    const PinSelection selection = model_.selectPin(parsed.pin);
    graphState_.voltsTop = selection.graphVoltsTop;
    if (!parsed.ok)
        feedback_->alert(parsed.message);
    else
        feedback_->status(selection.status);
}

// The common way back to a fresh table after the pin, source, axis, pre-set table or stoich value
// changed. It shows the panel that belongs to the source, then ends in generate, readIpxFile or
// applyPredefinedTable, each of which refreshes the list and the graph itself.
void TablesTab::regenerateFromSource()
{
    if (building_)
        return;
    const TableSource s = source();
    linearPanel_->setVisible(s == TableSource::Linear);
    filePanel_->setVisible(s != TableSource::Linear);
    // The button calls generate(), which works from the linear points whatever the source is, so
    // it is only enabled when those points are the source.
    generateButton_->setEnabled(s == TableSource::Linear);
    if (s == TableSource::Linear) {
        generate();
        return;
    }
    const bool file = s == TableSource::File;
    filePanel_->setTitle(file ? QStringLiteral("From File ") : QStringLiteral("From Table "));
    predefinedLabel_->setVisible(!file);
    predefinedCombo_->setVisible(!file);
    fileName_->setVisible(file);
    browseButton_->setVisible(file);
    if (file) {
        noteBox_->setEnabled(true);
        setBase(noteBox_, Qt::white);
        noteBox_->clear();
        actionButton_->setText(QStringLiteral("Read"));
        actionButton_->setToolTip(QStringLiteral("Read (or re-read) the data from the file"));
        // No file chosen yet (or it is gone): nothing to say until one is.
        if (QFileInfo(ipxPath()).isFile())
            readIpxFile();
        else
            noteBox_->setPlainText(QStringLiteral("Choose a table file with \"Browse for File\", or drop one here."));
    } else {
        setBase(noteBox_, kLightYellow);
        noteBox_->setPlainText(displayText(QStringLiteral("\r\nThese are pre-set tables. They can be re-defined\r\nin the file ") +
                                           store_.main().dataFileName + QStringLiteral(" (in the installation directory).")));
        actionButton_->setText(QStringLiteral("Set"));
        actionButton_->setToolTip(QStringLiteral("Copy the data from selected pre-set table to the Output table"));
        applyPredefinedTable();
    }
}

// Makes the table from the linear points and marks the fields that were refused. A refusal ends
// the method before refreshList and redrawGraph, so those two run only for a result that was
// accepted.
void TablesTab::generate()
{
    originLabel_->hide();
    incompleteTable_.clear();
    const GenerationResult result = model_.generateFromLinearPoints();
    applyFieldStates(result);
    // Has to follow applyFieldStates, which paints a field white when its value passes the checks
    // and would otherwise wipe out the mark of a malformed text.
    keepBadNumbersYellow();
    if (!result.ok) {
        feedback_->alert(result.message);
        // Kept so that the next successful run can tell whether the status line still shows this
        // very refusal. If another message has replaced it by then, that message is left alone.
        shownRefusal_ = result.message;
        return;
    }
    // The points are right again: a refusal still on show would be stale.
    if (!shownRefusal_.isEmpty() && feedback_->fieldText(0) == shownRefusal_)
        feedback_->status(QStringLiteral("Table generated from the points"));
    shownRefusal_.clear();
    refreshList();
    redrawGraph();
}

void TablesTab::applyFieldStates(const GenerationResult& result)
{
    for (const FieldState& state : result.fields)
        setBase(field(state.field), state.valid ? Qt::white : kYellow);
}

void TablesTab::keepBadNumbersYellow()
{
    // A text that is not a plain number stays marked even when the number it
    // starts with passes the checks.
    for (QLineEdit* e : fields_)
        if (checkNumberText(e->text()))
            setBase(e, kYellow);
}

// Runs on every keystroke. The text goes into the model before generate() is called, because the
// generation reads the points from there and not from the fields. Half-typed numbers therefore
// pass through here too and simply turn yellow until they are complete.
void TablesTab::pointFieldEdited(int f)
{
    const QString text = fields_[size_t(f)]->text();
    model_.points().texts[size_t(f)] = text;
    setBase(fields_[size_t(f)], checkNumberText(text) ? kYellow : Qt::white);
    generate();
}

void TablesTab::stoichEdited()
{
    const QString text = field(PointField::StoichAfr)->text();
    model_.points().text(PointField::StoichAfr) = text;
    // Coloured here because only generate() looks at the fields again; with a file or a pre-set
    // table as the source, this line alone decides the mark.
    setBase(field(PointField::StoichAfr), checkNumberText(text) ? kYellow : Qt::white);
    // The AFR grid depends on the stoich value, so it must be rebuilt before the table is made
    // again on the next line.
    model_.rebuildAfrGrid();
    regenerateFromSource();
}

void TablesTab::setStoichAfrText(const QString& text)
{
    // A change made on another tab: the table follows it without taking the
    // status bar from that tab's own message (a refusal is still shown).
    if (field(PointField::StoichAfr)->text() == text)
        return;
    field(PointField::StoichAfr)->setText(text);
    // The old value is put back rather than false, so a call made while reads are already quiet
    // does not end the quiet early. The flag is consulted by readIpxFile, which then leaves out
    // its "Opened" and plain result messages but still shows a warning.
    const bool wasQuiet = std::exchange(quietReads_, true);
    // setText does not send textEdited, so the work that follows a typed value has to be started
    // by hand.
    stoichEdited();
    quietReads_ = wasQuiet;
}

QString TablesTab::stoichAfrText() const
{
    return field(PointField::StoichAfr)->text();
}

// The steps build on each other: the model must know the new variable before the point texts are
// converted to it, and the converted texts must be in the fields before the table is made again.
void TablesTab::axisChanged(int index)
{
    model_.setAxisVariable(AxisVariable(std::clamp(index, 0, kAxisVariableCount - 1)));
    model_.convertPointVariables();
    fillPointFields();
    regenerateFromSource();
}

QString TablesTab::ipxPath() const
{
    return store_.workingDir().filePath(fileName_->text());  // an absolute name stays as it is
}

// Reads the file named in the field into the model and shows its notes and result. When the file
// could not be opened, the model's table and incompleteTable_ both stay as they were, so the two
// still agree; the message is shown all the same.
void TablesTab::readIpxFile()
{
    const QString name = fileName_->text();
    const QString path = ipxPath();
    originLabel_->hide();
    if (!quietReads_)
        feedback_->status(QStringLiteral("Opened ") + name);
    // The member function of the same name hides the free one, so the namespace has to be written
    // out; without it the call would not find the function that takes a path and a count.
    const IpxReadResult result = sondeck::readIpxFile(path, model_.pin().fullScaleCount);
    if (result.opened)
        applyIpxCounts(model_, result);
    // The note box and the message name the file as the user gave it.
    QString message = result.message;
    if (path != name)
        message.replace(path, name);
    // Empty means that the table may be written. A file with 60 entries, for example, leaves its
    // message here, and WRITE then refuses and shows that text; a file with all 65 clears it.
    if (result.opened)
        incompleteTable_ = result.entryCount() == kGridPoints ? QString() : message;
    QStringList notes = result.notes;
    notes << message;
    noteBox_->setPlainText(notes.join(QLatin1Char('\n')));
    if (result.warning)
        feedback_->alert(message);
    else if (!quietReads_)
        feedback_->status(message);
    refreshList();
    redrawGraph();
}

void TablesTab::applyPredefinedTable()
{
    const DataFileLists& lists = store_.lists();
    // Index 1 selects the lsm11 grid, and any other index, including -1 for no entry, the svout
    // grid. The pre-set names must keep that order.
    const Grid65& volts = predefinedCombo_->currentIndex() == 1 ? lists.lsm11Grid : lists.svoutGrid;
    originLabel_->hide();
    incompleteTable_.clear();
    // The grids hold volts, not counts. storeEntry puts each value into the model's table, and
    // refreshList then shows the address and count the model gives for it.
    for (int i = 0; i < kGridPoints; ++i)
        model_.storeEntry(i, volts[size_t(i)]);
    refreshList();
    redrawGraph();
}

void TablesTab::refreshList()
{
    for (int i = 0; i < kGridPoints; ++i) {
        list_->item(i, 0)->setText(model_.entryAddressText(i));
        list_->item(i, 1)->setText(model_.entryCountText(i));
    }
}

void TablesTab::redrawGraph()
{
    graph_->redraw();
}

// Places the graph's click mark at the row's axis value: the left margin plus the scaled value
// plus 1 pixel, 6 pixels below the top margin. g refers into s, so s must live as long as g is
// used.
void TablesTab::listClicked(int row)
{
    // The row's point stays selected on the graph until the graph is clicked.
    const GraphScale s = graph_->scale();
    const GraphGeometry& g = s.geometry();
    graphState_.click = QPoint(g.leftMargin + s.px(model_.table().entries[size_t(row)].axisValue) + 1, g.topMargin + 6);
    redrawGraph();
}

void TablesTab::copyToClipboard()
{
    QApplication::clipboard()->setText(tableClipboardText(model_, pinText()));
    feedback_->status(QStringLiteral("Table copied to the clipboard"));
}

// Lets the user pick a file, checks that it can be opened and then reads it. Cancelling or a
// failed check leaves the file name and the table unchanged, though the filter chosen in the
// dialog is remembered once a name was picked.
void TablesTab::browse()
{
    const QStringList filters{QStringLiteral("Ipx or Data File (*.ipx)"), QStringLiteral("Text File (*.txt)"),
                              QStringLiteral("All (*.*)")};
    int index = patternIndex_;
    const std::optional<QString> chosen =
        boxes_->openFileName(this, QStringLiteral("Open Command File"), fileName_->text(), filters, &index);
    if (!chosen)
        return;
    patternIndex_ = index;
    const QString name = withDefaultSuffix(*chosen, QStringLiteral(".ipx"));
    QFile file(store_.workingDir().filePath(name));  // an absolute name stays as it is
    // Tested before the open below, so that opening is tried only for a name that notAPlainFile
    // has no objection to. An empty answer means no objection.
    if (const QString why = notAPlainFile(file.fileName()); !why.isEmpty()) {
        boxes_->warning(this, why);
        return;
    }
    if (!file.open(QIODevice::ReadOnly)) {
        boxes_->warning(this, QStringLiteral("Error opening Config file ") + name);
        return;
    }
    // The open was only a trial. readIpxFile takes the name from the field and opens the file
    // itself, which is why the field is set before the call.
    file.close();
    fileName_->setText(name);
    readIpxFile();
}

// Takes a dropped name only when the source is a file, because the name would otherwise be stored
// without any effect on the table shown. The field is set before reading, since readIpxFile gets
// its name from there.
void TablesTab::dropFileName(const QString& name)
{
    if (source() != TableSource::File) {
        boxes_->beep();
        feedback_->status(QStringLiteral("Set \"Source Is\" to \"Data from File\" first, then drop the file."));
        return;
    }
    fileName_->setText(name);
    readIpxFile();
    feedback_->setField(1, QFileInfo(name).fileName());
}

// Returning true ends the handling of the event, so a dropped text is not inserted into the name
// field as well. Whatever is not handled here goes on to QWidget.
bool TablesTab::eventFilter(QObject* watched, QEvent* event)
{
    // Return, Escape, Up and Down in the file name field (re)read the file.
    if (watched == fileName_ && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if (key == Qt::Key_Return || key == Qt::Key_Enter || key == Qt::Key_Escape || key == Qt::Key_Up ||
            key == Qt::Key_Down) {
            readIpxFile();
            return true;
        }
    }
    // The order of the tests matters while buildControls runs: fileName_ gets its filter before
    // noteBox_ exists, and the match on fileName_ ends the expression before viewport() is called
    // on the box.
    const bool target = watched == fileName_ || watched == noteBox_ || watched == noteBox_->viewport();
    if (target && (event->type() == QEvent::DragEnter || event->type() == QEvent::DragMove)) {
        // QDragEnterEvent derives from QDragMoveEvent, so one cast serves both event types. Drag
        // moves are accepted as well, because a refused move would make the drop impossible.
        auto* e = static_cast<QDragMoveEvent*>(event);
        if (e->mimeData()->hasUrls() || e->mimeData()->hasText()) {
            e->acceptProposedAction();
            return true;
        }
    }
    if (target && event->type() == QEvent::Drop) {
        auto* e = static_cast<QDropEvent*>(event);
        const QMimeData* data = e->mimeData();
        QString name;
        // A file manager sends URLs, and only the first is used. toLocalFile is empty for an
        // address that is not a local file; then the first line of the text is tried, so "a.ipx",
        // a line end and "b.ipx" give "a.ipx", with trimmed() removing a carriage return.
        if (data->hasUrls() && !data->urls().isEmpty())
            name = data->urls().first().toLocalFile();
        if (name.isEmpty() && data->hasText())
            name = data->text().section(QLatin1Char('\n'), 0, 0).trimmed();
        if (!name.isEmpty())
            dropFileName(name);
        e->acceptProposedAction();
        return true;
    }
    return QWidget::eventFilter(watched, event);
}

// Builds a new menu on each call, so labels and check marks show the current options. The menu
// deletes itself when it closes, so the returned pointer must not be kept beyond that. With show
// false it is built but not opened, and the tab owns it as its parent.
QMenu* TablesTab::optionsMenu(const QPoint& globalPos, bool show)
{
    auto* menu = new QMenu(this);
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->addAction(QStringLiteral("GRAPH OPTIONS"))->setEnabled(false);
    for (Option option : kGraphOptions) {
        QAction* a = menu->addAction(store_.options().record(option).label);
        a->setCheckable(true);
        a->setChecked(store_.options().isOn(option));
        connect(a, &QAction::triggered, this, [this, option] {
            // toggle changes the stored option and returns its new state, which is copied into
            // graphState_ because that is where the graph takes it from.
            const bool on = store_.options().toggle(option);
            GraphOptions& o = graphState_.options;
            (option == Option::ShowIpxLines     ? o.ipxLines
             : option == Option::ShowIdealCurve ? o.idealCurve
             : option == Option::ShowStoichRef  ? o.stoichRef
                                                : o.controllerData) = on;
            redrawGraph();
        });
    }
    menu->addSeparator();
    menu->addAction(QStringLiteral("SET COLOURS"))->setEnabled(false);
    for (int c = 0; c < kGraphColourCount; ++c) {
        QAction* a = menu->addAction(kGraphColourNames[size_t(c)]);
        connect(a, &QAction::triggered, this, [this, c] {
            uint32_t& colour = graphState_.colours[size_t(c)];
            // Colours are packed with red in the lowest byte, then green, then blue: red 255,
            // green 128, blue 0 becomes 255 + 128 * 256 = 33023. A cancelled dialog leaves the
            // colour as it was, and storeSettings later writes the set to the settings.
            if (const std::optional<QColor> chosen = boxes_->chooseColour(this, graphColour(colour)))
                colour = uint32_t(chosen->red()) | uint32_t(chosen->green()) << 8 | uint32_t(chosen->blue()) << 16;
            redrawGraph();
        });
    }
    menu->addSeparator();
    connect(menu->addAction(QStringLiteral("Save Table as .ipx File ...")), &QAction::triggered, this,
            &TablesTab::saveTableAs);
    // popup returns at once instead of waiting for a choice, so the actions run later through
    // their connections.
    if (show)
        menu->popup(globalPos);
    return menu;
}

// Writes the table's DAC counts as an .ipx text. The suggested name is the first word of the pin
// text, or "table" when there is none. A cancelled dialog or a blank name ends the method without
// a message.
void TablesTab::saveTableAs()
{
    const QStringList filters{QStringLiteral("Ipx or Data File (*.ipx)"), QStringLiteral("All (*.*)")};
    int index = 0;
    QString start = pinText().section(QLatin1Char(' '), 0, 0);
    start = store_.workingDir().filePath((start.isEmpty() ? QStringLiteral("table") : start) + QStringLiteral(".ipx"));
    const std::optional<QString> chosen = boxes_->saveFileName(this, QStringLiteral("Save Table File"), start, filters, &index);
    if (!chosen || chosen->trimmed().isEmpty())
        return;
    const QString path = store_.workingDir().filePath(withDefaultSuffix(*chosen, QStringLiteral(".ipx")));
    std::vector<int> counts;
    for (int e = 0; e < kGridPoints; ++e)
        counts.push_back(model_.table().entries[size_t(e)].dacCount);
    // The comment in the file names where the table came from. The origin label is on show only
    // after a completed read from the unit and is hidden again by the three sources, so its state
    // tells the two cases apart.
    const QString origin = originLabel_->isHidden() ? sourceCombo_->currentText() : QStringLiteral("read from the unit");
    QString error;
    if (!writeFileAtomically(path, formatIpxText(counts, QStringLiteral("%1 table, %2").arg(pinText(), origin)), &error)) {
        feedback_->alert(QStringLiteral("The table was not saved: ") + error);
        return;
    }
    feedback_->status(QStringLiteral("Table saved to ") + path);
}

// Copies what the controls, the graph colours and the model hold into the settings object; nothing
// is written to disk here. Graph options are missing because the menu changes them in the store
// directly.
void TablesTab::storeSettings()
{
    ConfSettings& conf = store_.conf();
    conf.pinName = pinCombo_->currentText();
    conf.dataPointSource = sourceCombo_->currentText();
    conf.predefinedTable = predefinedCombo_->currentText();
    conf.lastFilename = fileName_->text();
    conf.graphColours = formatGraphColours(graphState_.colours);
    model_.storeSettings(conf);
}

// --- transfer ---------------------------------------------------------------------------

void TablesTab::setCellColour(int row, const QColor& colour)
{
    if (QTableWidgetItem* item = list_->item(row, 1))
        item->setBackground(colour);
}

// Shows that an entry is being worked on. The transfer hooks are called on the worker's thread,
// while this method and the ones below change widgets, so the call has to be brought over to the
// GUI thread first. Entry 0 marks a new run and sets the bar to red for a write or dark green for
// a read.
void TablesTab::transferEntryStarted(TransferDirection direction, int entry)
{
    if (entry == 0) {
        QPalette pal = progress_->palette();
        pal.setColor(QPalette::Highlight, direction == TransferDirection::Write ? Qt::red : Qt::darkGreen);
        progress_->setPalette(pal);
    }
    // The row in progress shows yellow; a selection would paint over it.
    if (entry == 0)
        list_->clearSelection();
    setCellColour(entry, kYellow);
    list_->scrollToItem(list_->item(entry, 0));
    list_->item(entry, 0)->setText(model_.entryAddressText(entry));
    // The dashes stand for a count that is still to come; transferEntryRead replaces them, or
    // transferEnded does when the entry failed.
    if (direction == TransferDirection::Read)
        list_->item(entry, 1)->setText(QStringLiteral("- - - -"));
}

void TablesTab::transferEntryRead(int entry, int count)
{
    const PinDefinition& pin = model_.pin();
    // Turns the count into volts as its share of full scale: if full scale were 5 V at count 1000,
    // count 400 would give 400 * 5 / 1000 = 2 V. The conversion to double keeps the fraction.
    model_.storeEntry(entry, double(count) * pin.fullScaleVolts / pin.fullScaleCountValue());
    // Set after storeEntry, so that the entry ends up with exactly the count the unit sent,
    // whatever the way through volts made of it.
    model_.setEntryDacCount(entry, count);
    model_.setUnitCount(entry, count);
    list_->item(entry, 1)->setText(model_.entryCountText(entry));
    redrawGraph();
}

void TablesTab::transferEntryFinished(int entry)
{
    setCellColour(entry, Qt::white);
}

// Settles the two labels once the run is over. Done hides the mismatch line, Failed and Aborted
// show it because only part of the table may have moved. NoPort, LinkBusy and WrongUnit leave both
// labels alone, so an earlier mismatch stays on show.
void TablesTab::transferEnded(const TableTransferResult& result)
{
    using Outcome = TableTransferResult::Outcome;
    if (result.done())
        mismatchLabel_->hide();
    if (result.done() && result.direction == TransferDirection::Read) {
        // A completed read has replaced every entry, so leftovers from a file that was too short
        // are gone and the table may be written again.
        incompleteTable_.clear();
        originLabel_->setText(QStringLiteral("The table on screen is the unit's: %1, read at %2")
                                  .arg(pinText(), QTime::currentTime().toString(QStringLiteral("HH:mm:ss"))));
        originLabel_->show();
    }
    else if (result.outcome == Outcome::Failed || result.outcome == Outcome::Aborted)
        mismatchLabel_->show();
    // The failed entry still shows the dashes from transferEntryStarted. The model's count for it
    // is put back, so the list again agrees with the table in the model.
    if (result.direction == TransferDirection::Read && result.outcome == Outcome::Failed && result.failedEntry >= 0)
        list_->item(result.failedEntry, 1)->setText(model_.entryCountText(result.failedEntry));
}

// isHidden reports only whether the label itself was hidden. isVisible would also be false while
// another tab is in front, and the text would then seem to be missing. showsMismatch asks in the
// same way.
QString TablesTab::originText() const
{
    return originLabel_->isHidden() ? QString() : originLabel_->text();
}

bool TablesTab::showsMismatch() const
{
    return !mismatchLabel_->isHidden();
}

// --- output test ------------------------------------------------------------------------

void TablesTab::setTestMarker(int ipx, int value, int row)
{
    graphState_.testMarkerIpx = ipx;
    graphState_.testValue = value;
    for (int r = 0; r < kGridPoints; ++r)
        setCellColour(r, r == row && ipx > 0 ? kYellow : Qt::white);
    if (ipx > 0)
        list_->selectRow(row);
    redrawGraph();
}

// --- ProcedureView ----------------------------------------------------------------------

void TablesTab::showStatus(int field, const QString& text, bool highlighted)
{
    if (field == 0)
        highlighted ? feedback_->alert(text) : feedback_->status(text);
    else
        feedback_->setField(field, text);
}

void TablesTab::showProgress(int done, int total)
{
    // A QProgressBar with the range 0 to 0 shows a moving busy bar. The upper end is kept at 1 or
    // more, so a total of 0 gives an empty bar instead.
    progress_->setRange(0, std::max(1, total));
    progress_->setValue(done);
}

// Switches the tab between idle and running. Read and WRITE are disabled during a run so that no
// second request is sent from here, and Abort and the progress bar are visible only then.
void TablesTab::showRunning(bool on)
{
    running_ = on;
    abortButton_->setVisible(on);
    readButton_->setEnabled(!on);
    writeButton_->setEnabled(!on);
    overUnderLabel_->setVisible(!on);
    voltsCheck_->setVisible(!on);
    progress_->setVisible(on);
}

}  // namespace sondeck
