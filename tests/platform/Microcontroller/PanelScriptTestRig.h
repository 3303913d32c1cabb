/*
 * Input travels from an emulated controller through its link to a recording listener, which keeps
 * its own list and adds a line of text to the shared arrivals. The links call the listeners from
 * their own threads while a test reads, so the recorders lock and hand out copies. The fixture's
 * setup registers the board listener and then starts the links; its teardown goes the other way
 * round. The host answers the script runner's lookups from plain maps and passes its sync on to
 * the panel link.
 */
#pragma once

// A panel script's world for tests: the emulated controllers with the panel
// link and the key-scanner link running, a listener of each that records
// what arrives, and a small host with a few named inputs and LEDs.

#include "core/System/TemporaryFolder.h"
#include "platform/Microcontroller/EmulatedMicroControllers.h"
#include "platform/Microcontroller/KeyScannerLink.h"
#include "platform/Microcontroller/PanelLink.h"
#include "platform/Microcontroller/PanelScriptHost.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Quorvane::TovikPi::TestRig {

// What reached either listener, in the order it arrived ("0:8 down",
// "key 144 60 100").
class Arrivals {
public:
    void Add(std::string what)
    {
        // Both links add to this list, so the lock is what gives the two streams one common order.
        std::lock_guard lock(mMutex);
        mAll.push_back(std::move(what));
    }
    std::vector<std::string> Get()
    {
        std::lock_guard lock(mMutex);
        return mAll;
    }

private:
    std::mutex mMutex;
    std::vector<std::string> mAll;
};

// The own list keeps whole events for checks of their fields; the arrivals keep the order against
// the keyboard.
class RecordingPanel : public PanelLink::Listener {
public:
    explicit RecordingPanel(Arrivals& arrivals)
        : mArrivals(arrivals)
    {
    }
    void HandlePanelInput(const PanelInputEvent& event) override
    {
        // The lock stays held while the arrivals take theirs. That cannot deadlock, as Arrivals
        // never calls back into a recorder.
        std::lock_guard lock(mMutex);
        mEvents.push_back(event);
        // Only switches get "down" or "up"; an encoder or analog event is its bare address, such
        // as "0:1".
        mArrivals.Add(std::to_string(event.mcu) + ":" + std::to_string(event.code) +
                      (event.kind != PanelInputEvent::kSwitch ? "" : event.pressed ? " down" : " up"));
    }
    std::vector<PanelInputEvent> Events()
    {
        std::lock_guard lock(mMutex);
        return mEvents;
    }

private:
    Arrivals& mArrivals;
    std::mutex mMutex;
    std::vector<PanelInputEvent> mEvents;
};

class RecordingBoard : public zarnPiBoard::Listener {
public:
    explicit RecordingBoard(Arrivals& arrivals)
        : mArrivals(arrivals)
    {
    }
    void HandleKey(const MidiMessage& message) override
    {
        Add("key " + std::to_string(message.GetStatus()) + " " + std::to_string(message.GetData1()) + " " + std::to_string(message.GetData2()));
    }
    // Adding 0.5 rounds to the nearest whole number instead of cutting off, so a position that
    // comes back slightly below 1.0 still reads as 100.
    void HandleDamperPedal(float position) override { Add("damper " + std::to_string(static_cast<int>(position * 100.0f + 0.5f))); }
    void HandleDamperPedalDetect(bool connected, zarnPiBoard::PedalPolarity polarity) override
    {
        Add(connected ? std::string("pedal in ") + (polarity == zarnPiBoard::PedalPolarity::kPositive ? "+" : "-") : "pedal out");
    }
    // Scaling by 127 turns the fraction back into the MIDI value: 90 / 127 reads as 90 again.
    void HandleAftertouch(float pressure) override { Add("aftertouch " + std::to_string(static_cast<int>(pressure * 127.0f + 0.5f))); }
    std::vector<std::string> Events()
    {
        std::lock_guard lock(mMutex);
        return mEvents;
    }

private:
    void Add(std::string event)
    {
        // The arrivals get a copy first, because the text is moved away into the own list
        // afterwards.
        mArrivals.Add(event);
        std::lock_guard lock(mMutex);
        mEvents.push_back(std::move(event));
    }
    Arrivals& mArrivals;
    std::mutex mMutex;
    std::vector<std::string> mEvents;
};

