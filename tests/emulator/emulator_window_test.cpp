// The emulator window offscreen: its controls and texts, and that each
// control edits the model and shows what the model says.
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSlider>
#include <QStatusBar>
#include <QtTest>

#include <memory>
#include <thread>

#include "settings/settings_store.h"
#include "settings/text_lists.h"
#include "gui/ui_feedback.h"
#include "frames/emulator_model.h"
#include "frames/emulator_sender.h"
#include "frames/emulator_window.h"
#include "link/frame_builder.h"
#include "frames/frame_conversions.h"
#include "frames/frame_parser.h"
#include "link/serial_port.h"
#include "tests/support/app_fixture.h"

using namespace sondeck;

namespace {

// Reads the Base role, the colour a QLineEdit paints behind its text, so a test can compare it
// with what fieldBackground() gives for a FieldColour.
QColor background(const QLineEdit* edit)
{
    return edit->palette().color(QPalette::Base);
}

// Gathers the items in box order, so a QCOMPARE on the result checks their number and order as
// well as their texts.
QStringList itemsOf(const QComboBox* box)
{
    QStringList items;
    for (int i = 0; i < box->count(); ++i)
        items << box->itemText(i);
    return items;
}

// Splits a packed list with listCount() and listField(), giving the expected side of a comparison
// with itemsOf().
QStringList listItems(const QString& list)
{
    QStringList items;
    for (int i = 0; i < listCount(list); ++i)
        items << listField(list, i);
    return items;
}

// Replaces a field's text as a user does: select all, type.
void typeInto(QLineEdit* edit, const QString& text)
{
    // The selection makes the first key replace the old text. Typing an empty string would send no
    // key at all and leave the old text standing, hence the Backspace on the selection. The keys
    // go to the edit passed in, whichever widget has the focus.
    edit->selectAll();
    if (text.isEmpty())
        QTest::keyClick(edit, Qt::Key_Backspace);
    else
        QTest::keyClicks(edit, text);
}

}  // namespace

// QtTest runs the private slots below on one object, with init() before and cleanup() after each
// test. The members therefore outlive a single test, and whatever init() does not renew is carried
// into the next one.
class EmulatorWindowTest : public QObject {
    Q_OBJECT

private slots:
    // Builds from the bottom up: the sender takes the model, port and builder by reference, and
    // the window takes the model, sender and settings. The settings are assigned afresh so that no
    // edit from an earlier test shows up as an opening value.
    void init()
    {
        settings = EmulSettings{};
        model = std::make_unique<EmulatorModel>();
        port = std::make_unique<SerialPort>();
        // In loopback the port hands the written frames back to its own reading side, so the tests
        // need no device and can parse what was sent.
        port->setLoopback(true);
        commands.clear();
        // Commands are collected in a list instead of going to a ControllerLink. The builder is
        // not renewed here, so tests should not count on a particular starting frame count.
        sender = std::make_unique<EmulationSender>(*model, *port, builder,
                                                   [this](const QString& c) { commands << c; });
        window = std::make_unique<EmulatorWindow>(*model, *sender, settings);
        window->show();
        // Several tests wait for hasFocus(), which a widget reports only while its window is the
        // active one.
        window->activateWindow();
        QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    }

    // The reverse of init(): the window goes before the sender and model it refers to, and the
    // sender before its port and model.
    void cleanup()
    {
        window.reset();
        sender.reset();
        port.reset();
        model.reset();
    }

