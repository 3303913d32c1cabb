/*
 * Runs a device manager against a scripted list of ports and checks which ports it opens and
 * closes, as seen in the group it feeds. Some tests call Rescan() themselves and can check the
 * result right after it; others start the manager's thread and have to wait for the effect. A test
 * changes the script with Plug, Unplug or SetFailing, and may announce the change through an
 * eventfd the thread watches. The pipe device supplies real descriptor input, so that reading and
 * a failing port are covered too.
 */
#include "MIDI/MidiDeviceManager.h"

#include "MIDI/MidiStreamParser.h"
#include "core/MIDI/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <set>
#include <sys/eventfd.h>
#include <unistd.h>

namespace Quorvane {
namespace {

using MidiTest::FakeMidiDevice;
using MidiTest::RecordingDeviceListener;
using MidiTest::RecordingListener;
using MidiTest::WaitUntil;
using ByteVector = std::vector<std::uint8_t>;

// A port whose input arrives through a pipe, read by the manager's thread.
// Closing the pipe's write end makes the port fail, like an unplugged cable.
class PipeMidiDevice : public MidiDevice {
public:
    // Input yes, output no. The parser's callback captures this, so the object must stay at its
    // address.
    PipeMidiDevice(std::string id, int readEnd)
        : MidiDevice(std::move(id), "Pipe", true, false),
          mReadEnd(readEnd),
          mParser([this](const MidiMessage& message) { DeliverMessage(message); })
    {
    }
    // The device owns the read end, so dropping the last reference to it closes the descriptor.
    ~PipeMidiDevice() override { ::close(mReadEnd); }

    int GetPollDescriptorCount() const override { return 1; }
    int FillPollDescriptors(struct pollfd* descriptors, int space) override
    {
        // Asking for POLLIN is enough: poll reports a hang-up whether it was requested or not.
        descriptors[0] = {mReadEnd, POLLIN, 0};
        return 1;
    }
    bool HandlePollEvents(struct pollfd* descriptors, int count) override
    {
        // At most 64 bytes are taken per call. The rest stays in the pipe and makes the next poll
        // return at once.
        std::uint8_t buffer[64];
        const ssize_t got = ::read(mReadEnd, buffer, sizeof(buffer));
        // A read of 0 means the write end is closed, a negative one is an error; false reports
        // either as the port's failure.
        if (got <= 0)
            return false;
        // Calls DeliverMessage for each message completed by these bytes, on the thread that is
        // reading.
        mParser.Parse(buffer, static_cast<std::size_t>(got));
        return true;
    }

private:
    int mReadEnd;
    // Keeps running status and half-received messages between reads, so a message may be split
    // over two of them.
    MidiStreamParser mParser;
};

// Ports as a test scripts them. Thread-safe, since the manager's thread
// lists and opens while the test changes the script.
class ScriptedSource : public MidiDeviceSource {
public:
    // Non-blocking, so that ConsumeChange returns even when no announcement is pending.
    ScriptedSource() : mChange(::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC)) {}
    ~ScriptedSource() override { ::close(mChange); }

    std::string GetSourceName() const override { return "scripted"; }

    // Hands out a copy made under the lock, so the caller can walk it while the test changes the
    // script.
    std::vector<MidiPortInfo> ListPorts() override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        ++mListCount;
        return mPorts;
    }

