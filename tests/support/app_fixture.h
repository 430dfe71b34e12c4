#pragma once
// A Sondeck run in a temporary working folder holding copies of the shipped
// data files, with message boxes answered and recorded instead of shown.
#include <QColor>
#include <QDir>
#include <QFont>
#include <QList>
#include <QPair>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <vector>

#include "app/app_controller.h"
#include "app/main_window.h"
#include "gui/ui_feedback.h"
#include "tests/support/pty_pair.h"

class QMenu;
class QWidget;

namespace sondeck::test {

// Where a window test keeps its screenshots for a look by eye: the folder
// $SONDECK_SCREENSHOT_DIR names, or "sondeck-screenshots" in the temporary
// folder. `name` is the file's name, ".png" included.
inline QString screenshotPath(const QString& name)
{
    const QString dir = qEnvironmentVariableIsEmpty("SONDECK_SCREENSHOT_DIR")
                            ? QDir::temp().filePath(QStringLiteral("sondeck-screenshots"))
                            : qEnvironmentVariable("SONDECK_SCREENSHOT_DIR");
    QDir().mkpath(dir);
    return QDir(dir).filePath(name);
}

// Saves what `w` shows where `screenshotPath` puts `name` (".png" added when
// missing); false when it could not be saved.
bool saveScreenshot(QWidget* w, const QString& name);

class RecordingBoxes : public BoxPresenter {
public:
    void notice(QWidget*, const QString& text) override { notices << text; }
    void warning(QWidget*, const QString& text) override { warnings << text; }
    bool question(QWidget*, const QString& title, const QString& text) override
    {
        questions << qMakePair(title, text);
        return questionAnswer;
    }
    std::optional<QString> input(QWidget*, const QString& title, const QString& prompt, const QString&) override
    {
        inputs << qMakePair(title, prompt);
        return inputAnswer;
    }
    std::optional<QFont> chooseFont(QWidget*, const QFont& current) override
    {
        fontsOffered << current;
        return fontAnswer;
    }
    void beep() override
    {
        ++beeps;
        if (onBeep)
            onBeep();
    }

    // A worker's boxes: recorded like the others; closed at once unless
    // `holdModeless` is on, then open until `closeModelessBoxes`.
    int openModeless(BoxKind kind, const QString& text, std::function<void()> closed) override
    {
        (kind == BoxKind::Notice ? notices : warnings) << text;
        if (!holdModeless) {
            if (closed)
                closed();
            return 0;
        }
        const int token = ++lastModeless_;
        openModeless_[token] = std::move(closed);
        return token;
    }
    void closeModeless(int token) override
    {
        const auto it = openModeless_.find(token);
        if (it == openModeless_.end())
            return;
        const std::function<void()> closed = it->second;
        openModeless_.erase(it);
        if (closed)
            closed();
    }
    int modelessOpen() const { return int(openModeless_.size()); }
    void closeModelessBoxes()
    {
        while (!openModeless_.empty())
            closeModeless(openModeless_.begin()->first);
    }
    // The open-file dialog: answers `fileAnswer`, having chosen pattern
    // `filePatternAnswer` when that is set.
    std::optional<QString> openFileName(QWidget*, const QString& title, const QString&, const QStringList& filters,
                                        int* filterIndex) override
    {
        fileDialogs << title;
        fileFilters = filters;
        if (filterIndex)
            fileDialogPatterns << *filterIndex;
        if (filterIndex && filePatternAnswer)
            *filterIndex = *filePatternAnswer;
        return fileAnswer;
    }
    // The save-file dialog: answered as the open-file dialog.
    std::optional<QString> saveFileName(QWidget* parent, const QString& title, const QString& start,
                                        const QStringList& filters, int* filterIndex) override
    {
        saveDialogStarts << start;
        return openFileName(parent, title, start, filters, filterIndex);
    }

    // The colour chooser: answers `colourAnswer`.
    std::optional<QColor> chooseColour(QWidget*, const QColor& current) override
    {
        coloursOffered << current;
        return colourAnswer;
    }

    QStringList notices;
    QStringList warnings;
    QList<QColor> coloursOffered;
    std::optional<QColor> colourAnswer;
    QList<QPair<QString, QString>> questions;
    QList<QPair<QString, QString>> inputs;
    QList<QFont> fontsOffered;
    bool questionAnswer = false;
    std::optional<QString> inputAnswer;
    std::optional<QFont> fontAnswer;
    int beeps = 0;
    std::function<void()> onBeep;  // called after each beep is counted
    bool holdModeless = false;
    QStringList fileDialogs;
    QStringList fileFilters;
    QList<int> fileDialogPatterns;  // the pattern each dialog opened with
    std::optional<QString> fileAnswer;
    std::optional<int> filePatternAnswer;
    QStringList saveDialogStarts;

private:
    int lastModeless_ = 0;
    std::map<int, std::function<void()>> openModeless_;
};

// One run of Sondeck, its boxes answered and recorded.
struct Run {
    RecordingBoxes boxes;
    AppController app{&boxes};
    MainWindow* window() { return app.window(); }
    UiFeedback* fb() { return app.feedback(); }
};

// The working folder of one run.
class WorkFolder {
public:
    // With copies of WBdata.ini and dConf.ini unless told otherwise.
    explicit WorkFolder(bool withDataFile = true, bool withFrameTypes = true);

    bool ok() const { return dir_.isValid(); }
    QDir dir() const { return QDir(dir_.path()); }
    QString path(const QString& name) const { return dir_.filePath(name); }

    // Writes "Sondeck.ini" from lines (joined with CR LF).
    void writeSettings(const QStringList& lines) const;
    QString readSettings() const;  // "" when there is none
    // The value of `key` in `group` of "Sondeck.ini" as written (or nothing).
    std::optional<QString> settingsValue(const QString& group, const QString& key) const;

private:
    QTemporaryDir dir_;
};

// Pseudo-terminals standing in for serial adapters.
class PtyBank {
public:
    // A new pty; nullptr (and a failure message) when none can be made.
    PtyPair* add();
    PtyPair* at(int i) const { return ptys_.at(size_t(i)).get(); }

private:
    std::vector<std::unique_ptr<PtyPair>> ptys_;
};

// A working folder whose "Sondeck.ini" names one pseudo-terminal as COM1, the
// port opened at start; `mainLines` go into [Main] before "COM_Port = COM1".
// pty() is nullptr (and no settings are written) when no pty can be made.
class WorkFolderWithPort : public WorkFolder {
public:
    explicit WorkFolderWithPort(const QStringList& mainLines = {});
    PtyPair* pty() const { return pty_; }

private:
    PtyBank ptys_;
    PtyPair* pty_ = nullptr;
};

// The ways out of the main window, as QtTest data rows in a column "how":
// "close" (the close box), "exit" (the Exit item) and "ctrl+x".
void addWaysToClose();
// Leaves `window` the way `how` names.
void closeBy(MainWindow* window, const QString& how);

// The texts of a menu's entries, separators as "-".
QStringList entryTexts(const QMenu* menu);

}  // namespace sondeck::test
