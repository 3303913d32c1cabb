/*
 * Checks the modulation sources that read from a channel, its owner or a voice vector, by looking
 * each one up by id and comparing what it returns with fixed numbers. The tables hold one row per
 * case: the rows fill a channel and its owner, and the shared loop resolves the id, reads the
 * value and compares. Other tests give four voices different notes and velocities to show that
 * each lane is computed on its own, and cover availability, the velocity table and the display
 * names. The sources are process-wide singletons, so the last test, which deletes two of them,
 * also checks that they can be obtained again afterwards.
 */
#include "SubRate/Modulation/ChannelModulationSources.h"

#include <gtest/gtest.h>

#include <functional>

#include "SourceTestData.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ProcessWideModulationSources.h"
#include "SubRate/Modulation/VelocityGainTable.h"

namespace Quorvane {
namespace {

using Testing::FakeVoiceData;
using Testing::FixedOwnerData;
using Testing::LanesOf;

// The performance context hands out the vector envelope and physics
// singletons; everything else resolves without a context.
const ModulationSource* SourceOf(int id)
{
    if (id >= 439 && id <= 442)
        return &ModulationSourcePerformanceVectorEG::GetInstance();
    if (id >= 443 && id <= 446)
        return &ModulationSourcePerformanceGryzePhysics::GetInstance();
    return GetModulationSource(nullptr, id);
}

// Reads lane 0 only. One source object can serve several ids, so the output index is derived from
// the id as well. A missing source is reported without stopping the test, and -99 is returned
// because it matches no expected value in the tables.
float ValueOn(int id, const ModulationSourceData& data)
{
    const ModulationSource* source = SourceOf(id);
    EXPECT_NE(source, nullptr) << "id " << id;
    return source != nullptr ? source->GetValue(data, ModulationSourceId::OutputIndexOf(id)).GetLane(0) : -99.0f;
}

// Each source on channel values set up by the row.
struct ChannelCase {
    const char* what;
    int id;
    // Runs after the owner has been attached to the channel, so a row may change either object.
    std::function<void(ChannelValues&, FixedOwnerData&)> setUp;
    float expected;
};

TEST(ChannelModulationSourcesTest, ValuesOnChannelValues)
{
    // The expected numbers follow a few scales. A controller maps 1..127 to 0..1 around 64: 64
    // gives 63/126 = 0.5, 65 gives 64/126 = 0.508, and 0 gives the same result as 1. The bipolar
    // form stretches this to -1..1. Counts read (n - 1) / 100 and stop at 0, so 3 notes give 0.02
    // and no notes give 0 rather than -0.01. The note number reads (n - 60) / 60, so 72 gives 0.2.
    // Tempo is passed through unscaled.
    const ChannelCase kCases[] = {
        {"CC 1 not received: its default", 5, [](ChannelValues&, FixedOwnerData&) {}, 0.0f},
        {"CC 7 not received: full scale", 11, [](ChannelValues&, FixedOwnerData&) {}, 1.0f},
        {"CC 8 not received: centre", 12, [](ChannelValues&, FixedOwnerData&) {}, 0.5f},
        {"bipolar CC 8 not received: centre", 131, [](ChannelValues&, FixedOwnerData&) {}, 0.0f},
        {"bipolar CC 1 not received: bottom", 124, [](ChannelValues&, FixedOwnerData&) {}, -1.0f},
        {"CC 2 at 127", 6, [](ChannelValues& c, FixedOwnerData&) { c.SetController(2, 127); }, 1.0f},
        {"CC 2 at 64", 6, [](ChannelValues& c, FixedOwnerData&) { c.SetController(2, 64); }, 0.5f},
        {"CC 2 at 65", 6, [](ChannelValues& c, FixedOwnerData&) { c.SetController(2, 65); }, 1.0f - 62.0f / 126.0f},
        {"CC 2 at 0", 6, [](ChannelValues& c, FixedOwnerData&) { c.SetController(2, 0); }, 0.0f},
        {"CC 1 high resolution", 5,
         [](ChannelValues& c, FixedOwnerData&) {
             // Both resolutions are set for the same controller and the finer one must win: 100.5
             // gives 99.5/126 = 0.7897, while 100 would give 0.7857.
             c.SetController(1, 100);
             c.SetHighResolutionController(1, 100.5);
         },
         1.0f - 26.5f / 126.0f},
        {"bipolar CC 2 at 0", 125, [](ChannelValues& c, FixedOwnerData&) { c.SetController(2, 0); }, -1.0f},
        {"bipolar CC 2 at 1", 125, [](ChannelValues& c, FixedOwnerData&) { c.SetController(2, 1); }, -1.0f},
        {"bipolar CC 2 at 64", 125, [](ChannelValues& c, FixedOwnerData&) { c.SetController(2, 64); }, 0.0f},
        {"bipolar CC 2 at 127", 125, [](ChannelValues& c, FixedOwnerData&) { c.SetController(2, 127); }, 1.0f},
        {"pitch bend", 243, [](ChannelValues& c, FixedOwnerData&) { c.pitchBend = -0.25f; }, -0.25f},
        {"aftertouch", 244, [](ChannelValues& c, FixedOwnerData&) { c.aftertouch = 64.0f; }, 0.5f},
        {"poly aftertouch of the last note", 245,
         [](ChannelValues& c, FixedOwnerData&) {
             // Note 61 is the last one played, so its pressure of 127 counts; the 32 stored for
             // note 60 must not show up in the result.
             c.NoteOn(61, 90);
             c.polyPressure[61] = 127;
             c.polyPressure[60] = 32;
         },
         1.0f},
        {"gate", 246, [](ChannelValues& c, FixedOwnerData&) { c.gate = 1; }, 1.0f},
        {"gate + damper off", 247, [](ChannelValues& c, FixedOwnerData&) { c.gate = 1; }, 0.0f},
        {"note-on trigger", 248, [](ChannelValues& c, FixedOwnerData&) { c.noteOnTrigger = 1; }, 1.0f},
        {"note-on trigger + damper", 249, [](ChannelValues& c, FixedOwnerData&) { c.noteOnTriggerPlusDamper = 1; },
         1.0f},
        {"program note count", 250,
         [](ChannelValues& c, FixedOwnerData&) {
             c.NoteOn(60, 1);
             c.NoteOn(64, 1);
             c.NoteOn(67, 1);
         },
         0.02f},
        {"program note count without notes", 250, [](ChannelValues&, FixedOwnerData&) {}, 0.0f},
        {"program voice count", 251, [](ChannelValues& c, FixedOwnerData&) { c.channelVoiceCount = 6; }, 0.05f},
        {"note number", 252, [](ChannelValues& c, FixedOwnerData&) { c.NoteOn(72, 100); }, 0.2f},
        {"velocity 64", 253, [](ChannelValues& c, FixedOwnerData&) { c.NoteOn(60, 64); }, 0.5f},
        {"velocity 65", 253, [](ChannelValues& c, FixedOwnerData&) { c.NoteOn(60, 65); }, 0.5079365f},
        {"exp. velocity 0", 254, [](ChannelValues& c, FixedOwnerData&) { c.NoteOn(60, 0); }, 0.003662165f},
        {"exp. velocity 2", 254, [](ChannelValues& c, FixedOwnerData&) { c.NoteOn(60, 2); }, 0.003662165f},
        {"exp. velocity 32", 254, [](ChannelValues& c, FixedOwnerData&) { c.NoteOn(60, 32); }, 0.020157168f},
        {"exp. velocity 64", 254, [](ChannelValues& c, FixedOwnerData&) { c.NoteOn(60, 64); }, 0.13264668f},
        {"exp. velocity 100", 254, [](ChannelValues& c, FixedOwnerData&) { c.NoteOn(60, 100); }, 0.4915999f},
        {"exp. velocity 127", 254, [](ChannelValues& c, FixedOwnerData&) { c.NoteOn(60, 127); }, 1.0f},
        {"release velocity 64", 255, [](ChannelValues& c, FixedOwnerData&) { c.NoteOff(60, 64); }, 1.0f},
        {"release velocity 127", 255, [](ChannelValues& c, FixedOwnerData&) { c.NoteOff(60, 127); }, 2.0f},
        {"tempo", 1, [](ChannelValues& c, FixedOwnerData&) { c.tempo = 121.5; }, 121.5f},
        {"performance note count, first list", 2,
         [](ChannelValues&, FixedOwnerData& o) { o.heldNotes = {4, 9}; }, 0.03f},
        {"performance note count, per-channel list", 2,
         [](ChannelValues& c, FixedOwnerData& o) {
             // The two lists hold different counts, which shows which one was read: 4 gives 0.03
             // and 9 gives 0.08. The flag on the channel switches to the second.
             o.heldNotes = {4, 9};
             c.perChannelFlag = true;
         },
         0.08f},
        {"performance voice count", 3, [](ChannelValues&, FixedOwnerData& o) { o.voices = 11; }, 0.1f},
        {"poly legato on channel data", 309, [](ChannelValues&, FixedOwnerData&) {}, 0.0f},
        {"vector envelope Y-", 442, [](ChannelValues&, FixedOwnerData&) {}, 0.4f},
        {"physics Y", 444, [](ChannelValues&, FixedOwnerData&) {}, -0.2f},
        {"off", 0, [](ChannelValues& c, FixedOwnerData&) { c.gate = 1; }, 0.0f},
    };
    for (const ChannelCase& c : kCases) {
        SCOPED_TRACE(c.what);
        // A fresh channel and owner for each row keep one row's controllers and notes from leaking
        // into the next.
        ChannelValues channel;
        FixedOwnerData owner;
        channel.owner = &owner;
        c.setUp(channel, owner);
        EXPECT_NEAR(ValueOn(c.id, channel), c.expected, 1e-6f);
        // A channel has one value for all voices, so the first and last lanes must agree exactly,
        // not just within the tolerance used above.
        const auto lanes = LanesOf(SourceOf(c.id)->GetValue(channel, ModulationSourceId::OutputIndexOf(c.id)));
        EXPECT_EQ(lanes[0], lanes[3]) << "channel data reads alike in every lane";
    }
}

TEST(ChannelModulationSourcesTest, WithoutOwnerTheOwnersSourcesReadZero)
{
    ChannelValues channel;
    // One or two ids from each group that depends on the owner: the two performance counts, the
    // vector envelope and the physics. With no owner attached they must read exactly 0 instead of
    // following a missing pointer.
    for (int id : {2, 3, 439, 446})
        EXPECT_EQ(ValueOn(id, channel), 0.0f) << id;
}

TEST(ChannelModulationSourcesTest, VoiceDataGivesEachLaneItsOwnValue)
{
    ChannelValues channel;
    channel.polyPressure[60] = 64;
    channel.polyPressure[72] = 127;
    FakeVoiceData voices;
    voices.channel = &channel;
    // Lane i takes entry i of each array. Notes 0 and 120 are the ends of the note number scale,
    // (0 - 60) / 60 = -1 and (120 - 60) / 60 = 1.
    voices.notes = {60, 72, 0, 120};
    voices.velocities = {0, 64, 100, 127};
    voices.releaseVelocities = {64, 127, 0, 32};
    voices.legato = {0, 1, 0, 1};
    voices.patchVoices = 3;

    // Reads output 0 and unpacks all four lanes. The comparisons below are mostly exact, so a
    // change in the order of the float arithmetic can break them.
    auto value = [&](int id) { return LanesOf(GetModulationSource(nullptr, id)->GetValue(voices, 0)); };
    using L = std::array<float, 4>;
    EXPECT_EQ(value(252), (L{0.0f, 0.2f, -1.0f, 1.0f}));
    EXPECT_EQ(value(253), (L{0.0f, 0.5f, 1.0f + (100.0f - 127.0f) / 126.0f, 1.0f}));
    // Release velocity has its centre at 64 = 1.0 and runs in two straight parts: 32 gives 32/64 =
    // 0.5 and 127 gives 1 + 63/63 = 2.0.
    EXPECT_EQ(value(255), (L{1.0f, 2.0f, 0.0f, 0.5f}));
    // Each lane looks up the pressure of its own note in the channel: 60 has 64 and reads 0.5, 72
    // has 127 and reads 1.0, and the notes of the last two lanes have no pressure set.
    EXPECT_EQ(value(245), (L{0.5f, 1.0f, 0.0f, 0.0f}));
    EXPECT_EQ(value(309), (L{0.0f, 1.0f, 0.0f, 1.0f}));
    const auto exp = value(254);
    EXPECT_FLOAT_EQ(exp[0], 0.003662165f);
    EXPECT_FLOAT_EQ(exp[2], 0.4915999f);
    EXPECT_FLOAT_EQ(exp[3], 1.0f);
    EXPECT_NEAR(PatchVoiceCount::GetInstance().GetValue(voices, 0).GetLane(2), 0.02f, 1e-7f);
    // Controllers read through the vector's channel.
    channel.SetController(2, 127);
    // The controller was set after the voices were given the channel, so the value must be read
    // through the pointer at the time of the call.
    EXPECT_EQ(value(6), (L{1.0f, 1.0f, 1.0f, 1.0f}));
    voices.channel = nullptr;
    // Voice data without a channel reads 0 in each lane for sources that need one.
    EXPECT_EQ(value(6), (L{0.0f, 0.0f, 0.0f, 0.0f}));
    EXPECT_EQ(value(245), (L{0.0f, 0.0f, 0.0f, 0.0f}));
}

TEST(ChannelModulationSourcesTest, ControllersAreAvailableOnceReceivedAndOffNever)
{
    ChannelValues channel;
    const ModulationSource* cc2 = GetModulationSource(nullptr, 6);
    const ModulationSource* bipolarCc2 = GetModulationSource(nullptr, 125);
    EXPECT_FALSE(cc2->IsAvailable(channel));
    EXPECT_FALSE(bipolarCc2->IsAvailable(channel));
    // A received 0 counts as received: availability depends on whether the controller arrived, not
    // on its value.
    channel.SetController(2, 0);
    EXPECT_TRUE(cc2->IsAvailable(channel));
    EXPECT_TRUE(bipolarCc2->IsAvailable(channel));
    FakeVoiceData noChannel;
    EXPECT_FALSE(cc2->IsAvailable(noChannel));
    EXPECT_FALSE(GetModulationSource(nullptr, 0)->IsAvailable(channel));
    // These sources need no earlier message, so they are available on an untouched channel.
    for (int id : {1, 243, 246, 252, 253, 255, 309})
        EXPECT_TRUE(GetModulationSource(nullptr, id)->IsAvailable(channel)) << id;
    // Id 4 lies between the performance counts and the first controller and has no source, so
    // callers must be ready for null.
    EXPECT_EQ(GetModulationSource(nullptr, 4), nullptr);
}

TEST(ChannelModulationSourcesTest, ExpVelocityTableRisesSteadilyThroughItsGivenEntries)
{
    const auto& entries = VelocityGainTable::GetEntries();
    EXPECT_FLOAT_EQ(entries[0], 0.003662165f);
    EXPECT_FLOAT_EQ(entries[1], 0.003662165f);
    EXPECT_FLOAT_EQ(entries[16], 0.005814f);
    EXPECT_FLOAT_EQ(entries[96], 0.43563f);
    EXPECT_FLOAT_EQ(entries[112], 0.68809f);
    EXPECT_FLOAT_EQ(entries[128], 1.0f);
    // Starts by comparing entry 3 with entry 2 and leaves out the last entry, so the strict rise
    // is not demanded at the flat start, where entries 0 and 1 are equal, nor at the final step.
    for (int i = 3; i < VelocityGainTable::kEntryCount - 1; ++i)
        EXPECT_GT(entries[static_cast<std::size_t>(i)], entries[static_cast<std::size_t>(i - 1)]) << i;
    // Indices outside the table are clamped to its ends rather than read out of bounds.
    EXPECT_EQ(VelocityGainTable::Get(-3), entries[0]);
    EXPECT_EQ(VelocityGainTable::Get(500), 1.0f);
}

TEST(ChannelModulationSourcesTest, NamesOfTheChannelAndProcessWideSources)
{
    struct Case {
        int id;
        const char* name;
    };
    // The ids follow from the controller number: n + 4 for the unipolar form and n + 123 for the
    // bipolar one, so CC 16 (+/-) is 139 and CC 119 is 123 or 242. Controllers without a label of
    // their own show just the polarity.
    constexpr Case kCases[] = {
        {0, "Off"},
        {1, "Tempo"},
        {2, "Performance Note Count"},
        {3, "Performance Voice Count"},
        {5, "CC 1: JS +Y"},
        {6, "CC 2: JS -Y"},
        {7, "CC 3 (+)"},
        {8, "CC 4: Pedal"},
        {15, "CC 11: Expression"},
        {68, "CC 64: Damper"},
        {69, "CC 65: Portamento"},
        {70, "CC 66: Sostenuto"},
        {71, "CC 67: Soft Pedal"},
        {123, "CC 119 (+)"},
        {124, "CC 1 (+/-)"},
        {139, "CC 16 (+/-): Ribbon"},
        {242, "CC 119 (+/-)"},
        {243, "JS X/Pitch Bend"},
        {244, "Aftertouch"},
        {245, "Poly Aftertouch"},
        {246, "Gate"},
        {247, "Gate + Damper"},
        {248, "Note-On Trigger"},
        {249, "Note-On Trigger + Damper"},
        {250, "Program Note Count"},
        {251, "Program Voice Count"},
        {252, "Note Number"},
        {253, "Velocity"},
        {254, "Exp.Velocity"},
        {255, "Release Velocity"},
        {309, "Poly Legato"},
        {439, "Performance Vector EG X+"},
        {440, "Performance Vector EG X-"},
        {441, "Performance Vector EG Y+"},
        {442, "Performance Vector EG Y-"},
        {443, "Performance Gryze Physics X"},
        {446, "Performance Gryze Physics Theta"},
    };
    for (const Case& c : kCases) {
        const ModulationSource* source = SourceOf(c.id);
        // Stops the test on a missing source, since the next line dereferences it.
        ASSERT_NE(source, nullptr) << c.id;
        EXPECT_EQ(source->GetName(c.id), c.name) << c.id;
    }
    EXPECT_EQ(PatchVoiceCount::GetInstance().GetName(310), "Patch Voice Count");
    EXPECT_EQ(ModulationSourceOff::GetInstance().GetCategory(), ModulationSource::CATEGORY_OFF);
    EXPECT_EQ(GetModulationSource(nullptr, 253)->GetCategory(), ModulationSource::CATEGORY_OTHER);
    // Outputs count from 0, so index 3 is the vector envelope's fourth and last; velocity has
    // output 0 alone.
    EXPECT_TRUE(ModulationSourcePerformanceVectorEG::GetInstance().HasOutput(3));
    EXPECT_FALSE(ModulationSourcePerformanceVectorEG::GetInstance().HasOutput(4));
    EXPECT_FALSE(GetModulationSource(nullptr, 253)->HasOutput(1));
}

TEST(ChannelModulationSourcesTest, SingletonsClearTheirPointerWhenTheyGo)
{
    ModulationSourceTempo* tempo = &ModulationSourceTempo::GetInstance();
    // Find only reports an existing instance, whereas GetInstance creates one when needed. That
    // difference is what makes the null check after the delete possible.
    EXPECT_EQ(ModulationSourceTempo::Find(), tempo);
    delete tempo;
    // Deleting must reset the stored pointer; otherwise later lookups in this process would hand
    // out a destroyed object.
    EXPECT_EQ(ModulationSourceTempo::Find(), nullptr);
    EXPECT_NE(&ModulationSourceTempo::GetInstance(), nullptr);

    ChannelModulationSources* channel = &ChannelModulationSources::GetInstance();
    delete channel;
    EXPECT_EQ(ChannelModulationSources::Find(), nullptr);
    // Looking up a channel source by id has to bring the deleted collection back by itself.
    EXPECT_NE(GetModulationSource(nullptr, 253), nullptr);
}

} // namespace
} // namespace Quorvane