    void controlsCarryTheirTextsListsAndTips()
    {
        QCOMPARE(window->windowTitle(), QStringLiteral(" Emulator 0.9e "));
        QCOMPARE(itemsOf(window->word2ModeBox()), listItems(kWord2ModeList));
        QCOMPARE(window->word2ModeBox()->toolTip(),
                 QStringLiteral("Lambda-16 or (older) Voltrak DAC count (at 5.000 or 8.192 Volts at 4095 count)"));
        QCOMPARE(itemsOf(window->word10ModeBox()), (QStringList{"Thermistor", "Vss, K5C"}));
        QCOMPARE(window->word10ModeBox()->toolTip(),
                 QStringLiteral("K5C doesn't have a termistor (for CJC) and places the VSS value here"));

        QStringList labels;
        for (QLabel* l : window->findChildren<QLabel*>())
            labels << l->text();
        // Only presence is checked, so the window may hold further labels, such as those of the
        // status bar. The number of spaces inside a text counts.
        for (const char* text : {"Ipx(1) Lambda", "User 1", "User 2", "User 3 / TC 4", "User 4 / TC 1",
                                 "User 5 / TC 2", "User 6 / TC 3", "RPM Count   $", "RPM", "Pulses/Rev",
                                 "Status Word  $", "Set", "Frame Delay"})
            QVERIFY2(labels.contains(QString::fromLatin1(text)), text);
        // This text is expected twice, which contains() could not tell from once.
        QCOMPARE(labels.count(QStringLiteral("E    O")), 2);

        QStringList frames;
        for (QGroupBox* g : window->findChildren<QGroupBox*>())
            frames << g->title();
        // Comparing whole lists also fixes the order in which findChildren() meets the boxes, and
        // the trailing spaces in their titles.
        QCOMPARE(frames, (QStringList{"Heater PID && General Status ", "Vs/Ip PID && Heater Status ",
                                      "Emulation Control ", "Recording "}));
        QCOMPARE(window->playButton()->text(), QStringLiteral("Play recording..."));

        // Combos 0 and 2 offer the same list of states; only their tips tell them apart. The
        // number n is the one statusCombo() takes.
        const struct {
            int n;
            QString list;
            QString tip;
        } combos[] = {
            {0, kPidStateList, "State of heater PID and out-of-band operation"},
            {1, kHeaterStatusList,
             "Sets the heater operating status - 'OK operation' required for proper controller status"},
            {2, kPidStateList, "State of Vs/Ip (Lambda) PID and out-of-band operation"},
            {3, kHeaterConditionList, "Sets status conditions that affect heater operation"},
        };
        for (const auto& c : combos) {
            QCOMPARE(itemsOf(window->statusCombo(c.n)), listItems(c.list));
            QCOMPARE(window->statusCombo(c.n)->toolTip(), c.tip);
        }

        QCOMPARE(window->startButton()->text(), QStringLiteral("START"));
        QVERIFY(window->startButton()->isCheckable());
        QCOMPARE(window->minButton()->text(), QStringLiteral("Min"));
        QCOMPARE(window->maxButton()->text(), QStringLiteral("Max"));
        QCOMPARE(window->stepDownButton()->text(), QStringLiteral("<"));
        QCOMPARE(window->stepUpButton()->text(), QStringLiteral(">"));
        QCOMPARE(window->minMaxBox()->text(), QStringLiteral("Min/Max?"));
        QCOMPARE(window->minMaxBox()->toolTip(),
                 QStringLiteral("The currently selected frame word will be successively set to the Min & Max value"));
        QCOMPARE(window->forceCrcBox()->text(), QStringLiteral("Force CRC Error"));
        QVERIFY(window->pulsesPerRevField()->isReadOnly());
        QCOMPARE(window->pulsesPerRevField()->toolTip(),
                 QStringLiteral("Set this value in the General tab's Display section"));
        // The low end of the slider lies beyond what the count can express. At one pulse per
        // revolution the count is 12000000 / RPM, so 50 would need 240000, over the 16-bit limit
        // of 65535, while 15000 needs just 800.
        QCOMPARE(window->rpmSlider()->minimum(), 50);
        QCOMPARE(window->rpmSlider()->maximum(), 15000);
        QCOMPARE(window->findChild<QStatusBar*>()->findChildren<QLabel*>().size(), 6);
    }