    std::shared_ptr<MidiDevice> OpenPort(const MidiPortInfo& port, std::string& error) override
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Counted before the refusal below, so that failed attempts show up in GetOpenAttempts.
        ++mOpenAttempts[port.id];
        if (mFailing.count(port.id) != 0) {
            error = "refused by the script";
            return nullptr;
        }
        // The descriptor passes to the new device, which closes it when destroyed, so a pipe port
        // must be opened successfully just once. The refusal check comes first, which lets a test
        // block a second opening.
        if (const auto pipe = mPipes.find(port.id); pipe != mPipes.end())
            return std::make_shared<PipeMidiDevice>(port.id, pipe->second);
        return std::make_shared<FakeMidiDevice>(port.id, port.name);
    }

    int GetChangeDescriptor() override { return mChange; }
    void ConsumeChange() override
    {
        // Reading an eventfd returns its whole count and resets it to zero, so several
        // announcements are consumed together. Left unread, it would stay readable and wake the
        // poll again and again.
        std::uint64_t count = 0;
        [[maybe_unused]] const ssize_t got = ::read(mChange, &count, sizeof(count));
    }

    void Plug(MidiPortInfo port, bool announce = false)
    {
        {
            // The list is changed before the announcement; the other way round, the woken thread
            // could list the ports too early and miss the new one.
            std::lock_guard<std::mutex> lock(mMutex);
            mPorts.push_back(std::move(port));
        }
        if (announce)
            Announce();
    }
    void Unplug(const std::string& id, bool announce = false)
    {
        {
            std::lock_guard<std::mutex> lock(mMutex);
            // An id that is not listed changes nothing.
            std::erase_if(mPorts, [&](const MidiPortInfo& port) { return port.id == id; });
        }
        if (announce)
            Announce();
    }
    // Takes effect at the next attempt to open the port; a device already open keeps working.
    void SetFailing(const std::string& id, bool failing)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (failing)
            mFailing.insert(id);
        else
            mFailing.erase(id);
    }
    // The port `id` opens as a pipe port reading `readEnd` (owned by it).
    void UsePipe(const std::string& id, int readEnd)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        mPipes[id] = readEnd;
    }
    int GetOpenAttempts(const std::string& id)
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // An id that was never tried gets a new entry of 0 here.
        return mOpenAttempts[id];
    }
    void Announce()
    {
        // Adds 1 to the eventfd's counter, which makes it readable. No lock is needed, as the
        // descriptor never changes.
        const std::uint64_t one = 1;
        [[maybe_unused]] const ssize_t written = ::write(mChange, &one, sizeof(one));
    }

private:
    const int mChange;
    // Guards the members below it, which the test and the manager's thread both use.
    std::mutex mMutex;
    std::vector<MidiPortInfo> mPorts;
    std::set<std::string> mFailing;
    std::map<std::string, int> mPipes;
    std::map<std::string, int> mOpenAttempts;
    int mListCount = 0;
};

// Builds a port description; fields not named here keep their defaults. A port with selectable set
// to false is opened whatever the selection says.
MidiPortInfo Port(std::string id, std::string name, std::string card = "", bool selectable = true)
{
    return MidiPortInfo{.id = std::move(id), .name = std::move(name), .groupName = std::move(card), .selectable = selectable};
}

// Joins a group with two recorders, one for membership and one for input. Each test creates its
// manager as a local variable, so the manager is gone before the group it refers to.
class MidiDeviceManagerTest : public testing::Test {
protected:
    MidiDeviceManagerTest() : group(MidiDeviceGroup::kExternalMidiName)
    {
        group.AddDeviceListener(&membership);
        group.AddMidiListener(&input);
    }

    // The manager takes ownership. The returned pointer is for scripting the source and must not
    // be used once the manager is gone.
    ScriptedSource* AddScriptedSource(MidiDeviceManager& manager)
    {
        auto source = std::make_unique<ScriptedSource>();
        ScriptedSource* raw = source.get();
        manager.AddSource(std::move(source));
        return raw;
    }

    MidiDeviceGroup group;
    RecordingDeviceListener membership;
    RecordingListener input;
};

TEST_F(MidiDeviceManagerTest, HotPlugIsReportedToTheGroup)
{
    MidiDeviceManager manager(group);
    ScriptedSource* source = AddScriptedSource(manager);
    source->Plug(Port("hw:1,0,0", "Keys"));
    // No thread is running in this test: the scan happens inside the call, so the events can be
    // checked without waiting.
    manager.Rescan();
    EXPECT_EQ(membership.GetEvents(), (std::vector<std::string>{"+hw:1,0,0"}));

    source->Plug(Port("hw:2,0,0", "Pads"));
    manager.Rescan();
    source->Unplug("hw:1,0,0");
    manager.Rescan();
    manager.Rescan();  // nothing changed: nothing reported
    EXPECT_EQ(membership.GetEvents(), (std::vector<std::string>{"+hw:1,0,0", "+hw:2,0,0", "-hw:1,0,0"}));
    EXPECT_EQ(manager.GetOpenPortIds(), (std::vector<std::string>{"hw:2,0,0"}));

    // A port that comes back is a new device.
    source->Plug(Port("hw:1,0,0", "Keys"));
    manager.Rescan();
    EXPECT_EQ(membership.GetEvents().back(), "+hw:1,0,0");
    EXPECT_EQ(group.GetDeviceCount(), 2u);

    // Stop also takes the open ports out of the group, even though Start was never called.
    manager.Stop();
    EXPECT_EQ(group.GetDeviceCount(), 0u);
    // Four events up to the return of hw:1,0,0, then one removal for each of the two open ports.
    EXPECT_EQ(membership.GetEvents().size(), 6u);
}

