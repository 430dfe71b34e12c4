/*
 * Builds the viewer's widgets, shows frames in them and turns clicks into signals, while edits of
 * mode, rate and file name go straight into the shared settings. A click changes no button label
 * by itself: the owner acts on the signal and then calls the matching set method. showFrame()
 * thins out the updates with one time stamp per display slot, read from a single timer started in
 * the constructor. refreshRate() ties the rate field to the log mode and must follow a change of
 * mode.
 */
#include "frames/data_viewer_window.h"

#include <QCloseEvent>
#include <QComboBox>
#include <QFont>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShortcut>
#include <QStatusBar>
#include <QVBoxLayout>

#include "frames/data_logger.h"
#include "gui/window_geometry.h"
#include "settings/settings_store.h"
#include "settings/text_lists.h"

namespace sondeck {

DataViewerWindow::DataViewerWindow(DataSettings& settings, QWidget* parent)
    : QWidget(parent, Qt::Window | Qt::WindowStaysOnTopHint), settings_(settings)
{
    setWindowTitle(kDataViewerTitle);
    setObjectName(QStringLiteral("dataViewer"));

    lambda_ = new QLabel(QStringLiteral("32.000"), this);
    lambda_->setObjectName(QStringLiteral("lambdaReadout"));
    QFont big(QStringLiteral("DejaVu Sans Mono"));
    big.setStyleHint(QFont::Monospace);
    big.setPointSize(40);
    big.setBold(true);
    lambda_->setFont(big);
    lambda_->setAlignment(Qt::AlignCenter);

    wordLine_ = new QLabel(QStringLiteral("X"), this);
    wordLine_->setObjectName(QStringLiteral("wordLine"));
    wordLine_->setAlignment(Qt::AlignCenter);

    log_ = new QPushButton(QStringLiteral("Log"), this);
    log_->setObjectName(QStringLiteral("logButton"));
    log_->setToolTip(QStringLiteral("Log on Press: one record per press. Logs/Sec, Secs/Log: start and stop the log. "
                                    "F8 sets a marker while logging."));
    connect(log_, &QPushButton::clicked, this, &DataViewerWindow::logPressed);

    mode_ = new QComboBox(this);
    mode_->setObjectName(QStringLiteral("logModeChooser"));
    // Filling the empty chooser and setting its index can both raise currentIndexChanged, so the
    // connection comes after them; made earlier, it would overwrite the stored mode with 0 as soon
    // as the first item went in.
    mode_->addItems(kLogModeList.split(u'|'));
    mode_->setCurrentIndex(std::clamp(settings_.logMode, 0, 2));
    connect(mode_, &QComboBox::currentIndexChanged, this, [this](int index) {
        if (index < 0)
            return;
        settings_.logMode = index;
        refreshRate();
        emit modeChanged(index);
    });

    rate_ = new QLineEdit(this);
    rate_->setObjectName(QStringLiteral("rateField"));
    rate_->setMaximumWidth(60);
    // textEdited comes from typing only, so the setText() in refreshRate() cannot write a value
    // back. The number goes to the setting of the current mode, and the other mode keeps its own.
    connect(rate_, &QLineEdit::textEdited, this, [this](const QString& text) {
        const int n = parseIntLenient(text);
        if (settings_.logMode == 1)
            settings_.logsPerSec = n;
        else if (settings_.logMode == 2)
            settings_.secsPerLog = n;
    });

    options_ = new QPushButton(QStringLiteral("Options Setup..."), this);
    options_->setObjectName(QStringLiteral("optionsButton"));
    connect(options_, &QPushButton::clicked, this, &DataViewerWindow::optionsRequested);

    file_ = new QLineEdit(settings_.logFilename, this);
    file_->setObjectName(QStringLiteral("logFileField"));
    connect(file_, &QLineEdit::textEdited, this, [this](const QString& text) { settings_.logFilename = text; });

    fileButton_ = new QPushButton(QStringLiteral("File..."), this);
    fileButton_->setObjectName(QStringLiteral("fileButton"));
    connect(fileButton_, &QPushButton::clicked, this, &DataViewerWindow::fileRequested);

    chart_ = new QPushButton(QStringLiteral("Chart..."), this);
    chart_->setObjectName(QStringLiteral("chartButton"));
    chart_->setToolTip(QStringLiteral("The logged items over the last seconds"));
    connect(chart_, &QPushButton::clicked, this, &DataViewerWindow::chartRequested);

    record_ = new QPushButton(QStringLiteral("Record"), this);
    record_->setObjectName(QStringLiteral("recordButton"));
    record_->setToolTip(QStringLiteral("Keep every byte the controller sends, with its time, in a recording to "
                                       "look at, log or replay later"));
    connect(record_, &QPushButton::clicked, this, &DataViewerWindow::recordRequested);

    openRecording_ = new QPushButton(QStringLiteral("Open recording..."), this);
    openRecording_->setObjectName(QStringLiteral("openRecordingButton"));
    openRecording_->setToolTip(QStringLiteral("Show a recording here as if it came from the line: values, chart and "
                                              "log"));
    connect(openRecording_, &QPushButton::clicked, this, &DataViewerWindow::openRecordingRequested);

    playSpeed_ = new QComboBox(this);
    playSpeed_->setObjectName(QStringLiteral("playSpeedChooser"));
    // playFast() tests for index 1, so the order of these two entries matters.
    playSpeed_->addItems({QStringLiteral("At recorded speed"), QStringLiteral("As fast as possible")});

    message_ = new QLabel(this);
    message_->setObjectName(QStringLiteral("logMessage"));
    message_->setWordWrap(true);

    bar_ = new QStatusBar(this);
    bar_->setSizeGripEnabled(false);
    for (std::size_t i = 0; i < fields_.size(); ++i) {
        fields_[i] = new QLabel(QStringLiteral("????"), bar_);
        fields_[i]->setObjectName(QStringLiteral("statusField%1").arg(i));
        fields_[i]->setAlignment(Qt::AlignCenter);
        fields_[i]->setFrameShape(QFrame::Panel);
        fields_[i]->setFrameShadow(QFrame::Sunken);
        bar_->addWidget(fields_[i], 1);
    }

    auto* controls = new QGridLayout;
    controls->addWidget(log_, 0, 0);
    controls->addWidget(mode_, 0, 1);
    controls->addWidget(rate_, 0, 2);
    controls->addWidget(options_, 0, 3);
    controls->addWidget(file_, 1, 0, 1, 3);
    controls->addWidget(fileButton_, 1, 3);
    controls->addWidget(record_, 2, 0);
    controls->addWidget(openRecording_, 2, 1);
    controls->addWidget(playSpeed_, 2, 2);
    controls->addWidget(chart_, 2, 3);
    controls->addWidget(message_, 3, 0, 1, 4);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(lambda_, 1);
    layout->addWidget(wordLine_);
    layout->addLayout(controls);
    layout->addWidget(bar_);

    // The shortcut works while this window is active and emits markRequested whether or not a log
    // is running; the receiver has to decide.
    auto* mark = new QShortcut(QKeySequence(Qt::Key_F8), this);
    connect(mark, &QShortcut::activated, this, &DataViewerWindow::markRequested);

    // The timer has to run before the first showFrame(), which reads elapsed() from it.
    shown_.start();
    refreshRate();
    applyWindowGeometry(*this, settings_.window);
}

void DataViewerWindow::setRecording(bool on)
{
    record_->setText(on ? QStringLiteral("Stop recording") : QStringLiteral("Record"));
}

void DataViewerWindow::setPlaying(bool on)
{
    openRecording_->setText(on ? QStringLiteral("Stop playing") : QStringLiteral("Open recording..."));
    // Locked while playing, so that the user cannot change what playFast() returns midway.
    playSpeed_->setEnabled(!on);
}

bool DataViewerWindow::playFast() const
{
    return playSpeed_->currentIndex() == 1;
}

// The time stamps are kept, so a new rate counts from each slot's last update and applies from the
// next frame.
void DataViewerWindow::setDisplayRates(const std::array<int, kFrameItemCount>& ratesMs)
{
    ratesMs_ = ratesMs;
}

void DataViewerWindow::refreshRate()
{
    const RateField r = rateFieldFor(settings_.logMode, settings_.logsPerSec, settings_.secsPerLog);
    rate_->setText(r.text);
    rate_->setEnabled(r.enabled);
}

// Slots 0 to 12 are the status fields, 13 the word line and 14 the lambda readout. A frame that
// comes too early for a slot is dropped for that slot, not queued; the next one that is due brings
// its own values. With a rate of 200 ms and an update at 1000, a frame at 1150 is skipped and one
// at 1200 is shown.
void DataViewerWindow::showFrame(const DataFrame& frame)
{
    const qint64 now = shown_.elapsed();
    // Due when its item's "Display Update" has passed since it last changed.
    auto due = [&](std::size_t slot, int rateMs) {
        // A stamp of 0 means not shown yet, so the first frame passes whatever the rate, and a
        // rate of 0 lets each frame through.
        if (rateMs > 0 && lastShown_[slot] != 0 && now - lastShown_[slot] < rateMs)
            return false;
        // Asking also takes the turn: the stamp moves on here, so due() may be called only once
        // per slot and frame. The floor of 1 keeps an update at 0 ms from looking like none at
        // all.
        lastShown_[slot] = std::max<qint64>(now, 1);
        return true;
    };
    const auto texts = viewerStatusTexts(frame);
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (due(i, ratesMs_[i]))
            fields_[i]->setText(texts[i]);
    }
    // The word line shows Lambda-16 and Ipx; the readout Lambda-16.
    if (due(kViewerStatusFields, std::min(ratesMs_[kWordLambda16], ratesMs_[kWordIpx])))
        wordLine_->setText(viewerWordLine(frame));
    if (due(kViewerStatusFields + 1, ratesMs_[kWordLambda16]))
        lambda_->setText(viewerLambdaText(frame));
}

void DataViewerWindow::showCounters(const QString& counters)
{
    setWindowTitle(viewerTitleWithCounters(counters));
}

void DataViewerWindow::setLogging(bool on)
{
    log_->setText(on ? QStringLiteral("Stop") : QStringLiteral("Log"));
}

void DataViewerWindow::showLogMessage(const QString& text, bool alert)
{
    message_->setText(text);
    message_->setStyleSheet(alert ? QStringLiteral("background: #FFFFAA; color: #A00000;") : QString());
}

// setText() does not raise textEdited, so settings_.logFilename stays as it is and the caller has
// to store the name itself.
void DataViewerWindow::setLogFileName(const QString& name)
{
    file_->setText(name);
}

void DataViewerWindow::closeEvent(QCloseEvent* event)
{
    // Stored before closed() goes out, so a receiver that saves the settings gets the final
    // geometry.
    storeWindowGeometry(*this, settings_.window);
    emit closed();
    QWidget::closeEvent(event);
}

}  // namespace sondeck
