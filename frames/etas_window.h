#pragma once
// The ETAS meter window: lambda, Ip, Ri and oxygen in large white digits on
// blue, and six status fields. A view over the snapshots of a `MeterLink`.
#include <QWidget>

#include <array>

#include "frames/meter_link.h"

class QLabel;
class QPushButton;

namespace sondeck {

struct EtasSettings;

class EtasWindow : public QWidget {
    Q_OBJECT
public:
    inline static const QString kTitle = QStringLiteral(" ETAS Lambda 0.8 ");

    explicit EtasWindow(EtasSettings& settings, QWidget* parent = nullptr);

    void showSnapshot(const MeterLink::Snapshot& snapshot);

    QLabel* lambdaReadout() const { return lambda_; }
    QLabel* ipReadout() const { return ip_; }
    QLabel* riReadout() const { return ri_; }
    QLabel* oxygenReadout() const { return oxygen_; }
    QLabel* statusField(int i) const { return fields_[std::size_t(i)]; }

signals:
    void closed();

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    EtasSettings& settings_;
    QLabel* lambda_ = nullptr;
    QLabel* ip_ = nullptr;
    QLabel* ri_ = nullptr;
    QLabel* oxygen_ = nullptr;
    std::array<QLabel*, kMeterStatusFields> fields_{};
};

}  // namespace sondeck