TEST_F(MidiDeviceManagerTest, PortThatCannotBeOpenedIsRetriedAtLaterScans)
{
    MidiDeviceManager manager(group);
    ScriptedSource* source = AddScriptedSource(manager);
    source->Plug(Port("hw:3,0,0", "Busy"));
    source->SetFailing("hw:3,0,0", true);
    manager.Rescan();
    manager.Rescan();
    EXPECT_EQ(group.GetDeviceCount(), 0u);
    // One attempt for each of the two scans, and no event for either.
    EXPECT_EQ(source->GetOpenAttempts("hw:3,0,0"), 2);

    source->SetFailing("hw:3,0,0", false);
    manager.Rescan();
    EXPECT_EQ(membership.GetEvents(), (std::vector<std::string>{"+hw:3,0,0"}));
}

struct SelectionCase {
    std::string argument;
    // Listed in the order of GetOpenPortIds, which sorts ids as text: "hw:1,0,1" comes before
    // "hw:12,0,0" because a comma sorts before '2', and "hw:12,0,0" comes before "hw:2,0,0"
    // although it is plugged in later.
    std::vector<std::string> opened;
};

class MidiDeviceManagerSelectionTest : public MidiDeviceManagerTest,
                                       public testing::WithParamInterface<SelectionCase> {};

TEST_P(MidiDeviceManagerSelectionTest, PortArgumentResolvesToPorts)
{
    MidiDeviceManager manager(group, MidiPortSelection(GetParam().argument));
    ScriptedSource* source = AddScriptedSource(manager);
    source->Plug(Port("hw:1,0,0", "Keystation MIDI 1", "Keystation"));
    source->Plug(Port("hw:1,0,1", "Keystation MIDI 2", "Keystation"));
    source->Plug(Port("hw:2,0,0", "Pad Controller", "Pads"));
    source->Plug(Port("hw:12,0,0", "Far Card", "Other"));
    // Not selectable, so it appears in the expected list of every case, even where the argument
    // matches nothing.
    source->Plug(Port("serial:/dev/ttyS0", "Serial MIDI", "", false));
    manager.Rescan();
    EXPECT_EQ(manager.GetOpenPortIds(), GetParam().opened);
}

// An argument may be a card address, a full port address, a port name or a card name. Names match
// regardless of case, as "pad controller" shows, and a card opens all its ports.
INSTANTIATE_TEST_SUITE_P(
    Cases, MidiDeviceManagerSelectionTest,
    testing::Values(
        SelectionCase{"omni", {"hw:1,0,0", "hw:1,0,1", "hw:12,0,0", "hw:2,0,0", "serial:/dev/ttyS0"}},
        SelectionCase{"", {"hw:1,0,0", "hw:1,0,1", "hw:12,0,0", "hw:2,0,0", "serial:/dev/ttyS0"}},
        SelectionCase{"OMNI", {"hw:1,0,0", "hw:1,0,1", "hw:12,0,0", "hw:2,0,0", "serial:/dev/ttyS0"}},
        SelectionCase{"hw:1", {"hw:1,0,0", "hw:1,0,1", "serial:/dev/ttyS0"}},  // not hw:12
        SelectionCase{"hw:1,0,1", {"hw:1,0,1", "serial:/dev/ttyS0"}},
        SelectionCase{"pad controller", {"hw:2,0,0", "serial:/dev/ttyS0"}},
        SelectionCase{"Keystation", {"hw:1,0,0", "hw:1,0,1", "serial:/dev/ttyS0"}},
        SelectionCase{"Nothing Like It", {"serial:/dev/ttyS0"}}));

TEST_F(MidiDeviceManagerTest, SelectedPortThatAppearsLaterIsOpened)
{
    MidiDeviceManager manager(group, MidiPortSelection("Late Keys"));
    ScriptedSource* source = AddScriptedSource(manager);
    source->Plug(Port("hw:1,0,0", "Other"));
    ASSERT_TRUE(manager.Start());
    // The one port present does not match the selection, so there is nothing to open yet.
    EXPECT_TRUE(manager.GetOpenPortIds().empty());

    source->Plug(Port("hw:4,0,0", "Late Keys"), true);
    // The group reports a new member just after it holds it: wait for both.
    EXPECT_TRUE(WaitUntil([&] { return group.FindDevice("hw:4,0,0") != nullptr && !membership.GetEvents().empty(); }));
    EXPECT_EQ(membership.GetEvents(), (std::vector<std::string>{"+hw:4,0,0"}));
}

