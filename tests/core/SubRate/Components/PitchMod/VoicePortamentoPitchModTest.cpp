#include "SubRate/Components/PitchMod/VoicePortamentoPitchMod.h"

#include <google/protobuf/text_format.h>
#include <gtest/gtest.h>

#include <cstring>

#include "core/SubRate/Components/VoiceComponentTestSupport.h"

namespace Quorvane {
namespace VoicePortamentoPitchModTests {

using Testing::Set;

constexpr std::int32_t kSemitone = 0x10000;

class VoicePortamentoPitchModTest : public Testing::VoiceComponentTest {
protected:
    VoicePortamentoPitchModTest()
    {
        program.AddChildObject(&pitch);
        Set(pitch.GetPortamento(), 1);
    }
    ~VoicePortamentoPitchModTest() override { program.RemoveChildObjects(program.GetChildIndex(&pitch), 1, false); }

    // Starts `note` in a fresh vector lane and runs blocks until the lane
    // reaches its key pitch (at most `limit`); the number of blocks.
    int GlideBlocks(Voice& voice, int limit = 100000)
    {
        pitch.StartLane(voice, record);
        const int lane = voice.GetVectorLane();
        const std::int32_t target = record.keyPitch[lane];
        int blocks = 0;
        while (blocks < limit) {
            pitch.UpdateLane(voice, record);
            pitch.ProcessBlock(*voice.GetVector(), record, &voice, 1u << lane);
            ++blocks;
            if (record.voicePitch[lane] == target)
                break;
        }
        return blocks;
    }

    // A note played without portamento: it sets the last pitch.
    void PlayFirst(int note)
    {
        Set(pitch.GetPortamento(), 0);
        Voice& first = AddVoice(note);
        EXPECT_EQ(pitch.GetStartPitch(first), (note - 69) * kSemitone);
        EXPECT_EQ(GlideBlocks(first), 1);
        voices.pool.FreeVoice(first);
        Set(pitch.GetPortamento(), 1);
    }

    // The component's first glide start only takes the note's pitch.
    void UseOnce()
    {
        Voice& voice = AddVoice(30);
        EXPECT_EQ(GlideBlocks(voice), 1);
        voices.pool.FreeVoice(voice);
        EXPECT_FALSE(pitch.IsFirstUse());
    }

    VoicePortamentoPitchMod pitch{"Pitch", 1, PitchRange::kDefaultMaximum, &context};
    PitchOutputRecord record;
};

TEST_F(VoicePortamentoPitchModTest, GlidesTakeTheirPlannedBlocks)
{
    struct Case {
        const char* name;
        int type;
        int time;
        int from;
        int to;
        int blocks;
    };
    const Case cases[] = {
        {"constant time, octave", 1, 40, 60, 72, 40},
        {"constant time, semitone down", 1, 40, 61, 60, 40},
        {"constant rate, octave", 0, 48, 60, 72, 48},
        {"constant rate, two octaves down", 0, 48, 84, 60, 96},
        // 65536 / trunc(786432 / 375) blocks, at least 1.
        {"constant rate, semitone", 0, 375, 60, 61, 65536 / (786432 / 375)},
        {"constant rate, short time", 0, 3, 60, 61, 1},
        {"time 0", 1, 0, 60, 72, 1},
    };
    UseOnce();
    for (const Case& test : cases) {
        SCOPED_TRACE(test.name);
        Set(pitch.GetType(), test.type);
        Set(pitch.GetTime(), test.time);
        PlayFirst(test.from);
        Voice& voice = AddVoice(test.to);
        const int startNote = test.time == 0 ? test.to : test.from;
        EXPECT_EQ(pitch.GetStartPitch(voice), (startNote - 69) * kSemitone);
        EXPECT_EQ(GlideBlocks(voice), test.blocks);
        EXPECT_EQ(pitch.GetLastPitch(), (test.to - 69) * kSemitone);
        voices.pool.FreeVoice(voice);
    }
}

TEST_F(VoicePortamentoPitchModTest, MidGlidePitchMovesMonotonicallyTowardsTheKey)
{
    Set(pitch.GetType(), 1);
    Set(pitch.GetTime(), 10);
    UseOnce();
    PlayFirst(48);
    Voice& voice = AddVoice(60);
    pitch.StartLane(voice, record);
    std::int32_t previous = -21 * kSemitone;
    for (int block = 1; block <= 10; ++block) {
        pitch.UpdateLane(voice, record);
        pitch.ProcessBlock(*voice.GetVector(), record, &voice, 0x1u);
        EXPECT_GT(record.voicePitch[0], previous) << "block " << block;
        EXPECT_LE(record.voicePitch[0], -9 * kSemitone);
        if (block == 5) {
            EXPECT_NEAR(record.voicePitch[0], -15 * kSemitone, 5);
        }
        previous = record.voicePitch[0];
        EXPECT_EQ(pitch.GetLastPitch(), record.glidePitch[0]);
    }
    EXPECT_EQ(previous, -9 * kSemitone);
}

// Fingered: a note glides only when the track's note counters differ by
// other than 0 or 1, or when it is legato.
TEST_F(VoicePortamentoPitchModTest, FingeredGlidesOnlyForOverlappingOrLegatoNotes)
{
    Set(pitch.GetType(), 1);
    Set(pitch.GetTime(), 20);
    Set(pitch.GetFingered(), 1);
    UseOnce();
    struct Case {
        std::uint32_t counters[2];
        bool legato;
        int blocks;
    };
    const Case cases[] = {{{5, 5}, false, 1}, {{5, 4}, false, 1}, {{6, 4}, false, 20}, {{5, 5}, true, 20}};
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.counters[0] << " / " << test.counters[1] << " legato " << test.legato);
        track.noteCounters[0] = test.counters[0];
        track.noteCounters[1] = test.counters[1];
        PlayFirst(60);
        Voice& voice = AddVoice(67);
        voice.SetLinkedNote(test.legato ? 60 : -1);
        EXPECT_EQ(GlideBlocks(voice), test.blocks);
        voices.pool.FreeVoice(voice);
    }
}