// The maps and counters are public so that tests can use the LED descriptors and check the calls.
// The link is held by reference and must outlive the host.
class TestHost : public PanelScriptHost {
public:
    explicit TestHost(PanelLink& link)
        : mLink(link)
    {
    }
    std::optional<PanelInputAddress> FindInput(std::string_view name) override
    {
        const auto found = inputs.find(std::string(name));
        return found != inputs.end() ? std::optional(found->second) : std::nullopt;
    }
    std::optional<int> FindLed(std::string_view name) override
    {
        const auto found = ledNames.find(std::string(name));
        return found != ledNames.end() ? std::optional(found->second) : std::nullopt;
    }
    std::optional<PanelCommands::LedDescriptor> GetLedDescriptor(int index) override
    {
        const auto found = leds.find(index);
        return found != leds.end() ? std::optional(found->second) : std::nullopt;
    }
    bool Sync(int timeoutMs) override
    {
        // Counted before waiting, so a sync that runs out of time counts as well.
        ++syncs;
        // This waits for bytes going to the controllers, not for inputs coming from them.
        return mLink.WaitUntilSent(timeoutMs);
    }
    void ForgetShiftTap(int timeoutMs) override
    {
        (void)timeoutMs;
        // There is no double-press state here to forget; the count shows that the runner asked.
        ++shiftTapsForgotten;
    }

    // An entry gives the controller, the kind and the code, and optionally that Shift has to be
    // held. Expected events in the tests repeat these numbers, so the two change together.
    std::map<std::string, PanelInputAddress> inputs = {
        {"Shift", {0, PanelInputEvent::kSwitch, 8}},
        {"Value", {0, PanelInputEvent::kRotary, 1}},
        {"Filter Cutoff", {1, PanelInputEvent::kAnalog, 20}},
        {"Joystick", {1, PanelInputEvent::kTwoAxis, 3}},
        // A second function: input 200 with Shift held.
        {"Enable Layer C", {1, PanelInputEvent::kSwitch, 200, true}},
    };
    std::map<std::string, int> ledNames = {{"Shift", 4}, {"Filter Type", 7}};
    // The keys are the LED numbers a script uses. The descriptor gives the controller and the
    // codes there: LED 4 has one channel on controller 0, LED 7 three on controller 1. A number
    // without an entry counts as not wired.
    std::map<int, PanelCommands::LedDescriptor> leds = {
        {4, {PanelCommands::LedDescriptor::kSingleColour, 0, {104, 0, 0}, 127}},
        {7, {PanelCommands::LedDescriptor::kThreeColour, 1, {10, 11, 12}, 127}},
    };
    int syncs = 0;
    int shiftTapsForgotten = 0;

private:
    PanelLink& mLink;
};

// The controllers with both links running and their recording listeners.
class PanelScriptRig : public ::testing::Test {
protected:
    void SetUp() override
    {
        // The board listener is shared by the whole process. It is set before the key-scanner link
        // opens, so no early key is missed, and the previous one is kept for the teardown.
        mPreviousBoard = zarnPiBoard::messaging::SetListener(&board);
        ASSERT_TRUE(link.Start());
        ASSERT_TRUE(keyLink.Open());
    }
    void TearDown() override
    {
        // Both links stop before the listener is put back, so no event reaches a recorder during
        // the change or after its end.
        keyLink.Close();
        link.Stop(5000);
        zarnPiBoard::messaging::SetListener(mPreviousBoard);
    }
    // Sends LED commands as the panel would.
    void SendLeds(int mcu, const std::vector<std::uint8_t>& bytes) { ASSERT_TRUE(link.Send(mcu, bytes)); }

    // The folder the tests write into.
    std::string Folder() const { return mFolder.Path().string(); }

    // Members are built in this order and destroyed in reverse. The controllers come first as the
    // links take their transports from them, the arrivals before the recorders that refer to them,
    // and the link before the host.
    EmulatedMicroControllers controllers;
    Arrivals arrivals;
    RecordingPanel panel{arrivals};
    RecordingBoard board{arrivals};
    PanelLink link{controllers.GetPanelTransport(0), controllers.GetPanelTransport(1), &panel};
    KeyScannerLink keyLink{controllers.GetUart()};
    TestHost host{link};

private:
    Testing::TemporaryFolder mFolder;
    zarnPiBoard::Listener* mPreviousBoard = nullptr;
};

} // namespace Quorvane::TovikPi::TestRig