    // Checks the layout by geometry: for each field it looks for the nearest visible sibling to
    // the left on the same row, and expects the label or mode chooser of that word there.
    void eachWordFieldHasItsLabelBesideIt()
    {
        // Words 2 and 10 carry their mode choosers where a label would be.
        for (int i = 0; i < EmulatorModel::kSelectableCount; ++i) {
            const QString expected = listField(EmulatorModel::kWordLabelList, i);
            const QLineEdit* field = window->wordField(i);
            // Positions are mapped to the window so that the field and its candidates are compared
            // in one coordinate system.
            const int y = field->mapTo(window.get(), field->rect().center()).y();
            const QWidget* beside = nullptr;
            for (QWidget* w : window->findChildren<QWidget*>()) {
                // Keeping to widgets with the same parent leaves out the enclosing containers and
                // the inner parts of other controls.
                if (w == field || !w->isVisible() || w->parentWidget() != field->parentWidget())
                    continue;
                const QRect r(w->mapTo(window.get(), QPoint(0, 0)), w->size());
                // A candidate must span the field's vertical centre and end before the field
                // begins. Among those, the one with the largest x wins, which is the closest.
                if (r.top() <= y && y <= r.bottom() && r.right() < field->mapTo(window.get(), QPoint(0, 0)).x()
                    && (!beside || r.x() > beside->mapTo(window.get(), QPoint(0, 0)).x()))
                    beside = w;
            }
            // Index 0 is word 2, so the message adds 2 to name the word that failed.
            const QString where = QStringLiteral("word %1 (%2)").arg(i + 2).arg(expected);
            QVERIFY2(beside, qPrintable(where));
            if (i == 0) {
                QVERIFY2(beside == window->word2ModeBox(), qPrintable(where));
            } else if (i == EmulatorModel::kSelectableCount - 1) {
                QVERIFY2(beside == window->word10ModeBox(), qPrintable(where));
            } else {
                const auto* label = qobject_cast<const QLabel*>(beside);
                QVERIFY2(label && label->text() == expected, qPrintable(where));
            }
        }
    }

    void openingShowsTheModel()
    {
        // Word 2 (selected): 4096 beyond the DAC-count maximum, shown clamped in yellow.
        QCOMPARE(window->wordField(0)->text(), QStringLiteral("4095"));
        QCOMPARE(background(window->wordField(0)), fieldBackground(FieldColour::Yellow));
        // Texts for indexes 1 to 8, words 3 to 10, hence the i - 1 below. None of them is
        // selected, so they stay white.
        const char* others[] = {"4050", "4095", "4095", "4095", "512", "512", "512", "912"};
        for (int i = 1; i < 9; ++i) {
            QCOMPARE(window->wordField(i)->text(), QString::fromLatin1(others[i - 1]));
            QCOMPARE(background(window->wordField(i)), fieldBackground(FieldColour::White));
        }
        QCOMPARE(window->word2ModeBox()->currentIndex(), 1);
        QCOMPARE(window->maximumHexLabel()->text(), QStringLiteral("0FFF"));
        QCOMPARE(window->maximumDecimalLabel()->text(), QStringLiteral("4095."));
        QCOMPARE(window->hexField()->text(), QStringLiteral("0FFF"));
        QCOMPARE(window->slider()->maximum(), 4095);
        QCOMPARE(window->slider()->value(), 4095);
        QCOMPARE(window->readoutLabel(1)->text(), QStringLiteral("Lambda"));
        QCOMPARE(window->readoutLabel(2)->text(), QStringLiteral("AFR"));
        // The AFR is lambda times the stoichiometric ratio, here 14.7: 1.29252 * 14.7 = 19.0000.
        QCOMPARE(window->readoutField(1)->text(), QStringLiteral("1.29252"));
        QCOMPARE(window->readoutField(2)->text(), QStringLiteral("19.0000"));
        // Count and RPM multiply to 12000000 at one pulse per revolution: 9600 * 1250. In hex,
        // 9600 is 2580.
        QCOMPARE(window->rpmCountField()->text(), QStringLiteral("9600"));
        QCOMPARE(window->rpmCountHexLabel()->text(), QStringLiteral("2580"));
        QCOMPARE(window->rpmField()->text(), QStringLiteral("1250"));
        QCOMPARE(window->rpmSlider()->value(), 1250);
        QCOMPARE(window->pulsesPerRevField()->text(), QStringLiteral("1.00"));
        // Combo 1 fills the three bits from bit 8 up, so its state 3 gives 3 * 256 = 768, or 0300
        // in hex. The other combos and the flags are zero.
        QCOMPARE(window->statusWordField()->text(), QStringLiteral("768"));
        QCOMPARE(window->statusHexLabel()->text(), QStringLiteral("0300"));
        QCOMPARE(window->statusCombo(1)->currentText(), QStringLiteral("3 - OK operational"));
        for (int n : {0, 2, 3})
            QCOMPARE(window->statusCombo(n)->currentIndex(), 0);
        for (int n = 0; n < 4; ++n)
            QVERIFY(!window->statusCheck(n)->isChecked());
        QCOMPARE(window->frameDelayField()->text(), QStringLiteral("1"));
    }

