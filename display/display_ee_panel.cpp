/*
 * Shows one page of the working image in a grid whose cells are created once and afterwards only
 * get new text and colour. refresh() does all the drawing; page changes and the two functions for
 * written bytes call it. The panel connects to no signal of the model, so code that changes the
 * image must call refresh() itself. The button writes nothing here, it only emits
 * writeEeRequested.
 */
#include "display/display_ee_panel.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QSignalBlocker>
#include <QTabBar>
#include <QTableWidget>
#include <QVBoxLayout>

#include "display/display_config_model.h"
#include "settings/text_lists.h"

namespace sondeck {

DisplayEePanel::DisplayEePanel(DisplayConfigModel& model, QWidget* parent) : QWidget(parent), model_(model)
{
    auto* top = new QVBoxLayout(this);
    pages_ = new QTabBar(this);
    pages_->addTab(QStringLiteral(" Page 0 "));
    pages_->addTab(QStringLiteral(" Page 1 "));
    top->addWidget(pages_);

    grid_ = new QTableWidget(16, 16, this);
    grid_->setEditTriggers(QAbstractItemView::NoEditTriggers);  // the grid shows the image; the tab's fields edit it
    grid_->setSelectionMode(QAbstractItemView::NoSelection);
    QStringList columns;
    for (int c = 0; c < 16; ++c)
        columns << hex2(c);
    grid_->setHorizontalHeaderLabels(columns);
    grid_->horizontalHeader()->setSectionResizeMode(QHeaderView::Stretch);
    grid_->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    grid_->verticalHeader()->setMinimumSectionSize(14);
    QFont f(QStringLiteral("Monospace"), 8);
    f.setStyleHint(QFont::TypeWriter);
    grid_->setFont(f);
    // Each cell needs its item before the first refresh(), which uses grid_->item() without a null
    // check.
    for (int r = 0; r < 16; ++r)
        for (int c = 0; c < 16; ++c) {
            auto* item = new QTableWidgetItem;
            item->setTextAlignment(Qt::AlignCenter);
            grid_->setItem(r, c, item);
        }
    top->addWidget(grid_, 1);

    auto* row = new QHBoxLayout;
    write_ = new QPushButton(QStringLiteral("Write EE"), this);
    checkFirst_ = new QCheckBox(QStringLiteral("Check First?"), this);
    row->addWidget(write_);
    row->addWidget(checkFirst_);
    row->addStretch(1);
    top->addLayout(row);

    // Connected after the grid is filled: adding the first tab already changes the current index,
    // and a refresh() at that point would find no grid.
    connect(pages_, &QTabBar::currentChanged, this, &DisplayEePanel::refresh);
    connect(write_, &QPushButton::clicked, this, &DisplayEePanel::writeEeRequested);
    refresh();
}

int DisplayEePanel::page() const
{
    // A tab bar without a current tab reports -1, which counts as page 0 here.
    return std::max(0, pages_->currentIndex());
}

void DisplayEePanel::setPage(int page)
{
    // With the signal blocked the grid is drawn once, by the call below, and it is also redrawn
    // when the page stays the same.
    const QSignalBlocker block(pages_);
    pages_->setCurrentIndex(page == 1 ? 1 : 0);
    refresh();
}

bool DisplayEePanel::checkFirst() const
{
    return checkFirst_->isChecked();
}

void DisplayEePanel::refresh()
{
    // Page 1 starts at 256, so its row 2 is labelled 120 (256 + 32 = 288) and the cell in column 3
    // shows address 0x123.
    const int base = page() * kPageBytes;
    QStringList rows;
    for (int r = 0; r < 16; ++r)
        rows << QString::number(base + 16 * r, 16).toUpper();
    grid_->setVerticalHeaderLabels(rows);
    for (int r = 0; r < 16; ++r) {
        for (int c = 0; c < 16; ++c) {
            const int a = base + 16 * r + c;
            QTableWidgetItem* item = grid_->item(r, c);
            item->setText(hex2(model_.image().byte(a)));
            QColor colour = Qt::white;
            // Green while the byte still holds what was written; edited
            // since, it is yellow (differs) like any other edit.
            if (const auto w = written_.find(a); w != written_.end() && w->second == model_.image().byte(a))
                colour = QColor(0, 220, 0);
            else if (model_.image().differs(a))
                colour = QColor(255, 255, 0);
            item->setBackground(colour);
        }
    }
}

void DisplayEePanel::markWritten(const std::vector<int>& addresses)
{
    // The value is taken from the working image at this moment, so call this before the user can
    // edit the bytes just written; otherwise the edited value would count as written. Addresses
    // from earlier writes stay marked.
    for (int a : addresses)
        written_[a] = model_.image().byte(a);
    refresh();
}

void DisplayEePanel::clearWritten()
{
    written_.clear();
    refresh();
}

}  // namespace sondeck
