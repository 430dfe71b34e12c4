// The sondeck program ended by a signal (kill, a desktop logout, Ctrl+C in
// its terminal) goes through its one shut-down path: the settings are saved,
// the port is closed and its lock file removed, and the process exits.
#include <gtest/gtest.h>

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QThread>

#include <csignal>

#include "tests/support/pty_pair.h"
#include "tests/support/test_support.h"

namespace {

using sondeck::test::PtyPair;

// Whether process `pid` has `device` open.
bool holds(qint64 pid, const QString& device)
{
    QDirIterator fds(QStringLiteral("/proc/%1/fd").arg(pid), QDir::System | QDir::Files | QDir::NoDotAndDotDot);
    while (fds.hasNext())
        if (QFileInfo(fds.next()).symLinkTarget() == device)
            return true;
    return false;
}

// Lock files naming the device (QSerialPort puts "LCK.." and the device's
// name under /dev in the first lock folder it may write to).
QStringList lockFilesFor(const QString& device)
{
    QString name = device;
    name.remove(0, QStringLiteral("/dev/").size());
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    QStringList found;
    for (const char* folder : {"/var/lock", "/etc/locks", "/var/spool/locks", "/var/spool/uucp", "/tmp",
                               "/var/lock/lockdev", "/run/lock"}) {
        const QString path = QStringLiteral("%1/LCK..%2").arg(QLatin1String(folder), name);
        if (QFileInfo::exists(path))
            found << path;
    }
    return found;
}

class Termination : public ::testing::TestWithParam<int> {};

TEST_P(Termination, SavesTheSettingsClosesThePortAndExits)
{
    const int signalNumber = GetParam();
    PtyPair pty;
    ASSERT_TRUE(pty.ok()) << pty.error().toStdString();
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    for (const char* name : {"WBdata.ini", "dConf.ini"})
        ASSERT_TRUE(QFile::copy(sondeck::test::dataDir() + QLatin1Char('/') + QLatin1String(name),
                                dir.filePath(QLatin1String(name))));
    const QByteArray settings = "[Main]\r\nAutoOpen_Port = 1\r\nCOM_Port = COM9\r\nMain_Panel = 1\r\n[Ports]\r\nCOM9 = " +
                                pty.slavePath().toLocal8Bit() + "\r\n";
    {
        QFile f(dir.filePath("Sondeck.ini"));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(settings);
    }

    QProcess sondeck;
    sondeck.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    sondeck.setProcessEnvironment(env);
    sondeck.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    sondeck.start(QStringLiteral(SONDECK_PROGRAM), {});
    ASSERT_TRUE(sondeck.waitForStarted(10000));

    // Running once it holds the port it opened at start-up.
    QElapsedTimer clock;
    clock.start();
    while (!holds(sondeck.processId(), pty.slavePath()) && clock.elapsed() < 20000 &&
           sondeck.state() == QProcess::Running)
        QThread::msleep(20);
    ASSERT_TRUE(holds(sondeck.processId(), pty.slavePath())) << "sondeck never opened " << pty.slavePath().toStdString();
    const QStringList locksWhileOpen = lockFilesFor(pty.slavePath());

    ASSERT_EQ(::kill(pid_t(sondeck.processId()), signalNumber), 0);
    ASSERT_TRUE(sondeck.waitForFinished(15000));
    EXPECT_EQ(sondeck.exitStatus(), QProcess::NormalExit) << "killed by the signal, nothing saved";
    EXPECT_EQ(sondeck.exitCode(), 0);

    QFile f(dir.filePath("Sondeck.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray saved = f.readAll();
    // What only the shut-down writes: the window, the history, the groups.
    EXPECT_TRUE(saved.contains("Window_Params = ")) << saved.toStdString();
    EXPECT_TRUE(saved.contains("Command_History = "));
    EXPECT_TRUE(saved.contains("[Emul]"));
    EXPECT_TRUE(saved.contains("COM_Port = COM9\r\n"));
    EXPECT_TRUE(saved.contains("Main_Panel = 1\r\n"));
    // The port's lock went with the port.
    for (const QString& lock : locksWhileOpen)
        EXPECT_FALSE(QFileInfo::exists(lock)) << lock.toStdString() << " was left behind";
}

TEST(TerminationDuringStartUp, ABoxWaitingForAnAnswerDoesNotHoldTheProgram)
{
    // Without a data file start-up shows a warning box and waits for OK;
    // a signal then still ends the program through the shut-down path.
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    ASSERT_TRUE(QFile::copy(sondeck::test::dataDir() + QStringLiteral("/dConf.ini"), dir.filePath("dConf.ini")));
    QProcess sondeck;
    sondeck.setWorkingDirectory(dir.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    sondeck.setProcessEnvironment(env);
    sondeck.start(QStringLiteral(SONDECK_PROGRAM), {});
    ASSERT_TRUE(sondeck.waitForStarted(10000));
    EXPECT_FALSE(sondeck.waitForFinished(1500)) << "the warning box should be waiting";
    ASSERT_EQ(::kill(pid_t(sondeck.processId()), SIGTERM), 0);
    ASSERT_TRUE(sondeck.waitForFinished(15000));
    EXPECT_EQ(sondeck.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sondeck.exitCode(), 0);
    QFile f(dir.filePath("Sondeck.ini"));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly)) << "the settings were not saved";
    EXPECT_TRUE(f.readAll().contains("Window_Params = "));
}

INSTANTIATE_TEST_SUITE_P(Signals, Termination, ::testing::Values(SIGTERM, SIGHUP, SIGINT),
                         [](const ::testing::TestParamInfo<int>& info) {
                             switch (info.param) {
                             case SIGTERM:
                                 return std::string("SIGTERM");
                             case SIGHUP:
                                 return std::string("SIGHUP");
                             default:
                                 return std::string("SIGINT");
                             }
                         });

}  // namespace
