/*
 * Drives a sample-playing oscillator through the life of a voice: start, per-block update,
 * rendering, end and free. A typical test adds velocity zones, lets the patch acquire their start
 * caches, starts voices and then reads the lanes of two shared blocks, sub for the control side
 * and audio for what the DSP renders from. Starts and frees change cache reference counts through
 * posted tasks, so the tests call Drain before they check such a change. Further tests cover
 * storage in protobuf messages and the absence of allocations on the audio path.
 */
#include "SubRate/Components/PcmOsc/PcmOsc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>

#include "Engine/Context/SubrateTaskQueue.h"
#include "SubRate/Components/PcmOsc/PcmOsc.pb.h"
#include "SubRate/Components/PcmOsc/WaveSequenceVelocityZone.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/ToolRun.h"
#include "PcmOscTestFixture.h"

namespace Quorvane {
namespace PcmOscTests {

using Testing::PcmOscTestFixture;

ParameterValue Int(int value) { return ParameterValue(std::int32_t{value}); }

// The increment that advances one source frame per output frame, which plays a sample at its own
// rate. Half of it, 1 << 25, is an octave lower.
constexpr double kOneFrame = 67108864.0;  // 2^26

class PcmOscTest : public PcmOscTestFixture {
protected:
    // The hertz that an increment difference adds for the lane: the sample
    // plays 440 Hz at note 69 when its base pitch is 0.
    double HertzOf(std::int64_t increment, int lane) const
    {
        // zoneBasePitch is in 1/65536 semitones. With a base pitch of +12 semitones, one frame per
        // output frame corresponds to 220 Hz instead of 440, so the same increment difference is
        // worth half the hertz.
        const double basePitch = sub.zoneBasePitch[lane] / 65536.0;
        return static_cast<double>(increment) / kOneFrame * 440.0 * std::exp2(-basePitch / 12.0);
    }
    std::int64_t OffsetOf(int lane) const
    {
        // cachedIncrement holds the increment from pitch alone and targetIncrement the one with
        // the frequency offset added. Both are widened to 64 bits because the difference can be
        // negative.
        return static_cast<std::int64_t>(audio.targetIncrement[lane]) - sub.cachedIncrement[lane];
    }
};

// ----- Pitch. -----

TEST_F(PcmOscTest, TheIncrementFollowsTheNoteTheKeyZoneAndTheZoneDetune)
{
    struct Case {
        int multisample;
        int note;
        int detuneCents;
        double semitones;  // what the lane plays, relative to the sample's own rate
    };
    // The expected semitones are the distance from the root key plus all tunings. For kTuned on
    // key 69 that is 9 + 0.25 + 12 = 21.25, and a detune of 50 cents adds 0.5.
    const Case cases[] = {
        {kMemory, 69, 0, 0.0},    {kMemory, 81, 0, 12.0},  {kMemory, 57, 0, -12.0},
        {kMemory, 69, 50, 0.5},   {kMemory, 69, -100, -1.0},
        // Root key 60, +25 cents of fine tune and a sample pitch of +12.
        {kTuned, 60, 0, 12.25},   {kTuned, 48, 0, 0.25},    {kTuned, 69, 0, 21.25},
        // Fixed pitch: the recorded pitch on every key.
        {kFixed, 20, 0, 0.0},     {kFixed, 60, 0, 0.0},    {kFixed, 110, 0, 0.0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "multisample " << c.multisample << " note " << c.note);
        UseSingleZone(c.multisample, c.detuneCents);
        Voice& voice = AddVoice(c.note);
        ASSERT_TRUE(Start(voice));
        const int lane = voice.GetVectorLane();
        const double expected = kOneFrame * std::exp2(c.semitones / 12.0);
        // The tolerance is relative, as the increments span several octaves; 2e-5 is about 0.03
        // cents.
        EXPECT_NEAR(audio.targetIncrement[lane], expected, expected * 2e-5);
        // A started lane has equal initial and target increments, so it begins on its pitch with
        // no ramp and needs no snap.
        EXPECT_EQ(audio.initialIncrement[lane], audio.targetIncrement[lane]);
        EXPECT_EQ(audio.snapMask[lane], 0u);
        EXPECT_EQ(sub.cachedIncrement[lane], audio.targetIncrement[lane]);
        // The lane is freed before its voice goes back to the pool, so the next case starts from
        // an empty lane.
        osc->Free(sub, audio, lane);
        voices.pool.FreeVoice(voice);
    }
}

TEST_F(PcmOscTest, WholeOctavesAreExactAndTheTopIsCapped)
{
    AddZone(kMemory);
    AcquireCaches();
    Voice& octaveUp = AddVoice(81);
    Voice& top = AddVoice(127);
    ASSERT_TRUE(Start(octaveUp));
    ASSERT_TRUE(Start(top));
    // Key 81 is 12 semitones above 69 and has to give exactly two frames. Key 127 is 58 semitones
    // above, which would be about 28.5 frames per output frame, and stops at the cap.
    EXPECT_EQ(audio.targetIncrement[octaveUp.GetVectorLane()], 2u << 26);
    EXPECT_EQ(audio.targetIncrement[top.GetVectorLane()], PcmOscDsp::kMaxPitchIncrement);
    // PitchToIncrement takes 1/65536 semitones relative to the sample's own rate, so -12 * 65536
    // is half a frame.
    EXPECT_EQ(PcmOsc::PitchToIncrement(-12 * 65536), 1u << 25);
}

TEST_F(PcmOscTest, APitchJumpTakesTheNewIncrementAtOnceAndAGlideRamps)
{
    AddZone(kMemory);
    AcquireCaches();
    Voice& voice = AddVoice(69);
    ASSERT_TRUE(Start(voice));
    const int lane = voice.GetVectorLane();
    // A new voicePitch without a pitchJump is a glide: the target moves but the snap mask stays
    // clear, so the increment ramps there.
    pitch.voicePitch[lane] = KeyPitch(70);
    RunBlock();
    EXPECT_EQ(audio.snapMask[lane], 0u);
    EXPECT_NEAR(audio.targetIncrement[lane], kOneFrame * std::exp2(1.0 / 12.0), 2000.0);
    pitch.voicePitch[lane] = KeyPitch(81);
    // The non-zero jump beside the new pitch is what sets the snap mask to all ones, and the lane
    // takes the two-frame increment without a ramp.
    pitch.pitchJump[lane] = KeyPitch(81) - KeyPitch(70);
    RunBlock();
    EXPECT_EQ(audio.snapMask[lane], 0xFFFFFFFFu);
    EXPECT_EQ(audio.targetIncrement[lane], 2u << 26);
    // The same pitch again: the remembered increment, no snap.
    RunBlock();
    EXPECT_EQ(audio.snapMask[lane], 0u);
    EXPECT_EQ(dsp.GetIncrement(lane), 2u << 26);
}

// ----- Frequency offset. -----

TEST_F(PcmOscTest, AFrequencyOffsetAddsTheSameHertzOnEveryKey)
{
    AddZone(kMemory);
    AddZone(kTuned);
    AcquireCaches();
    // The parameter counts tenths of a hertz, so 100 is 10 Hz.
    for (const int tenths : {100, -100, 37, 0}) {
        osc->GetFrequencyOffset().SetValue(Int(tenths), Object::DIRECT);
        // The root key and tuning of kTuned give it another base pitch than kMemory, so equal
        // hertz need different increment differences. HertzOf undoes that before the comparison.
        for (const int zone : {0, 1}) {
            for (const int note : {20, 45, 69}) {
                SCOPED_TRACE(testing::Message() << tenths << " tenths, zone " << zone << ", note " << note);
                Voice& voice = AddVoice(note, 100, zone);
                ASSERT_TRUE(Start(voice));
                const int lane = voice.GetVectorLane();
                // With no offset the target has to be the cached increment itself, without even a
                // rounding difference.
                if (tenths == 0)
                    EXPECT_EQ(OffsetOf(lane), 0);
                else
                    EXPECT_NEAR(HertzOf(OffsetOf(lane), lane), tenths * 0.1, 1e-4);
                osc->Free(sub, audio, lane);
                voices.pool.FreeVoice(voice);
            }
        }
    }
}

TEST_F(PcmOscTest, ANegativeOffsetOnALowNoteStopsAtZeroAndTheSumAtTheCap)
{
    AddZone(kMemory);
    AcquireCaches();
    // Key 0 sounds at about 8.2 Hz, so -10 Hz would take it below zero. The increment is unsigned
    // and has to stop at 0 instead of wrapping to a huge speed.
    osc->GetFrequencyOffset().SetValue(Int(-100), Object::DIRECT);
    Voice& low = AddVoice(0);
    ASSERT_TRUE(Start(low));
    EXPECT_EQ(audio.targetIncrement[low.GetVectorLane()], 0u);
    // Key 127 is at the cap before the offset, so adding 10 Hz may not raise it further.
    osc->GetFrequencyOffset().SetValue(Int(100), Object::DIRECT);
    Voice& top = AddVoice(127);
    ASSERT_TRUE(Start(top));
    EXPECT_EQ(audio.targetIncrement[top.GetVectorLane()], PcmOscDsp::kMaxPitchIncrement);
    // The same two limits by number: 10 - 11 gives 0, and one below the cap plus 5 gives the cap.
    EXPECT_EQ(PcmOsc::AddFrequencyOffset(10, -11), 0u);
    EXPECT_EQ(PcmOsc::AddFrequencyOffset(PcmOscDsp::kMaxPitchIncrement - 1, 5), PcmOscDsp::kMaxPitchIncrement);
}

TEST_F(PcmOscTest, AnOffsetChangedWhileTheLanePlaysMovesTheNextTarget)
{
    AddZone(kMemory);
    AcquireCaches();
    Voice& voice = AddVoice(69);
    ASSERT_TRUE(Start(voice));
    const int lane = voice.GetVectorLane();
    osc->GetFrequencyOffset().SetValue(Int(50), Object::DIRECT);
    RunBlock();
    EXPECT_NEAR(HertzOf(OffsetOf(lane), lane), 5.0, 1e-4);
    // The offset is added on top of the cached pitch increment and is not stored in it. A later
    // change therefore replaces the earlier offset instead of adding to it, and needs no new
    // pitch.
    EXPECT_EQ(sub.cachedIncrement[lane], 1u << 26);
}

// ----- Where the frames come from. -----

TEST_F(PcmOscTest, OnlyASampleThatEndsInsideItsCacheIsPlayedFromMemory)
{
    AddZone(kMemory);
    AddZone(kStrict);
    AcquireCaches();
    struct Case {
        int zone;
        bool streamed;
        std::int32_t framesInMemory;
    };
    // 4800 frames: 4800 in memory play from memory; 4799 (the last frame
    // just outside) stream.
    for (const Case c : {Case{0, false, 4800}, Case{1, true, 4799}}) {
        Voice& voice = AddVoice(69, 100, c.zone);
        ASSERT_TRUE(Start(voice));
        const int lane = voice.GetVectorLane();
        EXPECT_EQ(audio.streamingBuffer[lane] != nullptr, c.streamed) << c.zone;
        EXPECT_EQ(audio.framesInMemory[lane], c.framesInMemory);
        EXPECT_EQ(audio.lastFrame[lane], 4799);
        EXPECT_EQ(audio.loopStart[lane], 0);
        EXPECT_EQ(audio.loopLength[lane], 4800);
        EXPECT_EQ(audio.oneShot[lane], 0);
        // A streamed lane has sample data too, since it plays its first frames from the start
        // cache before it turns to the ring.
        EXPECT_NE(audio.sampleData[lane], nullptr);
    }
}

TEST_F(PcmOscTest, AStreamedLaneConsumesItsRingBlockByBlockAndPlaysLikeMemory)
{
    StartStreaming();
    AddZone(kLong);
    AddZone(kMemory);
    AcquireCaches();
    Voice& streamed = AddVoice(69, 100, 0);
    Voice& memory = AddVoice(69, 100, 1);
    ASSERT_TRUE(Start(streamed));
    ASSERT_TRUE(Start(memory));
    const int lane = streamed.GetVectorLane();
    const int other = memory.GetVectorLane();
    const StreamingBuffer* buffer = audio.streamingBuffer[lane];
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(audio.framesInMemory[lane], kLongInMemory);
    // The ring starts at the first frame that is not in memory, so the two sources join without a
    // gap or an overlap.
    EXPECT_EQ(buffer->GetFirstFrame(), kLongInMemory);
    EXPECT_EQ(buffer->GetLastFrame(), 47999);
    EXPECT_TRUE(buffer->IsLooping());
    EXPECT_EQ(buffer->GetLoopStart(), 24000);
    // The ring is filled by the streaming side in its own time. Without this wait the lane could
    // reach frames that have not arrived.
    ASSERT_TRUE(WaitForFill(*buffer, 16384));

    // Both lanes play the same sine from frame 0; the streamed one leaves
    // memory after 2048 frames.
    for (int block = 0; block < 60; ++block) {
        // Read before the block is processed, because ProcessSubRate tells the ring how far the
        // lane had come by the end of the previous block.
        const std::uint64_t consumed = dsp.GetFramesConsumed(lane);
        mContext.GetSubrateBlockCount().Advance();
        osc->ProcessSubRate(*FirstVector(), sub, audio, dsp, 0xF);
        // The read offset advances by two for each frame taken from the ring. After 33 blocks the
        // lane has consumed 2112 frames, 64 beyond memory, and the offset is 128.
        const std::uint64_t expected = consumed > kLongInMemory ? (consumed - kLongInMemory) * 2 : 0;
        ASSERT_EQ(buffer->GetReadOffset(), expected) << "block " << block;
        // The ramp is computed from the targets ProcessSubRate has just written, and rendering
        // then follows that ramp, so the three calls keep this order.
        dsp.ComputeIncrementRamp(audio);
        alignas(16) Float4 frames[PcmOscDsp::kFrames];
        dsp.RenderMono(audio, frames, LaneMaskFromBits(FirstVector()->GetActiveMask()));
        // The memory lane is the reference: a frame lost, repeated or read too early at the change
        // to the ring would make the lanes differ.
        for (int f = 0; f < PcmOscDsp::kFrames; ++f)
            ASSERT_NEAR(frames[f].GetLane(lane), frames[f].GetLane(other), 1e-6f)
                << "block " << block << " frame " << f;
        ASSERT_TRUE(WaitForFill(*buffer, 16384));
    }
    // At one source frame per output frame, 60 blocks of 64 frames consume exactly 3840.
    EXPECT_EQ(dsp.GetFramesConsumed(lane), 60u * 64u);
}

TEST_F(PcmOscTest, ALaneThatStartsThisBlockOrIsHeldInMemoryConsumesNothing)
{
    AddZone(kStrict);
    AcquireCaches();
    Voice& voice = AddVoice(69);
    ASSERT_TRUE(Start(voice));
    const int lane = voice.GetVectorLane();
    // No block has passed since the start.
    osc->ProcessSubRate(*FirstVector(), sub, audio, dsp, 0xF);
    EXPECT_EQ(sub.consumedAtLastRequest[lane], 0u);
    // 70 blocks play 4480 frames, still short of the 4799 in memory, so nothing may be requested
    // from the ring.
    for (int block = 0; block < 70; ++block)
        RunBlock();
    // 4799 frames in memory: 75 blocks are needed before the ring is read.
    EXPECT_EQ(sub.consumedAtLastRequest[lane], 0u);
    // Ten more blocks bring the lane to 80 * 64 = 5120 frames, past the end of memory.
    for (int block = 0; block < 10; ++block)
        RunBlock();
    EXPECT_GT(sub.consumedAtLastRequest[lane], 4799u);
}

// ----- Channels and gains. -----

TEST_F(PcmOscTest, ChannelSelectionDecidesStereoAndTheRightGain)
{
    struct Case {
        int multisample;
        int zoneChannel;  // the velocity zone's "Channel Select"
        int channelSelect;
        bool stereo;
        float right;  // for a left gain of 0.25
    };
    // The left gain is the start gain times the zone level, 0.5 * 0.5 = 0.25. A stereo lane scales
    // the right side by its own offset, 0.25 * 0.5 = 0.125. A chosen channel has the same gain on
    // both sides, and a mono sample has a right gain of 0.
    const Case cases[] = {
        {kStereo, 0, 0, true, 0.125f},     // the key zone's second level offset is -50 %
        {kStereo, 1, 1, false, 0.25f},     // the zone chooses a channel: mono, equal gains
        {kStereo, 2, 2, false, 0.25f},
        {kStereoRight, 0, 2, false, 0.25f}, // the key zone's choice
        {kStereoRight, 1, 2, false, 0.25f}, // ... comes first
        {kMemory, 0, 0, false, 0.0f},      // mono
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "multisample " << c.multisample << " zone channel " << c.zoneChannel);
        UseSingleZone(c.multisample, 0);
        MultiSampleSetVelocityZone& zone = *ZoneAt(0);
        zone.GetLevelParameter().SetValue(Int(50), Object::DIRECT);
        if (c.zoneChannel != 0)
            zone.GetChannelSelectParameter().SetValue(Int(c.zoneChannel), Object::DIRECT);
        Voice& voice = AddVoice(69);
        ASSERT_TRUE(Start(voice, 0.5f));
        const int lane = voice.GetVectorLane();
        EXPECT_EQ(audio.channelSelect[lane], c.channelSelect);
        EXPECT_EQ(audio.stereo[lane] != 0, c.stereo);
        EXPECT_EQ(sub.stereo[lane] != 0, c.stereo);
        EXPECT_FLOAT_EQ(audio.gainLeft[lane], 0.25f);
        EXPECT_FLOAT_EQ(audio.gainRight[lane], c.right);
        osc->Free(sub, audio, lane);
        voices.pool.FreeVoice(voice);
    }
}

TEST_F(PcmOscTest, UpdateGainsChangesTheGainsAndNothingElse)
{
    // kSplit has two key zones with different samples, so a change of sample would show in the
    // lane's source.
    AddZone(kSplit);
    AcquireCaches();
    Voice& voice = AddVoice(40);
    ASSERT_TRUE(Start(voice));
    const int lane = voice.GetVectorLane();
    const SampleDataSourceBase* source = sub.sampleSource[lane];
    EXPECT_EQ(source, SampleOf(kSplit, 40)->GetDataSource());
    // A few blocks move the position away from 0, so that a restart by UpdateGains would be
    // noticed below.
    for (int block = 0; block < 3; ++block)
        RunBlock();
    const std::uint64_t position = dsp.GetPosition(lane);
    const MultiSampleBase* split = MultiSampleSetVelocityZone::ResolveMultiSample(MultiSampleUuid(kSplit));
    // Key 70 belongs to the other key zone than key 40, which the lane plays. The gains are
    // recomputed for it, but the source and position have to stay.
    osc->UpdateGains(voice, sub, audio, KeyPitch(70), split, 0.5f);
    EXPECT_FLOAT_EQ(audio.gainLeft[lane], 0.5f);
    EXPECT_FLOAT_EQ(audio.gainRight[lane], 0.0f);
    EXPECT_EQ(sub.sampleSource[lane], source);
    EXPECT_EQ(dsp.GetPosition(lane), position);
    EXPECT_EQ(audio.oneShot[lane], 0);
}

// ----- Overrides (wave-sequence steps). -----

TEST_F(PcmOscTest, AStepStartsWithItsOwnMultisampleShiftGainAndFixedPitch)
{
    AddZone(kMemory);
    AddZone(kFixed);
    AcquireCaches();
    const MultiSampleBase* fixed = MultiSampleSetVelocityZone::ResolveMultiSample(MultiSampleUuid(kFixed));
    Voice& voice = AddVoice(69);
    const int lane = voice.GetVectorLane();
    PcmOscInitOverrides step;
    step.multiSample = fixed;
    step.semitones = 12.0f;
    step.gain = 0.5f;
    // kFixed plays its recorded pitch on every key; the override turns this off for the step, so
    // the lane follows the key again.
    step.fixedPitch = PcmOscInitOverrides::kFixedPitchOff;
    ASSERT_TRUE(osc->StartWithOverrides(voice, sub, audio, KeyPitch(69), step));
    // The step's shift is kept per lane in 1/65536 semitones, apart from the pitch of the voice.
    EXPECT_EQ(sub.stepPitch[lane], 12 * 65536);
    EXPECT_EQ(sub.fixedPitch[lane], 0);
    // Key 81 (69 + 12) finds the zone; the lane plays note 69 on root 60
    // (+9) plus the step's +12.
    EXPECT_NEAR(audio.targetIncrement[lane], kOneFrame * std::exp2(21.0 / 12.0), 200.0);
    EXPECT_FLOAT_EQ(audio.gainLeft[lane], 0.5f);

    step.fixedPitch = PcmOscInitOverrides::kFixedPitchAsKeyZone;
    ASSERT_TRUE(osc->StartWithOverrides(voice, sub, audio, KeyPitch(69), step));
    EXPECT_EQ(sub.fixedPitch[lane], 1);
    // With fixed pitch taken from the key zone the note no longer counts, but the step's shift
    // does: +12 semitones gives two frames.
    EXPECT_NEAR(audio.targetIncrement[lane], kOneFrame * std::exp2(1.0), 200.0);
}

TEST_F(PcmOscTest, AStepsPitchLaneOffsetSelectsTheKeyZoneButLeavesThePitch)
{
    AddZone(kMemory);
    AcquireCaches();
    const MultiSampleBase* split = MultiSampleSetVelocityZone::ResolveMultiSample(MultiSampleUuid(kSplit));
    Voice& voice = AddVoice(69);
    const int lane = voice.GetVectorLane();
    PcmOscInitOverrides step;
    step.multiSample = split;
    ASSERT_TRUE(osc->StartWithOverrides(voice, sub, audio, KeyPitch(69), step));
    // Without an offset key 69 falls into the upper key zone, the one that also holds key 70.
    EXPECT_EQ(sub.sampleSource[lane], SampleOf(kSplit, 70)->GetDataSource());
    step.pitchLaneOffset = -12.0f;  // key 57: the low zone
    ASSERT_TRUE(osc->StartWithOverrides(voice, sub, audio, KeyPitch(69), step));
    EXPECT_EQ(sub.sampleSource[lane], SampleOf(kSplit, 40)->GetDataSource());
    // A shift through step.semitones would be stored here, as 12 * 65536 for an octave. The lane
    // offset only moves the key that looks up the key zone, so nothing is added to the pitch.
    EXPECT_EQ(sub.stepPitch[lane], 0);
}

// ----- Starts that do not sound. -----

TEST_F(PcmOscTest, StartsThatCannotPlayLeaveTheLaneSilentAndPostNothing)
{
    AddZone(kMemory);                                                // 0
    AddZone(kReversed);                                              // 1
    AddZone(kMemory).GetReverseOneShotParameter().SetValue(Int(1), Object::DIRECT);  // 2
    AddZone(-1);                                                     // 3: no multisample
    AddZone(kMemory);                                                // 4: made a wave sequence below
    DynamicMultiSampleSetVelocityZoneList::GetZone(osc->GetMultiSampleSet(), 4)
        ->GetTypeParameter()
        .SetValue(Int(DynamicMultiSampleSetVelocityZone::kWaveSequenceType), Object::DIRECT);
    AcquireCaches();
    // The queue is emptied first, so that a count of 0 below proves that the refused starts posted
    // nothing.
    Drain();
    const MultiSampleBase* memory = MultiSampleSetVelocityZone::ResolveMultiSample(MultiSampleUuid(kMemory));
    struct Case {
        const char* what;
        int zone;
        bool step;
        PcmOscInitOverrides overrides;
    };
    PcmOscInitOverrides skip;
    skip.multiSample = memory;
    skip.skip = 1;
    PcmOscInitOverrides below;
    below.multiSample = memory;
    below.keyShift = -60.0f;  // key 69 - 60 - 12 < 0
    below.octave = -1.0f;
    // Zone 0 has a multisample of its own, but a step that names none does not fall back to it.
    PcmOscInitOverrides none;
    PcmOscInitOverrides reversed;
    reversed.multiSample = memory;
    reversed.reverse = 1;
    const Case cases[] = {
        {"reversed sample", 1, false, {}},   {"reverse one-shot", 2, false, {}}, {"no multisample", 3, false, {}},
        {"wave sequence zone", 4, false, {}}, {"no zone", -1, false, {}},         {"zone past the list", 7, false, {}},
        {"skipped step", 0, true, skip},      {"key below 0", 0, true, below},
        {"step without multisample", 0, true, none}, {"reversed step", 0, true, reversed},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Voice& voice = AddVoice(69, 100, c.zone);
        const int lane = voice.GetVectorLane();
        // Steps go through StartWithOverrides and plain cases through Start; both have to refuse
        // in the same way.
        const bool started = c.step ? osc->StartWithOverrides(voice, sub, audio, KeyPitch(69), c.overrides)
                                    : Start(voice);
        EXPECT_FALSE(started);
        EXPECT_EQ(audio.sampleData[lane], nullptr);
        EXPECT_EQ(audio.streamingBuffer[lane], nullptr);
        EXPECT_EQ(sub.sampleSource[lane], nullptr);
        EXPECT_EQ(sub.cacheHeld[lane], 0);
        // A hold posted for a start that failed would have no matching release, since the lane is
        // not marked as holding a cache.
        EXPECT_EQ(mContext.GetSubrateTaskQueue().GetQueuedCount(), 0u);
        // The voice goes back without a call to Free, because the lane holds neither a cache nor a
        // ring.
        voices.pool.FreeVoice(voice);
    }
}

TEST_F(PcmOscTest, AStartWhoseCacheIsNotLoadedYetIsSilentAndHoldsTheCacheUntilFree)
{
    AddZone(kMemory);
    // The patch has not taken the zone's caches: nothing is loaded.
    SampleStartCache* cache = CacheOf(kMemory);
    ASSERT_NE(cache, nullptr);
    // The zone's choice of a multisample asked the pool to load it; gone again.
    cache->Unload();
    ASSERT_FALSE(cache->IsLoaded());
    Voice& voice = AddVoice(69);
    const int lane = voice.GetVectorLane();
    // The start succeeds although the lane has no data yet: the hold has been posted and the lane
    // is marked as its owner. A start whose hold is refused returns false instead.
    EXPECT_TRUE(Start(voice));
    EXPECT_EQ(audio.sampleData[lane], nullptr);
    EXPECT_EQ(sub.cacheHeld[lane], 1);
    RunBlock();
    // Without sample data the lane does not advance, so no frames are counted while the cache is
    // missing.
    EXPECT_EQ(dsp.GetFramesConsumed(lane), 0u);
    // The posted hold runs on the edit side: it loads the cache and keeps it.
    Drain();
    EXPECT_TRUE(cache->IsLoaded());
    // The patch took no caches here, so the one reference is the lane's own, and Free brings the
    // count down to 0.
    EXPECT_EQ(cache->GetReferenceCount(), 1);
    osc->Free(sub, audio, lane);
    Drain();
    EXPECT_EQ(cache->GetReferenceCount(), 0);
}

TEST_F(PcmOscTest, FreeGivesBackTheCacheHoldAndTheStreamingRing)
{
    // Streaming has to run, as the number of active rings is checked below.
    StartStreaming();
    AddZone(kMemory);
    AddZone(kStrict);
    AcquireCaches();
    SampleStartCache* cache = CacheOf(kMemory);
    ASSERT_EQ(cache->GetReferenceCount(), 1);  // the zone's
    Voice& memory = AddVoice(69, 100, 0);
    Voice& streamed = AddVoice(69, 100, 1);
    ASSERT_TRUE(Start(memory));
    ASSERT_TRUE(Start(streamed));
    Drain();
    // The zone holds one reference and the started lane the second, which arrives when Drain runs
    // the posted task.
    EXPECT_EQ(cache->GetReferenceCount(), 2);
    // Rings become active and inactive on the streaming side, so the count is polled for up to
    // 5000 waits of a millisecond. The last value seen is returned, so that a timeout shows it in
    // the failure.
    const auto waitForActive = [this](int count) {
        for (int i = 0; i < 5000 && streaming.GetActiveCount() != count; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        return streaming.GetActiveCount();
    };
    EXPECT_EQ(waitForActive(1), 1);

    osc->Free(sub, audio, memory.GetVectorLane());
    osc->Free(sub, audio, streamed.GetVectorLane());
    // The lanes are cleared by Free itself, while the reference goes back later, when the posted
    // task runs in Drain.
    for (const int lane : {memory.GetVectorLane(), streamed.GetVectorLane()}) {
        EXPECT_EQ(sub.sampleSource[lane], nullptr);
        EXPECT_EQ(sub.cacheHeld[lane], 0);
        EXPECT_EQ(audio.sampleData[lane], nullptr);
        EXPECT_EQ(audio.streamingBuffer[lane], nullptr);
    }
    Drain();
    EXPECT_EQ(cache->GetReferenceCount(), 1);
    EXPECT_EQ(waitForActive(0), 0);
    // Freeing again gives back nothing more.
    osc->Free(sub, audio, memory.GetVectorLane());
    Drain();
    EXPECT_EQ(cache->GetReferenceCount(), 1);
}

TEST_F(PcmOscTest, AMovedLaneKeepsOneHoldAndItsOldLaneGivesBackNothing)
{
    AddZone(kMemory);
    AcquireCaches();
    SampleStartCache* cache = CacheOf(kMemory);
    Voice& voice = AddVoice(69);
    ASSERT_TRUE(Start(voice));
    Drain();
    ASSERT_EQ(cache->GetReferenceCount(), 2);
    const int from = voice.GetVectorLane();
    const int to = 3;
    // Both blocks are copied before the old lane is detached, since the copy takes the sample
    // pointers and the mark of the cache hold from it.
    sub.CopyLane(to, from, sub);
    audio.CopyLane(to, from, audio);
    // After the copy two lanes claim the same hold. DetachLane clears the old lane's claim without
    // a release; otherwise the Free of each lane would give back the one reference twice.
    PcmOsc::DetachLane(sub, audio, from);
    osc->Free(sub, audio, from);
    Drain();
    // Still the zone's reference and the moved lane's: freeing the detached lane has changed
    // nothing.
    EXPECT_EQ(cache->GetReferenceCount(), 2);
    osc->Free(sub, audio, to);
    Drain();
    EXPECT_EQ(cache->GetReferenceCount(), 1);
}

TEST_F(PcmOscTest, AFullTaskRingLeavesTheLaneSilentWithoutACacheAndCountsIt)
{
    AddZone(kMemory);
    AcquireCaches();
    SampleStartCache* cache = CacheOf(kMemory);
    Voice& voice = AddVoice(69);
    const int lane = voice.GetVectorLane();
    SubrateTaskQueue& queue = mContext.GetSubrateTaskQueue();
    // The standard error output is captured because a refused hold has to be counted quietly and
    // not logged from the audio thread.
    testing::internal::CaptureStderr();
    bool started = true;
    {
        // Inside this scope the test thread counts as the audio thread, which PostFromAudio needs.
        // It closes before the tasks are drained.
        AudioThreadScope audioThread(mContext);
        ASSERT_TRUE(queue.IsAudioPostThread());
        int filled = 0;
        // Empty tasks fill the ring until a post is refused, so that the hold of the next start
        // finds no room.
        while (queue.PostFromAudio(kNoObjectId, [] {}))
            ++filled;
        EXPECT_EQ(filled, 255);
        started = osc->StartVoice(voice, sub, audio, KeyPitch(69), Float4(1.0f));
    }
    EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
    // Unlike a cache that is merely not loaded, a refused hold fails the start: the lane may not
    // point at a cache it has no reference to.
    EXPECT_FALSE(started);
    EXPECT_EQ(audio.sampleData[lane], nullptr);
    EXPECT_EQ(sub.sampleSource[lane], nullptr);
    EXPECT_EQ(sub.cacheHeld[lane], 0);
    EXPECT_EQ(osc->GetRefusedCacheTaskCount(), 1u);
    EXPECT_EQ(queue.GetAudioRefusedCount(), 2u);  // the filling loop's last try and the hold
    Drain();
    // Only the zone's reference is left, so the refused hold was neither taken nor given back.
    EXPECT_EQ(cache->GetReferenceCount(), 1);
    // With room again the lane starts.
    EXPECT_TRUE(Start(voice));
}

// ----- Ends and masks. -----

TEST_F(PcmOscTest, AOneShotLaneIsFinishedOncePastItsLastFrameUnlessItKeepsItsVoice)
{
    AddZone(kOneShot);
    AddZone(kMemory);
    AcquireCaches();
    Voice& oneShot = AddVoice(69, 100, 0);
    Voice& looping = AddVoice(69, 100, 1);
    ASSERT_TRUE(Start(oneShot));
    ASSERT_TRUE(Start(looping));
    const int lane = oneShot.GetVectorLane();
    EXPECT_EQ(audio.oneShot[lane], 1);
    EXPECT_EQ(audio.loopLength[lane], 0);
    EXPECT_FLOAT_EQ(audio.loopTuneFactor[lane], 1.0f);
    // 2000 frames: 31 blocks play 1984, the 32nd passes the last frame.
    const std::uint32_t oneShotBit = 1u << lane;
    // The mask joins the one-shot and the looping lane, so a wrong answer for either of them would
    // show.
    const std::uint32_t both = oneShotBit | 1u << looping.GetVectorLane();
    for (int block = 0; block < 31; ++block)
        RunBlock();
    EXPECT_FALSE(PcmOsc::IsFinished(audio, dsp, lane));
    EXPECT_EQ(PcmOsc::GetFinishedLanes(audio, dsp, 0xFu), 0u);
    // The 32nd block brings the lane to 2048 frames, beyond its 2000.
    RunBlock();
    EXPECT_TRUE(PcmOsc::IsFinished(audio, dsp, lane));
    // The four-lane test names the same lanes, within its mask.
    EXPECT_EQ(PcmOsc::GetFinishedLanes(audio, dsp, both), oneShotBit);
    EXPECT_EQ(PcmOsc::GetFinishedLanes(audio, dsp, both & ~oneShotBit), 0u);
    // The flag suppresses the finished state in both the single-lane and the four-lane test,
    // although the lane remains past its end.
    audio.keepVoiceAtEnd[lane] = 1;
    EXPECT_FALSE(PcmOsc::IsFinished(audio, dsp, lane));
    EXPECT_EQ(PcmOsc::GetFinishedLanes(audio, dsp, 0xFu), 0u);
    // After 132 blocks in all, 8448 frames have played, more than the 4800 of the looping sample.
    // It wraps around and does not count as finished.
    for (int block = 0; block < 100; ++block)
        RunBlock();
    EXPECT_FALSE(PcmOsc::IsFinished(audio, dsp, looping.GetVectorLane()));
    EXPECT_EQ(PcmOsc::GetFinishedLanes(audio, dsp, both), 0u);
}

TEST_F(PcmOscTest, LanesOutsideTheMaskOrNotActiveAreLeftAlone)
{
    AddZone(kMemory);
    AcquireCaches();
    Voice& first = AddVoice(69);
    Voice& second = AddVoice(69);
    ASSERT_TRUE(Start(first));
    ASSERT_TRUE(Start(second));
    const int a = first.GetVectorLane();
    const int b = second.GetVectorLane();
    // A lane that is not active but looks as if it had a sample.
    const int idle = 3;
    ASSERT_EQ(FirstVector()->GetActiveMask() & (1u << idle), 0u);
    // The idle lane gets a source and a recognisable target, so it would be updated if
    // ProcessSubRate went by the mask alone.
    sub.sampleSource[idle] = sub.sampleSource[a];
    audio.targetIncrement[idle] = 12345;
    pitch.voicePitch[a] = pitch.voicePitch[b] = pitch.voicePitch[idle] = KeyPitch(81);
    mContext.GetSubrateBlockCount().Advance();
    // Lane a is active and in the mask, b is active but outside it, and the idle lane is in the
    // mask but not active. Only a may take the new pitch.
    osc->ProcessSubRate(*FirstVector(), sub, audio, dsp, (1u << a) | (1u << idle));
    EXPECT_EQ(audio.targetIncrement[a], 2u << 26);
    EXPECT_EQ(audio.targetIncrement[b], 1u << 26);
    EXPECT_EQ(sub.lastVoicePitch[b], KeyPitch(69));
    EXPECT_EQ(audio.targetIncrement[idle], 12345u);
    // The pointer was borrowed from lane a without a hold, so it is cleared before the test ends.
    sub.sampleSource[idle] = nullptr;
}

// ----- Storage. -----

TEST_F(PcmOscTest, StoreAndRecallKeepTheSetTheOffsetAndTheSwitch)
{
    AddZone(kMemory).GetLevelParameter().SetValue(Int(80), Object::DIRECT);
    osc->GetFrequencyOffset().SetValue(Int(55), Object::DIRECT);
    osc->GetUseAlternateOffset().SetValue(Int(1), Object::DIRECT);
    ZarnProtocolMessage::PcmOsc message;
    osc->Store(message);
    EXPECT_EQ(message.multi_sample_set().velocity_zone_size(), 1);
    // The parameter counts tenths of a hertz and the message stores hertz, so 55 becomes 5.5, and
    // -3.0 is read back as -30 below.
    EXPECT_FLOAT_EQ(message.frequency_offset_hz().value(), 5.5f);
    EXPECT_TRUE(message.use_alternate_offset().value());
    EXPECT_FALSE(message.has_alternate_multi_sample_set());

    PcmOsc copy;
    copy.Recall(message);
    EXPECT_EQ(copy.GetFrequencyOffset().GetIntValue(), 55);
    EXPECT_TRUE(copy.GetUseAlternateOffset().IsOn());
    // The list entry gives its zone through a more general type, so the cast also checks that a
    // multisample zone was restored.
    auto* zone = dynamic_cast<MultiSampleSetVelocityZone*>(
        DynamicMultiSampleSetVelocityZoneList::GetZone(copy.GetMultiSampleSet(), 0)->GetZone());
    ASSERT_NE(zone, nullptr);
    EXPECT_EQ(zone->GetMultiSampleUuid(), MultiSampleUuid(kMemory));
    EXPECT_EQ(zone->GetLevel(), 80);

    // Absent fields read as their stored zero.
    copy.Recall(ZarnProtocolMessage::PcmOsc());
    EXPECT_EQ(copy.GetFrequencyOffset().GetIntValue(), 0);
    EXPECT_FALSE(copy.GetUseAlternateOffset().IsOn());
    EXPECT_EQ(copy.GetMultiSampleSet().GetVelocityLayers().GetNumChildren(), 0);
    ZarnProtocolMessage::PcmOsc onlyOffset;
    onlyOffset.mutable_frequency_offset_hz()->set_value(-3.0f);
    copy.Recall(onlyOffset);
    EXPECT_EQ(copy.GetFrequencyOffset().GetIntValue(), -30);
    EXPECT_FALSE(copy.GetUseAlternateOffset().IsOn());
}

TEST_F(PcmOscTest, AStoredAlternateSetIsWrittenBackAsRead)
{
    ZarnProtocolMessage::PcmOsc message;
    ZarnProtocolMessage::MultiSampleSet& alternate = *message.mutable_alternate_multi_sample_set();
    alternate.set_name("Una Corda");
    alternate.add_velocity_zone()->set_level_percent(42.0f);
    osc->Recall(message);
    EXPECT_TRUE(osc->HasAlternateMultiSampleSet());
    // The alternate set is kept apart and adds no zones to the set that plays.
    EXPECT_EQ(osc->GetMultiSampleSet().GetVelocityLayers().GetNumChildren(), 0);
    ZarnProtocolMessage::PcmOsc written;
    osc->Store(written);
    ASSERT_TRUE(written.has_alternate_multi_sample_set());
    // The serialized bytes are compared, so every field of the alternate set has to survive, not
    // just the name and level written here.
    EXPECT_EQ(written.alternate_multi_sample_set().SerializeAsString(), alternate.SerializeAsString());

    // A recall without an alternate set has to drop the one kept from before, or the next store
    // would write it again.
    osc->Recall(ZarnProtocolMessage::PcmOsc());
    ZarnProtocolMessage::PcmOsc without;
    osc->Store(without);
    EXPECT_FALSE(without.has_alternate_multi_sample_set());
}

using TestSupport::SourceRoot;

TEST_F(PcmOscTest, AWrittenMessageDecodesWithTheSchemaTool)
{
    AddZone(kMemory);
    osc->GetFrequencyOffset().SetValue(Int(-25), Object::DIRECT);
    ZarnProtocolMessage::PcmOsc message;
    osc->Store(message);
    const std::filesystem::path file = std::filesystem::path(mRoot) / "osc.bin";
    // The stream is a temporary that closes at the end of the statement, so the file is complete
    // before the tool reads it.
    std::ofstream(file, std::ios::binary) << message.SerializeAsString();
    const std::string decoded =
        TestSupport::RunTool({"protoc", "--proto_path=" + (SourceRoot() / "core").string(),
                              "--proto_path=" + (SourceRoot() / "Modules").string(),
                              "--decode=ZarnProtocolMessage.PcmOsc", "SubRate/Components/PcmOsc/PcmOsc.proto"},
                             file.string(), false)
            .Transcript();
    // A find position of 0 means that the text starts with the set, so it comes before the other
    // fields.
    EXPECT_EQ(decoded.rfind("multi_sample_set {\n", 0), 0u) << decoded;
    // The offset of -25 tenths has to appear as -2.5 Hz.
    EXPECT_NE(decoded.find("\nfrequency_offset_hz {\n  value: -2.5\n"), std::string::npos) << decoded;
    // The switch is written although the test does not set it, whereas the alternate set is left
    // out when there is none.
    EXPECT_NE(decoded.find("\nuse_alternate_offset {\n"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("alternate_multi_sample_set"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
}

// ----- The audio path. -----

TEST_F(PcmOscTest, StartsBlocksAndFreesAllocateNothing)
{
    AddZone(kMemory);
    AddZone(kStrict);
    AcquireCaches();
    // One lane plays from memory and one needs a ring, so the counted part covers both kinds of
    // start and free.
    Voice& memory = AddVoice(69, 100, 0);
    Voice& streamed = AddVoice(72, 100, 1);
    std::uint64_t allocations = 0;
    {
        AudioThreadScope audioThread(mContext);
        // Once before counting, so that first-use set-ups are done.
        ASSERT_TRUE(Start(memory));
        osc->Free(sub, audio, memory.GetVectorLane());
        Testing::AllocationCountingScope counting;
        EXPECT_TRUE(osc->StartVoice(memory, sub, audio, KeyPitch(69), Float4(1.0f)));
        EXPECT_TRUE(osc->StartVoice(streamed, sub, audio, KeyPitch(72), Float4(1.0f)));
        for (int block = 0; block < 4; ++block) {
            // The blocks are advanced by hand and run only the control step; rendering is not part
            // of what is counted.
            mContext.GetSubrateBlockCount().Advance();
            osc->ProcessSubRate(*FirstVector(), sub, audio, dsp, 0xF);
        }
        osc->Free(sub, audio, memory.GetVectorLane());
        osc->Free(sub, audio, streamed.GetVectorLane());
        // The count is read after both frees, so that their allocations would be included, and
        // before Drain, whose tasks belong to the edit side.
        allocations = counting.GetCount();
    }
    EXPECT_EQ(allocations, 0u);
    Drain();
}

} // namespace PcmOscTests
} // namespace Quorvane
