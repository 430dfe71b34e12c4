// The emulator's sending: START, the beat, Stop with its one CONFIG request
// frame, close and the CONFIG-mode stopper. The frames are read back from
// the link port's loopback ring with the program's own frame parser.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QSignalSpy>
#include <QStringList>

#include <memory>
#include <thread>
#include <vector>

#include "settings/text_lists.h"
#include "frames/emulator_model.h"
#include "frames/emulator_sender.h"
#include "link/frame_builder.h"
#include "frames/frame_parser.h"
#include "link/serial_port.h"
#include "tests/link/link_test_support.h"
#include "tests/support/manual_frame_clock.h"

using namespace sondeck;

namespace {

// Runs the sender without a timer or a device: the tests call the beat by hand, the port loops the
// written bytes back, and the parser turns them into frames again. Model, port and builder are
// shared with the sender, so a test can change them between beats. The sender is declared after
// those three and is therefore destroyed before them.
class SenderOnLoopback : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Needed before the sender exists, because the CONFIG-mode tests deliver queued signals
        // through processEvents().
        test::ensureCoreApplication();
        port = std::make_unique<SerialPort>();
        port->setLoopback(true);
        // Text commands go to this callback and not into the ring, so they can be checked apart
        // from the frames.
        sender = std::make_unique<EmulationSender>(model, *port, builder,
                                                   [this](const QString& c) { commands << c; });
        parser.setIgnoreCrc(true);  // bad frames are counted, not lost
    }

    // One beat, then every frame it put into the ring (the ring holds two
    // frames at most, so it is emptied after every beat).
    std::vector<DataFrame> beat()
    {
        // The clock moves before the beat, so that a frame built in this beat carries a time one
        // step later than the frame of the beat before.
        clock.tick();  // a beat is 10 ms
        sender->onBeat();
        std::vector<DataFrame> frames;
        // The parser takes one byte at a time and returns a frame once it is complete; most bytes
        // give nothing.
        while (port->bytesWaiting() > 0)
            if (auto f = parser.feed(port->getByte()))
                frames.push_back(*f);
        return frames;
    }
    // The result can hold fewer than n frames, since a beat that falls inside the frame delay adds
    // nothing.
    std::vector<DataFrame> beats(int n)
    {
        std::vector<DataFrame> all;
        for (int i = 0; i < n; ++i) {
            const auto some = beat();
            all.insert(all.end(), some.begin(), some.end());
        }
        return all;
    }

    EmulatorModel model;
    // Declared before the builder, whose initialiser takes the time source from it.
    test::ManualFrameClock clock;
    FrameBuilder builder{clock.source()};
    std::unique_ptr<SerialPort> port;
    std::unique_ptr<EmulationSender> sender;
    QStringList commands;
    FrameParser parser;
};

// Frame words count from 1 and word 1 is the frame time, so model index i travels as word i + 2:
// index 0 is word 2 and index 10 is word 12.
void expectModelWords(const DataFrame& f, const EmulatorModel& m)
{
    for (int i = 0; i < EmulatorModel::kWordCount; ++i)
        EXPECT_EQ(f.word(i + 2), m.value(i)) << "word " << i + 2;
}

}  // namespace

TEST_F(SenderOnLoopback, NothingIsSentBeforeStart)
{
    EXPECT_TRUE(beats(5).empty());
    EXPECT_FALSE(sender->running());
    EXPECT_TRUE(commands.isEmpty());
}

TEST_F(SenderOnLoopback, StartSendsXaaThenOneFramePerBeatWithTheModelsWords)
{
    model.setWord2Mode(0);
    model.setSelectedFromText(u"1234");
    model.setStatusEditor(StatusEditor::HeaterConditions, 3);
    builder.requestConfigMode();  // left set by an earlier stop
    QSignalSpy sent(sender.get(), &EmulationSender::frameSent);

    sender->start();
    EXPECT_EQ(commands, QStringList{QStringLiteral("xaa")});
    EXPECT_FALSE(builder.configRequestPending()) << "START clears the marker";
    const auto frames = beats(6);
    ASSERT_EQ(frames.size(), 6u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_TRUE(frames[i].checksumOk);
        EXPECT_FALSE(frames[i].isConfigRequest());
        expectModelWords(frames[i], model);
        if (i > 0) {
            // The cast back to eight bits lets the comparison hold where the count wraps from 255
            // to 0.
            EXPECT_EQ(uint8_t(frames[i].count), uint8_t(frames[i - 1].count + 1));
            EXPECT_EQ(frames[i].word(1), frames[i - 1].word(1) + 1) << "the frame time counts 10 ms";
        }
    }
    // The default status 0x0300 with heater conditions 3 in its lowest bits.
    EXPECT_EQ(frames[0].word(12), 0x0303);
    EXPECT_EQ(frames[0].word(2), 1234);
    ASSERT_EQ(sent.count(), 6);
    // The signal must carry the very frame that went out, time and count included.
    EXPECT_EQ(sent.last().at(0).value<DataFrame>(), frames.back());
}