TEST_F(MidiDeviceManagerTest, ThreadFollowsChangesAndReadsInput)
{
    int pipeEnds[2];
    // Index 0 is the read end, which the device will own, and index 1 the write end, which the
    // test keeps and closes.
    ASSERT_EQ(::pipe2(pipeEnds, O_CLOEXEC), 0);

    MidiDeviceManager manager(group);
    manager.SetRescanInterval(60000);  // only announced changes count here
    ScriptedSource* source = AddScriptedSource(manager);
    // Must precede Plug: the thread may open the port as soon as it is announced, and without this
    // entry it would get a fake device instead.
    source->UsePipe("pipe:1", pipeEnds[0]);
    ASSERT_TRUE(manager.Start());
    EXPECT_TRUE(manager.IsRunning());

    std::thread::id inputThread;
    source->Plug(Port("pipe:1", "Pipe"), true);
    ASSERT_TRUE(WaitUntil([&] { return group.FindDevice("pipe:1") != nullptr; }));

    // A note on, a clock, then two data bytes that rely on running status: 62 and 90 become {0x90,
    // 62, 90}, as the clock does not end it.
    const std::uint8_t bytes[] = {0x90, 60, 100, 0xF8, 62, 90};
    ASSERT_EQ(::write(pipeEnds[1], bytes, sizeof(bytes)), static_cast<ssize_t>(sizeof(bytes)));
    ASSERT_TRUE(WaitUntil([&] { return input.GetCount() == 3; }));
    EXPECT_EQ(input.GetMessages(), (std::vector<ByteVector>{{0x90, 60, 100}, {0xF8}, {0x90, 62, 90}}));
    const auto entries = input.GetEntries();
    // Input is delivered on the manager's thread, not on the one that wrote to the pipe.
    EXPECT_NE(entries[0].thread, std::this_thread::get_id());
    EXPECT_EQ(entries[0].context.source, group.FindDevice("pipe:1").get());

    // The cable is pulled: the port fails and leaves the group at once,
    // though it is still listed (and from now on refuses to open).
    source->SetFailing("pipe:1", true);
    ::close(pipeEnds[1]);
    ASSERT_TRUE(WaitUntil([&] { return group.FindDevice("pipe:1") == nullptr; }));

    source->Plug(Port("hw:5,0,0", "Fake"), true);
    ASSERT_TRUE(WaitUntil([&] { return group.FindDevice("hw:5,0,0") != nullptr; }));
    source->Unplug("hw:5,0,0", true);
    // The removal may be reported slightly after the device has left the group, so the wait covers
    // the fourth event as well.
    ASSERT_TRUE(WaitUntil([&] { return group.FindDevice("hw:5,0,0") == nullptr && membership.GetEvents().size() >= 4; }));
    // The scans for hw:5,0,0 also find pipe:1 still listed, but it refuses to open, so no second
    // "+pipe:1" appears.
    EXPECT_EQ(membership.GetEvents(), (std::vector<std::string>{"+pipe:1", "-pipe:1", "+hw:5,0,0", "-hw:5,0,0"}));

    manager.Stop();
    EXPECT_FALSE(manager.IsRunning());
}

TEST_F(MidiDeviceManagerTest, PeriodicScanFindsPortsOfSourcesWithoutChangeNotice)
{
    class SilentSource : public ScriptedSource {
    public:
        // No descriptor to watch, so the thread has to find new ports by its periodic scan.
        int GetChangeDescriptor() override { return -1; }
    };
    MidiDeviceManager manager(group);
    // Set before Start, so the thread works with the short interval from the beginning.
    manager.SetRescanInterval(20);
    auto owned = std::make_unique<SilentSource>();
    SilentSource* source = owned.get();
    manager.AddSource(std::move(owned));
    ASSERT_TRUE(manager.Start());
    source->Plug(Port("hw:6,0,0", "Quiet"));
    EXPECT_TRUE(WaitUntil([&] { return group.FindDevice("hw:6,0,0") != nullptr; }));
}

} // namespace
} // namespace Quorvane
