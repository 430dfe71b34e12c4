#pragma once
// The "WB Tables" tab: choose an output pin and how its table is made
// (linear points, an ".ipx" file or a pre-defined table), see the 65
// entries and the graph, copy the table to the clipboard, read or write it
// in the controller and open the output test.
//
// A view over `OutputTableModel` (generation and checks), the `.ipx`
// reader, the clipboard text and the graph; the transfer itself runs in a
// worker (`TablesWiring`) and reports here through `ProcedureView` and the
// entry calls below, all on the GUI thread.
#include <QWidget>

#include <memory>

#include "gui/queued_report.h"
#include "tables/output_table_model.h"
#include "tables/table_graph.h"
#include "tables/table_transfer.h"

class QCheckBox;
class QComboBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QRadioButton;
class QTableWidget;

namespace sondeck {

class BoxPresenter;
class SettingsStore;
class UiFeedback;

enum class TableSource { Linear = 0, File = 1, Predefined = 2 };
inline const QString kTableSources = QStringLiteral("Linear Data Points|Data from File|Predefined Tables");
inline const QString kPredefinedTables =
    QStringLiteral("SVout for RV47 & RV21 Displays|NBsim simulates Narrowband LSM-11");
// Without a pin the table has no place in the unit: a transfer would write
// over whatever lies at the default address.
inline const QString kSelectPinFirst = QStringLiteral("Select an Output Pin first");
inline const QString kNotMatchingUnit = QStringLiteral("The table on screen does not match the unit");

class TablesTab : public QWidget, public ProcedureView {
    Q_OBJECT
public:
    // `store`, `feedback` and `boxes` must outlive the tab. Builds the
    // controls, the pin list and the first table.
    TablesTab(SettingsStore& store, UiFeedback* feedback, BoxPresenter* boxes, QWidget* parent = nullptr);
    ~TablesTab() override;

    OutputTableModel& model() { return model_; }
    const OutputTableModel& model() const { return model_; }
    TableGraphView* graph() const { return graph_; }
    GraphState& graphState() { return graphState_; }
    TableSource source() const;
    QString pinText() const;  // the pin combo's text
    bool pinSelected() const;

    // (Re)reads the pin list of the controller model in use and selects the
    // remembered pin when it is still listed.
    void buildPinList();
    // Shows the controls of the selected source and rebuilds the table from it.
    void regenerateFromSource();
    // The fuel's stoichiometric AFR chosen elsewhere: shown in the "Stoich
    // AFR" field and used as if typed there (the table is made again).
    void setStoichAfrText(const QString& text);
    QString stoichAfrText() const;
    void readIpxFile();
    // The file name field's file, relative names in the working folder.
    QString ipxPath() const;
    void applyPredefinedTable();
    // Linear points: check and generate, colouring the fields.
    void generate();
    // Puts the clipboard text of the table on the clipboard.
    void copyToClipboard();
    // Asks for a file name and saves the table on screen as an ".ipx" file
    // (File > Save on this tab, and the list's and graph's menu).
    void saveTableAs();
    // Says whose table is on screen after a Read; empty when hidden.
    QString originText() const;
    // The file requester; a chosen file is read.
    void browse();
    // A dropped file name or text: read as the ".ipx" file when the source
    // is "Data from File", else refused with a beep.
    void dropFileName(const QString& name);
    // The graph options pop-up menu at `globalPos`; returns it for tests
    // (shown with `exec` unless `show` is false).
    QMenu* optionsMenu(const QPoint& globalPos, bool show = true);
    // The settings of the tab back into the store.
    void storeSettings();

    // --- transfer (GUI thread) -------------------------------------------------------
    void transferEntryStarted(TransferDirection direction, int entry);
    void transferEntryRead(int entry, int count);
    void transferEntryFinished(int entry);
    void transferEnded(const TableTransferResult& result);
    bool showsMismatch() const;

    // --- output test (GUI thread) ----------------------------------------------------
    // The test value's marker on the graph and its row highlighted; 0 clears.
    void setTestMarker(int ipx, int value, int row);

    // --- ProcedureView ---------------------------------------------------------------
    void showStatus(int field, const QString& text, bool highlighted) override;
    void appendOutput(const QStringList&) override {}
    void clearOutput() override {}
    void showProgress(int done, int total) override;
    void showRunning(bool on) override;

signals:
    void transferRequested(TransferDirection direction);
    void abortRequested();
    void outputTestRequested();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void buildControls();
    void loadSettings();
    void selectPinAt(int index);
    void showMidFields();
    void showLimitFields();
    void fillPointFields();
    void applyFieldStates(const GenerationResult& result);
    void keepBadNumbersYellow();
    void pointFieldEdited(int field);
    void axisChanged(int index);
    void stoichEdited();
    void refreshList();
    void redrawGraph();
    void listClicked(int row);
    void setCellColour(int row, const QColor& colour);
    QLineEdit* field(PointField f) const { return fields_[size_t(f)]; }

    SettingsStore& store_;
    UiFeedback* feedback_;
    BoxPresenter* boxes_;
    // The file's message when the table came from an .ipx file with the
    // wrong number of entries; WRITE is refused while it is set.
    QString incompleteTable_;
    // The refusal of the points shown last, taken back once they pass.
    QString shownRefusal_;
    QLabel* originLabel_ = nullptr;
    // Set while the table follows a change made on another tab.
    bool quietReads_ = false;
    OutputTableModel model_;
    GraphState graphState_;
    std::vector<QString> pinEntries_;  // "name|definition" per combo item
    int patternIndex_ = 0;
    bool building_ = true;  // handlers stay quiet while the tab is built
    bool running_ = false;

    QComboBox* pinCombo_ = nullptr;
    QComboBox* sourceCombo_ = nullptr;
    QComboBox* axisCombo_ = nullptr;
    QLabel* stoichLabel_ = nullptr;
    QGroupBox* linearPanel_ = nullptr;
    QLabel* variableRowLabel_ = nullptr;
    QLabel* limitVoltsLabel_ = nullptr;
    QLabel* overUnderLabel_ = nullptr;
    QCheckBox* voltsCheck_ = nullptr;
    QLabel* midPointsLabel_ = nullptr;
    std::array<QRadioButton*, 4> midOptions_{};
    std::array<QLineEdit*, kPointFieldCount> fields_{};
    QGroupBox* filePanel_ = nullptr;
    QLineEdit* fileName_ = nullptr;
    QPushButton* browseButton_ = nullptr;
    QPushButton* actionButton_ = nullptr;
    QLabel* predefinedLabel_ = nullptr;
    QComboBox* predefinedCombo_ = nullptr;
    QPlainTextEdit* noteBox_ = nullptr;
    QPushButton* generateButton_ = nullptr;
    QPushButton* writeButton_ = nullptr;
    QPushButton* readButton_ = nullptr;
    QPushButton* abortButton_ = nullptr;
    QPushButton* clipboardButton_ = nullptr;
    QPushButton* testButton_ = nullptr;
    QProgressBar* progress_ = nullptr;
    QLabel* mismatchLabel_ = nullptr;
    QTableWidget* list_ = nullptr;
    TableGraphView* graph_ = nullptr;
};

}  // namespace sondeck
