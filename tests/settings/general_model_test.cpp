// The General tab's rules without widgets: which fuel an AFR selects, the
// text of an added fuel, the RPM list against the divisor, the spins'
// limits, the captions and device name, the remembered models, and the
// checks made before a display's settings are written.
#include <gtest/gtest.h>

#include "settings/general_model.h"
#include "settings/settings_store.h"

using namespace sondeck;

namespace {

// Every list is one string whose entries end in a bar, and the last bar adds no empty entry. A
// fuel is its name, an equals sign and the AFR times 100, so 1470 is 14.70. An RPM entry starts
// with its pulses per revolution and ends with its divisor; here the two multiply to 12000000, as
// in 4 times 3000000.
DataFileLists shippedLike()
{
    DataFileLists l;
    l.controllerList = QStringLiteral("T6B|T6C|");
    l.sensorList = QStringLiteral("7200/7057 LSU|LSU 4.9|");
    l.displayList = QStringLiteral("RV22|RV47|");
    l.afrConversions = QStringLiteral("Default=1470|E85 (9.77)=977|Methanol=640|");
    l.rpmDivisors = QStringLiteral("1 -> x1=12000000|2 -> Default=6000000|4 -> x4=3000000|");
    return l;
}

// The model is built from lists and main, so it must stay declared after them. It writes its
// choices back into main, which is where the tests look for what would be remembered.
struct Fixture {
    DataFileLists lists = shippedLike();
    MainSettings main;
    GeneralModel model{lists, main, QStringLiteral("14.7")};
};

}  // namespace

TEST(GeneralModel, TheAfrSelectsItsFuelOrOffersToAddOne)
{
    struct Case {
        const char* typed;
        int fuel;
        bool add;
        double afr;
    } cases[] = {
        {"14.7", 0, false, 14.7},
        {"9.77", 1, false, 9.77},
        {"14.65", 0, true, 14.65},  // no fuel has 1465
        {"6.4", 2, false, 6.4},
        {"abc", 0, false, 6.4},     // not a number: the last good AFR stays, nothing to add
        {"", 0, false, 6.4},
        {"-3", 0, false, 6.4},
    };
    // One model serves all rows, so their order matters: the three bad inputs expect 6.4 because
    // the row before them set it. With no matching fuel the index falls back to 0, and
    // addEnabled() tells that apart from a real match with entry 0.
    Fixture f;
    for (const Case& c : cases) {
        f.model.setAfrText(QString::fromLatin1(c.typed));
        EXPECT_EQ(f.model.fuelIndex(), c.fuel) << c.typed;
        EXPECT_EQ(f.model.addEnabled(), c.add) << c.typed;
        EXPECT_DOUBLE_EQ(f.model.stoichAfr(), c.afr) << c.typed;
    }
}

TEST(GeneralModel, AFuelChosenShowsItsAfrWithTwoDecimals)
{
    Fixture f;
    // Typing an AFR without a fuel first turns the add offer on, so the last check proves that
    // choosing a fuel turns it off again.
    f.model.setAfrText(QStringLiteral("14.65"));
    f.model.chooseFuel(1);
    EXPECT_EQ(f.model.afrText(), QStringLiteral("9.77"));
    EXPECT_DOUBLE_EQ(f.model.stoichAfr(), 9.77);
    EXPECT_FALSE(f.model.addEnabled());
}

TEST(GeneralModel, AnAddedFuelIsNamedWithItsAfrAndSelected)
{
    Fixture f;
    f.model.setAfrText(QStringLiteral("14.65"));
    EXPECT_EQ(addFuelPrompt(f.model.afrText()),
              QStringLiteral("Fuel has AFR = 14.65 -- blank input (or ESC) to ignore"));
    // A name of spaces counts as blank: the result is -1 and the list keeps its three fuels.
    EXPECT_EQ(f.model.addFuel(QStringLiteral("   ")), -1);
    EXPECT_EQ(f.model.fuels().size(), 3u);

    const int i = f.model.addFuel(QStringLiteral("Race gas"));
    ASSERT_EQ(i, 3);
    // The AFR typed before is put in brackets after the name and stored as 1465, which is what
    // later searches compare.
    EXPECT_EQ(f.model.fuels()[3], (ChoiceEntry{QStringLiteral("Race gas (14.65)"), 1465}));
    EXPECT_EQ(f.model.fuelIndex(), 3);
    EXPECT_FALSE(f.model.addEnabled());
    // Typing the same AFR again now finds it.
    f.model.setAfrText(QStringLiteral("14.650"));
    // The text "14.650" differs from "14.65", yet both come to 1465, so the match is by number and
    // not by spelling.
    EXPECT_EQ(f.model.fuelIndex(), 3);
}

