// Which folder Sondeck works in, and what its first start in the
// configuration folder copies there: never a file the user already has.
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include "settings/work_folder.h"

namespace sondeck {
namespace {

// Gives each test its own temporary tree, so no test sees the real configuration folder or another
// test's files. Tests vary places_ and pass it to prepareWorkFolder.
class WorkFolderTest : public ::testing::Test {
protected:
    // Creates the configuration home but not its "sondeck" subfolder, and leaves "cwd" empty, so a
    // test begins in the state of a first start. The folder "nowhere" is listed first among the
    // shipped places but isn't created: a copy succeeds only if the search goes on to the second
    // place.
    void SetUp() override
    {
        ASSERT_TRUE(root_.isValid());
        for (const char* folder : {"cwd", "config", "shipped", "elsewhere"})
            ASSERT_TRUE(QDir(root_.path()).mkpath(QLatin1String(folder)));
        // The word "shipped" marks where a file came from; a later test writes "mine" to tell the
        // user's version apart.
        write("shipped/WBdata.ini", "[Fuels]\r\nshipped\r\n");
        write("shipped/dConf.ini", "[Types]\r\nshipped\r\n");
        places_.current = path("cwd");
        places_.configHome = path("config");
        places_.shippedData = {path("nowhere"), path("shipped")};
    }

    QString path(const QString& relative) const { return root_.filePath(relative); }
    void write(const QString& relative, const QByteArray& bytes)
    {
        // WriteOnly truncates, so a second write replaces the file. A failed ASSERT leaves this
        // helper, not the test that called it.
        QFile file(path(relative));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
    }
    QByteArray read(const QString& relative) const
    {
        QFile file(path(relative));
        // The marker keeps an absent file distinct from an empty one when a test compares
        // contents.
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir root_;
    WorkFolderPlaces places_;
};

TEST_F(WorkFolderTest, ChoosesTheNamedFolderThenAPreparedCurrentOneThenTheConfigFolder)
{
    // Named: used as it is, nothing copied into it.
    WorkFolder named = prepareWorkFolder(path("elsewhere"), places_);
    ASSERT_TRUE(named.ok()) << named.error.toStdString();
    EXPECT_EQ(named.path, path("elsewhere"));
    EXPECT_TRUE(named.copied.isEmpty());
    EXPECT_FALSE(QFile::exists(path("elsewhere/dConf.ini")));

    // A named folder that doesn't exist is an error that repeats its name; there is no fallback to
    // the current or configuration folder.
    const WorkFolder missing = prepareWorkFolder(path("no-such-folder"), places_);
    EXPECT_FALSE(missing.ok());
    EXPECT_TRUE(missing.error.contains(QLatin1String("no-such-folder"))) << missing.error.toStdString();

    // Any one of the three files makes the current folder a working folder.
    for (const char* file : {"Sondeck.ini", "WBdata.ini", "dConf.ini"}) {
        // One byte of content that isn't a valid ini file is enough: the file's presence decides.
        write(QStringLiteral("cwd/") + QLatin1String(file), "x");
        const WorkFolder current = prepareWorkFolder({}, places_);
        EXPECT_EQ(current.path, path("cwd")) << file;
        EXPECT_FALSE(current.isConfigFolder) << file;
        // Removed before the next pass, so each name has to qualify the folder alone.
        QFile::remove(path(QStringLiteral("cwd/") + QLatin1String(file)));
    }
    EXPECT_FALSE(QFile::exists(path("config/sondeck")));
}

TEST_F(WorkFolderTest, FirstStartFillsTheConfigFolderOnceAndKeepsTheUsersFiles)
{
    // No folder is named and the current one holds none of the three files, so the choice falls to
    // the configuration folder.
    const WorkFolder first = prepareWorkFolder({}, places_);
    ASSERT_TRUE(first.ok()) << first.error.toStdString();
    EXPECT_TRUE(first.isConfigFolder);
    EXPECT_EQ(first.path, path("config/sondeck"));
    // The list is compared in order, WBdata.ini before dConf.ini, as in the message below.
    EXPECT_EQ(first.copied, (QStringList{"WBdata.ini", "dConf.ini"}));
    EXPECT_EQ(read("config/sondeck/WBdata.ini"), "[Fuels]\r\nshipped\r\n");
    const QString said = firstStartMessage(first, QStringLiteral("\n"));
    EXPECT_TRUE(said.contains(path("config/sondeck"))) << said.toStdString();
    EXPECT_TRUE(said.contains(QLatin1String("copied the shipped data files WBdata.ini and dConf.ini"))) << said.toStdString();

    // The second start says nothing; a fuel the user added stays.
    write("config/sondeck/WBdata.ini", "[Fuels]\r\nmine\r\n");
    const WorkFolder second = prepareWorkFolder({}, places_);
    EXPECT_TRUE(second.copied.isEmpty());
    EXPECT_TRUE(firstStartMessage(second, QStringLiteral("\n")).isEmpty());
    EXPECT_EQ(read("config/sondeck/WBdata.ini"), "[Fuels]\r\nmine\r\n");

    // Only what went missing comes back.
    QFile::remove(path("config/sondeck/dConf.ini"));
    const WorkFolder third = prepareWorkFolder({}, places_);
    EXPECT_EQ(third.copied, QStringList{"dConf.ini"});
    EXPECT_EQ(read("config/sondeck/WBdata.ini"), "[Fuels]\r\nmine\r\n");
    EXPECT_EQ(read("config/sondeck/dConf.ini"), "[Types]\r\nshipped\r\n");
}

TEST_F(WorkFolderTest, SaysWhatIsWrongWhenTheConfigFolderCannotBeFilled)
{
    // No shipped data anywhere: the frame-types file cannot be had.
    places_.shippedData = {path("nowhere")};
    const WorkFolder noData = prepareWorkFolder({}, places_);
    EXPECT_FALSE(noData.ok());
    // The message has to offer the option that names a folder and list the place that was
    // searched.
    EXPECT_TRUE(noData.error.contains(QLatin1String("--workdir"))) << noData.error.toStdString();
    EXPECT_TRUE(noData.error.contains(path("nowhere"))) << noData.error.toStdString();

    // A file where the folder should be.
    write("blocked", "x");
    places_.configHome = path("blocked");
    const WorkFolder blocked = prepareWorkFolder({}, places_);
    EXPECT_FALSE(blocked.ok());
    EXPECT_TRUE(blocked.error.contains(path("blocked/sondeck"))) << blocked.error.toStdString();

    // With no configuration home there is nothing left to choose, which must be reported as an
    // error.
    places_.configHome.clear();
    EXPECT_FALSE(prepareWorkFolder({}, places_).ok());
}

}  // namespace
}  // namespace sondeck
