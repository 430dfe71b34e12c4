// The whole settings load on any "Sondeck.ini": every group, key and list of
// the file is read without a crash or undefined behaviour; a file that was
// taken as text is saved, and saving what that file loads writes it again
// unchanged.
#include "settings/settings_store.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sondeck;

namespace {

void writeFile(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        abort();
}

// A working folder with a small frame-types file and no data file.
const QTemporaryDir& folder()
{
    static QTemporaryDir dir;
    static bool ready = false;
    if (!ready) {
        writeFile(QDir(dir.path()).filePath(QStringLiteral("dConf.ini")), "[T]\r\nsrc=w2|w3\r\nw2=L|l16\r\n");
        ready = true;
    }
    return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QDir dir(folder().path());
    const QString ini = dir.filePath(QStringLiteral("Sondeck.ini"));
    writeFile(ini, QByteArray(reinterpret_cast<const char*>(data), qsizetype(size)));
    // Backups of unreadable files must not pile up between runs.
    for (const QString& bad : dir.entryList({QStringLiteral("Sondeck.ini.bad*")}))
        QFile::remove(dir.filePath(bad));

    SettingsStore store;
    const LoadResult first = store.load(dir);
    if (!first.ok())
        abort();
    if (first.settingsSource != SettingsSource::File)
        return 0;

    // Saving what was loaded, loading it and saving again writes the same
    // file: nothing read from the file is lost or changed in the round trip.
    if (!store.save())
        abort();
    QFile saved(ini);
    if (!saved.open(QIODevice::ReadOnly))
        abort();
    const QByteArray once = saved.readAll();
    saved.close();
    SettingsStore again;
    if (!again.load(dir).ok() || !again.save())
        abort();
    if (!saved.open(QIODevice::ReadOnly))
        abort();
    if (saved.readAll() != once)
        abort();
    return 0;
}