TEST(GeneralModel, RpmEntriesAndTheDivisorFollowEachOther)
{
    Fixture f;
    // "2 x=6000000" remembered: the entry whose first word is 2.
    EXPECT_EQ(f.model.rpmIndex(), 1);
    EXPECT_EQ(f.model.divisorText(), QStringLiteral("6000000"));
    EXPECT_DOUBLE_EQ(f.model.pulsesPerRev(), 2.0);

    // Choosing an entry sets the divisor and the pulses together, and main keeps the entry's text
    // up to the equals sign.
    f.model.chooseRpm(2);
    EXPECT_EQ(f.model.divisorText(), QStringLiteral("3000000"));
    EXPECT_DOUBLE_EQ(f.model.pulsesPerRev(), 4.0);
    EXPECT_EQ(f.main.pulsesPerRev, QStringLiteral("4 -> x4"));

    // A divisor typed selects its entry, or entry 0; the pulses stay.
    f.model.setDivisorText(QStringLiteral("12000000"));
    // Index 0 is both the true match for 12000000 and the fallback for the unknown 123 below, so
    // it does not by itself show that a divisor was found.
    EXPECT_EQ(f.model.rpmIndex(), 0);
    f.model.setDivisorText(QStringLiteral("6000000"));
    EXPECT_EQ(f.model.rpmIndex(), 1);
    f.model.setDivisorText(QStringLiteral("123"));
    EXPECT_EQ(f.model.rpmIndex(), 0);
    // Still the 4 from chooseRpm(2), because the three divisors typed since then leave the pulses
    // alone.
    EXPECT_DOUBLE_EQ(f.model.pulsesPerRev(), 4.0);
    EXPECT_DOUBLE_EQ(pulsesOfRpmText(QStringLiteral("2 -> Default")), 2.0);
}

// The default view counts from 0 and the maximum from 1, so a maximum of 2 allows views 0 and 1,
// and a default of 3 is cut to 1. Values beyond a spin's limits are clamped, not refused: 9 views
// become 4, a bars rate of 0 becomes 1 and a digits rate of 12 becomes 9.
TEST(GeneralModel, SpinsKeepTheirLimitsAndTheDefaultViewBelowTheMax)
{
    Fixture f;
    f.model.setDefaultView(3);
    f.model.setMaxViews(2);
    EXPECT_EQ(f.model.defaultView(), 1);
    EXPECT_EQ(f.model.maxViewIndex(), 1);
    f.model.setDefaultView(3);
    EXPECT_EQ(f.model.defaultView(), 1);
    f.model.setMaxViews(9);
    EXPECT_EQ(f.model.maxViews(), 4);
    f.model.setBarsRate(0);
    EXPECT_EQ(f.model.barsRate(), 1);
    f.model.setDigitsRate(12);
    EXPECT_EQ(f.model.digitsRate(), 9);
    // The two rates have different scales: 3 means 250 ms for the digits, while 24 means 240 ms
    // for the bars.
    EXPECT_EQ(digitsMilliseconds(3), 250);
    EXPECT_EQ(barsMilliseconds(24), 240);
    f.model.setDigitsRate(3);
    // All four spins are remembered as text. The 4 is the maximum, the 3 is the digits rate, and
    // the default view and the bars rate are both 1: raising the maximum did not bring back the
    // default of 3 asked for earlier.
    EXPECT_EQ(f.main.displaySpinValues, (std::array<QString, 4>{"4", "1", "3", "1"}));
}