    // The model outlives the window, so a second window must show what is stored and not the
    // colours left by the last typing.
    void reopeningRepeatsTheSelectionAndComputesTheRpm()
    {
        // An earlier opening left word 2 yellow (70000 typed, 4095 stored)
        // and the RPM at 50 with a saturated count.
        model->setSelectedFromText(u"70000");
        model->setRpm(50);
        QCOMPARE(model->rpmColour(), FieldColour::Yellow);
        // The old window goes first. Assigning a new one directly would construct it while the old
        // one was still attached to the same model and sender.
        window.reset();
        window = std::make_unique<EmulatorWindow>(*model, *sender, settings);
        window->show();
        QCOMPARE(window->wordField(0)->text(), QStringLiteral("4095"));
        // The stored 4095 is exactly the maximum, not beyond it, so selecting the word again gives
        // green.
        QCOMPARE(background(window->wordField(0)), fieldBackground(FieldColour::Green));
        // The saturated count is what survives. The RPM is worked out from it, so the 50 set
        // before does not come back.
        QCOMPARE(window->rpmCountField()->text(), QStringLiteral("65535"));
        QCOMPARE(window->rpmField()->text(), QStringLiteral("183"));  // 12000000 / 65535
        QCOMPARE(background(window->rpmField()), fieldBackground(FieldColour::White));
    }

    void typingBeyondTheMaximumStoresItAndShowsItOnLeaving()
    {
        QLineEdit* word2 = window->wordField(0);
        // The clamped text appears only when the field loses the focus, so it must really have the
        // focus before typing starts.
        word2->setFocus();
        QTRY_VERIFY(word2->hasFocus());
        typeInto(word2, QStringLiteral("70000"));
        QCOMPARE(model->value(0), 4095);
        QCOMPARE(word2->text(), QStringLiteral("70000"));  // kept while typing
        QCOMPARE(background(word2), fieldBackground(FieldColour::Yellow));
        QCOMPARE(window->hexField()->text(), QStringLiteral("0FFF"));
        // frameWordList holds the words separated by bars, with index 0 for word 2. It receives
        // the clamped value, not the typed one, and does so while the user is still typing.
        QCOMPARE(settings.frameWordList.section(QLatin1Char('|'), 0, 0), QStringLiteral("4095"));

        typeInto(word2, QStringLiteral("100"));
        QCOMPARE(background(word2), fieldBackground(FieldColour::Green));
        QCOMPARE(window->slider()->value(), 100);
        QCOMPARE(window->readoutField(1)->text(), QStringLiteral("0.62886"));

        // Goes beyond the maximum again, so that leaving the field has a text to correct: 70000
        // gives way to the stored 4095.
        typeInto(word2, QStringLiteral("70000"));
        window->wordField(3)->setFocus();
        QTRY_VERIFY(window->wordField(3)->hasFocus());
        QCOMPARE(word2->text(), QStringLiteral("4095"));
    }

