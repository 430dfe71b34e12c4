#pragma once
// The "Display Config" tab: "Test Config", the display model, the four
// sub-panels ("  Sources  ", "  Views  ", "  Tables  ", "  EE  ") over one
// `DisplayConfigModel`, and while a transfer runs its progress and ABORT.
// It is the window face of the display EE transfers (`ProcedureView`): their
// status texts go to the main window's status bar.
#include <QWidget>

#include "gui/queued_report.h"

class QLineEdit;
class QProgressBar;
class QPushButton;
class QTabWidget;

namespace sondeck {

class DisplayConfigModel;
class DisplayEePanel;
class DisplaySourcesPanel;
class DisplayTablesPanel;
class DisplayViewsPanel;
class UiFeedback;

class DisplayConfigTab : public QWidget, public ProcedureView {
    Q_OBJECT
public:
    enum Panel : int { Sources = 0, Views, Tables, Ee, PanelCount };

    // `feedback` (the main window's status bar) must outlive the tab.
    DisplayConfigTab(DisplayConfigModel& model, const QStringList& frameTypeNames, UiFeedback* feedback,
                     QWidget* parent = nullptr);

    // Every panel shown again from the model (after a read or load, a new
    // frame type, the start).
    void refreshAll();
    void setDisplayModel(const QString& name);

    int panel() const;
    void setPanel(int panel);

    DisplaySourcesPanel* sources() const { return sources_; }
    DisplayViewsPanel* views() const { return views_; }
    DisplayTablesPanel* tables() const { return tables_; }
    DisplayEePanel* ee() const { return ee_; }
    QTabWidget* panels() const { return panels_; }
    QPushButton* testConfigButton() const { return testConfig_; }
    QPushButton* abortButton() const { return abort_; }
    QProgressBar* progressBar() const { return progress_; }
    QLineEdit* typeField() const { return type_; }
    bool transferRunning() const { return running_; }

    // A transfer's status text on the status bar: field 0 normal or as an
    // alert, fields 1 and 2 as they are. Any thread.
    static void showOnStatusBar(UiFeedback* feedback, int field, const QString& text, bool highlighted);

    // --- ProcedureView ----------------------------------------------------------
    void showStatus(int field, const QString& text, bool highlighted) override;
    void appendOutput(const QStringList& lines) override;
    void clearOutput() override {}
    void showProgress(int done, int total) override;
    void showRunning(bool on) override;

signals:
    void testConfigRequested();
    void abortRequested();
    void shown();  // the tab came into view

protected:
    void showEvent(QShowEvent* event) override;

private:
    void panelChosen(int index);

    DisplayConfigModel& model_;
    UiFeedback* feedback_;
    QPushButton* testConfig_ = nullptr;
    QLineEdit* type_ = nullptr;
    QTabWidget* panels_ = nullptr;
    DisplaySourcesPanel* sources_ = nullptr;
    DisplayViewsPanel* views_ = nullptr;
    DisplayTablesPanel* tables_ = nullptr;
    DisplayEePanel* ee_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QPushButton* abort_ = nullptr;
    bool running_ = false;
};

}  // namespace sondeck
