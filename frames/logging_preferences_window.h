#pragma once
// "Select Logging Preferences": per frame item, whether it is logged (bit 0
// of its flags), its filter value, multiplier, format and display update
// period. Values are stored in the working copy of group "Data" as they are
// entered, so "Cancel" closes the window like "Accept" and undoes nothing.
#include <QWidget>

class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;

namespace sondeck {

struct DataSettings;

class LoggingPreferencesWindow : public QWidget {
    Q_OBJECT
public:
    inline static const QString kTitle = QStringLiteral("Select Logging Preferences");

    // `settings` and `selected` (the item shown, kept between openings) must
    // outlive the window.
    LoggingPreferencesWindow(DataSettings& settings, int& selected, QWidget* parent = nullptr);

    QTreeWidget* itemList() const { return list_; }
    QLabel* heading() const { return heading_; }
    QLineEdit* filterField() const { return filter_; }
    QLineEdit* multiplierField() const { return multiplier_; }
    QComboBox* formatChooser() const { return format_; }
    QLineEdit* updateField() const { return update_; }
    QPushButton* acceptButton() const { return accept_; }
    QPushButton* cancelButton() const { return cancel_; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void onItemClicked(QTreeWidgetItem* item);
    void showItem(int index);
    void setField(QString DataSettings::*list, const QString& value);

    DataSettings& settings_;
    int& selected_;
    bool showing_ = false;
    QTreeWidget* list_ = nullptr;
    QLabel* heading_ = nullptr;
    QLineEdit* filter_ = nullptr;
    QLineEdit* multiplier_ = nullptr;
    QComboBox* format_ = nullptr;
    QLineEdit* update_ = nullptr;
    QPushButton* accept_ = nullptr;
    QPushButton* cancel_ = nullptr;
};

}  // namespace sondeck
