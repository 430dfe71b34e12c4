// The whole settings load on any "Sondeck.ini", in memory: every group, key
// and list of the file is read without a crash or undefined behaviour; bytes
// that were taken as text render, and rendering what that rendering loads
// gives the same bytes again: nothing read from the file is lost or changed
// in the round trip.
#include "settings/settings_store.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sondeck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    SettingsStore store;
    if (!store.loadSettingsFrom(bytes))
        return 0;
    const QByteArray once = store.renderSettings();
    SettingsStore again;
    if (!again.loadSettingsFrom(once))
        abort();
    if (again.renderSettings() != once)
        abort();
    return 0;
}
