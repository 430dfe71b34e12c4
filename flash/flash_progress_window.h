#pragma once
// "Flashing in Progress": the window a re-flash or "Get EE" shows while it
// runs. Caption only (no close box); its ABORT button stays live because
// the procedure runs in a worker.
#include <QWidget>

class QLabel;
class QLineEdit;
class QProgressBar;
class QPushButton;

namespace sondeck {

class FlashProgressWindow : public QWidget {
    Q_OBJECT
public:
    static inline const QString kTitle = QStringLiteral("Flashing in Progress");

    explicit FlashProgressWindow(QWidget* parent = nullptr);

    // Everything shown goes back to its start ("initializing ...").
    void reset();
    void setFlashProgress(int percent);
    void setEeProgress(int percent);
    void setPlace(const QString& text);
    void setStatusText(const QString& text, bool highlighted = false);
    void setTrail(const QString& text);

    QProgressBar* flashBar() const { return flashBar_; }
    QProgressBar* eeBar() const { return eeBar_; }
    QLineEdit* placeField() const { return place_; }
    QLabel* statusField() const { return status_; }
    QLineEdit* trailField() const { return trail_; }
    QPushButton* abortButton() const { return abort_; }

signals:
    void abortRequested();

private:
    QProgressBar* flashBar_;
    QProgressBar* eeBar_;
    QLineEdit* place_;
    QLabel* status_;
    QLineEdit* trail_;
    QPushButton* abort_;
};

}  // namespace sondeck
