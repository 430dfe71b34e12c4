#include "tests/flash/flash_test_support.h"

#include <QFile>
#include <QFileInfo>

#include "link/hxf_file.h"
#include "settings/ini_document.h"
#include "tests/link/link_test_support.h"
#include "tests/support/test_support.h"

namespace sondeck::test {

void RecordingFlashReport::status(int field, const QString& text, bool highlighted)
{
    {
        std::lock_guard lock(mutex_);
        fields_[field] << text;
        if (highlighted)
            highlighted_ << text;
        ++generation_;
    }
    changed_.notify_all();
}

void RecordingFlashReport::output(const QString& line)
{
    std::lock_guard lock(mutex_);
    output_ << line;
}

void RecordingFlashReport::clearOutput()
{
    std::lock_guard lock(mutex_);
    output_.clear();
}

void RecordingFlashReport::progress(int done, int total)
{
    {
        std::lock_guard lock(mutex_);
        lastProgress_ = total > 0 ? done * 100 / total : 0;
    }
    if (onProgress)
        onProgress(done, total);
}

void RecordingFlashReport::running(bool on)
{
    {
        std::lock_guard lock(mutex_);
        running_.push_back(on);
        ++generation_;
    }
    changed_.notify_all();
}

void RecordingFlashReport::notice(const QString& text)
{
    std::lock_guard lock(mutex_);
    warnings_ << text;
}

void RecordingFlashReport::warning(const QString& text)
{
    std::lock_guard lock(mutex_);
    warnings_ << text;
}

bool RecordingFlashReport::question(const QString& title, const QString& text)
{
    {
        std::lock_guard lock(mutex_);
        questions_ << title + QLatin1Char(':') + text;
    }
    return onQuestion && onQuestion(title);
}

bool RecordingFlashReport::waitUntil(const std::function<bool()>& condition, std::chrono::milliseconds timeout)
{
    // The condition reads the report under its own lock, so it is checked
    // with the mutex released; a report that comes meanwhile moves the
    // generation on and is not missed.
    const auto until = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        quint64 seen = 0;
        {
            std::lock_guard lock(mutex_);
            seen = generation_;
        }
        if (condition())
            return true;
        std::unique_lock lock(mutex_);
        if (!changed_.wait_until(lock, until, [&] { return generation_ != seen; })) {
            lock.unlock();
            return condition();
        }
    }
}

bool RecordingFlashReport::waitForEnd(std::chrono::milliseconds timeout)
{
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, timeout, [&] { return !running_.empty() && !running_.back(); });
}

QStringList RecordingFlashReport::field(int f) const
{
    std::lock_guard lock(mutex_);
    const auto it = fields_.find(f);
    return it == fields_.end() ? QStringList() : it->second;
}

QStringList RecordingFlashReport::highlighted() const
{
    std::lock_guard lock(mutex_);
    return highlighted_;
}

QStringList RecordingFlashReport::output() const
{
    std::lock_guard lock(mutex_);
    return output_;
}

QStringList RecordingFlashReport::warnings() const
{
    std::lock_guard lock(mutex_);
    return warnings_;
}

QStringList RecordingFlashReport::questions() const
{
    std::lock_guard lock(mutex_);
    return questions_;
}

int RecordingFlashReport::lastProgress() const
{
    std::lock_guard lock(mutex_);
    return lastProgress_;
}

LinkOnUnit::LinkOnUnit()
{
    ensureCoreApplication();
    port_ = std::make_unique<SerialPort>();
    link_ = std::make_unique<ControllerLink>(*port_, frames_);
}

LinkOnUnit::~LinkOnUnit()
{
    link_.reset();
    port_.reset();
    if (line_)
        line_->stop();
}

bool LinkOnUnit::connect(sim::Unit& unit, sim::LineFaults faults)
{
    disconnect();
    sim::TransportOptions options;
    options.faults = faults;
    line_ = std::make_unique<sim::PtyTransport>(unit, options);
    std::string error;
    if (!line_->start(&error))
        return false;
    return port_->openDevice(QString::fromStdString(line_->slavePath()), QStringLiteral("COM3"), false);
}

void LinkOnUnit::disconnect()
{
    port_->closeLinkPort();
    if (line_)
        line_->stop();
}

FlashCatalog shippedCatalog()
{
    FlashCatalog catalog;
    const QString path = dataDir() + QStringLiteral("/WBdata.ini");
    catalog.dataFile.readFile(path);
    catalog.dataFileName = QFileInfo(path).fileName();
    catalog.controllerList = catalog.dataFile.value(QStringLiteral("General"), QStringLiteral("Controller_List"));
    catalog.displayList = catalog.dataFile.value(QStringLiteral("General"), QStringLiteral("Display_List"));
    return catalog;
}

QByteArray hxfText(const QByteArray& code, const QByteArray& ee, int codeStart)
{
    QByteArray text = "!Made for a test\r\n!\r\n";
    for (int a = 0; a < code.size(); a += 16)
        text += formatHxfRecord(QLatin1Char('C'), codeStart + a, code.mid(a, 16)).toLatin1() + "\r\n";
    for (int a = 0; a < ee.size(); a += 16)
        text += formatHxfRecord(QLatin1Char('E'), a, ee.mid(a, 16)).toLatin1() + "\r\n";
    text += kHxfEndRecord.toLatin1() + "\r\n";
    return text;
}

QByteArray patternBytes(int size, int seed)
{
    QByteArray b(size, '\0');
    uint32_t x = 0x9E3779B9u ^ uint32_t(seed);
    for (int i = 0; i < size; ++i) {
        x = x * 1664525u + 1013904223u;
        b[i] = char((x >> 24) & 0xFF);
    }
    return b;
}

}  // namespace sondeck::test
