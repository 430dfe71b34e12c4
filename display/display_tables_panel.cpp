/*
 * Lets the user edit two conversion tables held in the model's image, through number cells, a
 * graph and a fill from a few volt/value pairs. The image is the one store: an edit is written
 * there first, and the views are then drawn from it with values(). The current tab and selected_
 * decide which 16-bit word is meant, and selectEntry() brings cell colours, volts field and graph
 * into step with them. chosenOnGraph_ is raised while a graph click is handled, so that the value
 * window does not move under the pointer. Sending a table to the unit is left to whoever receives
 * writeTableRequested.
 */
#include "display/display_tables_panel.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QVBoxLayout>

#include "display/choice_combo.h"
#include "display/display_table_graph.h"
#include "settings/text_lists.h"

namespace sondeck {

namespace {

// 65 entries in 5 columns give 13 rows. Entry 31 falls in row 31 / 5 = 6, column 31 % 5 = 1,
// beside the row label 30.
constexpr int kColumns = 5;

}  // namespace

// Tabs and combo boxes are filled before their signals are connected, so building the panel
// triggers no slot. The cells stay empty here; refresh() fills them from the image.
DisplayTablesPanel::DisplayTablesPanel(DisplayConfigModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* top = new QVBoxLayout(this);
    tables_ = new QTabBar(this);
    for (int t = 0; t < eemap::kTables; ++t)
        tables_->addTab(QStringLiteral(" Table %1 ").arg(t));
    top->addWidget(tables_);

    auto* initial = new QGroupBox(QStringLiteral("Initial Table Data"), this);
    auto* ig = new QGridLayout(initial);
    ig->setHorizontalSpacing(2);
    ig->addWidget(new QLabel(QStringLiteral("Data Items"), initial), 0, 0);
    dataItems_ = new QComboBox(initial);
    // The counts start at 0 without gaps, so an item's index is also its count; dataItems() relies
    // on that.
    for (int n = 0; n <= 8; ++n)
        dataItems_->addItem(QString::number(n), n);
    ig->addWidget(dataItems_, 0, 1, 1, 2);
    init_ = new QPushButton(QStringLiteral("Init. Table"), initial);
    init_->setToolTip(QStringLiteral("Fill the table with straight lines through the data items"));
    ig->addWidget(init_, 0, 3, 1, 3);
    ig->addWidget(new QLabel(QStringLiteral("Volts"), initial), 1, 0);
    ig->addWidget(new QLabel(QStringLiteral("Show:"), initial), 2, 0);
    for (int k = 0; k < kInitialPairs; ++k) {
        pairVolts_[size_t(k)] = new QLineEdit(initial);
        pairShown_[size_t(k)] = new QLineEdit(initial);
        for (QLineEdit* f : {pairVolts_[size_t(k)], pairShown_[size_t(k)]})
            f->setMaximumWidth(38);
        ig->addWidget(pairVolts_[size_t(k)], 1, 1 + k);
        ig->addWidget(pairShown_[size_t(k)], 2, 1 + k);
    }
    top->addWidget(initial);

    auto* middle = new QHBoxLayout;
    auto* grid = new QGridLayout;
    grid->setSpacing(1);
    for (int c = 0; c < kColumns; ++c)
        grid->addWidget(new QLabel(QString::number(c), this), 0, 1 + c, Qt::AlignCenter);
    for (int i = 0; i < eemap::kTableEntries; ++i) {
        if (i % kColumns == 0)
            grid->addWidget(new QLabel(QString::number(i), this), 1 + i / kColumns, 0, Qt::AlignRight);
        auto* cell = new QLineEdit(this);
        cell->setMaximumWidth(48);
        cell->installEventFilter(this);
        cells_[size_t(i)] = cell;
        grid->addWidget(cell, 1 + i / kColumns, 1 + i % kColumns);
        // textEdited comes from typing and not from setText(), so showing values from the image
        // cannot write them back. The image is updated at every keystroke. selected_ is set
        // directly, because selectEntry() would centre the window again while the user types.
        connect(cell, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            selected_ = i;
            model_.image().write16(eemap::tableEntry(table(), i), int(parseNumberField(text)));
            graph_->setValues(values());
            graph_->setSelected(i);
            emit imageEdited();
        });
    }
    middle->addLayout(grid);

