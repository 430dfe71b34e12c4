#pragma once
// The "  Sources  " sub-panel of the "Display Config" tab: where the
// configuration comes from (data source, Read, file), the frame type, the
// frame words feeding the display, the two filters and their strengths, the
// linear conversion and divisors, and the user's limit texts with the
// segment editor. Every edit goes to the model's working image at once.
#include <QStringList>
#include <QWidget>

#include <array>

class QCheckBox;
class QComboBox;
class QLineEdit;
class QPushButton;

namespace sondeck {

class DisplayConfigModel;
class SegmentEditor;

class DisplaySourcesPanel : public QWidget {
    Q_OBJECT
public:
    DisplaySourcesPanel(DisplayConfigModel& model, const QStringList& frameTypeNames, QWidget* parent = nullptr);

    // Everything shown again from the model (refresh steps 1-5).
    void refresh();
    // The limit text of the current selection shown again.
    void showLimitText();

    // Data source and file name as the user left them.
    int dataSource() const;
    void setDataSource(int source);
    void setFileName(const QString& name);
    QString fileName() const;
    QString frameTypeName() const;
    void setFrameTypeName(const QString& name);
    int limitSelection() const;  // 0 low, 1 high
    void setLimitSelection(int index);
    // Positions chosen in the eight frame word lists, each followed by "|".
    QString sourceOffsets() const;

    QPushButton* readButton() const { return read_; }
    QPushButton* fileButton() const { return fileButton_; }
    QComboBox* dataSourceBox() const { return dataSource_; }
    QComboBox* frameTypeBox() const { return frameType_; }
    QComboBox* wordBox(int k) const { return words_[size_t(k)]; }
    QComboBox* filterBox(int f) const { return filters_[size_t(f)]; }
    QLineEdit* strengthField(int i) const { return strengths_[size_t(i)]; }
    QLineEdit* linearField(int i) const { return linear_[size_t(i)]; }  // offset, scale, start, end
    QLineEdit* vssField() const { return vss_; }
    QLineEdit* rpmField() const { return rpm_; }
    QLineEdit* limitHexField() const { return limitHex_; }
    QComboBox* limitBox() const { return limitBox_; }
    QLineEdit* fileField() const { return file_; }
    QLineEdit* analogNameField() const { return analogName_; }
    SegmentEditor* segmentEditor() const { return segments_; }
    QCheckBox* hasThermistor() const { return hasThermistor_; }
    QCheckBox* statusAvailable() const { return statusAvailable_; }

signals:
    void readRequested();
    void chooseFileRequested();
    void dataSourceChosen(int source);
    void fileNameEdited(const QString& name);
    void frameTypeChosen(const QString& name);
    // Sources, filter inputs or the analog name changed: the view lists
    // must be rebuilt.
    void sourcesChanged();
    // Any byte of the image changed.
    void imageEdited();

private:
    void fillWordLists();
    void fillFilterLists();
    void showLinear(bool offsetAndScale);
    void updateFileControls();
    void wordChosen(int k);
    int limitBase() const;

    DisplayConfigModel& model_;
    QComboBox* dataSource_ = nullptr;
    QPushButton* read_ = nullptr;
    QLineEdit* file_ = nullptr;
    QPushButton* fileButton_ = nullptr;
    QComboBox* frameType_ = nullptr;
    std::array<QComboBox*, 8> words_{};
    QCheckBox* hasThermistor_ = nullptr;
    QCheckBox* statusAvailable_ = nullptr;
    std::array<QComboBox*, 2> filters_{};
    QLineEdit* analogName_ = nullptr;
    std::array<QLineEdit*, 6> strengths_{};
    std::array<QLineEdit*, 4> linear_{};
    QLineEdit* vss_ = nullptr;
    QLineEdit* rpm_ = nullptr;
    SegmentEditor* segments_ = nullptr;
    QLineEdit* limitHex_ = nullptr;
    QComboBox* limitBox_ = nullptr;
};

}  // namespace sondeck
