/*
 * Joins the Display Config tab to the settings, files and the display itself. The constructor
 * restores the last session into the model and the panels before it connects any signal; from then
 * on each request of the tab ends in a handler here. Device work goes through startTransfer(): the
 * job runs on the worker's thread with its own copy of the image, and the result returns to the
 * GUI thread, where alone the model and widgets are touched. The tab can disappear before this
 * object does, so late results check `tab_` first. At the end shutdown() stops the worker and then
 * stores the session.
 */
#include "display/display_config_wiring.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QLineEdit>
#include <QPushButton>

#include "display/display_config_tab.h"
#include "display/display_ee_file.h"
#include "display/display_ee_panel.h"
#include "display/display_session.h"
#include "display/display_sources_panel.h"
#include "display/display_tables_panel.h"
#include "display/display_views_panel.h"
#include "gui/feature_host.h"
#include "gui/ui_feedback.h"
#include "link/controller_link.h"
#include "link/serial_port.h"
#include "platform/input_file.h"
#include "settings/settings_store.h"
#include "settings/text_lists.h"

namespace sondeck {

namespace {

// How long the emulator's first frames get before Test Config ends.
constexpr std::chrono::milliseconds kEmulationSettle{50};

// Both filter lists have three entries with "All" last, because chooseFile() uses the one
// `patternIndex_` for either list. An index remembered from one must also fit the other.
const QStringList kHxfPatterns{QStringLiteral("HXF (EE) files (*.hxf)"), QStringLiteral("Text files (*.txt)"),
                               QStringLiteral("All (*.*)")};
const QStringList kSavedPatterns{QStringLiteral("Saved EE HXF files (*.sav.hxf)"),
                                 QStringLiteral("all HXF File (*.hxf)"), QStringLiteral("All (*.*)")};

}  // namespace

// The tab's face of a transfer: status texts go straight to the status bar,
// which takes them from any thread in the order they were written, after
// the link's own per-exchange texts, so the closing message is the one that
// stays; progress and running go to the tab through the queued report.
class DisplayConfigWiring::StatusBarReport : public ProcedureReport {
public:
    // Holds only a pointer and a reference, so the status bar and the queued report must both
    // outlive this object.
    StatusBarReport(UiFeedback* feedback, QueuedProcedureReport& queued) : feedback_(feedback), queued_(queued) {}
    void status(int field, const QString& text, bool highlighted) override
    {
        DisplayConfigTab::showOnStatusBar(feedback_, field, text, highlighted);
    }
    void output(const QString& line) override { queued_.output(line); }
    void clearOutput() override { queued_.clearOutput(); }
    void progress(int done, int total) override { queued_.progress(done, total); }
    void running(bool on) override { queued_.running(on); }
    void notice(const QString& text) override { queued_.notice(text); }
    void warning(const QString& text) override { queued_.warning(text); }
    bool question(const QString& title, const QString& text) override { return queued_.question(title, text); }

private:
    UiFeedback* feedback_;
    QueuedProcedureReport& queued_;
};

// The worker reports through `statusBarReport_`, which in turn forwards to `report_`, so these are
// set up in that order.
DisplayConfigWiring::DisplayConfigWiring(FeatureHost& host, QObject* parent)
    : QObject(parent),
      host_(host),
      report_(host.boxes()),
      statusBarReport_(std::make_unique<StatusBarReport>(host.feedback(), report_)),
      worker_(std::make_unique<DisplayTransferWorker>(host.controller(), *statusBarReport_))
{
    SettingsStore& store = host.settings();
    const DconfSettings& dc = store.dconf();

    // The session: both images, and kept as read for "Last Session".
    sessionEe_ = dc.sessionData;
    // `sessionEe_` stays in its encoded form, so read() can decode it again later, whatever has
    // been edited since.
    decodeSession(sessionEe_, model_.image());
    model_.setAnalogName(dc.analogName);
    if (!dc.sourceFrame.isEmpty())
        model_.setFrameType(loadFrameType(store.frameTypesFile(), dc.sourceFrame));

    auto* tab = new DisplayConfigTab(model_, loadFrameTypeNames(store.frameTypesFile()), host.feedback());
    tab_ = tab;
    DisplaySourcesPanel* sources = tab->sources();
    sources->setFrameTypeName(dc.sourceFrame);
    sources->setDataSource(dc.dataSource);
    // One file field serves two sources with separate stored names. Only Saved Session shows the
    // save name; every other source, Last Session and Device included, starts with the HXF name.
    sources->setFileName(dc.dataSource == int(DisplayDataSource::SavedSession) ? dc.saveFilename : dc.hxfFilename);
    sources->setLimitSelection(dc.limitSource);
    sources->analogNameField()->setText(dc.analogName);
    tab->views()->setView(dc.viewSelected);
    tab->tables()->setTable(dc.tableSelected);
    tab->tables()->selectEntry(dc.tableCell);
    tab->tables()->setMagnification(dc.magnification);
    tab->tables()->setDataItems(dc.startN);
    tab->tables()->setStartTexts(dc.startVolts, dc.startDisplay);
    tab->ee()->setPage(dc.eePage);
    // Sets the number of bars in the model before refreshAll() draws the views that use it.
    showDisplayModel();
    tab->refreshAll();
    tab->setPanel(dc.panelSelected);
    // The tab is fully restored by now, so a report that arrives finds it ready. The connections
    // follow last, which keeps the restoring above from running the handlers.
    report_.attach(tab);

    connect(sources, &DisplaySourcesPanel::readRequested, this, &DisplayConfigWiring::read);
    connect(sources, &DisplaySourcesPanel::chooseFileRequested, this, &DisplayConfigWiring::chooseFile);
    connect(sources, &DisplaySourcesPanel::dataSourceChosen, this, &DisplayConfigWiring::dataSourceChosen);
    connect(sources, &DisplaySourcesPanel::fileNameEdited, this, &DisplayConfigWiring::fileNameEdited);
    connect(sources, &DisplaySourcesPanel::frameTypeChosen, this, &DisplayConfigWiring::chooseFrameType);
    connect(tab->ee(), &DisplayEePanel::writeEeRequested, this, &DisplayConfigWiring::writeEe);
    connect(tab->tables(), &DisplayTablesPanel::writeTableRequested, this, &DisplayConfigWiring::writeTable);
    connect(tab, &DisplayConfigTab::testConfigRequested, this, &DisplayConfigWiring::testConfig);
    // An abort is only a request: the worker ends the transfer itself, and its result still comes
    // back through the usual callback.
    connect(tab, &DisplayConfigTab::abortRequested, this, [this] { worker_->requestAbort(); });
    connect(tab, &DisplayConfigTab::shown, this, &DisplayConfigWiring::showDisplayModel);

    host.setTabPage(MainTab::DisplayConfig, tab);

    // An empty text means the stored session was intact. The check comes after the tab is in
    // place, so damage costs a warning and not the tab.
    const QString damage = describeSessionDamage(sessionEe_);
    if (!damage.isEmpty() && host.feedback())
        host.feedback()->warning(QStringLiteral("The display session in Sondeck.ini is damaged (") + damage +
                               QStringLiteral("): what could be read was restored, missing bytes are 0"));
}

// Reports are cut off from the tab first. The worker is then destroyed here, in the body, while
// the model and the reports that its jobs and callbacks use still exist.
DisplayConfigWiring::~DisplayConfigWiring()
{
    report_.detach();
    worker_->requestAbort();
    worker_.reset();
}

DisplayConfigTab* DisplayConfigWiring::tab() const
{
    return tab_.data();
}

// Runs at the start and each time the tab is shown, so a display chosen elsewhere is picked up.
// The views are redrawn only if the number of bars differs from the model's, which spares a redraw
// on every show.
void DisplayConfigWiring::showDisplayModel()
{
    if (!tab_)
        return;
    const SettingsStore& store = host_.settings();
    const QString model = store.main().display;
    tab_->setDisplayModel(model);
    const int bars = parseIntLenient(store.lists().barsFor(model));
    if (bars != model_.bars()) {
        model_.setBars(bars);
        tab_->views()->refresh();
    }
}

// Returns true only when the worker accepted the job; in both other cases the user has been told
// why. `job` runs on the worker's thread and must not touch the model or the widgets, while `done`
// runs later on the GUI thread and may.
bool DisplayConfigWiring::startTransfer(DisplayTransferWorker::Job job, Done done)
{
    if (!host_.link().isOpen()) {
        host_.feedback()->alert(QStringLiteral("No COM port is open: choose the display's port on the General tab"));
        return false;
    }
    const bool started = worker_->start(std::move(job), [this, done = std::move(done)](const DisplayTransferResult& r) {
        // Finished on the worker's thread; the image and the widgets belong
        // to the GUI thread.
        QMetaObject::invokeMethod(this, [done, r] { done(r); }, Qt::QueuedConnection);
    });
    // The buttons are disabled through a queued report, so a second click can get here before they
    // are; the worker's refusal catches it.
    if (!started)
        host_.feedback()->alert(QStringLiteral("A display transfer is still running: wait for it or press ABORT"));
    return started;
}

// Replaces the working image from the chosen source. Last Session and the files are done when this
// returns, whereas Device only starts a transfer and the image changes when its result arrives.
void DisplayConfigWiring::read()
{
    switch (DisplayDataSource(tab_->sources()->dataSource())) {
    case DisplayDataSource::LastSession:
        // Edits made since the start are overwritten. No port is needed.
        decodeSession(sessionEe_, model_.image());
        tab_->ee()->clearWritten();
        tab_->refreshAll();
        host_.feedback()->status(QStringLiteral("Copied EE from last session"));
        return;
    case DisplayDataSource::Device:
        startTransfer([](DisplayEeTransfer& t) { return t.read(); },
                      [this](const DisplayTransferResult& r) {
                          // A failed read leaves the image as it was (the reason is shown).
                          if (!r.bytes || !tab_)
                              return;
                          model_.image().acceptAsRead(*r.bytes);
                          // The marks of written addresses belong to the image just replaced, so
                          // they are cleared along with it.
                          tab_->ee()->clearWritten();
                          tab_->refreshAll();
                      });
        return;
    case DisplayDataSource::HxfFile:
    case DisplayDataSource::SavedSession:
        loadFile(tab_->sources()->fileName());
        return;
    case DisplayDataSource::None:
        break;
    }
    // Reached for None and also for a stored number that matches no source, for example 7, since
    // the switch has no default.
    host_.feedback()->alert(QStringLiteral("Choose where the configuration comes from under \"Modify Data From\" first"));
}

// The file is read completely before the model is touched, so a missing name or a failed read
// leaves the image and the panels as they were.
void DisplayConfigWiring::loadFile(const QString& path)
{
    if (path.trimmed().isEmpty()) {
        host_.feedback()->alert(QStringLiteral("No file chosen: choose one with \"... File\" first"));
        return;
    }
    const DisplayEeFileRead file = readDisplayEeFile(path);
    if (!file.ok()) {
        host_.feedback()->alert(file.error);
        return;
    }
    model_.image().acceptAsRead(*file.bytes);
    tab_->ee()->clearWritten();
    tab_->refreshAll();
    // A note from the reader takes the place of the plain success text.
    host_.feedback()->status(file.note.isEmpty() ? QStringLiteral("Read EE from ") + QFileInfo(path).fileName()
                                                 : file.note);
}

void DisplayConfigWiring::writeEe()
{
    // The image and the check option are copied before the job starts. Edits made during the
    // transfer therefore do not reach the display, and the worker never reads the model or a
    // widget.
    const DisplayEeBytes image = model_.image().working();
    const bool check = tab_->ee()->checkFirst();
    startTransfer([image, check](DisplayEeTransfer& t) {
                      return t.write(image, DisplayEeTransfer::configAddresses(), check);
                  },
                  [this](const DisplayTransferResult& r) {
                      // Success is not asked for: after an aborted or failed write, the addresses
                      // in `written` are still marked, because the display keeps those bytes.
                      if (tab_)
                          tab_->ee()->markWritten(r.written);
                  });
}

// Like writeEe(), but limited to the addresses of one table. The table number is fixed here, so
// choosing another table during the transfer changes nothing.
void DisplayConfigWiring::writeTable()
{
    const DisplayEeBytes image = model_.image().working();
    const bool check = tab_->tables()->checkFirst();
    const int table = tab_->tables()->table();
    startTransfer([image, check, table](DisplayEeTransfer& t) {
                      return t.write(image, DisplayEeTransfer::tableAddresses(table), check);
                  },
                  [this](const DisplayTransferResult& r) {
                      if (tab_)
                          tab_->ee()->markWritten(r.written);
                  });
}

// Sends only what was changed and then starts the emulator, so that the result shows on the
// display. The emulator window is opened first, before it is known whether a port is open.
void DisplayConfigWiring::testConfig()
{
    if (openEmulator_)
        openEmulator_();
    const DisplayEeBytes image = model_.image().working();
    std::vector<int> changed;
    // Differences outside the configuration area are left out. If nothing differs, the list is
    // empty, but the job still runs and can start the emulation.
    for (int a : model_.image().differingAddresses())
        if (eemap::isConfigAddress(a))
            changed.push_back(a);
    // The job keeps a reference to the link, so the host's link must live until the worker has
    // ended.
    ControllerLink& link = host_.controller();
    startTransfer([image, changed, &link](DisplayEeTransfer& t) {
                      DisplayTransferResult r = t.write(image, changed, false);
                      // The display goes back to showing data: the emulator's frames.
                      if (r.ok() && link.startEmulation())
                          link.port().pause(kEmulationSettle);
                      return r;
                  },
                  [this](const DisplayTransferResult& r) {
                      if (tab_)
                          tab_->ee()->markWritten(r.written);
                  });
}

// Saves the working image, edits included, whether or not they were written to the display.
// Cancelling the name dialog leaves everything unchanged.
void DisplayConfigWiring::save()
{
    // The file field names the saved session only while that is the source;
    // otherwise it may name a firmware or EE file read from, which a save
    // must not overwrite: then, and without a name, the user says where.
    const bool session = tab_->sources()->dataSource() == int(DisplayDataSource::SavedSession);
    QString path = session ? tab_->sources()->fileName().trimmed() : QString();
    if (path.isEmpty()) {
        const std::optional<QString> chosen = askSaveName();
        if (!chosen)
            return;
        path = *chosen;
    }
    QString error;
    if (!saveDisplayEeFile(path, model_.image().working(), QDateTime::currentDateTime(), &error)) {
        host_.feedback()->alert(QStringLiteral("The configuration was not saved: ") + error);
        return;
    }
    // The name is remembered only after a successful save, so a failed one does not replace the
    // last good name.
    host_.settings().dconf().saveFilename = path;
    // With another source the field names the file to read from, so it keeps its text.
    if (session)
        tab_->sources()->setFileName(path);
    host_.feedback()->status(QStringLiteral("Wrote ") + path);
}

// Proposes the last saved name, or display.sav.hxf in the working directory if there is none.
// Returns nullopt on cancel and also for a blank name.
std::optional<QString> DisplayConfigWiring::askSaveName()
{
    QString start = host_.settings().dconf().saveFilename;
    if (start.trimmed().isEmpty())
        start = host_.settings().workingDir().filePath(QStringLiteral("display.sav.hxf"));
    int pattern = 0;
    const std::optional<QString> chosen =
        host_.boxes()->saveFileName(tab_, QStringLiteral("Save EE HXF File"), start, kSavedPatterns, &pattern);
    if (!chosen || chosen->trimmed().isEmpty())
        return std::nullopt;
    // A name without a dot gets the saved session's suffix.
    return withDefaultSuffix(*chosen, QStringLiteral(".sav.hxf"));
}

// Only picks the file: the image changes when the user asks for a read.
void DisplayConfigWiring::chooseFile()
{
    const bool hxf = tab_->sources()->dataSource() == int(DisplayDataSource::HxfFile);
    const std::optional<QString> chosen =
        host_.boxes()->openFileName(tab_, QStringLiteral("Open EE HXF File"), tab_->sources()->fileName(),
                                    hxf ? kHxfPatterns : kSavedPatterns, &patternIndex_);
    if (!chosen)
        return;
    // The suffix is settled before the tests, so the name tested is the same one that is shown and
    // stored.
    const QString path = withHxfSuffix(*chosen);
    QFile test(path);
    if (const QString why = notAPlainFile(path); !why.isEmpty()) {
        host_.feedback()->alert(why);
        return;
    }
    // Opened only to find out now, not at the later read, that the file cannot be read. Until this
    // succeeds the old name stays in the field.
    if (!test.open(QIODevice::ReadOnly)) {
        host_.feedback()->alert(QStringLiteral("Error opening HXF file ") + path);
        return;
    }
    test.close();
    tab_->sources()->setFileName(path);
    // Stores the name under the current source, just as if it had been typed.
    fileNameEdited(path);
}

// Each file source brings back its own remembered name. Last Session and Device use no file, so
// the field keeps its text.
void DisplayConfigWiring::dataSourceChosen(int source)
{
    const DconfSettings& dc = host_.settings().dconf();
    if (source == int(DisplayDataSource::HxfFile))
        tab_->sources()->setFileName(dc.hxfFilename);
    else if (source == int(DisplayDataSource::SavedSession))
        tab_->sources()->setFileName(dc.saveFilename);
}

// The current source decides which setting gets the name, so typing under Saved Session never
// changes the HXF name. Under the other sources nothing is stored.
void DisplayConfigWiring::fileNameEdited(const QString& name)
{
    DconfSettings& dc = host_.settings().dconf();
    const int source = tab_->sources()->dataSource();
    if (source == int(DisplayDataSource::HxfFile))
        dc.hxfFilename = name;
    else if (source == int(DisplayDataSource::SavedSession))
        dc.saveFilename = name;
}

// The model takes the new type only after it has loaded, and then every panel is refreshed,
// because the word, source and conversion lists depend on it.
void DisplayConfigWiring::chooseFrameType(const QString& name)
{
    QString error;
    const std::optional<FrameType> type =
        loadFrameType(host_.settings().workingDir().filePath(kFrameTypesFileName), name, &error);
    if (!type) {
        // The lists keep what they have.
        host_.feedback()->alert(QStringLiteral("The frame types could not be read: ") + error);
        return;
    }
    model_.setFrameType(*type);
    tab_->refreshAll();
}

void DisplayConfigWiring::storeSession()
{
    DconfSettings& dc = host_.settings().dconf();
    // The image comes from the model and is stored even when the tab is already gone; the panel
    // settings then keep their earlier values. `sessionEe_` is not updated, so Last Session still
    // means the state at the start.
    dc.sessionData = encodeSession(model_.image());
    if (!tab_)
        return;
    DisplaySourcesPanel* sources = tab_->sources();
    dc.sourceFrame = sources->frameTypeName();
    dc.dataSource = sources->dataSource();
    dc.sourceOffsets = sources->sourceOffsets();
    dc.limitSource = sources->limitSelection();
    dc.analogName = model_.analogName();
    dc.panelSelected = tab_->panel();
    dc.viewSelected = tab_->views()->view();
    dc.tableSelected = tab_->tables()->table();
    dc.tableCell = tab_->tables()->selectedEntry();
    dc.magnification = tab_->tables()->magnification();
    dc.startN = tab_->tables()->dataItems();
    dc.startVolts = tab_->tables()->startVolts();
    dc.startDisplay = tab_->tables()->startDisplay();
    dc.eePage = tab_->ee()->page();
}

// The order matters: reports are cut off from the tab, the transfer is told to stop, and only when
// the worker has ended is the session stored. Without the wait, a job could still be using the
// link after this returns.
void DisplayConfigWiring::shutdown()
{
    report_.detach();
    worker_->requestAbort();
    worker_->wait();
    storeSession();
}

}  // namespace sondeck
