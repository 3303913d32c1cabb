/*
 * Plays the arpeggiator through a test rig and compares the notes it puts out with written
 * sequences. A test configures the settings, starts the arpeggiator, presses keys and runs it for
 * a whole number of steps; the rig's output collects the events. Covered are the order of notes in
 * each mode, unsorted keys, folding of notes that are too high, an empty key list, and a change of
 * mode while playing.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/Bank/ArpeggiatorTestRig.h"

namespace Quorvane::Testing {
namespace {

constexpr int C = 60;
constexpr int E = 64;
constexpr int G = 67;

struct ModeCase {
    const char* name;
    // As the rows below name them: 0 Up, 1 Down, 2 Alt1, 3 Alt2, 4 Random.
    int mode;
    // One less than the number of octaves, so 0 plays the keys as pressed and 2 spans three
    // octaves.
    int octaveIndex;
    std::vector<int> keys;
    // Its length also sets how long the case runs, one step for each note.
    std::vector<int> notes;  // the first steps' notes
};

// Uses a new rig for each case, so no position, held key or random state carries over from the one
// before.
std::vector<int> PlaySteps(const ModeCase& c)
{
    ArpRig rig;
    rig.Configure([&](Arpeggiator::Settings& s) {
        s.mode = static_cast<std::uint16_t>(c.mode);
        s.octaveIndex = c.octaveIndex;
        s.gate = 50;
    });
    rig.arp.Start();
    for (int key : c.keys)
        rig.Press(key);
    // Read from the engine after the start, so the running time follows the step length really in
    // use.
    const int step = rig.arp.GetEngine().GetStep().stepLength;
    rig.Run(static_cast<int>(c.notes.size()) * step);
    return rig.out.OnNotes();
}

TEST(ArpeggiatorModesTest, NoteOrders)
{
    // Alt1 plays its turning notes once and Alt2 twice: three keys repeat after 4 steps in the
    // first and after 6 in the second. Random takes the register value modulo the number of
    // positions. With three keys over two octaves that is 6, so 3, 7 and 14 give positions 3, 1
    // and 2: C + 12, E and G.
    const ModeCase cases[] = {
        {"Up, one octave", 0, 0, {C, E, G}, {C, E, G, C, E, G, C}},
        {"Up, two octaves", 0, 1, {C, E, G}, {C, E, G, C + 12, E + 12, G + 12, C, E, G, C + 12}},
        {"Up, keys in any order are sorted", 0, 0, {G, C, E}, {C, E, G, C}},
        {"Up, one key over three octaves", 0, 2, {C}, {C, C + 12, C + 24, C, C + 12, C + 24, C}},
        {"Down, one octave", 1, 0, {C, E, G}, {G, E, C, G, E, C}},
        {"Down, two octaves", 1, 1, {C, E, G}, {G + 12, E + 12, C + 12, G, E, C, G + 12, E + 12}},
        {"Down, one key over two octaves", 1, 1, {C}, {C + 12, C, C + 12, C}},
        {"Alt1, one octave", 2, 0, {C, E, G}, {C, E, G, E, C, E, G, E, C}},
        {"Alt1, two keys", 2, 0, {C, E}, {C, E, C, E, C}},
        {"Alt1, two octaves",
         2,
         1,
         {C, E, G},
         {C, E, G, C + 12, E + 12, G + 12, E + 12, C + 12, G, E, C, E, G, C + 12}},
        {"Alt1, one key over three octaves", 2, 2, {C}, {C, C + 12, C + 24, C + 12, C, C + 12, C + 24, C + 12, C}},
        {"Alt1, one key over two octaves", 2, 1, {C}, {C, C + 12, C, C + 12, C}},
        {"Alt1, one key in one octave repeats", 2, 0, {C}, {C, C, C, C}},
        {"Alt2, one octave", 3, 0, {C, E, G}, {C, E, G, G, E, C, C, E, G}},
        {"Alt2, two octaves",
         3,
         1,
         {C, E, G},
         {C, E, G, C + 12, E + 12, G + 12, G + 12, E + 12, C + 12, G, E, C, C, E, G}},
        {"Alt2, one key over two octaves", 3, 1, {C}, {C, C + 12, C + 12, C, C, C + 12}},
        // The shift register seeded with 1 at start: 3 7 14 29 58 116 233 467.
        {"Random, two octaves", 4, 1, {C, E, G}, {C + 12, E, G, G + 12, E + 12, G, G + 12, G + 12}},
        {"Random, one key in one octave", 4, 0, {C}, {C, C, C, C}},
    };
    for (const ModeCase& c : cases)
        EXPECT_EQ(PlaySteps(c), c.notes) << c.name;
}

TEST(ArpeggiatorModesTest, UnsortedListPlaysInTheOrderPlayed)
{
    ArpRig rig;
    rig.Configure([](Arpeggiator::Settings& s) { s.sort = 0; });
    rig.arp.Start();
    // Neither rising nor falling, so sorting in any direction would change the result.
    for (int key : {G, C, E})
        rig.Press(key);
    rig.Run(4 * 120);
    EXPECT_EQ(rig.out.OnNotes(), (std::vector<int>{G, C, E, G}));
}

TEST(ArpeggiatorModesTest, NotesAbove127AreFoldedDownByOctaves)
{
    struct Case {
        int key;
        int octaveIndex;
        std::vector<int> notes;
    };
    // Octaves come off until the note fits: 146 - 12 = 134 is still too high, and another 12 gives
    // 122. The folded steps are played, not skipped, so key 110 over four octaves returns to 110
    // on the fifth step.
    const Case cases[] = {
        {120, 1, {120, 120, 120}},            // 132 plays 120
        {127, 3, {127, 127, 127, 127}},       // 139, 151, 163 play 127
        {110, 3, {110, 122, 122, 122, 110}},  // 134 and 146 play 122
    };
    for (const Case& c : cases) {
        ArpRig rig;
        rig.Configure([&](Arpeggiator::Settings& s) { s.octaveIndex = c.octaveIndex; });
        rig.arp.Start();
        rig.Press(c.key);
        rig.Run(static_cast<int>(c.notes.size()) * 120);
        EXPECT_EQ(rig.out.OnNotes(), c.notes) << c.key;
    }
}

TEST(ArpeggiatorModesTest, EveryModePlaysNothingWithAnEmptyList)
{
    for (int mode = 0; mode <= 4; ++mode) {
        // One octave and four octaves, the latter to show that octave shifts add no notes when
        // there is no key.
        for (int octaveIndex : {0, 3}) {
            ArpRig rig;
            rig.Configure([&](Arpeggiator::Settings& s) {
                s.mode = static_cast<std::uint16_t>(mode);
                s.octaveIndex = octaveIndex;
            });
            rig.arp.Start();
            rig.Run(5 * 120);
            // Keys pressed and released again: the list is empty once more.
            rig.Press(C);
            rig.Run(100);  // its note has ended (gate 80)
            rig.Release(C);
            // Drops the events of the key just played, so only what comes after its release is
            // judged.
            rig.out.events.clear();
            rig.Run(5 * 120);
            EXPECT_TRUE(rig.out.events.empty()) << "mode " << mode << " octaves " << octaveIndex + 1;
        }
    }
}

TEST(ArpeggiatorModesTest, ModeChangesThroughSelectModeApplyAtTheNextAdvance)
{
    ArpRig rig;
    rig.arp.Start();
    for (int key : {C, E, G})
        rig.Press(key);
    // Two steps, which play C and E and leave the position at step 2 for the new mode.
    rig.Run(2 * 120);
    EXPECT_EQ(rig.arp.SelectMode(1), 1);
    EXPECT_EQ(rig.arp.GetSettings().mode, 1);
    // A stored-pattern value is answered but selects nothing.
    EXPECT_EQ(rig.arp.SelectMode(5), 5);
    // The mode chosen before stays in force, although the call returned 5.
    EXPECT_EQ(rig.arp.GetSettings().mode, 1);
    rig.Run(2 * 120);
    // GetSettings shows the new mode at once, as checked above; the applied settings are read only
    // after two further steps have run.
    EXPECT_EQ(rig.arp.GetAppliedSettings().mode, 1);
    // Up played C E; Down goes on from step 2 (index n - 1 - 2 = 0) then wraps.
    EXPECT_EQ(rig.out.OnNotes(), (std::vector<int>{C, E, C, G}));
}

} // namespace
} // namespace Quorvane::Testing
