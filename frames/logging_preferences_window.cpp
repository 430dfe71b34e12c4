/*
 * Edits the per-item lists of the data settings, in which one field belongs to one frame item. A
 * click on an item stores its check box, makes it the selected item and fills the edit fields from
 * the settings; a change in a field is written straight back to the selected item's place in the
 * matching list. Filling the fields raises the same signals as typing does, so a flag marks that
 * time and blocks the write-back. The selected index is shared with the owner and decides where
 * edits land, so it must change before the fields can be edited for another item.
 */
#include "frames/logging_preferences_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "link/data_frame.h"
#include "frames/data_logger.h"
#include "settings/settings_store.h"
#include "settings/text_lists.h"

namespace sondeck {

LoggingPreferencesWindow::LoggingPreferencesWindow(DataSettings& settings, int& selected, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), settings_(settings), selected_(selected)
{
    setWindowTitle(kTitle);
    setObjectName(QStringLiteral("loggingPreferences"));

    auto* frame = new QGroupBox(QStringLiteral("Words to Log"), this);
    list_ = new QTreeWidget(frame);
    list_->setObjectName(QStringLiteral("itemList"));
    list_->setHeaderHidden(true);
    list_->setRootIsDecorated(false);
    const auto prefs = loadItemPrefs(settings_);
    for (int i = 0; i < kFrameItemCount; ++i) {
        auto* item = new QTreeWidgetItem(list_, QStringList{listField(kFrameItemList, i)});
        item->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsUserCheckable);
        item->setCheckState(0, prefs[std::size_t(i)].logged ? Qt::Checked : Qt::Unchecked);
        // The row carries its own item index, which onItemClicked uses to find the item's field in
        // the lists.
        item->setData(0, Qt::UserRole, i);
    }
    // The handlers are connected after the loop, because setting the check states above also
    // raises itemChanged and would store settings while the list is being built.
    connect(list_, &QTreeWidget::itemClicked, this, [this](QTreeWidgetItem* item) { onItemClicked(item); });
    // A check box toggled from the keyboard is stored as a click stores it.
    connect(list_, &QTreeWidget::itemChanged, this, [this](QTreeWidgetItem* item) {
        // A mouse click on the box arrives twice, through itemChanged and through itemClicked; the
        // second pass writes the same bit again.
        if (!showing_)
            onItemClicked(item);
    });
    auto* frameLayout = new QVBoxLayout(frame);
    frameLayout->addWidget(list_);

    heading_ = new QLabel(QStringLiteral("?"), this);
    heading_->setObjectName(QStringLiteral("itemHeading"));
    heading_->setStyleSheet(QStringLiteral("color: red; font-weight: bold;"));

    filter_ = new QLineEdit(this);
    filter_->setObjectName(QStringLiteral("filterField"));
    filter_->setToolTip(QStringLiteral("0 = No filtering, 0.999 -> Large filtering."));
    // Stored at each change of the text, so half-typed numbers are stored too. The parsed number
    // goes to the settings in its shortest form while the field keeps the text as typed, which
    // leaves the cursor alone.
    connect(filter_, &QLineEdit::textChanged, this,
            [this](const QString& t) { setField(&DataSettings::displayFilter, shortestNumber(parseNumberLenient(t))); });
    multiplier_ = new QLineEdit(this);
    multiplier_->setObjectName(QStringLiteral("multiplierField"));
    multiplier_->setToolTip(QStringLiteral("Multiply logged data value to give displayed value"));
    connect(multiplier_, &QLineEdit::textChanged, this,
            [this](const QString& t) { setField(&DataSettings::multiplier, shortestNumber(parseNumberLenient(t))); });
    format_ = new QComboBox(this);
    format_->setObjectName(QStringLiteral("formatChooser"));
    // The entries are added before the signal is connected: the first one added to an empty combo
    // box becomes current, and that change would store format 0 for the selected item.
    format_->addItems(kDisplayFormatList.split(u'|'));
    connect(format_, &QComboBox::currentIndexChanged, this, [this](int index) {
        // Qt reports index -1 when nothing is chosen, which is no format to store.
        if (index >= 0)
            setField(&DataSettings::displayFormat, QString::number(index));
    });
    update_ = new QLineEdit(this);
    update_->setObjectName(QStringLiteral("updateField"));
    update_->setToolTip(QStringLiteral("Update rate in mSec -> 250 = fast"));
    connect(update_, &QLineEdit::textChanged, this,
            [this](const QString& t) { setField(&DataSettings::displayRate, QString::number(parseIntLenient(t))); });

