/*
 * Runs the serial MIDI device against a pseudo-terminal, with no hardware. The fixture holds the
 * master side as the far end of the cable, while the device finds the slave under a temporary
 * system prefix. Bytes written to the master come back as messages at a group's listener, and
 * messages sent to the group are read back from the master as bytes. The remaining tests cover a
 * line that hangs up, a line nobody reads, and files that are no terminal. The prefix is shared by
 * the whole process, so whoever changes it must put it back.
 */
#include "MIDI/SerialMidiDevice.h"

#include "MIDI/MidiDeviceManager.h"
#include "MIDI/SerialMidiDeviceSource.h"
#include "System/SystemPaths.h"
#include "core/MIDI/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

namespace Quorvane {
namespace SerialMidiDeviceTests {

using MidiTest::RecordingDeviceListener;
using MidiTest::RecordingListener;
using MidiTest::WaitUntil;
using ByteVector = std::vector<std::uint8_t>;

// Made before SetUp changes the prefix, yet it must match the device found under the prefix. The
// id therefore has to come from the system path and not from the temporary folder.
const std::string kPortId = SerialMidiDevice::MakePortId(SerialMidiDevice::kSystemPath);

// A pseudo-terminal whose slave side stands for "/dev/ttyS0": the system
// path prefix points at a temporary folder holding dev/ttyS0 -> the slave.
class SerialMidiDeviceTest : public testing::Test {
protected:
    void SetUp() override
    {
        char name[256] = {};
        int slave = -1;
        if (::openpty(&mMaster, &slave, name, nullptr, nullptr) != 0)
            GTEST_SKIP() << "no pseudo-terminal available (openpty failed: " << std::strerror(errno) << ")";
        // The test keeps only the master; the device opens the slave by name.
        ::close(slave);
        // A terminal normally starts in line mode, which echoes, waits for a line end and
        // translates some bytes. Raw mode lets MIDI bytes through unchanged, and it is set before
        // the device opens the slave.
        struct termios settings {};
        ::tcgetattr(mMaster, &settings);
        ::cfmakeraw(&settings);
        ::tcsetattr(mMaster, TCSANOW, &settings);

        // Saved before mFolder is set, because TearDown takes a filled mFolder as the sign that
        // there is a prefix to restore.
        mSavedPrefix = SystemPaths::GetPrefix();
        // mkdtemp writes the chosen name over the X's, so this must be a writable array and not a
        // pointer to a literal.
        char folder[] = "/tmp/serial-midi-XXXXXX";
        ASSERT_NE(::mkdtemp(folder), nullptr);
        mFolder = folder;
        std::filesystem::create_directories(mFolder / "dev");
        std::filesystem::create_symlink(name, mFolder / "dev" / "ttyS0");
        SystemPaths::SetPrefix(mFolder.string());
    }

    // GoogleTest calls this even when SetUp skipped or failed partway, so each part first checks
    // that there is something to undo. Removing the folder removes the link in it, not the
    // terminal it points to.
    void TearDown() override
    {
        if (mMaster >= 0)
            ::close(mMaster);
        if (!mFolder.empty()) {
            SystemPaths::SetPrefix(mSavedPrefix);
            std::filesystem::remove_all(mFolder);
        }
    }

