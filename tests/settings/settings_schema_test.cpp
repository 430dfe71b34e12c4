// The settings file's keys, described once: every key of every group read
// and written back in the file's own forms, and values set by the program
// surviving a save and a load.
#include <gtest/gtest.h>

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <set>

#include "settings/ini_document.h"
#include "settings/option_records.h"
#include "settings/settings_schema.h"
#include "settings/settings_store.h"

using namespace sondeck;

namespace {

// The lines a field's example takes in the file.
QStringList linesOf(const SettingField& field)
{
    switch (field.form) {
    case SettingForm::Font: {
        const QStringList parts = field.example.split(QLatin1Char('|'));
        return {field.key + QStringLiteral("_Face = ") + parts.value(0),
                field.key + QStringLiteral("_Size = ") + parts.value(1),
                field.key + QStringLiteral("_Flags = ") + parts.value(2)};
    }
    case SettingForm::Options: {
        // Every option of the group the other way round from its default
        // (Advanced_Mode on among them, so that every group is written).
        QStringList lines;
        const OptionTable table;
        for (const OptionRecord& r : table.records())
            if (r.group.compare(field.group, Qt::CaseInsensitive) == 0)
                lines << r.key + (r.defaultOn ? QStringLiteral(" = 0") : QStringLiteral(" = 1"));
        return lines;
    }
    default:
        return {field.key + QStringLiteral(" = ") + field.example};
    }
}

// A settings file holding every described key at its example, in the order
// and the forms a save writes.
QByteArray everyKeyFile()
{
    QString text;
    QString group;
    for (const SettingField& field : settingsSchema()) {
        if (field.group != group) {
            group = field.group;
            text += QLatin1Char('[') + group + QStringLiteral("]\r\n");
        }
        for (const QString& line : linesOf(field))
            text += line + QStringLiteral("\r\n");
    }
    return text.toUtf8();
}

}  // namespace

TEST(SettingsSchema, EveryKeyIsDescribedOnceWithAnExampleOtherThanItsDefault)
{
    std::set<std::pair<QString, QString>> seen;
    SettingsStore defaults;
    defaults.options().setOn(Option::AdvancedMode, true);
    const IniDocument written = [&] {
        IniDocument d;
        d.parse(defaults.renderSettings());
        return d;
    }();
    for (const SettingField& field : settingsSchema()) {
        const QString name = field.group + QLatin1Char('/') + field.key;
        EXPECT_TRUE(seen.insert({field.group, field.key}).second) << name.toStdString() << " twice";
        EXPECT_FALSE(field.owner.isEmpty()) << name.toStdString();
        if (field.form == SettingForm::Options || field.form == SettingForm::Font)
            continue;
        EXPECT_FALSE(field.example.isEmpty()) << name.toStdString();
        EXPECT_EQ(bool(field.read), field.form != SettingForm::Constant) << name.toStdString();
        EXPECT_EQ(bool(field.write), field.written != SettingWritten::Never) << name.toStdString();
        // An example equal to the default could not show a key that is never read.
        if (field.form != SettingForm::Constant && field.written != SettingWritten::Never) {
            EXPECT_NE(written.value(field.group, field.key), field.example) << name.toStdString();
        }
    }
}

TEST(SettingsSchema, AFileOfEveryKeyIsSavedBackByteForByte)
{
    const QByteArray file = everyKeyFile();
    SettingsStore store;
    QStringList warnings;
    ASSERT_TRUE(store.loadSettingsFrom(file, &warnings));
    EXPECT_TRUE(warnings.isEmpty()) << warnings.join('\n').toStdString();
    EXPECT_TRUE(store.options().isOn(Option::AdvancedMode));
    // Each value was taken: the structs hold the examples, not the defaults.
    EXPECT_EQ(store.main().window, (WindowGeometry{10, 20, 500, 600}));
    EXPECT_EQ(store.main().dataFont, (FontSpec{QStringLiteral("Arial"), 11, 256}));
    EXPECT_EQ(store.main().commandHistory[1], QStringLiteral("g3B"));
    EXPECT_EQ(store.main().lambdaGrid[64], 64.0);
    EXPECT_EQ(store.emul().pulsesPerRev, 2) << "read only, but read";
    EXPECT_EQ(store.dconf().sourceOffsets, QStringLiteral("0|1|2|3|4|5|6|7|"));
    EXPECT_EQ(store.data().displayRate, QStringLiteral("3|"));
    // Saved again, nothing changes: every key is written as it was read.
    EXPECT_EQ(QString::fromUtf8(store.renderSettings()).toStdString(), QString::fromUtf8(file).toStdString());
}

TEST(SettingsSchema, ValuesSetByTheProgramSurviveASaveAndALoad)
{
    SettingsStore first;
    ASSERT_TRUE(first.loadSettingsFrom(everyKeyFile()));
    first.main().commandHistory[7] = QStringLiteral("s3B88");
    first.main().dataFont.size = 14;
    first.emul().window.x = 333;
    first.conf().varGraphLimits = QStringLiteral("9|1|21|0.6|0.05|1.5|1|1|20|");
    first.dconf().sourceOffsets = QStringLiteral("7|6|5|4|3|2|1|0|");
    first.cal().lastCal = 5123;
    first.options().setOn(Option::LssBaud, true);
    const QByteArray saved = first.renderSettings();

    SettingsStore second;
    ASSERT_TRUE(second.loadSettingsFrom(saved));
    EXPECT_EQ(second.main().commandHistory[7], QStringLiteral("s3B88"));
    EXPECT_EQ(second.main().dataFont.size, 14);
    EXPECT_EQ(second.emul().window, (WindowGeometry{333, 80, 520, 372}));
    EXPECT_EQ(second.conf().varGraphLimits,
              QStringLiteral("9.000|1.000|21.000|0.600|0.050|1.500|1.000|1.000|20.000|"));
    EXPECT_EQ(second.dconf().sourceOffsets, QStringLiteral("7|6|5|4|3|2|1|0|"));
    EXPECT_EQ(second.cal().lastCal, 5123);
    EXPECT_TRUE(second.options().isOn(Option::LssBaud));
    EXPECT_EQ(second.renderSettings(), saved) << "a second round changes nothing";
}

TEST(SettingsSchema, GraphLimitsAreWrittenAsThreeTriplesWithThreeDecimals)
{
    struct Case {
        const char* file;
        const char* saved;
    };
    const Case cases[] = {
        // The default's twelve numbers: the three triples the graph uses.
        {"8|2|24|0.5|0.1|1.8|-6|2|22|0|0.5|5", "8.000|2.000|24.000|0.500|0.100|1.800|-6.000|2.000|22.000|"},
        // A triple that cannot be drawn takes the default one.
        {"10|0|20|0.6|0.1|1.6|5|1|5|", "8.000|2.000|24.000|0.600|0.100|1.600|-6.000|2.000|22.000|"},
        {"", "8.000|2.000|24.000|0.500|0.100|1.800|-6.000|2.000|22.000|"},
    };
    for (const Case& c : cases) {
        SettingsStore store;
        ASSERT_TRUE(store.loadSettingsFrom(QByteArray("[Conf]\r\nVar_Graph_Limits = ") + c.file + "\r\n"));
        IniDocument saved;
        saved.parse(store.renderSettings());
        EXPECT_EQ(saved.value(QStringLiteral("Conf"), QStringLiteral("Var_Graph_Limits")), QString::fromLatin1(c.saved))
            << c.file;
    }
}
