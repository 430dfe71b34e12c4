/*
 * Decides whether the unit on the line is of the kind a procedure needs, and words the refusal
 * when it is not. checkUnitKind repeats the version query until two replies in a row agree, looks
 * that reply's hardware code up in the catalog, and asks the unit itself with "i01" only when the
 * catalog gives no kind. A step that fails returns early with its message, so ok is set only at
 * the end.
 */
#include "link/unit_kind.h"

#include "link/controller_link.h"
#include "link/serial_port.h"
#include "settings/settings_store.h"
#include "settings/text_lists.h"

namespace sondeck {

namespace {

constexpr int kMaxModels = 101;
constexpr int kMaxRoms = 100;
// Version queries made at most to get two that agree.
constexpr int kVersionQueries = 4;

// Models are read from index 0 and their roms fields from index 1. Either scan ends at the first
// empty field, so entries behind a gap are not found. Codes are compared as text without regard to
// case: a field "1f" matches "1F".
bool listsCode(const UnitCatalog& catalog, const QString& models, int hardwareCode)
{
    const QString code = hex2(hardwareCode);
    for (int m = 0; m < kMaxModels; ++m) {
        const QString model = listField(models, m);
        if (model.isEmpty())
            break;
        const QString roms = lookupRedirectable(catalog.dataFile, model, QStringLiteral("roms"), QString()).value;
        for (int k = 1; k <= kMaxRoms; ++k) {
            const QString field = listField(roms, k);
            if (field.isEmpty())
                break;
            if (field.compare(code, Qt::CaseInsensitive) == 0)
                return true;
        }
    }
    return false;
}

}  // namespace

UnitCatalog unitCatalogFrom(const SettingsStore& store)
{
    return UnitCatalog{store.dataFile(), store.lists().controllerList, store.lists().displayList};
}

UnitKind unitKindOfCode(const UnitCatalog& catalog, int hardwareCode)
{
    if (listsCode(catalog, catalog.controllerList, hardwareCode))
        return UnitKind::Controller;
    // Reached only when no controller model lists the code, so a code in both lists counts as a
    // controller.
    if (listsCode(catalog, catalog.displayList, hardwareCode))
        return UnitKind::Display;
    return UnitKind::Unknown;
}

QString unitKindPhrase(UnitKind kind)
{
    // Unknown would read as a controller here, so checkUnitKind returns on an Unknown unit before
    // it words one.
    return kind == UnitKind::Display ? QStringLiteral("a display unit") : QStringLiteral("a controller");
}

UnitCheck checkUnitKind(ControllerLink& link, UnitKind expected, bool queried)
{
    UnitCheck check;
    const QString none = QStringLiteral("????");
    // A reply the caller already has is the first of the pair, so a single matching query can
    // settle it.
    QString previous = queried ? link.firmwareVersion() : QString();
    QString seen;
    for (int q = 0; q < kVersionQueries && !link.port().abortRequested(); ++q) {
        link.queryVersion();
        const QString version = link.firmwareVersion();
        if (version == none) {
            // Silence on the first question is a silent line; later, a reply
            // spoilt on the way.
            if (q == 0 && !queried)
                break;
            previous.clear();
            continue;
        }
        // Only neighbouring replies are compared: A, B, B agrees at the third, while A, B, A, B
        // uses up all four queries and fails. A spoilt reply between two equal ones also breaks
        // the pair.
        if (version == previous) {
            check.answered = true;
            check.version = version;
            check.hardwareCode = link.hardwareCode();
            break;
        }
        seen += (seen.isEmpty() ? QString() : QStringLiteral(", ")) + version;
        previous = version;
    }
    if (!check.answered) {
        check.version = none;
        check.message = seen.isEmpty() ? QStringLiteral("No unit answered: nothing was read or written")
                                       : QStringLiteral("The unit's version replies did not agree (") + seen +
                                             QStringLiteral("): nothing was read or written");
        return check;
    }
    const std::shared_ptr<const UnitCatalog> catalog = link.unitCatalog();
    check.kind = catalog ? unitKindOfCode(*catalog, check.hardwareCode) : UnitKind::Unknown;
    if (check.kind == UnitKind::Unknown) {
        // A display unit knows no "i01".
        const QString reply = link.exchange(QStringLiteral("i01"));
        // After a timeout the kind stays Unknown, and the check is refused below.
        if (!link.timedOut())
            check.kind = reply.startsWith(QStringLiteral("Err")) ? UnitKind::Display : UnitKind::Controller;
    }
    if (check.kind == UnitKind::Unknown) {
        check.message = QStringLiteral("The unit (") + hex2(check.hardwareCode) +
                        QStringLiteral(") did not say what it is: nothing was read or written");
        return check;
    }
    check.ok = check.kind == expected;
    if (!check.ok)
        check.message = QStringLiteral("This is ") + unitKindPhrase(check.kind) + QStringLiteral(" (") +
                        hex2(check.hardwareCode) + QStringLiteral("), not ") + unitKindPhrase(expected) +
                        QStringLiteral(": nothing was read or written");
    return check;
}

}  // namespace sondeck