TEST(GeneralModel, ModelsCaptionsAndTheDeviceNameOfThePageShown)
{
    DataFileLists lists = shippedLike();
    MainSettings main;
    main.controllerUsed = QStringLiteral("T6C");
    main.display = QStringLiteral("RV99");  // not in its list
    main.deviceSelected = 0;
    GeneralModel model(lists, main, QStringLiteral("14.7"));
    EXPECT_EQ(model.controllerIndex(), 1);
    EXPECT_EQ(model.displayIndex(), -1);
    EXPECT_EQ(model.displayModel(), QString());
    // Building the model also clears a remembered display that its list lacks, so main no longer
    // holds RV99.
    EXPECT_EQ(main.display, QString());
    EXPECT_EQ(model.deviceName(), QStringLiteral("T6C"));
    EXPECT_EQ(model.caption(DeviceKind::Wideband), QStringLiteral("     Vexa Unit T6C     "));

    model.setKind(DeviceKind::Display);
    // The name follows the page shown: it was T6C on the wideband page and is empty here until a
    // display is chosen.
    EXPECT_EQ(model.deviceName(), QString());
    model.chooseDisplay(1);
    EXPECT_EQ(model.deviceName(), QStringLiteral("RV47"));
    EXPECT_EQ(model.caption(DeviceKind::Display), QStringLiteral("     Display RV47     "));
    EXPECT_EQ(main.deviceSelected, 1);

    // A unit no model lists is shown as the lookup named it.
    EXPECT_EQ(model.chooseFoundModel(DeviceKind::Wideband, QStringLiteral("Type=??")), 2);
    EXPECT_EQ(model.kind(), DeviceKind::Wideband);
    EXPECT_EQ(main.controllerUsed, QStringLiteral("Type=??"));
}

// A lone bar and an empty string both count as a list without entries, and the model then offers
// one built-in choice. The starting AFR is not a number either, so the model must also come up
// without a usable one.
TEST(GeneralModel, EmptyListsFromTheDataFileOfferTheSingleDefaults)
{
    DataFileLists lists;
    lists.controllerList = QStringLiteral("|");
    lists.sensorList.clear();
    lists.displayList.clear();
    lists.afrConversions.clear();
    lists.rpmDivisors = QStringLiteral("|");
    MainSettings main;
    GeneralModel model(lists, main, QStringLiteral("oops"));
    EXPECT_EQ(model.controllerModels(), QStringList{QStringLiteral("T6B")});
    EXPECT_EQ(model.displayModels(), QStringList{QStringLiteral("RV22")});
    ASSERT_EQ(model.fuels().size(), 1u);
    EXPECT_EQ(model.fuels()[0].value, 1470);
    ASSERT_EQ(model.rpmChoices().size(), 1u);
    EXPECT_EQ(model.divisorText(), QStringLiteral("6000000"));
}

// The AFR goes out as 512 times its value, rounded, and must fit 1 to 65535: 127.99 gives about
// 65531 and passes, 128 gives 65536 and fails. The divisor must be a whole number from 1 to
// 4294967295, the largest in 32 bits.
TEST(GeneralModel, ValuesForADisplayAreCheckedBeforeAnythingIsSent)
{
    struct Case {
        const char* afr;
        const char* divisor;
        bool ok;
    } cases[] = {
        {"14.7", "6000000", true},
        {"127.99", "4294967295", true},
        {"128", "6000000", false},  // x 512 is beyond 16 bits
        {"0.0001", "6000000", false},  // x 512 rounds to 0
        {"x", "6000000", false},
        {"14.7", "0", false},
        {"14.7", "4294967296", false},
        {"14.7", "-5", false},
        {"14.7", "lots", false},
    };
    Fixture f;
    for (const Case& c : cases) {
        f.model.setAfrText(QString::fromLatin1(c.afr));
        f.model.setDivisorText(QString::fromLatin1(c.divisor));
        // Declared anew for each row, so a message from an earlier row cannot pass for this one.
        // Exactly one of the two results is expected: values, or a problem text.
        QString problem;
        const auto values = f.model.displayValues(&problem);
        EXPECT_EQ(values.has_value(), c.ok) << c.afr << " " << c.divisor;
        EXPECT_EQ(problem.isEmpty(), c.ok) << problem.toStdString();
    }

    // What a display read brings in is shown as if typed.
    DisplayGeneralValues v;
    // The nearest step of 1/512 to 14.7 is 7526, which is really 14.6992. Shown with two decimals
    // it is 14.70 again, and it still selects the fuel stored as 1470.
    v.stoichAfr = 7526 / 512.0;
    v.divisor = 3000000;
    v.maxViews = 2;
    // Out of range on purpose: with two views the highest index is 1, so values read from a
    // display are clamped like typed ones.
    v.defaultView = 3;
    v.digitsRate = 3;
    v.barsRate = 24;
    f.model.applyDisplayValues(v);
    EXPECT_EQ(f.model.afrText(), QStringLiteral("14.70"));
    EXPECT_EQ(f.model.fuelIndex(), 0);
    EXPECT_EQ(f.model.rpmIndex(), 2);
    EXPECT_EQ(f.model.defaultView(), 1);
}
