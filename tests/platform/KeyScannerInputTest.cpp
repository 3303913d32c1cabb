/*
 * Drives an emulated key scanner and checks what comes out at the far end. Events go from the
 * scanner over the emulated UART to the link, which hands them to whichever listener holds the
 * messaging slot. The input under test sits in that slot and turns keys and damper into MIDI
 * messages for its device's listeners, while aftertouch goes to a callback. Delivery is
 * asynchronous, so the tests wait for a count or a state before they compare.
 */
#include "platform/KeyScannerInput.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/Microcontroller/EmulatedMicroControllers.h"

namespace Quorvane::TovikPi {
namespace {

// Collects what a MIDI device delivers, with a wait for a count.
class Collector final : public MidiInputDevice::Listener {
public:
    void HandleMidiMessage(const MidiMessageContext& context, const MidiMessage& message) override
    {
        {
            // Both lists grow under one lock, so equal indexes belong to the same message. The
            // lock ends before the notify, so a woken waiter need not block on it.
            std::lock_guard lock(mMutex);
            mMessages.push_back(message);
            mKinds.push_back(context.kind);
        }
        mChanged.notify_all();
    }
    bool WaitFor(std::size_t count)
    {
        std::unique_lock lock(mMutex);
        // Messages that came before the call count too, as the predicate is tested first. The
        // result is false if five seconds pass without enough of them.
        return mChanged.wait_for(lock, std::chrono::seconds(5), [&] { return mMessages.size() >= count; });
    }
    std::vector<MidiMessage> Messages()
    {
        std::lock_guard lock(mMutex);
        return mMessages;
    }
    std::vector<int> Kinds()
    {
        std::lock_guard lock(mMutex);
        return mKinds;
    }

private:
    std::mutex mMutex;
    std::condition_variable mChanged;
    std::vector<MidiMessage> mMessages;
    std::vector<int> mKinds;
};

// Polls for states that give no notification. The condition runs on the calling thread without a
// lock, so it must take whatever lock its data needs.
template <class Condition>
bool WaitUntil(Condition&& condition)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::yield();
    }
    return true;
}

class KeyScannerInputTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Emptying the slot first gives Remove a known value to put back: the last test expects a
        // null listener after it. TearDown then restores what was there before the fixture.
        mPrevious = zarnPiBoard::messaging::SetListener(nullptr);
        input.GetDevice().AddListener(&collector);
        ASSERT_TRUE(link.Open());
        input.Install();
    }
    void TearDown() override
    {
        input.Remove();
        link.Close();
        input.GetDevice().RemoveListener(&collector);
        zarnPiBoard::messaging::SetListener(mPrevious);
    }

    // The order of these members matters. The link uses the UART of the controllers, and the
    // input's callbacks use the channel, the aftertouch list and its mutex, so those are declared
    // first and destroyed later. The collector dies before the input, hence the RemoveListener in
    // TearDown.
    EmulatedMicroControllers controllers;
    KeyScannerLink link{controllers.GetUart()};
    std::atomic<int> channel{0};
    std::vector<float> aftertouch;
    std::mutex aftertouchMutex;
    KeyScannerInput input{[this] { return channel.load(); },
                          [this](float pressure) {
                              std::lock_guard lock(aftertouchMutex);
                              aftertouch.push_back(pressure);
                          }};
    Collector collector;
    zarnPiBoard::Listener* mPrevious = nullptr;
};

TEST_F(KeyScannerInputTest, KeysBecomeNotesOnTheGlobalChannelAsItIsWhenTheyArrive)
{
    EmulatedKeyScanner& scanner = controllers.GetKeyScanner();
    scanner.PressKey(60, 100);
    ASSERT_TRUE(collector.WaitFor(1));
    // The wait above keeps the press on channel 0; without it the new channel could already apply
    // to it. The release then gets status 0x80 + 9 = 0x89.
    channel = 9;
    scanner.ReleaseKey(60, 30);
    ASSERT_TRUE(collector.WaitFor(2));
    const std::vector<MidiMessage> messages = collector.Messages();
    EXPECT_EQ(messages[0], MidiMessage(0x90, 60, 100));
    EXPECT_EQ(messages[1], MidiMessage(0x89, 60, 30));
    // The keyboard's messages are of the local source kind.
    for (const int kind : collector.Kinds())
        EXPECT_EQ(kind, kMidiSourceLocal);
    EXPECT_EQ(input.GetDevice().GetName(), "Keyboard");
}

