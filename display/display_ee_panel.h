#pragma once
// The "  EE  " sub-panel of the "Display Config" tab: one 256-byte page of
// the working image as a 16 x 16 hex grid, yellow where it differs from the
// reference image (what was last read or loaded), green where the last
// write put a byte; and "Write EE".
#include <QWidget>

#include <cstdint>
#include <map>

class QCheckBox;
class QPushButton;
class QTabBar;
class QTableWidget;

namespace sondeck {

class DisplayConfigModel;

class DisplayEePanel : public QWidget {
    Q_OBJECT
public:
    static constexpr int kPageBytes = 256;

    explicit DisplayEePanel(DisplayConfigModel& model, QWidget* parent = nullptr);

    void refresh();
    int page() const;
    void setPage(int page);
    bool checkFirst() const;
    // Bytes the last write put on the display: green until the next read.
    void markWritten(const std::vector<int>& addresses);
    void clearWritten();

    QTabBar* pageBar() const { return pages_; }
    QTableWidget* grid() const { return grid_; }
    QPushButton* writeButton() const { return write_; }
    QCheckBox* checkFirstBox() const { return checkFirst_; }

signals:
    void writeEeRequested();

private:
    DisplayConfigModel& model_;
    QTabBar* pages_ = nullptr;
    QTableWidget* grid_ = nullptr;
    QPushButton* write_ = nullptr;
    QCheckBox* checkFirst_ = nullptr;
    // Bytes written to the unit, with the value written.
    std::map<int, int> written_;
};

}  // namespace sondeck
