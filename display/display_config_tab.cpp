/*
 * Builds the tab's window and keeps its four panels in step over one shared model. The constructor
 * lays out the header, the panels and the transfer row, then connects the panels to each other and
 * passes button clicks on as signals, so no transfer starts here. An edit refreshes the EE page at
 * once, while the other panels catch up when chosen or through refreshAll(). During a transfer
 * showRunning() swaps the state of the buttons and the progress row, and showProgress() moves the
 * bar.
 */
#include "display/display_config_tab.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollArea>
#include <QSignalBlocker>
#include <QTabWidget>
#include <QVBoxLayout>

#include "display/display_config_model.h"
#include "display/display_ee_panel.h"
#include "display/display_sources_panel.h"
#include "display/display_tables_panel.h"
#include "display/display_views_panel.h"
#include "gui/ui_feedback.h"

namespace sondeck {

namespace {

// The scroll area takes ownership of `panel`, which is why the panels can be created without a
// parent.
QScrollArea* scrolled(QWidget* panel, QWidget* parent)
{
    auto* area = new QScrollArea(parent);
    area->setWidget(panel);
    area->setWidgetResizable(true);
    area->setFrameShape(QFrame::NoFrame);
    return area;
}

}  // namespace

// Keeps a reference to `model` and hands it to every panel, so the model must outlive the tab.
DisplayConfigTab::DisplayConfigTab(DisplayConfigModel& model, const QStringList& frameTypeNames,
                                   UiFeedback* feedback, QWidget* parent)
    : QWidget(parent), model_(model), feedback_(feedback)
{
    setObjectName(QStringLiteral("displayConfigTab"));
    auto* top = new QVBoxLayout(this);
    auto* header = new QHBoxLayout;
    testConfig_ = new QPushButton(QStringLiteral("Test Config"), this);
    testConfig_->setToolTip(QStringLiteral("Write the changed settings to the display and start the emulator"));
    header->addWidget(testConfig_);
    header->addStretch(1);
    header->addWidget(new QLabel(QStringLiteral("Type"), this));
    type_ = new QLineEdit(this);
    type_->setReadOnly(true);
    type_->setMaximumWidth(90);
    header->addWidget(type_);
    top->addLayout(header);

    panels_ = new QTabWidget(this);
    sources_ = new DisplaySourcesPanel(model_, frameTypeNames);
    views_ = new DisplayViewsPanel(model_);
    tables_ = new DisplayTablesPanel(model_);
    ee_ = new DisplayEePanel(model_);
    // The tabs must be added in the order of the Panel enum, because panel(), setPanel() and
    // panelChosen() use the tab index as a Panel value.
    panels_->addTab(scrolled(sources_, panels_), QStringLiteral("  Sources  "));
    panels_->addTab(scrolled(views_, panels_), QStringLiteral("  Views  "));
    panels_->addTab(scrolled(tables_, panels_), QStringLiteral("  Tables  "));
    panels_->addTab(ee_, QStringLiteral("  EE  "));
    top->addWidget(panels_, 1);

    // A transfer's progress, and the way to stop it.
    auto* transfer = new QHBoxLayout;
    progress_ = new QProgressBar(this);
    progress_->setTextVisible(true);
    abort_ = new QPushButton(QStringLiteral("ABORT"), this);
    abort_->setToolTip(QStringLiteral("Stop the transfer now; the display keeps the bytes already written"));
    transfer->addWidget(progress_, 1);
    transfer->addWidget(abort_);
    top->addLayout(transfer);
    progress_->setVisible(false);
    abort_->setVisible(false);

    connect(testConfig_, &QPushButton::clicked, this, &DisplayConfigTab::testConfigRequested);
    connect(abort_, &QPushButton::clicked, this, &DisplayConfigTab::abortRequested);
    connect(panels_, &QTabWidget::currentChanged, this, &DisplayConfigTab::panelChosen);
    // Edits on one panel show on the others when they are next chosen; the
    // EE page follows at once so that its colours are never stale.
    connect(sources_, &DisplaySourcesPanel::imageEdited, ee_, &DisplayEePanel::refresh);
    connect(views_, &DisplayViewsPanel::imageEdited, ee_, &DisplayEePanel::refresh);
    connect(tables_, &DisplayTablesPanel::imageEdited, ee_, &DisplayEePanel::refresh);
    // The choices of a view depend on the selected sources, so the views do not wait until they
    // are chosen.
    connect(sources_, &DisplaySourcesPanel::sourcesChanged, views_, &DisplayViewsPanel::refresh);
    connect(tables_, &DisplayTablesPanel::problem, this, [this](const QString& text) { feedback_->alert(text); });
}

void DisplayConfigTab::refreshAll()
{
    sources_->refresh();
    // The views must know whether a frame type exists before they are redrawn.
    views_->setFrameTypeChosen(model_.hasFrameType());
    views_->refresh();
    tables_->refresh();
    ee_->refresh();
}

void DisplayConfigTab::setDisplayModel(const QString& name)
{
    type_->setText(name);
}

int DisplayConfigTab::panel() const
{
    return panels_->currentIndex();
}

// An index out of range, such as one from stored settings, is pulled to the nearest panel: 7
// becomes 3 (EE), -1 becomes 0.
void DisplayConfigTab::setPanel(int panel)
{
    panels_->setCurrentIndex(std::clamp(panel, 0, PanelCount - 1));
}

// Sources needs no refresh when chosen, so it falls to the default, as does index -1.
void DisplayConfigTab::panelChosen(int index)
{
    switch (index) {
    case Views: views_->refresh(); break;
    case Tables: tables_->refresh(); break;
    case Ee: ee_->refresh(); break;
    default: break;
    }
}

void DisplayConfigTab::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    emit shown();
}

void DisplayConfigTab::showOnStatusBar(UiFeedback* feedback, int field, const QString& text, bool highlighted)
{
    // Without a status bar the text is dropped. `highlighted` matters for field 0 alone.
    if (!feedback)
        return;
    if (field == 0)
        highlighted ? feedback->alert(text) : feedback->status(text);
    else
        feedback->setField(field, text);
}

void DisplayConfigTab::showStatus(int field, const QString& text, bool highlighted)
{
    showOnStatusBar(feedback_, field, text, highlighted);
}

void DisplayConfigTab::appendOutput(const QStringList&) {}

void DisplayConfigTab::showProgress(int done, int total)
{
    // A total of 0 becomes 1, because a QProgressBar whose minimum and maximum are both 0 shows a
    // busy animation. With total 100, a done of 120 shows as 100.
    progress_->setMaximum(std::max(1, total));
    progress_->setValue(std::clamp(done, 0, std::max(1, total)));
}

void DisplayConfigTab::showRunning(bool on)
{
    running_ = on;
    progress_->setVisible(on);
    abort_->setVisible(on);
    abort_->setEnabled(on);
    // Nothing that reads or writes the display starts while one transfer runs.
    testConfig_->setEnabled(!on);
    // Reading is blocked for files too, since one button serves every data source.
    sources_->readButton()->setEnabled(!on);
    tables_->writeButton()->setEnabled(!on);
    ee_->writeButton()->setEnabled(!on);
    if (on)
        progress_->setValue(0);
}

}  // namespace sondeck
