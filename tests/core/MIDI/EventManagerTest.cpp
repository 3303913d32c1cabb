/*
 * Checks that EventManager turns note calls and raw bytes into MIDI messages for its listeners,
 * and on which thread they arrive. A RecordingListener keeps the bytes, context and thread of what
 * it is given, and the tests compare those records. Until Start is called, and again after Stop,
 * delivery happens on the calling thread; in between it moves to one thread of the manager's own,
 * and the call still waits for it. Input that is refused reaches no listener and raises the
 * refused count.
 */
#include "MIDI/EventManager.h"

#include "core/MIDI/MidiTestSupport.h"

#include <gtest/gtest.h>

#include <thread>

namespace Quorvane {
namespace {

using MidiTest::RecordingListener;
using ByteVector = std::vector<std::uint8_t>;

struct NoteCase {
    bool noteOn;
    int channel;
    int note;
    int velocity;
    ByteVector expected;  // empty: refused
};

class EventManagerNoteTest : public testing::TestWithParam<NoteCase> {};

TEST_P(EventManagerNoteTest, DeliversTheNoteBytes)
{
    const NoteCase& c = GetParam();
    EventManager manager;
    RecordingListener listener;
    manager.AddListener(&listener);
    if (c.noteOn)
        manager.NoteOn(c.channel, c.note, c.velocity);
    else
        manager.NoteOff(c.channel, c.note, c.velocity);

    // The manager was never started, so delivery has already happened on this thread and the
    // entries can be read without waiting.
    const auto entries = listener.GetEntries();
    if (c.expected.empty()) {
        EXPECT_TRUE(entries.empty());
        // A refusal has to be counted as well as silent, so that a dropped note can be noticed.
        EXPECT_EQ(manager.GetRefusedCount(), 1u);
        return;
    }
    ASSERT_EQ(entries.size(), 1u);
    EXPECT_EQ(entries[0].bytes, c.expected);
    EXPECT_EQ(entries[0].context.source, &manager);
    EXPECT_EQ(entries[0].context.kind, kMidiSourceLocal);
    EXPECT_FALSE(entries[0].context.direct);
    EXPECT_EQ(manager.GetRefusedCount(), 0u);
}

// The status byte is 0x90 for note on or 0x80 for note off, plus the limited channel minus 1:
// channel 17 becomes 16, giving 0x90 + 15 = 0x9F. Channel and velocity are limited, but a note is
// not, because a limited note would sound a different key.
INSTANTIATE_TEST_SUITE_P(
    Cases, EventManagerNoteTest,
    testing::Values(
        NoteCase{true, 1, 60, 100, {0x90, 60, 100}}, NoteCase{true, 16, 127, 127, {0x9F, 127, 127}},
        // Channels count from 1 and are limited to 1..16.
        NoteCase{true, 0, 60, 100, {0x90, 60, 100}}, NoteCase{true, -7, 60, 100, {0x90, 60, 100}},
        NoteCase{true, 17, 60, 100, {0x9F, 60, 100}}, NoteCase{true, 2147483647, 0, 1, {0x9F, 0, 1}},
        NoteCase{true, -2147483647 - 1, 0, 1, {0x90, 0, 1}},
        // Velocities of 128 and above become 127, negative ones 0.
        NoteCase{true, 3, 64, 128, {0x92, 64, 127}}, NoteCase{true, 3, 64, 300, {0x92, 64, 127}},
        NoteCase{true, 3, 64, -1, {0x92, 64, 0}}, NoteCase{false, 3, 64, 0, {0x82, 64, 0}},
        NoteCase{false, 10, 12, 999, {0x89, 12, 127}}, NoteCase{false, 99, 0, 64, {0x8F, 0, 64}},
        // A note outside 0..127 is refused, not wrapped to another note.
        NoteCase{true, 1, 128, 100, {}}, NoteCase{true, 1, 188, 100, {}}, NoteCase{true, 1, -1, 100, {}},
        NoteCase{false, 1, 128, 64, {}}));

TEST(EventManagerTest, RawMessagesMustBeOneCompleteMessage)
{
    EventManager manager;
    RecordingListener listener;
    manager.AddListener(&listener);

    // Lengths of three, four, one and two bytes: the status byte decides how many must follow, and
    // a system exclusive message is complete once it ends in 0xF7.
    const ByteVector accepted[] = {{0xB0, 64, 127}, {0xF0, 0x7D, 0x01, 0xF7}, {0xF8}, {0xC1, 5}};
    // In order: nothing at all, data bytes missing twice, no status byte at the start, a system
    // exclusive message without its end, and one byte too many.
    const ByteVector refused[] = {{}, {0x90}, {0x90, 60}, {0x3C, 0x40}, {0xF0, 0x01}, {0xB0, 64, 127, 0}};
    for (const auto& bytes : accepted)
        manager.RawMidiMessage(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    for (const auto& bytes : refused)
        manager.RawMidiMessage(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
    // A null pointer must be refused even though the length says three bytes, hence the + 1 in the
    // count below.
    manager.RawMidiMessage(nullptr, 3);

    EXPECT_EQ(listener.GetMessages(), std::vector<ByteVector>(std::begin(accepted), std::end(accepted)));
    EXPECT_EQ(manager.GetRefusedCount(), std::size(refused) + 1);
}

TEST(EventManagerTest, StartedItDeliversOnItsThreadBeforeTheCallReturns)
{
    EventManager manager;
    RecordingListener listener;
    manager.AddListener(&listener);
    ASSERT_TRUE(manager.Start());

    // 4 * 25 gives notes 0 to 99, all inside 0..127, so none is refused and each one is unique to
    // its caller.
    constexpr int kCallers = 4;
    constexpr int kNotesEach = 25;
    std::vector<std::thread> callers;
    for (int caller = 0; caller < kCallers; ++caller) {
        // caller is copied because the loop goes on changing it; the manager and listener are
        // shared by reference and outlive the threads, which are joined below.
        callers.emplace_back([&manager, &listener, caller] {
            for (int i = 0; i < kNotesEach; ++i) {
                const int note = caller * kNotesEach + i;
                manager.NoteOn(caller + 1, note, 100);
                // Delivered before NoteOn returned.
                const auto messages = listener.GetMessages();
                EXPECT_NE(std::find(messages.begin(), messages.end(),
                                    ByteVector{static_cast<std::uint8_t>(0x90 + caller), static_cast<std::uint8_t>(note), 100}),
                          messages.end());
            }
        });
    }
    for (auto& caller : callers)
        caller.join();

    const auto entries = listener.GetEntries();
    ASSERT_EQ(entries.size(), static_cast<std::size_t>(kCallers * kNotesEach));
    for (const auto& entry : entries)
        EXPECT_EQ(entry.thread, entries.front().thread);
    // Together with the loop above: one thread delivered for all four callers, and it is not the
    // test's own.
    EXPECT_NE(entries.front().thread, std::this_thread::get_id());

    manager.Stop();
    manager.NoteOff(1, 1, 0);  // stopped: delivered on the caller
    EXPECT_EQ(listener.GetEntries().back().thread, std::this_thread::get_id());
}

} // namespace
} // namespace Quorvane