    // A failed ASSERT leaves only this helper; the calling test runs on, already marked as failed.
    void WriteToLine(const ByteVector& bytes)
    {
        ASSERT_EQ(::write(mMaster, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }

    // May return fewer bytes than asked for when the ten seconds run out, or more when a read
    // brings extra ones. Callers compare the whole result, so both cases show up.
    ByteVector ReadFromLine(std::size_t count)
    {
        ByteVector bytes;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (bytes.size() < count && std::chrono::steady_clock::now() < deadline) {
            struct pollfd descriptor {mMaster, POLLIN, 0};
            // The short timeout lets the loop look at its deadline while the line is silent. An
            // interrupted poll simply leads to another turn.
            if (::poll(&descriptor, 1, 100) <= 0)
                continue;
            std::uint8_t buffer[64];
            const ssize_t got = ::read(mMaster, buffer, sizeof(buffer));
            if (got > 0)
                bytes.insert(bytes.end(), buffer, buffer + got);
        }
        return bytes;
    }

    // Linux lists one folder per thread here, with the thread's name in comm. A thread that ends
    // during the walk leaves a file that cannot be read, and is passed over.
    static bool ThreadExists(const std::string& name)
    {
        for (const auto& task : std::filesystem::directory_iterator("/proc/self/task")) {
            std::ifstream comm(task.path() / "comm");
            std::string line;
            if (std::getline(comm, line) && line == name)
                return true;
        }
        return false;
    }

    int mMaster = -1;
    std::filesystem::path mFolder;
    std::string mSavedPrefix;
};

TEST_F(SerialMidiDeviceTest, ParsesTheLineAndWritesThroughItsOutputThread)
{
    MidiDeviceGroup group(MidiDeviceGroup::kExternalMidiName);
    RecordingListener input;
    group.AddMidiListener(&input);
    // Declared after the group and the listener, so the manager is destroyed before both.
    MidiDeviceManager manager(group);
    manager.AddSource(std::make_unique<SerialMidiDeviceSource>());
    ASSERT_TRUE(manager.Start());
    const auto device = std::dynamic_pointer_cast<SerialMidiDevice>(group.FindDevice(kPortId));
    ASSERT_NE(device, nullptr);
    EXPECT_EQ(device->GetName(), "Serial MIDI");
    EXPECT_EQ(device->GetDevicePath(), (mFolder / "dev" / "ttyS0").string());
    // "SerialMidiDevice output", as the system shows it (cut to 15).
    EXPECT_TRUE(WaitUntil([] { return ThreadExists("SerialMidiDevic"); }));

    // Running status; a clock byte inside a note-on; system exclusive with a
    // real-time byte inside it.
    WriteToLine({0x90, 60, 100, 62, 101, 0x90, 0xF8, 64, 0xF8, 102, 0xF0, 0x7D, 0x01, 0xFE, 0x02, 0xF7, 0x80, 60, 0});
    ASSERT_TRUE(WaitUntil([&] { return input.GetCount() >= 8; })) << input.GetCount() << " messages";
    // Real-time bytes are delivered the moment they arrive: both F8 come before the note-on they
    // interrupt, and FE before the system exclusive, which is complete only at its F7. The pair
    // 62, 101 has no status byte and reuses 0x90.
    EXPECT_EQ(input.GetMessages(), (std::vector<ByteVector>{{0x90, 60, 100},
                                                            {0x90, 62, 101},
                                                            {0xF8},
                                                            {0xF8},
                                                            {0x90, 64, 102},
                                                            {0xFE},
                                                            {0xF0, 0x7D, 0x01, 0x02, 0xF7},
                                                            {0x80, 60, 0}}));
    EXPECT_EQ(input.GetEntries()[0].context.kind, kMidiSourceExternal);

    // Output through the group, in order.
    EXPECT_EQ(group.SendMessage(MidiMessage(0xB0, 7, 99)), 1);
    // Only the payload; CreateSysEx adds F0 and F7. The line thus carries 3 + 5 + 1 = 9 bytes, the
    // number read below.
    const std::uint8_t sysEx[] = {0x7D, 0x10, 0x20};
    EXPECT_EQ(group.SendMessage(MidiMessage::CreateSysEx(sysEx, 3)), 1);
    EXPECT_EQ(group.SendMessage(MidiMessage::GetTimingClockMessage()), 1);
    EXPECT_EQ(ReadFromLine(9), (ByteVector{0xB0, 7, 99, 0xF0, 0x7D, 0x10, 0x20, 0xF7, 0xF8}));
}

TEST_F(SerialMidiDeviceTest, LineThatGoesAwayLeavesTheGroup)
{
    MidiDeviceGroup group(MidiDeviceGroup::kExternalMidiName);
    RecordingDeviceListener membership;
    group.AddDeviceListener(&membership);
    MidiDeviceManager manager(group);
    // With so long an interval, the removal has to follow from the hangup and not from the next
    // regular scan.
    manager.SetRescanInterval(60000);
    manager.AddSource(std::make_unique<SerialMidiDeviceSource>());
    ASSERT_TRUE(manager.Start());
    ASSERT_NE(group.FindDevice(kPortId), nullptr);

    // The link goes first, so that a scan set off by the hangup cannot find the port and add it
    // again. The event list allows exactly one addition and one removal.
    std::filesystem::remove(mFolder / "dev" / "ttyS0");
    ::close(mMaster);
    // Tells TearDown that the master is closed already; closing the number again could hit an
    // unrelated descriptor.
    mMaster = -1;
    EXPECT_TRUE(WaitUntil([&] { return group.FindDevice(kPortId) == nullptr; }));
    EXPECT_EQ(membership.GetEvents(), (std::vector<std::string>{"+" + kPortId, "-" + kPortId}));
}

TEST_F(SerialMidiDeviceTest, OutputQueueIsBounded)
{
    std::string error;
    const auto device = SerialMidiDevice::Open(SerialMidiDevice::kSystemPath, error);
    ASSERT_NE(device, nullptr) << error;
    // Nobody reads the line: the terminal's buffer fills, then the queue.
    const ByteVector payload(1000, 0x11);
    int accepted = 0;
    // With F0 and F7 each message has 1002 bytes, so the loop offers about 1 MB, more than the
    // terminal and the queue hold together. SendMessage has to refuse the excess by returning
    // false instead of waiting for room.
    for (int i = 0; i < 1000; ++i) {
        if (device->SendMessage(MidiMessage::CreateSysEx(payload)))
            ++accepted;
    }
    EXPECT_GT(accepted, 0);
    EXPECT_LT(accepted, 1000);
    EXPECT_LE(device->GetQueuedByteCount(), SerialMidiDevice::kMaxQueuedBytes);
}

// Stands outside the fixture, as it needs no pseudo-terminal and can run where the others are
// skipped.
TEST(SerialMidiDeviceOpenTest, RefusesWhatIsNotATerminal)
{
    char folder[] = "/tmp/serial-midi-XXXXXX";
    ASSERT_NE(::mkdtemp(folder), nullptr);
    const std::string saved = SystemPaths::GetPrefix();
    SystemPaths::SetPrefix(folder);
    // The folder must exist before the stream creates its file. That stream is a temporary, closed
    // at the end of its statement, so the text is written before Open looks.
    std::filesystem::create_directories(std::filesystem::path(folder) / "dev");
    { std::ofstream(std::filesystem::path(folder) / "dev" / "ttyS0") << "not a terminal"; }

    std::string error;
    EXPECT_EQ(SerialMidiDevice::Open(SerialMidiDevice::kSystemPath, error), nullptr);
    EXPECT_NE(error.find("not a terminal"), std::string::npos) << error;
    // A plain file is not listed as a port either, and a missing one neither.
    EXPECT_TRUE(SerialMidiDeviceSource().ListPorts().empty());
    EXPECT_EQ(SerialMidiDevice::Open("/dev/ttyS9", error), nullptr);
    EXPECT_FALSE(error.empty());

    SystemPaths::SetPrefix(saved);
    std::filesystem::remove_all(folder);
}

} // namespace SerialMidiDeviceTests
} // namespace Quorvane