// A frame goes out on every delay-th beat, and the first one waits too: with delay 5, twelve beats
// send on beats 5 and 10, and with delay 7, six beats send nothing.
TEST_F(SenderOnLoopback, FrameDelayCountsBeatsBetweenFramesTableOfCases)
{
    struct Case {
        int delay;
        int beats;
        std::size_t frames;
    };
    const Case cases[] = {{1, 12, 12}, {3, 12, 4}, {5, 12, 2}, {7, 6, 0}, {100, 250, 2}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "delay " << c.delay);
        model.setFrameDelay(c.delay);
        sender->start();
        EXPECT_EQ(beats(c.beats).size(), c.frames);
        // Each case has to count from zero. Delay 5 leaves two beats over; if they carried on, the
        // six beats of the next case would reach 7 and send a frame.
        sender->close();
    }
}

// stop() sends nothing by itself. It leaves the sender running until the next beat, which sends
// the request and ends the run. With delay 5 the ten beats finish on a frame, so the next regular
// one would be five beats away, yet the request comes on the first.
TEST_F(SenderOnLoopback, StopSendsExactlyOneConfigRequestAtTheNextBeat)
{
    for (int delay : {1, 5}) {
        SCOPED_TRACE(testing::Message() << "delay " << delay);
        model.setFrameDelay(delay);
        sender->start();
        beats(10);
        QSignalSpy ended(sender.get(), &EmulationSender::sendingEnded);
        sender->stop();
        EXPECT_TRUE(sender->running()) << "one frame to go";
        const auto last = beat();
        ASSERT_EQ(last.size(), 1u) << "sent at once, whatever the delay";
        EXPECT_TRUE(last[0].isConfigRequest());
        EXPECT_TRUE(last[0].checksumOk);
        // The request is an ordinary frame with the CONFIG marker set, so it still carries the
        // model's words.
        EXPECT_EQ(last[0].word(2), model.value(0));
        EXPECT_EQ(last[0].word(12), model.value(10));
        EXPECT_FALSE(sender->running());
        EXPECT_EQ(ended.count(), 1);
        EXPECT_TRUE(beats(20).empty());
    }
}

// A start before the next beat withdraws the pending stop: it clears the marker, and the beats go
// on with plain frames.
TEST_F(SenderOnLoopback, StopAndStartWithinOneBeatSendNoConfigRequest)
{
    sender->start();
    beats(2);
    sender->stop();
    sender->start();
    const auto frames = beats(5);
    ASSERT_EQ(frames.size(), 5u);
    for (const DataFrame& f : frames)
        EXPECT_FALSE(f.isConfigRequest());
    EXPECT_TRUE(sender->running());
    // One "xaa" for each start; stop() adds no command, because its request travels in a frame.
    EXPECT_EQ(commands.size(), 2);
}

// Unlike stop(), close() takes effect without another beat, and it also drops a last frame that an
// earlier stop() left waiting.
TEST_F(SenderOnLoopback, CloseEndsSendingAtOnceWithoutALastFrame)
{
    sender->start();
    ASSERT_EQ(beats(1).size(), 1u);
    sender->close();
    EXPECT_FALSE(sender->running());
    EXPECT_TRUE(beats(10).empty());

    sender->start();
    beats(1);
    sender->stop();  // released, then closed before the last frame went
    sender->close();
    EXPECT_TRUE(beats(10).empty());
}

TEST_F(SenderOnLoopback, ConfigModeStopperWhileIdleOnlySetsTheMarker)
{
    QSignalSpy requested(sender.get(), &EmulationSender::stopRequested);
    bool wasRunning = true;
    // Joining at once makes the result readable here and shows that the call returns without
    // needing a beat or an event from this thread. The flag starts as true so that the false must
    // come from the call.
    std::thread([&] { wasRunning = sender->stopForConfigMode(); }).join();
    EXPECT_FALSE(wasRunning);
    EXPECT_TRUE(builder.configRequestPending());
    // Delivers whatever was queued, so that the zero count below means no signal was posted and
    // not merely that it was still waiting.
    QCoreApplication::processEvents();
    EXPECT_EQ(requested.count(), 0) << "nothing to release when idle";
    EXPECT_TRUE(beats(3).empty());
}

