#pragma once
// The "  Views  " sub-panel of the "Display Config" tab: for each of the
// four views, what the digits and the dot/bar row show, with which
// conversion, decimal format, limits, limit text, bar mode and bar scale.
#include <QWidget>

#include <array>
#include <functional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QTabBar;

namespace sondeck {

class DisplayConfigModel;

class DisplayViewsPanel : public QWidget {
    Q_OBJECT
public:
    explicit DisplayViewsPanel(DisplayConfigModel& model, QWidget* parent = nullptr);

    // The source lists rebuilt (sources, filters or the analog name changed).
    void rebuildSourceLists();
    // Every control shown again from the image for the selected view.
    void refresh();
    // The selector works once a frame type is chosen.
    void setFrameTypeChosen(bool chosen);

    int view() const;
    void setView(int view);

    QTabBar* viewBar() const { return views_; }
    QComboBox* digitSource(int second) const { return digitSources_[size_t(second)]; }
    QComboBox* barSource(int second) const { return barSources_[size_t(second)]; }
    QComboBox* digitAs() const { return digitAs_; }
    QComboBox* barAs() const { return barAs_; }
    QComboBox* decimalFormat() const { return decimals_; }
    QComboBox* limitTextChoice() const { return limitText_; }
    QComboBox* dotBarMode() const { return dotBar_; }
    // Limit fields, 0 low, 1 high.
    QLineEdit* limitValue(int high) const { return limitValue_[size_t(high)]; }
    QLineEdit* limitRaw(int high) const { return limitRaw_[size_t(high)]; }
    QCheckBox* limitNone(int high) const { return limitNone_[size_t(high)]; }
    QLineEdit* barStartHex() const { return startHex_; }
    QLineEdit* barScaleHex() const { return scaleHex_; }
    QLineEdit* barStartValue() const { return startValue_; }
    QLineEdit* barScaleDecimal() const { return scaleDecimal_; }
    QLineEdit* barDelta() const { return delta_; }
    QLineEdit* barEnd() const { return end_; }
    QLabel* hint() const { return hint_; }

signals:
    void imageEdited();

private:
    void showConversionLists();
    void showDecimals();
    void showLimits();
    void showLimit(int high);
    void showBarFields(QLineEdit* editing = nullptr);
    int address(int (*field)(int)) const;
    // A choice of the selected view's field (at field(view), under mask):
    // stored, then `after` shows what follows from it.
    void bindChoice(QComboBox* box, int (*field)(int), int mask, std::function<void()> after = {});

    DisplayConfigModel& model_;
    QTabBar* views_ = nullptr;
    QLabel* hint_ = nullptr;
    QWidget* body_ = nullptr;
    std::array<QComboBox*, 2> digitSources_{};
    std::array<QComboBox*, 2> barSources_{};
    QComboBox* digitAs_ = nullptr;
    QComboBox* barAs_ = nullptr;
    QLabel* decimalsLabel_ = nullptr;
    QComboBox* decimals_ = nullptr;
    QComboBox* limitText_ = nullptr;
    QComboBox* dotBar_ = nullptr;
    QCheckBox* all_ = nullptr;
    std::array<QLineEdit*, 2> limitValue_{};
    std::array<QLineEdit*, 2> limitRaw_{};
    std::array<QCheckBox*, 2> limitNone_{};
    QLineEdit* startHex_ = nullptr;
    QLineEdit* startValue_ = nullptr;
    QLineEdit* scaleHex_ = nullptr;
    QLineEdit* scaleDecimal_ = nullptr;
    QLineEdit* delta_ = nullptr;
    QLineEdit* end_ = nullptr;
};

}  // namespace sondeck
