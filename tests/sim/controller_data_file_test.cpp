// The virtual controller must be a unit the shipped data file describes: its
// hardware code belongs to a model, its EE is that model's flash device's EE,
// and its factory tables sit at that model's output addresses.
#include <gtest/gtest.h>

#include "settings/ini_document.h"
#include "settings/text_lists.h"
#include "sim/controller.h"
#include "tests/support/test_support.h"

namespace sondeck::sim {
namespace {

TEST(ControllerDataFile, DefaultsMatchTheModelTheyReport)
{
    IniDocument doc;
    QString error;
    ASSERT_TRUE(doc.readFile(test::dataDir() + "/WBdata.ini", &error)) << error.toStdString();

    const Controller controller;
    const QString code = QString::fromStdString(toHex(controller.options().hardwareCode, 2));
    const QString models = doc.value("General", "Controller_List");
    QString model;
    for (int i = 0; i < listCount(models) && model.isEmpty(); ++i) {
        const QString roms = lookupRedirectable(doc, listField(models, i), "roms", QString()).value;
        for (int f = 1; f < listCount(roms); ++f)
            if (listField(roms, f).compare(code, Qt::CaseInsensitive) == 0)
                model = listField(models, i);
    }
    ASSERT_FALSE(model.isEmpty()) << "no controller model reports " << code.toStdString();

    const QString roms = lookupRedirectable(doc, model, "roms", QString()).value;
    EXPECT_EQ(listField(roms, 0).toStdString(), controller.bootloader().device().id);
    EXPECT_EQ(listInt(doc.value("FLASH", listField(roms, 0)), 3), static_cast<int>(controller.ee().size()));

    // Every output of the model has a factory table from 0 up to its
    // full-scale count.
    const QString outputs = lookupRedirectable(doc, model, "Outputs", QString()).value;
    ASSERT_GT(listCount(outputs), 0);
    for (int i = 0; i < listCount(outputs) && !listField(outputs, i).isEmpty(); ++i) {
        const QString pin = lookupRedirectable(doc, model, listField(outputs, i), QString()).value;
        SCOPED_TRACE(listField(outputs, i).toStdString() + " = " + pin.toStdString());
        const auto address = static_cast<std::size_t>(listInt(pin, 1));
        ASSERT_LT(address + 129, controller.ee().size());
        const auto entry = [&](std::size_t k) {
            return controller.ee()[address + 2 * k] | controller.ee()[address + 2 * k + 1] << 8;
        };
        EXPECT_EQ(entry(0), 0);
        EXPECT_EQ(entry(64), listInt(pin, 3));
        EXPECT_LT(entry(31), entry(32));
    }
}

}  // namespace
}  // namespace sondeck::sim