TEST_F(VoicePortamentoPitchModTest, OffOrFirstNoteNeverGlides)
{
    Set(pitch.GetTime(), 100);
    Voice& first = AddVoice(48);
    EXPECT_TRUE(pitch.IsFirstUse());
    EXPECT_EQ(pitch.GetStartPitch(first), -21 * kSemitone);
    EXPECT_EQ(GlideBlocks(first), 1);
    EXPECT_FALSE(pitch.IsFirstUse());
    voices.pool.FreeVoice(first);

    Set(pitch.GetPortamento(), 0);
    EXPECT_FALSE(pitch.GetTime().IsEnabled());
    Voice& second = AddVoice(72);
    EXPECT_EQ(pitch.GetStartPitch(second), 3 * kSemitone);
    EXPECT_EQ(GlideBlocks(second), 1);
}

// Stored glides at 750 blocks a second: constant time 0.5 s takes 375
// blocks for any interval; constant rate 0.5 s per octave takes 375 blocks
// for an octave and trunc(7 x 65536 / trunc(786432 / 375)) = 218 for a
// fifth (7/24 s = 218.75 blocks).
TEST_F(VoicePortamentoPitchModTest, StoredGlidesTakeTheirTimes)
{
    struct Case {
        const char* text;
        int from;
        int to;
        int blocks;
    };
    const Case cases[] = {
        {"type { value: 1 } time_secs { value: 0.5 }", 60, 67, 375},
        {"type { value: 1 } time_secs { value: 0.5 }", 84, 60, 375},
        {"type { value: 1 } time_secs { value: 0.5 }", 60, 61, 375},
        {"type { value: 0 } time_secs { value: 0.5 }", 60, 72, 375},
        {"type { value: 0 } time_secs { value: 0.5 }", 60, 67, 218},
        {"type { value: 0 } time_secs { value: 0.5 }", 72, 48, 750},
        {"time_secs { value: 0.5 }", 60, 72, 375},
        {"type { value: 1 }", 60, 72, 1},
    };
    UseOnce();
    for (const Case& test : cases) {
        SCOPED_TRACE(testing::Message() << test.text << ": " << test.from << " to " << test.to);
        ZarnProtocolMessage::Pitch message;
        ASSERT_TRUE(google::protobuf::TextFormat::ParseFromString(
            std::string("portamento { enable { value: true } ") + test.text + " }", &message));
        pitch.Recall(message);
        PlayFirst(test.from);
        Voice& voice = AddVoice(test.to);
        EXPECT_EQ(GlideBlocks(voice), test.blocks);
        voices.pool.FreeVoice(voice);
    }
}