    // Giving a word field the focus is enough to select it. The maximum, readouts, slider and hex
    // field then switch to that word, and the index is written to the settings at once.
    void focusSelectsAWord()
    {
        QLineEdit* user2 = window->wordField(3);
        user2->setFocus();
        QTRY_VERIFY(user2->hasFocus());
        QCOMPARE(model->selectedIndex(), 3);
        QCOMPARE(settings.selectedFrameWordIndex, 3);
        QCOMPARE(background(user2), fieldBackground(FieldColour::Green));
        // Word 2 was yellow at opening. The colour belongs to the selection, so it turns white
        // when another word is selected.
        QCOMPARE(background(window->wordField(0)), fieldBackground(FieldColour::White));
        QCOMPARE(window->maximumHexLabel()->text(), QStringLiteral("1FFF"));
        QCOMPARE(window->maximumDecimalLabel()->text(), QStringLiteral("8191."));
        QCOMPARE(window->readoutLabel(1)->text(), QStringLiteral("Volts"));
        QCOMPARE(window->readoutLabel(2)->text(), QStringLiteral("Degrees (C)"));
        // The word still holds 4095, half of its maximum 8191, and reads as 2.500 volts.
        QCOMPARE(window->readoutField(1)->text(), QStringLiteral("2.500"));
        QCOMPARE(window->slider()->maximum(), 8191);
        QCOMPARE(window->hexField()->text(), QStringLiteral("0FFF"));
    }

    // Drives one word through each of its controls in turn and checks that the others follow. The
    // steps build on each other, so their order matters.
    void sliderStepsHexAndMinMaxEditTheSelectedWord()
    {
        window->wordField(5)->setFocus();  // word 7, maximum 1023
        QTRY_VERIFY(window->wordField(5)->hasFocus());
        window->slider()->setValue(100);
        QCOMPARE(model->value(5), 100);
        QCOMPARE(window->wordField(5)->text(), QStringLiteral("100"));
        QCOMPARE(window->hexField()->text(), QStringLiteral("0064"));

        QTest::mouseClick(window->stepUpButton(), Qt::LeftButton);
        QCOMPARE(model->value(5), 101);
        QCOMPARE(window->hexField()->text(), QStringLiteral("0065"));
        QCOMPARE(window->slider()->value(), 101);
        // The window echoes the last control used in status field 3, here the text of the button.
        QCOMPARE(window->statusFieldText(3), QStringLiteral(">"));

        typeInto(window->hexField(), QStringLiteral("FFFF"));
        QCOMPARE(model->value(5), 1023);
        QCOMPARE(window->hexField()->text(), QStringLiteral("FFFF"));  // not overwritten while typing
        QCOMPARE(window->wordField(5)->text(), QStringLiteral("1023"));
        QCOMPARE(window->slider()->value(), 1023);
        QCOMPARE(background(window->wordField(5)), fieldBackground(FieldColour::Yellow));

        // The step starts from the number in the hex field, not from the stored word: FFFF - 1 is
        // still above 1023 and clamps to it, where 1023 - 1 would have given 1022. The click also
        // replaces the typed FFFF with the stored value.
        QTest::mouseClick(window->stepDownButton(), Qt::LeftButton);  // FFFF - 1, clamped
        QCOMPARE(model->value(5), 1023);
        QCOMPARE(window->hexField()->text(), QStringLiteral("03FF"));

        QTest::mouseClick(window->minButton(), Qt::LeftButton);
        QCOMPARE(model->value(5), 0);
        QCOMPARE(window->wordField(5)->text(), QStringLiteral("0"));
        QTest::mouseClick(window->maxButton(), Qt::LeftButton);
        QCOMPARE(model->value(5), 1023);
        QCOMPARE(window->slider()->value(), 1023);
        QCOMPARE(settings.frameWordList.section(QLatin1Char('|'), 5, 5), QStringLiteral("1023"));
    }