TEST_F(SenderOnLoopback, ConfigModeStopperEndsARunningEmulationTableOfCallers)
{
    struct Case {
        const char* caller;
        bool worker;                // called from another thread
        bool runningAfterCall;      // one frame still to go
        std::size_t framesAfter;    // frames the following beats send
    };
    // A worker's CONFIG-mode entry waits while the beats send the last
    // frame. On the sender's own thread no beat comes until the caller is
    // done, and the caller sends its own request: a late one from the
    // emulator would put the unit back into CONFIG mode afterwards.
    const Case cases[] = {
        {"worker thread", true, true, 1},
        {"sender's own thread", false, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.caller);
        QSignalSpy requested(sender.get(), &EmulationSender::stopRequested);
        // The earlier case left the marker set; start() clears it, so the three beats give plain
        // frames again.
        sender->start();
        ASSERT_EQ(beats(3).size(), 3u);
        bool wasRunning = false;
        if (c.worker)
            std::thread([&] { wasRunning = sender->stopForConfigMode(); }).join();
        else
            wasRunning = sender->stopForConfigMode();
        EXPECT_TRUE(wasRunning);
        EXPECT_TRUE(builder.configRequestPending()) << "set at once, by the calling thread";
        EXPECT_EQ(sender->running(), c.runningAfterCall);
        // The signal is queued even when the call comes from the sender's own thread, so it cannot
        // arrive before processEvents().
        EXPECT_EQ(requested.count(), 0) << "the button is released on the sender's own thread";
        QCoreApplication::processEvents();
        EXPECT_EQ(requested.count(), 1);
        const auto after = beats(5);
        ASSERT_EQ(after.size(), c.framesAfter);
        for (const DataFrame& f : after)
            EXPECT_TRUE(f.isConfigRequest());
        EXPECT_FALSE(sender->running());
    }
}

// The sweep starts at 0, so even frames carry 0 and odd ones the maximum. It changes the outgoing
// words alone; the model keeps 4095, and that value returns on the first beat after the sweep is
// switched off.
TEST_F(SenderOnLoopback, MinMaxSweepAlternatesTheSelectedWordFrameByFrame)
{
    model.select(3);  // word 5, maximum 8191
    model.setMinMaxSweep(true);
    sender->start();
    const auto frames = beats(6);
    ASSERT_EQ(frames.size(), 6u);
    for (std::size_t i = 0; i < frames.size(); ++i) {
        EXPECT_EQ(frames[i].word(5), i % 2 == 0 ? 0 : 8191) << "frame " << i;
        EXPECT_EQ(frames[i].word(4), model.value(2)) << "frame " << i;
    }
    EXPECT_EQ(model.value(3), 4095) << "the stored value does not move";

    model.setMinMaxSweep(false);
    const auto plain = beats(2);
    ASSERT_EQ(plain.size(), 2u);
    EXPECT_EQ(plain[0].word(5), 4095);
}

TEST_F(SenderOnLoopback, ForcedCrcErrorSpoilsEveryFrameIncludingTheLast)
{
    model.setForceCrcError(true);
    sender->start();
    auto frames = beats(5);
    sender->stop();
    // Three beats give one frame here, the request, which makes six with the five before it.
    const auto last = beats(3);
    frames.insert(frames.end(), last.begin(), last.end());
    ASSERT_EQ(frames.size(), 6u);
    for (const DataFrame& f : frames)
        EXPECT_FALSE(f.checksumOk);
    EXPECT_TRUE(frames.back().isConfigRequest());
}

TEST(EmulationSenderTexts, CountAndFrameTimeTextsTableOfCases)
{
    struct Case {
        uint8_t count;
        uint16_t time;
        const char* countText;
        const char* timeText;
    };
    const Case cases[] = {{0, 0, "0.", "0000"}, {7, 0x00AB, "7.", "00AB"}, {255, 0xFFFF, "255.", "FFFF"}};
    for (const Case& c : cases) {
        DataFrame f;
        f.count = c.count;
        // Element 0 of the array is word 1, the frame time. It is shown as four hexadecimal
        // digits, the count as a decimal number with a closing point.
        f.words[0] = c.time;
        EXPECT_EQ(EmulationSender::countText(f), QString::fromLatin1(c.countText));
        EXPECT_EQ(EmulationSender::timeText(f), QString::fromLatin1(c.timeText));
    }
}