    auto* form = new QFormLayout;
    form->addRow(heading_);
    form->addRow(QStringLiteral("Filter Value :"), filter_);
    form->addRow(QStringLiteral("Multiply :"), multiplier_);
    form->addRow(QStringLiteral("Format :"), format_);
    form->addRow(QStringLiteral("Display Update :"), update_);

    accept_ = new QPushButton(QStringLiteral("Accept"), this);
    accept_->setObjectName(QStringLiteral("acceptButton"));
    cancel_ = new QPushButton(QStringLiteral("Cancel"), this);
    cancel_->setObjectName(QStringLiteral("cancelButton"));
    connect(accept_, &QPushButton::clicked, this, &QWidget::close);
    connect(cancel_, &QPushButton::clicked, this, &QWidget::close);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(accept_);
    buttons->addWidget(cancel_);

    auto* right = new QVBoxLayout;
    right->addLayout(form);
    right->addStretch(1);
    right->addLayout(buttons);

    auto* layout = new QHBoxLayout(this);
    layout->addWidget(frame, 1);
    layout->addLayout(right, 1);

    // This comes last because showItem writes to the list, the heading and the four edit fields,
    // which must exist by then.
    showItem(std::clamp(selected_, 0, kFrameItemCount - 1));
}

void LoggingPreferencesWindow::onItemClicked(QTreeWidgetItem* item)
{
    const int index = item->data(0, Qt::UserRole).toInt();
    // Bit 0 of the flags follows the check box; the other bits stay.
    const int flags = listInt(settings_.loggingFlags, index);
    // The check box replaces bit 0 alone: flags 6 become 7 when it is checked, and flags 5 become
    // 4 when it is cleared.
    const int bit = item->checkState(0) == Qt::Checked ? 1 : 0;
    settings_.loggingFlags = withListField(settings_.loggingFlags, index, QString::number((flags & ~1) | bit));
    // Set before the fields are filled, so that the next edit goes to the item now shown.
    selected_ = index;
    showItem(index);
}

// The index must lie between 0 and kFrameItemCount - 1, as it picks both a list row and an array
// element. The values are read from the settings again, so a check box stored just before already
// shows in the heading.
void LoggingPreferencesWindow::showItem(int index)
{
    list_->setCurrentItem(list_->topLevelItem(index));
    const LogItemPrefs p = loadItemPrefs(settings_)[std::size_t(index)];
    heading_->setText(listField(kFrameItemList, index) + (p.logged ? QStringLiteral(" (Logging)") : QString()));
    showing_ = true;  // the fields show the item; nothing is stored meanwhile
    filter_->setText(shortestNumber(p.filter));
    multiplier_->setText(shortestNumber(p.multiplier));
    // A stored format beyond the list shows the last entry: 9 with five entries selects index 4.
    // The settings keep the 9 until the user picks another entry, because showing_ blocks the
    // write-back.
    format_->setCurrentIndex(std::clamp(p.format, 0, format_->count() - 1));
    update_->setText(QString::number(p.displayRateMs));
    showing_ = false;
}

void LoggingPreferencesWindow::setField(QString DataSettings::*list, const QString& value)
{
    // Without this test, showing an item would rewrite its stored values in normalized or clamped
    // form.
    if (showing_)
        return;
    // The member pointer names the list to change, so one method serves the filter, multiplier,
    // format and update fields.
    settings_.*list = withListField(settings_.*list, selected_, value);
}

void LoggingPreferencesWindow::closeEvent(QCloseEvent* event)
{
    // Sent before the base class handles the event, so directly connected slots still find the
    // window in place. Both buttons and the title bar close through here.
    emit closed();
    QWidget::closeEvent(event);
}

}  // namespace sondeck
