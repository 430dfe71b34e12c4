#pragma once
// The "  Tables  " sub-panel of the "Display Config" tab: the two 65-entry
// conversion tables as 13 x 5 number cells and as a graph, the initial data
// pairs a table can be made from, and "Write Table".
#include <QWidget>

#include <array>

#include "display/display_config_model.h"

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;
class QTabBar;

namespace sondeck {

class DisplayTableGraph;

inline constexpr int kInitialPairs = 10;
inline const QString kMagnificationList = QStringLiteral("1|2|5|10|20|50|100|200|500");

class DisplayTablesPanel : public QWidget {
    Q_OBJECT
public:
    explicit DisplayTablesPanel(DisplayConfigModel& model, QWidget* parent = nullptr);

    // Cells and graph shown again from the image.
    void refresh();

    int table() const;
    void setTable(int table);
    int selectedEntry() const { return selected_; }
    void selectEntry(int entry);
    int magnification() const;  // the list's number
    void setMagnification(int m);
    int dataItems() const;
    void setDataItems(int n);
    // The ten volts and shown-value texts, each followed by "|".
    QString startVolts() const;
    QString startDisplay() const;
    void setStartTexts(const QString& volts, const QString& shown);
    bool checkFirst() const;

    QTabBar* tableBar() const { return tables_; }
    QLineEdit* cell(int entry) const { return cells_[size_t(entry)]; }
    QLineEdit* voltsField() const { return volts_; }
    QComboBox* magnificationBox() const { return magnification_; }
    QComboBox* dataItemsBox() const { return dataItems_; }
    QLineEdit* pairVolts(int k) const { return pairVolts_[size_t(k)]; }
    QLineEdit* pairShown(int k) const { return pairShown_[size_t(k)]; }
    QPushButton* initButton() const { return init_; }
    QPushButton* writeButton() const { return write_; }
    QCheckBox* checkFirstBox() const { return checkFirst_; }
    DisplayTableGraph* graph() const { return graph_; }

signals:
    void imageEdited();
    void writeTableRequested();
    // A table could not be made from the initial data (why).
    void problem(const QString& text);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::array<int, eemap::kTableEntries> values() const;
    void colourCells(int rampFrom = -1, int rampTo = -1);
    void recentre();
    void applyDataItems();
    void initTable();

    DisplayConfigModel& model_;
    QTabBar* tables_ = nullptr;
    QComboBox* dataItems_ = nullptr;
    QPushButton* init_ = nullptr;
    std::array<QLineEdit*, kInitialPairs> pairVolts_{};
    std::array<QLineEdit*, kInitialPairs> pairShown_{};
    std::array<QLineEdit*, eemap::kTableEntries> cells_{};
    QLineEdit* volts_ = nullptr;
    QComboBox* magnification_ = nullptr;
    QPushButton* write_ = nullptr;
    QCheckBox* checkFirst_ = nullptr;
    DisplayTableGraph* graph_ = nullptr;
    int selected_ = 31;
    bool chosenOnGraph_ = false;
};

}  // namespace sondeck
