/*
 * Prepares the folder, settings file and pseudo-terminals that a run of the program works with,
 * and offers small helpers for driving and inspecting its windows. Settings are written as plain
 * lines and read back either whole or by key through the ini parser. A folder with a port makes
 * its pseudo-terminal first, because the settings it then writes must name that terminal's path.
 */
#include "tests/support/app_fixture.h"

#include <QAction>
#include <QFile>
#include <QMenu>
#include <QWidget>
#include <QtTest>

#include "settings/ini_document.h"
#include "tests/support/test_support.h"

namespace sondeck::test {

bool saveScreenshot(QWidget* w, const QString& name)
{
    const QString file = name.endsWith(QStringLiteral(".png")) ? name : name + QStringLiteral(".png");
    return w->grab().save(screenshotPath(file));
}

WorkFolder::WorkFolder(bool withDataFile, bool withFrameTypes)
{
    // QFile::copy does not replace an existing file; the folder is new, so the names are free.
    const QDir data(dataDir());
    if (withDataFile)
        QFile::copy(data.filePath(QStringLiteral("WBdata.ini")), dir_.filePath(QStringLiteral("WBdata.ini")));
    if (withFrameTypes)
        QFile::copy(data.filePath(QStringLiteral("dConf.ini")), dir_.filePath(QStringLiteral("dConf.ini")));
}

void WorkFolder::writeSettings(const QStringList& lines) const
{
    QFile file(path(QStringLiteral("Sondeck.ini")));
    // On failure QVERIFY records it and returns from this method only; the calling test function
    // runs on.
    QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
    file.write((lines.join(QStringLiteral("\r\n")) + QStringLiteral("\r\n")).toUtf8());
}

QString WorkFolder::readSettings() const
{
    QFile file(path(QStringLiteral("Sondeck.ini")));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

std::optional<QString> WorkFolder::settingsValue(const QString& group, const QString& key) const
{
    IniDocument doc;
    // A key that is present but empty gives an empty string, while a missing file or key gives
    // nothing, so a test can tell them apart.
    if (!doc.readFile(path(QStringLiteral("Sondeck.ini"))) || !doc.contains(group, key))
        return std::nullopt;
    return doc.value(group, key);
}

PtyPair* PtyBank::add()
{
    auto pty = std::make_unique<PtyPair>();
    if (!pty->ok()) {
        qWarning("no pseudo-terminal: %s", qPrintable(pty->error()));
        return nullptr;
    }
    ptys_.push_back(std::move(pty));
    // The vector owns the object through a pointer, so the address returned stays good when later
    // additions make the vector grow.
    return ptys_.back().get();
}

WorkFolderWithPort::WorkFolderWithPort(const QStringList& mainLines)
    : pty_(ptys_.add())
{
    if (!pty_)
        return;
    // The caller's lines come straight after [Main] and so belong to it, unless they open a group
    // of their own.
    writeSettings(QStringList{QStringLiteral("[Main]")} + mainLines +
                  QStringList{QStringLiteral("COM_Port = COM1"), QStringLiteral("[Ports]"),
                              QStringLiteral("COM1 = ") + pty_->slavePath()});
}

void addWaysToClose()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("close box") << "close";
    QTest::newRow("Exit") << "exit";
    QTest::newRow("Ctrl+X") << "ctrl+x";
}

void closeBy(MainWindow* window, const QString& how)
{
    // Any text other than "close" and "exit" is taken as Ctrl+X.
    if (how == "close")
        window->close();
    else if (how == "exit")
        window->exitAction()->trigger();
    else  // as the keyboard delivers it: to the widget that has the focus
        QTest::keyClick(window->focusWidget() ? window->focusWidget() : window, Qt::Key_X, Qt::ControlModifier);
}


QStringList entryTexts(const QMenu* menu)
{
    QStringList out;
    for (const QAction* a : menu->actions())
        out << (a->isSeparator() ? QStringLiteral("-") : a->text());
    return out;
}

}  // namespace sondeck::test
