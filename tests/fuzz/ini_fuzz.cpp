// The settings/INI parser and the list operations that read its values:
// any bytes must parse or be refused without a crash, a write out of bounds
// or a hang, and a parsed document must survive being written and read back.
#include "settings/ini_document.h"
#include "settings/text_lists.h"

#include <QByteArray>

#include <cstddef>
#include <cstdint>
#include <cstdlib>

using namespace sondeck;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
    for (bool latin1 : {false, true}) {
        IniDocument doc;
        if (doc.parse(bytes, latin1) != IniDocument::ParseStatus::Ok)
            continue;

        const QStringList groups = doc.groups();
        for (const QString& group : groups) {
            for (const auto& [key, value] : doc.entries(group)) {
                // Every value may be a ">" redirection: chains and cycles end.
                lookupRedirectable(doc, group, key, QStringLiteral("fallback"));
                choicesFromList(value);
                listInt(value, 1);
                listNumber(value, 2);
                parseHexLenient(value);
            }
        }
        const QString table = buildStringTable(doc);
        expandStringRef(table, QStringLiteral("*DAC"));

        // Writing back and reading again gives the same groups and values.
        IniDocument again;
        if (again.parse(doc.toBytes(), latin1) != IniDocument::ParseStatus::Ok)
            abort();
        if (again.groups() != groups)
            abort();
        for (const QString& group : groups) {
            if (again.entries(group) != doc.entries(group))
                abort();
        }

        // Setting a value keeps the document readable.
        doc.setValue(QStringLiteral("Main"), QStringLiteral("COM_Port"), QStringLiteral("COM3"));
        if (doc.value(QStringLiteral("Main"), QStringLiteral("COM_Port")) != QStringLiteral("COM3"))
            abort();
    }
    return 0;
}