    auto* side = new QVBoxLayout;
    volts_ = new QLineEdit(this);
    volts_->setReadOnly(true);
    volts_->setMaximumWidth(60);
    auto* voltsRow = new QHBoxLayout;
    voltsRow->addWidget(volts_);
    voltsRow->addWidget(new QLabel(QStringLiteral("Volts"), this));
    side->addLayout(voltsRow);
    auto* magRow = new QHBoxLayout;
    magRow->addWidget(new QLabel(QStringLiteral("X"), this));
    magnification_ = new QComboBox(this);
    for (int i = 0; i < listCount(kMagnificationList); ++i)
        magnification_->addItem(listField(kMagnificationList, i));
    magRow->addWidget(magnification_);
    side->addLayout(magRow);
    side->addStretch(1);
    write_ = new QPushButton(QStringLiteral("Write Table"), this);
    checkFirst_ = new QCheckBox(QStringLiteral("Check First?"), this);
    side->addWidget(write_);
    side->addWidget(checkFirst_);
    middle->addLayout(side);
    top->addLayout(middle);

    graph_ = new DisplayTableGraph(this);
    top->addWidget(graph_, 1);

    // --- reactions to the user -------------------------------------------------------
    connect(tables_, &QTabBar::currentChanged, this, &DisplayTablesPanel::refresh);
    // activated reports a choice by the user and not setCurrentIndex(), which is why
    // setDataItems() calls applyDataItems() itself.
    connect(dataItems_, &QComboBox::activated, this, &DisplayTablesPanel::applyDataItems);
    connect(init_, &QPushButton::clicked, this, &DisplayTablesPanel::initTable);
    connect(write_, &QPushButton::clicked, this, &DisplayTablesPanel::writeTableRequested);
    connect(magnification_, &QComboBox::activated, this, [this] {
        recentre();
        graph_->update();
    });
    connect(graph_, &DisplayTableGraph::entryClicked, this, [this](int entry, bool setValue, int value) {
        selected_ = entry;
        if (setValue) {
            // The image must be written before values() is called, since the graph gets its line
            // from the image and not from the cell.
            model_.image().write16(eemap::tableEntry(table(), entry), value);
            showText(cells_[size_t(entry)], QString::number(value));
            graph_->setValues(values());
            emit imageEdited();
        }
        // The cell takes the focus as chosen on the graph: the window stays.
        chosenOnGraph_ = true;
        // Taking the focus sends FocusIn through eventFilter(), which the flag keeps from
        // selecting. A cell that already has the focus gets no such event, so selectEntry() is
        // called explicitly, still under the flag so that it skips recentre().
        cells_[size_t(entry)]->setFocus(Qt::MouseFocusReason);
        selectEntry(entry);
        chosenOnGraph_ = false;
    });
    // A ramp end of -1 paints the cells without a ramp again, which clears the preview.
    connect(graph_, &DisplayTableGraph::rampChanged, this, [this](int from, int to) { colourCells(from, to); });
}

int DisplayTablesPanel::table() const
{
    return std::max(0, tables_->currentIndex());
}

// The signal is blocked, so refresh() does not run by itself: the caller has to call it to show
// the new table. Out-of-range numbers go to the nearest table.
void DisplayTablesPanel::setTable(int t)
{
    const QSignalBlocker block(tables_);
    tables_->setCurrentIndex(std::clamp(t, 0, eemap::kTables - 1));
}

std::array<int, eemap::kTableEntries> DisplayTablesPanel::values() const
{
    std::array<int, eemap::kTableEntries> v{};
    for (int i = 0; i < eemap::kTableEntries; ++i)
        v[size_t(i)] = model_.image().read16(eemap::tableEntry(table(), i));
    return v;
}

// Selecting the same entry again at the end is needed because its value may differ in the new
// table or image, and the window is centred on that value.
void DisplayTablesPanel::refresh()
{
    const auto v = values();
    for (int i = 0; i < eemap::kTableEntries; ++i)
        showText(cells_[size_t(i)], QString::number(v[size_t(i)]));
    graph_->setValues(v);
    selectEntry(selected_);
}

// The entry is clamped to 0-64, so a selection of 70 becomes 64. selected_ must be set first, as
// colourCells() and recentre() both read it.
void DisplayTablesPanel::selectEntry(int entry)
{
    selected_ = std::clamp(entry, 0, eemap::kTableEntries - 1);
    colourCells();
    showText(volts_, tableEntryVolts(selected_));
    if (!chosenOnGraph_)
        recentre();
    graph_->setSelected(selected_);
}

// Centres on the value in the image, so an edit has to be stored there before this is called.
void DisplayTablesPanel::recentre()
{
    graph_->setWindow(GraphWindow::centred(magnification(), model_.image().read16(eemap::tableEntry(table(), selected_))));
}