TEST_F(KeyScannerInputTest, TheDamperIsControlChange64ByThePedalsPolarity)
{
    // The detection was asked for when the input was installed.
    EXPECT_TRUE(WaitUntil([&] { return controllers.GetKeyScanner().GetDamperDetectRequestCount() >= 1; }));
    EmulatedKeyScanner& scanner = controllers.GetKeyScanner();
    scanner.SetDamper(1.0f);
    scanner.SetDamper(1.0f);  // the same value: once
    scanner.SetDamper(0.0f);
    // Three readings give two messages: if the repeat were sent, the second message would be 127
    // again and not 0.
    ASSERT_TRUE(collector.WaitFor(2));
    std::vector<MidiMessage> messages = collector.Messages();
    EXPECT_EQ(messages[0], MidiMessage(0xB0, 64, 127));
    EXPECT_EQ(messages[1], MidiMessage(0xB0, 64, 0));
    // A negative pedal: its readings the other way round.
    scanner.SetPedal(true, false);
    ASSERT_TRUE(zarnPiBoard::messaging::RequestDamperPedalDetect());
    // The polarity is learned from the answer to the detect request, which arrives later, so a
    // reading sent at once could still be converted the old way.
    ASSERT_TRUE(WaitUntil([&] { return !input.IsPedalPositive(); }));
    channel = 3;
    scanner.SetDamper(0.25f);
    ASSERT_TRUE(collector.WaitFor(3));
    messages = collector.Messages();
    EXPECT_EQ(messages[2], MidiMessage(0xB3, 64, KeyScannerInput::DamperValue(0.25f, false)));
    // 0.25 x 127 = 31.75 rounds to 32; the negative pedal gives 0.75 x 127 = 95.25, so 95.
    EXPECT_EQ(KeyScannerInput::DamperValue(0.25f, false), 95);
    EXPECT_EQ(KeyScannerInput::DamperValue(0.25f, true), 32);
}

TEST_F(KeyScannerInputTest, AftertouchGoesToThePanelsHandOff)
{
    controllers.GetKeyScanner().SetAftertouch(127);
    controllers.GetKeyScanner().SetAftertouch(0);
    ASSERT_TRUE(WaitUntil([&] {
        std::lock_guard lock(aftertouchMutex);
        return aftertouch.size() >= 2;
    }));
    std::lock_guard lock(aftertouchMutex);
    EXPECT_FLOAT_EQ(aftertouch[0], 1.0f);
    EXPECT_FLOAT_EQ(aftertouch[1], 0.0f);
    EXPECT_TRUE(collector.Messages().empty());
}

TEST_F(KeyScannerInputTest, AListenerSwapWhileKeysFlowLosesNoneAndGivesTheSlotBack)
{
    // Another listener takes the slot while keys arrive, then gives it back.
    class Counting final : public zarnPiBoard::Listener {
    public:
        void HandleKey(const MidiMessage& message) override { ++keys; }
        std::atomic<int> keys{0};
    } other;
    EmulatedKeyScanner& scanner = controllers.GetKeyScanner();
    std::atomic<bool> swapping{false};
    std::atomic<bool> done{false};
    // The keys start once the swaps have: on a loaded machine the thread
    // could otherwise send all of them before the first swap.
    std::thread keys([&] {
        while (!swapping)
            std::this_thread::yield();
        // Keys 40 to 79 are pressed five times over with no release between, and every press must
        // count.
        for (int i = 0; i < 200; ++i)
            scanner.PressKey(40 + i % 40, 64);
        done = true;
    });
    int swaps = 0;
    // The body runs at least once even if the keys finish early, and each round ends with the
    // input back in the slot.
    do {
        zarnPiBoard::Listener* mine = zarnPiBoard::messaging::SetListener(&other);
        EXPECT_EQ(mine, &input);
        EXPECT_EQ(zarnPiBoard::messaging::SetListener(mine), &other);
        ++swaps;
        swapping = true;
    } while (!done);
    keys.join();
    // The join shows just that the presses were sent; they must also have been taken before the
    // two counts are added up.
    ASSERT_TRUE(controllers.WaitUntilKeyScannerEventsTaken(5000));
    EXPECT_GT(swaps, 0);
    // Which listener got a key depends on timing, so the sum is checked: 200 means none was lost
    // or delivered twice.
    EXPECT_EQ(static_cast<int>(collector.Messages().size()) + other.keys.load(), 200);
    // Remove gives the slot back to the one before the input.
    input.Remove();
    EXPECT_EQ(zarnPiBoard::messaging::GetListener(), nullptr);
}

} // namespace
} // namespace Quorvane::TovikPi