// Several lanes glide at once, each by its own plan; lanes outside the mask
// follow their key.
TEST_F(VoicePortamentoPitchModTest, LanesGlideIndependently)
{
    Set(pitch.GetType(), 1);
    Set(pitch.GetTime(), 8);
    UseOnce();
    PlayFirst(60);
    Voice& up = AddVoice(72);
    pitch.StartLane(up, record);
    Voice& down = AddVoice(48);
    pitch.StartLane(down, record);
    EXPECT_EQ(record.glidePitch[0], -9 * kSemitone);
    EXPECT_EQ(record.glidePitch[1], -9 * kSemitone);
    // Above the key, the transposed key pitch is raised by the distance.
    EXPECT_EQ(record.transposedKeyPitch[1], -9 * kSemitone);
    EXPECT_EQ(record.transposedKeyPitch[0], 3 * kSemitone);
    for (int block = 1; block <= 8; ++block) {
        pitch.ProcessBlock(*up.GetVector(), record, &up, 0x3u);
        EXPECT_EQ(record.voicePitch[0], -9 * kSemitone + block * (12 * kSemitone / 8)) << block;
        EXPECT_EQ(record.voicePitch[1], -9 * kSemitone - block * (12 * kSemitone / 8)) << block;
    }
    EXPECT_EQ(record.voicePitch[1], -21 * kSemitone);
    // A lane left out of the mask drops its glide and sits on its key.
    Voice& third = AddVoice(84);
    pitch.StartLane(third, record);
    EXPECT_LT(record.glideDone[2], record.glideCount[2]);
    pitch.ProcessBlock(*up.GetVector(), record, &up, 0x3u);
    EXPECT_EQ(record.voicePitch[2], 15 * kSemitone);
    EXPECT_EQ(record.glideCount[2], 0);
}

// The block step in one pass over the lanes gives, field for field, what
// UpdateLanes and ProcessBlock give, while the settings move: with and
// without a track view (which takes the two steps), with lanes gliding
// (which take them too) and after their glides end, and with an offset
// too far out for the four-lane sums.
TEST_F(VoicePortamentoPitchModTest, OnePassBlockStepMatchesTheTwoSteps)
{
    struct Case {
        const char* name;
        bool glide;
        bool trackView;
        int tune;
        int transpose;
        int slope;
        std::int32_t offset;
    };
    const Case cases[] = {
        {"plain", false, false, 37, 5, 100, 3 * kSemitone},
        {"plain, negative tune, slope 50", false, false, -251, -7, 50, -2 * kSemitone},
        {"plain, far offset", false, false, 37, 5, 100, 0x50000000},
        {"track view", false, true, 37, 5, 150, 3 * kSemitone},
        {"gliding, then plain", true, false, -13, 2, 100, 3 * kSemitone},
    };
    UseOnce();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Set(pitch.GetTune(), 0);
        Set(pitch.GetTranspose(), 0);
        Set(pitch.GetSlope(), 100);
        Set(pitch.GetType(), 1);
        Set(pitch.GetTime(), 6);
        PlayFirst(50);
        Set(pitch.GetPortamento(), c.glide ? 1 : 0);
        Voice* lanes[3] = {&AddVoice(60), &AddVoice(67), &AddVoice(43)};
        SoundingVoiceVector& vector = *lanes[0]->GetVector();
        if (!c.trackView)
            vector.SetTrackView(nullptr);
        PitchOutputRecord one;
        for (Voice* voice : lanes) {
            ASSERT_EQ(voice->GetVector(), &vector);
            pitch.StartLane(*voice, one);
        }
        one.extraOffset[1] = c.offset;
        PitchOutputRecord two = one;
        const std::uint32_t mask = 0x7u;
        for (int block = 0; block < 16; ++block) {
            if (block == 9) {
                Set(pitch.GetTune(), c.tune);
                Set(pitch.GetTranspose(), c.transpose);
                Set(pitch.GetSlope(), c.slope);
            }
            pitch.UpdateLanes(vector, two, mask);
            pitch.ProcessBlock(vector, two, lanes[1], mask);
            const std::int32_t lastTwo = pitch.GetLastPitch();
            std::int32_t startTwo[4];
            for (int lane = 0; lane < 4; ++lane)
                startTwo[lane] = vector.GetStartPitch(lane);
            pitch.UpdateAndProcessBlock(vector, one, lanes[1], mask);
            EXPECT_EQ(std::memcmp(&one, &two, sizeof one), 0) << block;
            EXPECT_EQ(pitch.GetLastPitch(), lastTwo) << block;
            for (int lane = 0; lane < 4; ++lane)
                EXPECT_EQ(vector.GetStartPitch(lane), startTwo[lane]) << block << " lane " << lane;
        }
        // The glides ended within the blocks.
        EXPECT_EQ(one.voicePitch[0], two.voicePitch[0]);
        EXPECT_EQ(one.glideCount[2], 0);
        for (Voice* voice : lanes)
            voices.pool.FreeVoice(*voice);
    }
}

} // namespace VoicePortamentoPitchModTests
} // namespace Quorvane