    // Switching a mode changes the maximum and the readouts of the word without touching its
    // stored value.
    void modeChoosersChangeMaximaAndReadouts()
    {
        window->word2ModeBox()->setCurrentIndex(0);
        QCOMPARE(window->maximumDecimalLabel()->text(), QStringLiteral("65535."));
        // The model kept 4096 all along; only the display was clamped to 4095 in the other mode.
        // With the maximum at 65535 it now fits, so the field shows it in green.
        QCOMPARE(window->wordField(0)->text(), QStringLiteral("4096"));
        QCOMPARE(background(window->wordField(0)), fieldBackground(FieldColour::Green));
        QCOMPARE(window->readoutField(1)->text(), QStringLiteral("1.00000"));
        QCOMPARE(window->readoutField(2)->text(), QStringLiteral("14.7000"));
        QCOMPARE(settings.w0L16OrDacCount, 0);
        // A chooser reports its item text in status field 3 and its index in field 4.
        QCOMPARE(window->statusFieldText(3), QStringLiteral("Lambda-16"));
        QCOMPARE(window->statusFieldText(4), QStringLiteral("state = 0"));

        // The AFR readout must follow at once, without selecting the word again. Lambda is
        // 1.00000, so the AFR equals the new ratio.
        window->setStoichAfr(6.4);
        QCOMPARE(window->readoutField(2)->text(), QStringLiteral("6.4000"));

        window->wordField(8)->setFocus();
        QTRY_VERIFY(window->wordField(8)->hasFocus());
        QCOMPARE(window->readoutField(1)->text(), QStringLiteral("degrees"));
        QCOMPARE(window->readoutLabel(2)->text(), QStringLiteral("Ohms"));
        // The window must refresh for a mode change of the word already selected, since no change
        // of focus follows to trigger it.
        window->word10ModeBox()->setCurrentIndex(1);
        QCOMPARE(window->readoutLabel(1)->text(), QStringLiteral("Pulse/Sec"));
        QCOMPARE(window->readoutLabel(2)->text(), QStringLiteral("Speed xxx"));
        QCOMPARE(window->maximumDecimalLabel()->text(), QStringLiteral("65535."));
        QCOMPARE(settings.w8ThermistorOrVss, 1);
    }

    // Each edit of the count, the RPM or the slider recomputes the others from count = 12000000 /
    // (RPM * pulses per revolution). For 15000 at one pulse that is 800, or 0320 in hex.
    void rpmFieldsFollowEachOther()
    {
        typeInto(window->rpmField(), QStringLiteral("15000"));
        QCOMPARE(window->rpmCountField()->text(), QStringLiteral("800"));
        QCOMPARE(window->rpmCountHexLabel()->text(), QStringLiteral("0320"));
        QCOMPARE(window->rpmSlider()->value(), 15000);
        QCOMPARE(background(window->rpmField()), fieldBackground(FieldColour::White));

        // 50 would need a count of 240000. It saturates at 65535, and yellow marks that the RPM
        // typed is not the one the count stands for.
        typeInto(window->rpmField(), QStringLiteral("50"));
        QCOMPARE(window->rpmCountField()->text(), QStringLiteral("65535"));
        QCOMPARE(background(window->rpmField()), fieldBackground(FieldColour::Yellow));

        window->rpmSlider()->setValue(3000);
        QCOMPARE(window->rpmCountField()->text(), QStringLiteral("4000"));
        QCOMPARE(window->rpmField()->text(), QStringLiteral("3000"));
        // A value within range from the slider also clears the yellow left by the typing before.
        QCOMPARE(background(window->rpmField()), fieldBackground(FieldColour::White));

        typeInto(window->rpmCountField(), QStringLiteral("800"));
        QCOMPARE(window->rpmField()->text(), QStringLiteral("15000"));
        QCOMPARE(window->rpmCountHexLabel()->text(), QStringLiteral("0320"));

        // The count is the stored value, so a new pulse number changes the RPM and leaves the
        // count alone: 12000000 / (800 * 2) = 7500.
        window->setPulsesPerRev(2.0);
        QCOMPARE(window->pulsesPerRevField()->text(), QStringLiteral("2.00"));
        QCOMPARE(window->rpmField()->text(), QStringLiteral("7500"));
        QCOMPARE(settings.frameWordList.section(QLatin1Char('|'), 9, 9), QStringLiteral("800"));
    }