// The ramp colour covers the entries strictly between the two ends, in either direction. With
// entry 10 selected and a ramp from 10 to 14, cell 10 is green, 11 to 13 are pale green and 14
// stays white. The default arguments mean no ramp.
void DisplayTablesPanel::colourCells(int rampFrom, int rampTo)
{
    const int low = std::min(rampFrom, rampTo);
    const int high = std::max(rampFrom, rampTo);
    for (int i = 0; i < eemap::kTableEntries; ++i) {
        QColor c = Qt::white;
        if (i == selected_)
            c = QColor(0, 220, 0);
        else if (rampTo >= 0 && i > low && i < high)
            c = QColor(200, 255, 200);
        setBackground(cells_[size_t(i)], c);
    }
}

// Selects an entry when its cell gains the focus by mouse or keyboard. The event is passed on to
// the base class and not swallowed, so the cell still handles its own focus.
bool DisplayTablesPanel::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() == QEvent::FocusIn) {
        for (int i = 0; i < eemap::kTableEntries; ++i)
            if (watched == cells_[size_t(i)] && !chosenOnGraph_)
                selectEntry(i);
    }
    return QWidget::eventFilter(watched, event);
}

int DisplayTablesPanel::magnification() const
{
    return magnification_->currentText().toInt();
}

// A number that is not in the list is not found (-1) and falls back to the first item: 3 selects
// 1. The graph window is not changed here; it follows at the next recentre().
void DisplayTablesPanel::setMagnification(int m)
{
    const int i = magnification_->findText(QString::number(m));
    magnification_->setCurrentIndex(std::max(0, i));
}

int DisplayTablesPanel::dataItems() const
{
    return std::max(0, dataItems_->currentIndex());
}

void DisplayTablesPanel::setDataItems(int n)
{
    dataItems_->setCurrentIndex(std::clamp(n, 0, 8));
    applyDataItems();
}

// Enabling by count comes first, because the fixed end voltages are then disabled again. With 4
// items, pairs 0 to 3 are enabled, the volts of 0 and 3 are locked, and the volts of 1 and 2 and
// all four shown values stay editable. With 0 items every pair is disabled.
void DisplayTablesPanel::applyDataItems()
{
    const int n = dataItems();
    for (int k = 0; k < kInitialPairs; ++k) {
        pairVolts_[size_t(k)]->setEnabled(k < n);
        pairShown_[size_t(k)]->setEnabled(k < n);
    }
    if (n > 0) {
        // The first pair starts at 0 V and the last ends at 5 V: fixed.
        showText(pairVolts_[0], QStringLiteral("0.000"));
        showText(pairVolts_[size_t(n - 1)], QStringLiteral("5.000"));
        pairVolts_[0]->setEnabled(false);
        pairVolts_[size_t(n - 1)]->setEnabled(false);
    }
}

void DisplayTablesPanel::initTable()
{
    std::vector<std::pair<double, double>> points;
    for (int k = 0; k < dataItems(); ++k)
        points.emplace_back(pairVolts_[size_t(k)]->text().trimmed().toDouble(),
                            double(parseNumberField(pairShown_[size_t(k)]->text())));
    QString error;
    // The whole table is made before the first write to the image, so a failure cannot leave it
    // half filled.
    const auto made = tableFromPoints(points, &error);
    if (!made) {
        emit problem(error + QStringLiteral(": the table is unchanged"));
        return;
    }
    for (int i = 0; i < eemap::kTableEntries; ++i)
        model_.image().write16(eemap::tableEntry(table(), i), (*made)[size_t(i)]);
    refresh();
    emit imageEdited();
}

// Empty fields still add their bar, so a text's position gives its pair number when
// setStartTexts() splits the string again.
QString DisplayTablesPanel::startVolts() const
{
    QString out;
    for (QLineEdit* f : pairVolts_)
        out += f->text() + QLatin1Char('|');
    return out;
}

QString DisplayTablesPanel::startDisplay() const
{
    QString out;
    for (QLineEdit* f : pairShown_)
        out += f->text() + QLatin1Char('|');
    return out;
}

// applyDataItems() has to come last: it puts the fixed 0.000 and 5.000 back over whatever the
// given texts held for the first and last pair in use.
void DisplayTablesPanel::setStartTexts(const QString& volts, const QString& shown)
{
    for (int k = 0; k < kInitialPairs; ++k) {
        showText(pairVolts_[size_t(k)], listField(volts, k));
        showText(pairShown_[size_t(k)], listField(shown, k));
    }
    applyDataItems();
}

bool DisplayTablesPanel::checkFirst() const
{
    return checkFirst_->isChecked();
}

}  // namespace sondeck
