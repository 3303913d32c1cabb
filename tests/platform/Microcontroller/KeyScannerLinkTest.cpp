/*
 * Connects a KeyScannerLink to the emulated UART and checks traffic both ways: scanner events must
 * reach the registered listener, and requests must reach the scanner. Events are waited for with a
 * timeout, since they may arrive on another thread. The tests therefore open the link, cause
 * events, wait for the expected number, close the link and only then inspect the recorded lists
 * under the lock. The listener is global state, which the fixture swaps in and restores.
 */
#include "platform/Microcontroller/KeyScannerLink.h"

#include "platform/Microcontroller/EmulatedMicroControllers.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace Quorvane::TovikPi {
namespace {

class RecordingListener : public zarnPiBoard::Listener {
public:
    void HandleKey(const MidiMessage& message) override { Record([&] { keys.push_back(message); }); }
    void HandleDamperPedal(float position) override { Record([&] { damper.push_back(position); }); }
    void HandleDamperPedalDetect(bool connected, zarnPiBoard::PedalPolarity polarity) override
    {
        Record([&] { detects.emplace_back(connected, polarity); });
    }
    void HandleAftertouch(float pressure) override { Record([&] { aftertouch.push_back(pressure); }); }

    // Waits until `count` events arrived.
    bool WaitFor(std::size_t count)
    {
        std::unique_lock lock(mutex);
        // The count is checked under the mutex, so an event that came before the wait is not
        // missed. After five seconds without enough events the result is false instead of a
        // hanging test.
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return events >= count; });
    }

    std::mutex mutex;
    std::condition_variable changed;
    // Counts events of all four kinds together, so a test waits for the sum of what it caused.
    std::size_t events = 0;
    std::vector<MidiMessage> keys;
    std::vector<float> damper;
    std::vector<std::pair<bool, zarnPiBoard::PedalPolarity>> detects;
    std::vector<float> aftertouch;

private:
    template <class F>
    void Record(F f)
    {
        {
            std::lock_guard lock(mutex);
            f();
            ++events;
        }
        // Notified after the lock is released, so a woken waiter can take the mutex at once.
        changed.notify_all();
    }
};

class KeyScannerLinkTest : public ::testing::Test {
protected:
    void SetUp() override { mPrevious = zarnPiBoard::messaging::SetListener(&mListener); }
    // Must put the previous listener back, because mListener is destroyed with the fixture and the
    // global pointer would dangle.
    void TearDown() override { zarnPiBoard::messaging::SetListener(mPrevious); }

    RecordingListener mListener;
    zarnPiBoard::Listener* mPrevious = nullptr;
};

TEST_F(KeyScannerLinkTest, KeyScannerEventsReachTheListener)
{
    EmulatedMicroControllers controllers;
    KeyScannerLink link(controllers.GetUart());
    ASSERT_TRUE(link.Open());
    EmulatedKeyScanner& scanner = controllers.GetKeyScanner();
    scanner.PressKey(60, 100);
    scanner.ReleaseKey(60, 30);
    scanner.SetDamper(1.0f);
    scanner.SetDamper(0.5f);
    scanner.SetAftertouch(127);
    // Two key events, two damper positions and one aftertouch value.
    ASSERT_TRUE(mListener.WaitFor(5));
    link.Close();
    std::lock_guard lock(mListener.mutex);
    ASSERT_EQ(mListener.keys.size(), 2u);
    EXPECT_EQ(mListener.keys[0], MidiMessage(0x90, 60, 100));
    EXPECT_EQ(mListener.keys[1], MidiMessage(0x80, 60, 30));
    ASSERT_EQ(mListener.damper.size(), 2u);
    EXPECT_FLOAT_EQ(mListener.damper[0], 1.0f);
    // Half travel falls between two steps of a 14-bit scale, 0.5 * 16383 = 8191.5, so an error of
    // one step is allowed.
    EXPECT_NEAR(mListener.damper[1], 0.5f, 1.0f / 16383);
    ASSERT_EQ(mListener.aftertouch.size(), 1u);
    EXPECT_FLOAT_EQ(mListener.aftertouch[0], 1.0f);
}

TEST_F(KeyScannerLinkTest, RequestsGoToTheBoard)
{
    EmulatedMicroControllers controllers;
    // Connected, with the second flag false, which the listener later sees as kNegative polarity.
    controllers.GetKeyScanner().SetPedal(true, false);
    EXPECT_FALSE(zarnPiBoard::messaging::SendKeyScannerProgramChange(5));  // no link yet
    KeyScannerLink link(controllers.GetUart());
    ASSERT_TRUE(link.Open());
    EXPECT_TRUE(zarnPiBoard::messaging::SendKeyScannerProgramChange(130));
    EXPECT_TRUE(zarnPiBoard::messaging::RequestDamperPedalDetect());
    // The program change causes no listener event, so the one awaited here is the answer to the
    // pedal request.
    ASSERT_TRUE(mListener.WaitFor(1));
    link.Close();
    // Program numbers are cut to seven bits: 130 arrives as 2.
    EXPECT_EQ(controllers.GetKeyScanner().GetProgramChanges(), std::vector<int>{130 & 0x7F});
    EXPECT_EQ(controllers.GetKeyScanner().GetDamperDetectRequestCount(), 1u);
    EXPECT_FALSE(zarnPiBoard::messaging::RequestDamperPedalDetect());  // closed
    std::lock_guard lock(mListener.mutex);
    ASSERT_EQ(mListener.detects.size(), 1u);
    EXPECT_TRUE(mListener.detects[0].first);
    EXPECT_EQ(mListener.detects[0].second, zarnPiBoard::PedalPolarity::kNegative);
}

TEST_F(KeyScannerLinkTest, SetListenerReturnsThePreviousOneAndStopsCallingIt)
{
    RecordingListener other;
    EXPECT_EQ(zarnPiBoard::messaging::SetListener(&other), &mListener);
    EXPECT_EQ(zarnPiBoard::messaging::GetListener(), &other);
    EmulatedMicroControllers controllers;
    KeyScannerLink link(controllers.GetUart());
    ASSERT_TRUE(link.Open());
    controllers.GetKeyScanner().PressKey(40, 1);
    ASSERT_TRUE(other.WaitFor(1));
    link.Close();
    // Takes the local listener out before it is destroyed. The next call puts the fixture's
    // listener back, so TearDown finds the state it expects.
    EXPECT_EQ(zarnPiBoard::messaging::SetListener(nullptr), &other);
    EXPECT_EQ(zarnPiBoard::messaging::SetListener(&mListener), nullptr);
    std::lock_guard lock(mListener.mutex);
    EXPECT_TRUE(mListener.keys.empty());
    std::lock_guard otherLock(other.mutex);
    ASSERT_EQ(other.keys.size(), 1u);
    EXPECT_EQ(other.keys[0].GetData1(), 40);
}

TEST(KeyScannerLinkOpenTest, WithoutUartTheLinkDoesNotOpen)
{
    // A null UART is accepted by the constructor and only makes Open fail.
    KeyScannerLink link(nullptr);
    EXPECT_FALSE(link.Open());
}

} // namespace
} // namespace Quorvane::TovikPi