    void typingInTheMiddleOfTheRpmFieldsKeepsTheCaret()
    {
        // Delete a digit in the middle and type another: it lands where the
        // caret is, in the count and in the RPM field alike.
        struct Case {
            QLineEdit* field;
            const char* before;
            const char* typed;
            const char* after;
        };
        // A setText() on the field being edited would move the caret to the end. After the
        // Backspace in 9600 the 7 would then give 9007 in place of 9700, so the window must not
        // rewrite the field the user is typing in.
        for (const Case& c :
             {Case{window->rpmCountField(), "9600", "7", "9700"}, Case{window->rpmField(), "3000", "5", "3500"}}) {
            typeInto(c.field, QString::fromLatin1(c.before));
            c.field->setFocus();
            c.field->setCursorPosition(2);
            QTest::keyClick(c.field, Qt::Key_Backspace);  // "9|00" / "3|00"
            QCOMPARE(c.field->cursorPosition(), 1);
            QTest::keyClicks(c.field, QString::fromLatin1(c.typed));
            QCOMPARE(c.field->text(), QString::fromLatin1(c.after));
            QCOMPARE(c.field->cursorPosition(), 2);
        }
        // 12000000 / 3500 is not a whole number, so the count behind it is rounded. The field must
        // still show what was typed.
        QCOMPARE(window->rpmField()->text(), QStringLiteral("3500"));
    }

    // The status word is the stored value. Combos and check boxes each write their own bits of it,
    // and typing the word sets all of them in return.
    void statusEditorsAndStatusWordFollowEachOther()
    {
        // State 4 in combo 1 is 4 * 256 = 1024, or 0400 in hex. Check box 3 then adds bit 3,
        // giving 0408 without disturbing the combo's bits.
        window->statusCombo(1)->setCurrentIndex(4);  // "4 - Cal Mode"
        QCOMPARE(window->statusWordField()->text(), QStringLiteral("1024"));
        QCOMPARE(window->statusHexLabel()->text(), QStringLiteral("0400"));
        QCOMPARE(window->statusFieldText(3), QStringLiteral("4 - Cal Mode"));
        QCOMPARE(window->statusFieldText(4), QStringLiteral("state = 4"));
        window->statusCheck(3)->setChecked(true);  // Vs/Ip O flag
        QCOMPARE(window->statusHexLabel()->text(), QStringLiteral("0408"));

        typeInto(window->statusWordField(), QStringLiteral("65535"));
        // Four combos of three bits and four flags of one bit make up the 16 bits, so 65535 puts
        // each combo at 7 and sets each flag.
        for (int n = 0; n < 4; ++n) {
            QCOMPARE(window->statusCombo(n)->currentIndex(), 7);
            QVERIFY(window->statusCheck(n)->isChecked());
        }
        typeInto(window->statusWordField(), QStringLiteral("1024"));
        QCOMPARE(window->statusCombo(1)->currentText(), QStringLiteral("4 - Cal Mode"));
        QCOMPARE(window->statusCombo(0)->currentIndex(), 0);
        QVERIFY(!window->statusCheck(3)->isChecked());
        QCOMPARE(settings.frameWordList.section(QLatin1Char('|'), 10, 10), QStringLiteral("1024"));
    }

    // Follows the button through a whole run: the start command, the frames shown in the status
    // bar, and the one closing frame after Stop.
    void startAndStopDriveTheSenderAndTheStatusBar()
    {
        QTest::mouseClick(window->startButton(), Qt::LeftButton);
        QCOMPARE(window->startButton()->text(), QStringLiteral("Stop"));
        QCOMPARE(commands, QStringList{QStringLiteral("xaa")});
        QVERIFY(sender->running());
        QCOMPARE(window->statusFieldText(3), QStringLiteral("Stop"));
        QCOMPARE(window->statusFieldText(4), QStringLiteral("state = 1"));

        FrameParser parser;
        std::optional<DataFrame> last;
        for (int i = 0; i < 3; ++i) {
            window->onBeat();
            // The port is drained after each beat. The parser yields a frame only with the byte
            // that completes it, so last ends up as the newest whole frame.
            while (port->bytesWaiting() > 0)
                if (auto f = parser.feed(port->getByte()))
                    last = f;
        }
        QVERIFY(last.has_value());
        QCOMPARE(window->statusFieldText(0), QString::number(last->count) + QLatin1Char('.'));
        QCOMPARE(window->statusFieldText(1), hex4(last->word(1)));

        QTest::mouseClick(window->startButton(), Qt::LeftButton);
        QCOMPARE(window->startButton()->text(), QStringLiteral("START"));
        // The button is released at once, but the sender still runs: its closing frame needs one
        // more beat, and only then does running() turn false.
        QCOMPARE(window->statusFieldText(4), QStringLiteral("state = 0"));
        window->onBeat();
        QVERIFY(!sender->running());
        // The closing frame takes the next count. The cast wraps it as a byte, so 255 is followed
        // by 0.
        QCOMPARE(window->statusFieldText(0), QString::number(uint8_t(last->count + 1)) + QLatin1Char('.'));
    }

