#pragma once
// The "Re-Flash" tab: the HXF file, the six options with their advanced
// rules, "FLASH", "Get EE", "ROM?" and the information box. A view: the
// wiring reads files and runs the procedures; what they report reaches the
// tab as a `ProcedureView` and goes to the status bar, the ROM field, the
// information box and the progress window.
#include <QString>
#include <QWidget>

#include "gui/queued_report.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;

namespace sondeck {

class BoxPresenter;
class FlashProgressWindow;
class UiFeedback;
struct FlashSettings;

class ReflashTab : public QWidget, public ProcedureView {
    Q_OBJECT
public:
    // The check boxes in the order `Chk_Options` keeps the first five.
    enum Option { Rescue, NoPrompt, ShowAdvanced, CodeOnly, DataOnly, IgnoreErrors, OptionCount };
    static inline const QStringList kOptionLabels = {
        QStringLiteral("Rescue?"),   QStringLiteral("No Prompt?"), QStringLiteral("Show Advanced?"),
        QStringLiteral("Code Only?"), QStringLiteral("Data Only?"), QStringLiteral("Ignore Errors?")};
    static inline const QStringList kFilePatterns = {QStringLiteral("Flash File (*.hxf)"),
                                                     QStringLiteral("Text file (*.txt)"),
                                                     QStringLiteral("All (*.*)")};

    // `settings` (group "Flash"), `boxes` and `feedback` must outlive the tab.
    ReflashTab(FlashSettings& settings, BoxPresenter* boxes, UiFeedback* feedback, QWidget* parent = nullptr);

    QString fileName() const;
    void setFileName(const QString& name);
    bool option(Option o) const;
    void setOption(Option o, bool on);  // as a click would
    void setInformation(const QString& text);
    QString information() const;
    // The next run shows the progress window ("FLASH", "Get EE"; not "ROM?").
    void setProgressWindowWanted(bool on) { progressWanted_ = on; }

    // The "... File" button's dialog.
    void chooseFile();

    QLineEdit* fileField() const { return file_; }
    QPushButton* flashButton() const { return flash_; }
    QPushButton* getEeButton() const { return getEe_; }
    QPushButton* romButton() const { return rom_; }
    QPushButton* readButton() const { return read_; }
    QPushButton* fileButton() const { return fileButton_; }
    QLineEdit* romField() const { return romField_; }
    // The flash device and model "ROM?" found, beside the version; empty
    // once the port changed.
    void showUnitDevice(const QString& text);
    QString unitDeviceShown() const;
    QPlainTextEdit* informationBox() const { return info_; }
    QCheckBox* checkBox(Option o) const { return boxes_[o]; }
    FlashProgressWindow* progressWindow() const { return progress_; }

    // --- ProcedureView ---------------------------------------------------------------
    void showStatus(int field, const QString& text, bool highlighted) override;
    void appendOutput(const QStringList& lines) override;
    void clearOutput() override;
    void showProgress(int done, int total) override;
    void showRunning(bool on) override;

signals:
    void readRequested();
    void flashRequested();
    void getEeRequested();
    void identifyRequested();
    void abortRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void optionClicked(Option o);
    void applyAdvancedRules(Option clicked, bool showText);
    void saveOptions();

    FlashSettings& settings_;
    BoxPresenter* boxes_ptr_;
    UiFeedback* feedback_;
    QLineEdit* file_;
    QPushButton* fileButton_;
    QPushButton* read_;
    QCheckBox* boxes_[OptionCount] = {};
    QPushButton* flash_;
    QPlainTextEdit* info_;
    QPushButton* getEe_;
    QPushButton* rom_;
    QLineEdit* romField_;
    QLabel* romDevice_ = nullptr;
    FlashProgressWindow* progress_;
    bool progressWanted_ = false;
    int patternIndex_ = 0;
};

}  // namespace sondeck