    void configModeEntryReleasesTheButton()
    {
        QTest::mouseClick(window->startButton(), Qt::LeftButton);
        bool wasRunning = false;
        // join() blocks the thread that beats, so stopForConfigMode() has to return without
        // waiting for a closing frame.
        std::thread([&] { wasRunning = sender->stopForConfigMode(); }).join();
        QVERIFY(wasRunning);
        // The call came from another thread. QTRY_COMPARE runs the event loop while it waits,
        // which gives the window the chance to release the button.
        QTRY_COMPARE(window->startButton()->text(), QStringLiteral("START"));
        QVERIFY(!window->startButton()->isChecked());
        window->onBeat();  // the last frame, a CONFIG request
        QVERIFY(!sender->running());
    }

    void optionsAreStoredAndCloseEndsSending()
    {
        typeInto(window->frameDelayField(), QStringLiteral("250"));
        // 250 is over the limit and is stored as 100, in the model and the settings alike.
        QCOMPARE(model->frameDelay(), 100);
        QCOMPARE(settings.interframeDelay, 100);
        window->minMaxBox()->setChecked(true);
        window->forceCrcBox()->setChecked(true);
        QCOMPARE(settings.minMaxEnabled, 1);
        QCOMPARE(settings.chkEmulCrcErrors, 1);

        QTest::mouseClick(window->startButton(), Qt::LeftButton);
        QVERIFY(sender->running());
        QSignalSpy closed(window.get(), &EmulatorWindow::closed);
        window->move(40, 30);
        // Closing ends sending at once, unlike the Stop button, which leaves a last frame for the
        // next beat. No beat came before it either, so the port must still be empty after the one
        // below.
        window->close();
        QCOMPARE(closed.count(), 1);
        QVERIFY(!sender->running());
        window->onBeat();
        QCOMPARE(port->bytesWaiting(), 0);
        // Compared with the position the window really has, since the platform need not grant the
        // 40 asked for.
        QCOMPARE(settings.window.x, window->pos().x());
    }

    // Uses a port of its own, neither opened nor in loopback, because the one from init() would
    // not show the refusal. The message goes to status field 0 with one beep.
    void noOpenPortRefusesTheWindow()
    {
        test::RecordingBoxes boxes;
        QStatusBar bar;
        UiFeedback feedback(&bar, &boxes, nullptr);
        SerialPort closedPort;
        QVERIFY(!emulatorMayOpen(closedPort, feedback));
        QCOMPARE(feedback.fieldText(0), QStringLiteral("Emulation requires an open COM port!"));
        QVERIFY(feedback.alertShown());
        QCOMPARE(boxes.beeps, 1);
    }

    // Selects a word and sends one frame first, so that the picture shows the window in use. Only
    // the saving is checked, not the look, and each run overwrites the same file.
    void screenshot()
    {
        window->wordField(3)->setFocus();
        QTRY_VERIFY(window->wordField(3)->hasFocus());
        QTest::mouseClick(window->startButton(), Qt::LeftButton);
        window->onBeat();
        // Saved outside the repository for a look at the layout.
        QVERIFY(window->grab().save(QDir::temp().filePath(QStringLiteral("emulator_window.png"))));
    }

private:
    // The window holds a reference to this and writes edits straight into it, so the tests can
    // read it right after an action.
    EmulSettings settings;
    FrameBuilder builder;
    std::unique_ptr<EmulatorModel> model;
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<EmulationSender> sender;
    std::unique_ptr<EmulatorWindow> window;
    // Filled by the sender's callback, in the order the commands are issued.
    QStringList commands;
};

// Supplies main() with the application object that widgets need. The include after it brings in
// the generated meta-object code, which a Q_OBJECT class defined in a source file requires.
QTEST_MAIN(EmulatorWindowTest)
#include "emulator_window_test.moc"
