/*
 * Checks the four-lane PCM oscillator against a slow reference loop, against a second lane that
 * plays the same sound by another route, or against counts worked out by hand. A test fills the
 * lane parameters, calls StartLanes to take them up, then renders blocks of 64 frames; position,
 * fraction and consumed frames carry over between blocks inside the oscillator. A position is a
 * whole frame plus a 26-bit fraction, and an output frame is filtered from the eight samples that
 * start there.
 */
#include "SubRate/Components/PcmOsc/PcmOscDsp.h"

#include <cmath>
#include <cstdint>
#include <cstring>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Bank/PCM/SampleWordMask.h"
#include "Bank/PCM/StreamingBuffer.h"
#include "Engine/Context/LaneMask.h"
#include "SubRate/Components/PcmOsc/PcmOscKernelTable.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/StreamingBufferFill.h"

namespace Quorvane {
namespace PcmOscDspTests {

constexpr int kFrames = PcmOscDsp::kFrames;
// One frame is 2^26 increment units, so speed 1.0 is 67108864 and speed 0.5 is 33554432. A 32-bit
// increment can express speeds below 64.
constexpr double kOneFrame = 67108864.0;

std::uint32_t Increment(double speed) { return static_cast<std::uint32_t>(speed * kOneFrame); }

// Comparing bit patterns tells -0.0 from 0.0, which a float comparison treats as equal. memcpy
// reads the representation without breaking the aliasing rules.
std::uint32_t Bits(float value)
{
    std::uint32_t bits;
    std::memcpy(&bits, &value, sizeof bits);
    return bits;
}

// A test sample: 16-bit words, `channels` per frame, with its loop.
struct Sample {
    std::vector<std::int16_t> words;
    int channels = 1;
    bool looping = true;
    std::int64_t loopStart = 0;
    std::int64_t last = 0;

    std::int64_t Frames() const { return static_cast<std::int64_t>(words.size()) / channels; }
    // What the lane hears at playing position q (the loop unrolled, silence
    // after a one-shot's end).
    double At(std::int64_t q, int channel) const
    {
        if (q > last) {
            if (!looping)
                return 0.0;
            // With loopStart 100 and last 299, position 300 maps to 100 + 0 % 200 = 100 and
            // position 501 to 100 + 201 % 200 = 101.
            q = loopStart + (q - last - 1) % (last - loopStart + 1);
        }
        return words[static_cast<std::size_t>(q * channels + channel)];
    }
};

// Builds a repeatable, irregular wave, so that a tap read from the wrong frame or channel changes
// the result. The parts add up to at most 12000 + 9000 + 1000 = 22000, which fits 16 bits. `last`
// may lie beyond `frames`; nothing here clamps it.
Sample MakeSample(std::int64_t frames, int channels, bool looping, std::int64_t loopStart, std::int64_t last)
{
    Sample sample;
    sample.channels = channels;
    sample.looping = looping;
    sample.loopStart = loopStart;
    sample.last = last;
    sample.words.resize(static_cast<std::size_t>(frames * channels));
    for (std::int64_t i = 0; i < frames * channels; ++i) {
        const double x = static_cast<double>(i);
        sample.words[static_cast<std::size_t>(i)] =
            static_cast<std::int16_t>(12000.0 * std::sin(x * 0.37) + 9000.0 * std::sin(x * 1.91 + 0.5) + ((i * 7919) % 2001) - 1000);
    }
    return sample;
}

// Lane `lane` of `params` set up to play `sample` from its first frame.
void SetLane(PcmOscAudioRateParams& params, int lane, const Sample& sample, const std::int16_t* data, double speed)
{
    params.sampleData[lane] = reinterpret_cast<const std::uint8_t*>(data);
    params.framesInMemory[lane] = static_cast<std::int32_t>(sample.Frames());
    params.loopStart[lane] = static_cast<std::int32_t>(sample.loopStart);
    params.lastFrame[lane] = static_cast<std::int32_t>(sample.last);
    // Both loop ends are inclusive, so a loop from 100 to 299 has length 200. A one-shot has
    // length 0 together with its flag.
    params.loopLength[lane] = sample.looping ? static_cast<std::int32_t>(sample.last - sample.loopStart + 1) : 0;
    params.oneShot[lane] = sample.looping ? 0 : 1;
    // Equal initial and target increments keep the speed constant; the ramp test changes the
    // targets after StartLanes.
    params.initialIncrement[lane] = params.targetIncrement[lane] = Increment(speed);
    params.gainLeft[lane] = 1.0f;
    params.gainRight[lane] = 0.5f;
    params.bytesPerSample[lane] = 2;
}

// The oscillator as a plain loop, in double precision, one lane.
struct ReferenceLane {
    const Sample* sample = nullptr;
    int channel = 0;
    std::uint32_t increment = 0;
    float loopTune = 1.0f;
    std::uint64_t position = 0;
    std::uint32_t fraction = 0;

    double Frame(double gain)
    {
        const PcmOscKernelTable& table = PcmOscKernelTable::Get();
        const int k = PcmOscKernelTable::SelectInterpolator(increment);
        // The top two bits of the fraction pick a kernel row and the low 24 bits blend it with the
        // next one. A fraction of 0x1800000, or 0.375 frame, gives r = 1 and t = 0.5. With r = 3
        // the blend reads row 4, so a kernel needs five rows.
        const int r = static_cast<int>(fraction >> 24);
        const double t = (fraction & 0xFFFFFF) / 16777216.0;
        double y0 = 0.0, y1 = 0.0;
        for (int i = 0; i < 8; ++i) {
            // At unrolls the loop tap by tap, so a position near the end reads across the loop
            // point or into silence without a special case.
            const double tap = sample->At(static_cast<std::int64_t>(position) + i, channel) / 32768.0;
            y0 += tap * table.GetRow(k, r)[i];
            y1 += tap * table.GetRow(k, r + 1)[i];
        }
        return (y0 + (y1 - y0) * t) * gain * 0.25;
    }
    void Step()
    {
        // The position before the step decides the factor, so the step that enters the loop still
        // runs at the plain increment.
        const bool inLoop = static_cast<std::int64_t>(position) >= sample->loopStart;
        const float factor = (inLoop && sample->looping) ? loopTune : 1.0f;
        // Single precision matters here, because the tests compare fractions exactly. At speed
        // 0.37 the increment 24830279 has no exact float and becomes 24830280. The cap of 2^30 is
        // 16 frames per step.
        const float step = std::fmin(static_cast<float>(increment) * factor, 1073741824.0f);
        // The old fraction is below 2^26 and the step at most 2^30, so the sum fits 32 bits. Its
        // bits from 26 up are the whole frames to move.
        fraction += static_cast<std::uint32_t>(step);
        position += fraction >> 26;
        fraction &= (1u << 26) - 1;
        const std::uint64_t last = static_cast<std::uint64_t>(sample->last);
        // The modulo handles a step longer than the loop: in a loop from 60 to 63, moving 9 frames
        // on from 63 gives 72, and 60 + 12 % 4 = 60. A one-shot's position is left to grow past
        // its end.
        if (sample->looping && position > last)
            position = sample->loopStart + (position - sample->loopStart) % (last - sample->loopStart + 1);
    }
};

enum class Play { kMono, kFirst, kSecond, kStereo };

struct RenderCase {
    const char* name;
    std::int64_t frames;
    bool looping;
    std::int64_t loopStart;
    std::int64_t last;
    double speed;
    float loopTune;
    int blocks;
    Play play;
    bool factoryMask;
};

// GoogleTest finds this through argument-dependent lookup, so it must stay in the namespace of
// RenderCase.
void PrintTo(const RenderCase& c, std::ostream* os) { *os << c.name; }

class PcmOscDspRenderTest : public ::testing::TestWithParam<RenderCase> {};

// Every way of reading the taps (direct, splice, silence; mono, one channel
// of two, stereo; with the word mask) against the plain loop, over blocks
// that cross the loop point and the end.
TEST_P(PcmOscDspRenderTest, RendersLikeThePlainLoop)
{
    const RenderCase& c = GetParam();
    const int channels = c.play == Play::kMono ? 1 : 2;
    const Sample sample = MakeSample(c.frames, channels, c.looping, c.loopStart, c.last);
    // Only the stored copy is masked; the reference keeps the plain words. A second XOR with the
    // same mask restores a word, so the expected sound is the same either way.
    std::vector<std::int16_t> stored = sample.words;
    if (c.factoryMask)
        for (std::int16_t& word : stored)
            word = static_cast<std::int16_t>(static_cast<std::uint16_t>(word) ^ kFactorySampleWordMask);

    PcmOscAudioRateParams params;
    const int lane = 2;
    SetLane(params, lane, sample, stored.data(), c.speed);
    params.loopTuneFactor[lane] = c.loopTune;
    params.channelSelect[lane] = c.play == Play::kFirst ? 1 : (c.play == Play::kSecond ? 2 : 0);
    params.stereo[lane] = c.play == Play::kStereo ? 1 : 0;
    params.sampleWordMask[lane] = c.factoryMask ? kFactorySampleWordMask : 0;

    PcmOscDsp dsp;
    const Float4 mask = LaneMaskOfLane(lane);
    dsp.StartLanes(params, mask);
    ASSERT_TRUE(dsp.IsLanePlayable(lane));

    // When the second channel is played in mono, the left reference reads channel 1. The right
    // reference is used in stereo renders only.
    ReferenceLane left{&sample, c.play == Play::kSecond ? 1 : 0, Increment(c.speed), c.loopTune};
    ReferenceLane right{&sample, 1, Increment(c.speed), c.loopTune};
    const bool stereoRender = c.play == Play::kStereo;
    std::vector<Float4> out(2 * kFrames);
    for (int block = 0; block < c.blocks; ++block) {
        if (stereoRender)
            dsp.RenderStereo(params, out.data(), mask);
        else
            dsp.RenderMono(params, out.data(), mask);
        for (int f = 0; f < kFrames; ++f) {
            // The reference frame is taken before Step, because the first output frame belongs to
            // position 0.
            const double expectedLeft = left.Frame(1.0);
            const Float4 got = out[stereoRender ? 2 * f : f];
            ASSERT_NEAR(got.GetLane(lane), expectedLeft, 2e-6) << "block " << block << " frame " << f;
            for (int other : {0, 1, 3})
                ASSERT_EQ(Bits(got.GetLane(other)), 0u);
            if (stereoRender) {
                ASSERT_NEAR(out[2 * f + 1].GetLane(lane), right.Frame(0.5), 2e-6) << "block " << block << " frame " << f;
                right.Step();
            }
            left.Step();
        }
        // The phase is integer state and has to agree exactly; a drift of one unit could hide in
        // the tolerance above.
        ASSERT_EQ(dsp.GetPosition(lane), left.position) << "block " << block;
        ASSERT_EQ(dsp.GetFraction(lane), left.fraction) << "block " << block;
    }
}

// The block counts take each case past its last frame: SlowLoop covers 12 * 64 * 0.37 = 284 frames
// of a 200-frame sample. Loops of one, three and four frames make the eight taps wrap more than
// once, and at speed 15.9 a single step goes round the one-frame loop many times.
INSTANTIATE_TEST_SUITE_P(
    Cases, PcmOscDspRenderTest,
    ::testing::Values(
        RenderCase{"OwnRateLoop", 200, true, 0, 199, 1.0, 1.0f, 5, Play::kMono, false},
        RenderCase{"SlowLoop", 200, true, 50, 199, 0.37, 1.0f, 12, Play::kMono, false},
        RenderCase{"FastLoop", 300, true, 100, 299, 2.9, 1.0f, 6, Play::kMono, false},
        RenderCase{"LoopTune", 300, true, 40, 299, 1.0, 1.5f, 8, Play::kMono, false},
        RenderCase{"ThreeFrameSample", 3, true, 0, 2, 1.3, 1.0f, 3, Play::kMono, false},
        RenderCase{"OneFrameLoopAtTopSpeed", 20, true, 19, 19, 15.9, 1.0f, 3, Play::kMono, false},
        RenderCase{"LoopShorterThanAdvance", 64, true, 60, 63, 9.0, 1.0f, 3, Play::kMono, false},
        RenderCase{"OneShotEnd", 100, false, 0, 99, 1.7, 1.0f, 3, Play::kMono, false},
        RenderCase{"OneShotShorterThanTaps", 5, false, 0, 4, 0.8, 1.0f, 2, Play::kMono, false},
        RenderCase{"FactoryMaskOneShot", 150, false, 0, 149, 1.2, 1.0f, 3, Play::kMono, true},
        RenderCase{"FactoryMaskLoop", 150, true, 10, 149, 2.2, 1.0f, 4, Play::kMono, true},
        RenderCase{"FirstChannel", 200, true, 20, 199, 1.1, 1.0f, 5, Play::kFirst, false},
        RenderCase{"SecondChannel", 200, false, 0, 199, 0.9, 1.0f, 5, Play::kSecond, true},
        RenderCase{"Stereo", 200, true, 30, 199, 1.4, 1.25f, 5, Play::kStereo, false},
        RenderCase{"StereoOneShot", 120, false, 0, 119, 2.5, 1.0f, 2, Play::kStereo, true}),
    [](const ::testing::TestParamInfo<RenderCase>& info) { return std::string(info.param.name); });

TEST(PcmOscDspTest, AOneShotGivesExactZerosOnceItsPositionIsPastTheEnd)
{
    // With a mask, silence has to unmask to zero; a plain zero word would turn into sound when
    // XORed.
    for (const bool masked : {false, true}) {
        Sample sample = MakeSample(40, 1, false, 0, 39);
        std::vector<std::int16_t> stored = sample.words;
        if (masked)
            for (std::int16_t& word : stored)
                word = static_cast<std::int16_t>(static_cast<std::uint16_t>(word) ^ kFactorySampleWordMask);
        PcmOscAudioRateParams params;
        SetLane(params, 0, sample, stored.data(), 1.0);
        params.sampleWordMask[0] = masked ? kFactorySampleWordMask : 0;
        PcmOscDsp dsp;
        dsp.StartLanes(params, LaneMaskOfLane(0));
        std::vector<Float4> out(kFrames);
        dsp.RenderMono(params, out.data(), LaneMaskOfLane(0));
        // At its own rate the position is the frame index: frames 40 on are past the end.
        for (int f = 40; f < kFrames; ++f)
            EXPECT_EQ(Bits(out[f].GetLane(0)), 0u) << "masked " << masked << " frame " << f;
        // Frame 39 still has the last stored sample under its first tap, so the lane must not fall
        // silent too early.
        EXPECT_NE(out[39].GetLane(0), 0.0f);
        EXPECT_EQ(dsp.GetFramesConsumed(0), 64u);
    }
}

TEST(PcmOscDspTest, TheLoopTuneAppliesFromTheLoopStartOn)
{
    const Sample sample = MakeSample(1000, 1, true, 10, 999);
    PcmOscAudioRateParams params;
    SetLane(params, 1, sample, sample.words.data(), 1.0);
    params.loopTuneFactor[1] = 2.0f;
    PcmOscDsp dsp;
    dsp.StartLanes(params, LaneMaskOfLane(1));
    std::vector<Float4> out(kFrames);
    dsp.RenderMono(params, out.data(), LaneMaskOfLane(1));
    // Ten frames at the own rate, then two frames per frame.
    EXPECT_EQ(dsp.GetPosition(1), 10u + 2u * 54u);
    // The loop end at 999 is out of reach within one block, so the position does not wrap and
    // equals the consumed frames.
    EXPECT_EQ(dsp.GetFramesConsumed(1), 118u);
}

// Fills `ring` as the streaming side would for the frames a lane reads next:
// ring frame q holds playing position framesInMemory + q.
void FeedRing(StreamingBuffer& buffer, const Sample& sample, std::int64_t framesInMemory, std::uint64_t position)
{
    std::uint8_t* ring = Testing::StreamingBufferFill::GetRing(buffer);
    // Ring frame at the lane's position, negative while the lane still reads from memory. With 500
    // frames in memory and position 0 it is -500, and ring frames 0 to 599 are written.
    const std::int64_t first = static_cast<std::int64_t>(position) - framesInMemory;
    // 1100 frames cover one block at speed 15.5, which moves 15.5 * 64 = 992 frames, plus the
    // eight taps.
    for (std::int64_t q = first < 0 ? 0 : first; q < first + 1100; ++q) {
        const std::int16_t word = static_cast<std::int16_t>(sample.At(framesInMemory + q, 0));
        // The AND wraps the byte offset, which needs a ring size that is a power of two. The
        // amount published below is not wrapped: it is a running total in bytes.
        std::memcpy(ring + ((q * 2) & (StreamingBuffer::kRingSize - 1)), &word, 2);
    }
    Testing::StreamingBufferFill::Publish(buffer, static_cast<std::uint64_t>(first + 1100) * 2);
}

TEST(PcmOscDspTest, AStreamedLaneRendersLikeTheSameSampleInMemory)
{
    // The streamed lane's position grows without wrapping and its ring
    // offset wraps at the ring size; the in-memory lane loops.
    const Sample sample = MakeSample(3000, 1, true, 1000, 2999);
    const std::int64_t framesInMemory = 500;
    auto buffer = std::make_unique<StreamingBuffer>();
    PcmOscAudioRateParams params;
    SetLane(params, 0, sample, sample.words.data(), 15.5);
    SetLane(params, 1, sample, sample.words.data(), 15.5);
    params.framesInMemory[1] = static_cast<std::int32_t>(framesInMemory);
    params.streamingBuffer[1] = buffer.get();
    const Float4 both = LaneMaskFromBits(0x3u);
    PcmOscDsp dsp;
    dsp.StartLanes(params, both);
    // Eight taps from 2999 - 7 = 2992 end exactly on the last frame. The streamed lane's limit is
    // its count of frames in memory.
    EXPECT_EQ(dsp.GetDirectReadLimit(0), 2999 - 7);
    EXPECT_EQ(dsp.GetDirectReadLimit(1), framesInMemory);
    std::vector<Float4> out(kFrames);
    for (int block = 0; block < 150; ++block) {
        // The ring has to be filled before the render, from the streamed lane's own position,
        // since the lane reads it while rendering.
        FeedRing(*buffer, sample, framesInMemory, dsp.GetPosition(1));
        dsp.RenderMono(params, out.data(), both);
        for (int f = 0; f < kFrames; ++f)
            ASSERT_EQ(Bits(out[f].GetLane(0)), Bits(out[f].GetLane(1))) << "block " << block << " frame " << f;
    }
    EXPECT_GT(dsp.GetPosition(1), 2u * 65536u);
    // Without wrapping, position and consumed frames are the same number. The in-memory lane wraps
    // its position but counts the same consumption.
    EXPECT_EQ(dsp.GetPosition(1), dsp.GetFramesConsumed(1));
    EXPECT_LE(dsp.GetPosition(0), 2999u);
    EXPECT_EQ(dsp.GetFramesConsumed(0), dsp.GetFramesConsumed(1));
}

TEST(PcmOscDspTest, AStreamedLaneReadsSilenceWhereTheStreamIsNotPublishedYet)
{
    // The ring holds 1100 frames but only 200 are published: the taps that
    // would reach past them read silence until the rest is published.
    const Sample sample = MakeSample(3000, 1, true, 1000, 2999);
    const std::int64_t framesInMemory = 500;
    const std::int64_t published = 200;
    auto buffer = std::make_unique<StreamingBuffer>();
    std::uint8_t* ring = Testing::StreamingBufferFill::GetRing(*buffer);
    for (std::int64_t q = 0; q < 1100; ++q) {
        const std::int16_t word = static_cast<std::int16_t>(sample.At(framesInMemory + q, 0));
        std::memcpy(ring + q * 2, &word, 2);
    }
    // The amount is in bytes, so 200 frames of 16-bit words are 400. With the 500 frames in
    // memory, the lane may read playing positions 0 to 699.
    Testing::StreamingBufferFill::Publish(*buffer, published * 2);
    PcmOscAudioRateParams params;
    SetLane(params, 0, sample, sample.words.data(), 1.0);
    SetLane(params, 1, sample, sample.words.data(), 1.0);
    params.framesInMemory[1] = static_cast<std::int32_t>(framesInMemory);
    params.streamingBuffer[1] = buffer.get();
    const Float4 both = LaneMaskFromBits(0x3u);
    PcmOscDsp dsp;
    dsp.StartLanes(params, both);
    std::vector<Float4> out(kFrames);
    // Fifteen blocks reach position 959, well beyond 700. The sixteenth starts at 960, and by then
    // the stream is published up to position 1599.
    const int silentBlocks = 15;
    for (int block = 0; block <= silentBlocks; ++block) {
        if (block == silentBlocks)
            Testing::StreamingBufferFill::Publish(*buffer, 1100 * 2);
        dsp.RenderMono(params, out.data(), both);
        for (int f = 0; f < kFrames; ++f) {
            // At one frame a frame, the frame at position p reads p ... p + 7.
            const std::int64_t position = block * kFrames + f;
            // One missing tap silences the whole output frame: position 692 reads 692 to 699 and
            // sounds, while position 693 would need 700 and gives zero. The lane still moves on in
            // silence, which is why it matches the in-memory lane again once the rest is
            // published.
            if (block < silentBlocks && position + PcmOscDsp::kTaps > framesInMemory + published)
                ASSERT_EQ(out[f].GetLane(1), 0.0f) << "position " << position;
            else
                ASSERT_EQ(Bits(out[f].GetLane(0)), Bits(out[f].GetLane(1))) << "position " << position;
        }
    }
    // Equality alone would also hold for two silent lanes.
    EXPECT_NE(out[0].GetLane(1), 0.0f);
}

// Encodes `frames` x `channels` codes and decodes them in playing order as
// the lane must hear them: the predictor is saved at the loop start and
// restored at every pass of the loop end.
struct EncodedSample {
    std::vector<std::int8_t> codes;
    std::vector<std::int16_t> played; // playing order, unrolled
};

// The decoders take their coefficients and starting values from `params`, so the caller has to
// fill those in first.
EncodedSample MakeEncoded(int frames, int channels, int loopStart, int last, int playedFrames,
                          const PcmOscAudioRateParams& params, int lane)
{
    EncodedSample encoded;
    // The codes stay between -35 and 35. The sign of the added 5 alternates, so in a two-channel
    // sample the channels get different offsets.
    for (int i = 0; i < frames * channels; ++i)
        encoded.codes.push_back(static_cast<std::int8_t>(((i * 37) % 61) - 30 + (i % 2 ? 5 : -5)));
    PcmOscDecoder decoders[2];
    std::int32_t saved[2][2] = {};
    for (int c = 0; c < 2; ++c) {
        decoders[c].coefficientA = params.decoderCoefficientA[c][lane];
        decoders[c].coefficientB = params.decoderCoefficientB[c][lane];
        decoders[c].Prime(params.decoderInitialPrevious1[c][lane], params.decoderInitialPrevious2[c][lane]);
    }
    // `frame` is the place in the stored codes and wraps at the loop end, while `q` counts played
    // frames and does not.
    int frame = 0;
    for (int q = 0; q < playedFrames; ++q) {
        // The predictor is saved before the loop start frame is decoded for the first time. With a
        // loop from 100 to 299 that is at q = 100, and the restores below come at q = 300, 500 and
        // so on, again before decoding. Without them the state of the loop end would leak into the
        // loop start.
        if (frame == loopStart && q < loopStart + 1)
            for (int c = 0; c < 2; ++c)
                saved[c][0] = decoders[c].previous1, saved[c][1] = decoders[c].previous2;
        if (q > last && frame == loopStart)
            for (int c = 0; c < 2; ++c)
                decoders[c].previous1 = saved[c][0], decoders[c].previous2 = saved[c][1];
        for (int c = 0; c < channels; ++c)
            encoded.played.push_back(decoders[c].Decode(encoded.codes[static_cast<std::size_t>(frame * channels + c)]));
        frame = frame == last ? loopStart : frame + 1;
    }
    return encoded;
}

struct EncodedCase {
    const char* name;
    int channels;
    int channelSelect;
    bool stereoRender;
};

void PrintTo(const EncodedCase& c, std::ostream* os) { *os << c.name; }

class PcmOscDspEncodedTest : public ::testing::TestWithParam<EncodedCase> {};

// An encoded looping lane against a plain lane playing what the decoder
// must produce: the first block decodes 8 frames ahead, every pass of the
// loop continues with the predictor the first pass had at the loop start.
TEST_P(PcmOscDspEncodedTest, PlaysTheDecodedStreamWithThePredictorRestoredAtTheLoop)
{
    const EncodedCase& c = GetParam();
    const int frames = 300, loopStart = 100, last = 299;
    const int encodedLane = 0, plainLane = 3;
    const double speed = 1.6;
    PcmOscAudioRateParams params;
    // The channels get different coefficients and starting values, so that using the wrong
    // channel's predictor is noticed.
    for (int ch = 0; ch < 2; ++ch) {
        params.decoderCoefficientA[ch][encodedLane] = static_cast<std::int16_t>(ch ? 21000 : 30000);
        params.decoderCoefficientB[ch][encodedLane] = static_cast<std::int16_t>(ch ? -9000 : -14000);
        params.decoderInitialPrevious1[ch][encodedLane] = static_cast<std::int16_t>(ch ? -700 : 1200);
        params.decoderInitialPrevious2[ch][encodedLane] = static_cast<std::int16_t>(ch ? 300 : 900);
    }
    const int blocks = 20;
    // 1.6 * 64 * 20 is 2048 frames of advance; the 64 more leave room for the taps and the frames
    // decoded ahead.
    const int playedFrames = static_cast<int>(speed * kFrames * blocks) + 64;
    const EncodedSample encoded = MakeEncoded(frames, c.channels, loopStart, last, playedFrames, params, encodedLane);

    // Passes the frame count and the loop to SetLane; its words stay zero and are not played.
    Sample codes;
    codes.channels = c.channels;
    codes.loopStart = loopStart;
    codes.last = last;
    codes.words.resize(static_cast<std::size_t>(frames * c.channels));
    SetLane(params, encodedLane, codes, nullptr, speed);
    // These lines replace the null pointer and the two bytes per sample that SetLane has just
    // stored, so they must follow it.
    params.sampleData[encodedLane] = reinterpret_cast<const std::uint8_t*>(encoded.codes.data());
    params.bytesPerSample[encodedLane] = 1;
    params.encoded[encodedLane] = 1;

    // The plain lane is a one-shot over the unrolled result. It needs no loop handling, so an
    // error at the encoded lane's loop point shows as a difference.
    Sample unrolled;
    unrolled.channels = c.channels;
    unrolled.words = encoded.played;
    unrolled.looping = false;
    unrolled.last = unrolled.Frames() - 1;
    SetLane(params, plainLane, unrolled, unrolled.words.data(), speed);
    for (const int lane : {encodedLane, plainLane}) {
        params.channelSelect[lane] = c.channelSelect;
        params.stereo[lane] = c.channels == 2 && c.channelSelect == 0 ? 1 : 0;
    }

    const Float4 both = LaneMaskFromBits((1u << encodedLane) | (1u << plainLane));
    PcmOscDsp dsp;
    dsp.StartLanes(params, both);
    std::vector<Float4> out(2 * kFrames);
    for (int block = 0; block < blocks; ++block) {
        if (c.stereoRender)
            dsp.RenderStereo(params, out.data(), both);
        else
            dsp.RenderMono(params, out.data(), both);
        for (int i = 0; i < (c.stereoRender ? 2 : 1) * kFrames; ++i)
            ASSERT_EQ(Bits(out[i].GetLane(encodedLane)), Bits(out[i].GetLane(plainLane))) << "block " << block << " " << i;
        if (block == 0) {
            // The first block decoded its advance plus 8 frames; the last 8 are kept.
            const std::uint64_t advance = dsp.GetFramesConsumed(encodedLane);
            // At speed 1.6 the block advances 102 whole frames, so 110 are decoded and the history
            // starts at played frame 102. It holds 16-bit words for both channels of a two-channel
            // sample, even when one is selected.
            ASSERT_EQ(std::memcmp(dsp.GetDecodedHistory(encodedLane), &encoded.played[advance * c.channels],
                                  8 * 2 * static_cast<std::size_t>(c.channels)),
                      0);
        }
    }
    EXPECT_GT(dsp.GetFramesConsumed(encodedLane), 3u * (last + 1));
}

INSTANTIATE_TEST_SUITE_P(Cases, PcmOscDspEncodedTest,
                         ::testing::Values(EncodedCase{"Mono", 1, 0, false}, EncodedCase{"SecondChannel", 2, 2, false},
                                           EncodedCase{"Stereo", 2, 0, true}),
                         [](const ::testing::TestParamInfo<EncodedCase>& info) { return std::string(info.param.name); });

TEST(PcmOscDspTest, TheFourLanePhaseStepMatchesTheRenders)
{
    // Per lane: loop tune crossing the loop start, a loop shorter than the
    // advance, a one-shot running past its end, a streamed lane.
    const Sample looped = MakeSample(400, 1, true, 30, 399);
    const Sample tiny = MakeSample(40, 1, true, 37, 39);
    const Sample oneShot = MakeSample(100, 1, false, 0, 99);
    auto buffer = std::make_unique<StreamingBuffer>();
    PcmOscAudioRateParams params;
    SetLane(params, 0, looped, looped.words.data(), 1.37);
    params.loopTuneFactor[0] = 1.7f;
    SetLane(params, 1, tiny, tiny.words.data(), 11.3);
    SetLane(params, 2, oneShot, oneShot.words.data(), 2.2);
    SetLane(params, 3, looped, looped.words.data(), 3.1);
    params.framesInMemory[3] = 50;
    // The buffer is never filled. The comparison concerns the phase, which has to move on whether
    // or not stream data is there.
    params.streamingBuffer[3] = buffer.get();
    const Float4 all = LaneMaskFromBits(0xFu);
    PcmOscDsp rendered, stepped;
    rendered.StartLanes(params, all);
    stepped.StartLanes(params, all);
    std::vector<Float4> out(2 * kFrames);
    for (int block = 0; block < 3; ++block) {
        std::uint64_t before[4];
        for (int lane = 0; lane < 4; ++lane)
            before[lane] = rendered.GetFramesConsumed(lane);
        rendered.RenderStereo(params, out.data(), all);
        std::uint32_t advance[4] = {};
        for (int f = 0; f < kFrames; ++f) {
            // AdvancePhase returns the whole frames moved in this step, so the steps of a block
            // add up to what its render consumes.
            const Int4 step = stepped.AdvancePhase(params, all);
            for (int lane = 0; lane < 4; ++lane)
                advance[lane] += static_cast<std::uint32_t>(step.GetLane(lane));
        }
        for (int lane = 0; lane < 4; ++lane) {
            EXPECT_EQ(stepped.GetPosition(lane), rendered.GetPosition(lane)) << block << " " << lane;
            EXPECT_EQ(stepped.GetFraction(lane), rendered.GetFraction(lane)) << block << " " << lane;
            EXPECT_EQ(advance[lane], rendered.GetFramesConsumed(lane) - before[lane]) << block << " " << lane;
        }
    }
    // The loop from 37 to 39 has three frames and a step is about 11: from 39 the lane reaches 50,
    // which wraps to 37 + 13 % 3 = 38.
    EXPECT_LE(rendered.GetPosition(1), 39u);
    EXPECT_GE(rendered.GetPosition(1), 37u);
}

TEST(PcmOscDspTest, LanesOutsideTheMaskKeepTheirStateAndGiveZeros)
{
    const Sample sample = MakeSample(500, 1, true, 0, 499);
    PcmOscAudioRateParams params;
    for (int lane = 0; lane < 4; ++lane)
        SetLane(params, lane, sample, sample.words.data(), 0.6 + 0.3 * lane);
    PcmOscDsp dsp;
    dsp.StartLanes(params, LaneMaskFromBits(0xFu));
    std::vector<Float4> out(2 * kFrames);
    // A full render first moves the lanes away from their starting state and leaves sound in the
    // buffer. Otherwise a lane reset by mistake, or a zero that was not written, could pass
    // unnoticed.
    dsp.RenderMono(params, out.data(), LaneMaskFromBits(0xFu));
    std::uint64_t position[4], consumed[4];
    std::uint32_t fraction[4];
    for (int lane = 0; lane < 4; ++lane) {
        position[lane] = dsp.GetPosition(lane);
        fraction[lane] = dsp.GetFraction(lane);
        consumed[lane] = dsp.GetFramesConsumed(lane);
    }
    const Float4 some = LaneMaskFromBits(0x5u);
    dsp.RenderStereo(params, out.data(), some);
    dsp.AdvancePhase(params, some);
    for (const int lane : {1, 3}) {
        EXPECT_EQ(dsp.GetPosition(lane), position[lane]);
        EXPECT_EQ(dsp.GetFraction(lane), fraction[lane]);
        EXPECT_EQ(dsp.GetFramesConsumed(lane), consumed[lane]);
        for (int i = 0; i < 2 * kFrames; ++i)
            EXPECT_EQ(Bits(out[i].GetLane(lane)), 0u);
    }
    for (const int lane : {0, 2})
        EXPECT_GT(dsp.GetFramesConsumed(lane), consumed[lane]);
}

TEST(PcmOscDspTest, LanesWithoutPlayableDataAreSilentAndStill)
{
    const Sample sample = MakeSample(100, 1, true, 0, 99);
    // Each case takes a lane that would play and spoils one field. The lambdas capture nothing, so
    // they convert to plain function pointers.
    struct Case {
        const char* name;
        void (*spoil)(PcmOscAudioRateParams&);
    };
    const Case cases[] = {
        {"no data", [](PcmOscAudioRateParams& p) { p.sampleData[0] = nullptr; }},
        {"start past the end", [](PcmOscAudioRateParams& p) { p.lastFrame[0] = -1; }},
        {"nothing in memory", [](PcmOscAudioRateParams& p) { p.framesInMemory[0] = 0; }},
        {"8-bit plain data", [](PcmOscAudioRateParams& p) { p.bytesPerSample[0] = 1; }},
        {"unknown channel select", [](PcmOscAudioRateParams& p) { p.channelSelect[0] = 3; }},
    };
    for (const Case& c : cases) {
        PcmOscAudioRateParams params;
        SetLane(params, 0, sample, sample.words.data(), 1.0);
        c.spoil(params);
        PcmOscDsp dsp;
        dsp.StartLanes(params, LaneMaskOfLane(0));
        EXPECT_FALSE(dsp.IsLanePlayable(0)) << c.name;
        // Starting from 1.0 shows that the zeros are really written, not just left there.
        std::vector<Float4> out(2 * kFrames, Float4(1.0f));
        dsp.RenderStereo(params, out.data(), LaneMaskOfLane(0));
        for (const Float4& frame : out)
            EXPECT_EQ(Bits(frame.GetLane(0)), 0u) << c.name;
        EXPECT_EQ(dsp.GetFramesConsumed(0), 0u) << c.name;
    }
}

TEST(PcmOscDspTest, AnInMemoryLaneReadsOnlyItsFramesInMemory)
{
    // The block claims frames up to 150 but only 100 are in memory: the
    // lane plays the 100 as its whole sample.
    const Sample claimed = MakeSample(100, 1, true, 20, 150);
    // `held` is what the lane must sound like: the same words with the loop cut to 20 to 99, which
    // is 80 frames instead of the claimed 131.
    Sample held = claimed;
    held.last = 99;
    PcmOscAudioRateParams params;
    SetLane(params, 0, claimed, claimed.words.data(), 1.3);
    params.framesInMemory[0] = 100;
    PcmOscDsp dsp;
    dsp.StartLanes(params, LaneMaskOfLane(0));
    ReferenceLane reference{&held, 0, Increment(1.3)};
    std::vector<Float4> out(kFrames);
    for (int block = 0; block < 4; ++block) {
        dsp.RenderMono(params, out.data(), LaneMaskOfLane(0));
        for (int f = 0; f < kFrames; ++f, reference.Step())
            ASSERT_NEAR(out[f].GetLane(0), reference.Frame(1.0), 2e-6) << block << " " << f;
    }
}

TEST(PcmOscDspTest, TheSpliceHoldsTheLastFramesThenTheLoopRepeatedOrSilence)
{
    // `limit` is where the splice starts: last - 7, or 0 when the sample has fewer than eight
    // frames. For last = 99 it is 92, for last = 4 it is 0.
    struct Case {
        std::int64_t frames, loopStart, last;
        bool looping;
        std::int32_t limit;
    };
    const Case cases[] = {
        {100, 20, 99, true, 92}, {100, 0, 99, false, 92}, {5, 3, 4, true, 0}, {1, 0, 0, true, 0}, {6, 0, 5, false, 0},
    };
    for (const Case& c : cases) {
        const Sample sample = MakeSample(c.frames, 1, c.looping, c.loopStart, c.last);
        PcmOscAudioRateParams params;
        SetLane(params, 0, sample, sample.words.data(), 1.0);
        params.sampleWordMask[0] = 0x1234;
        PcmOscDsp dsp;
        dsp.StartLanes(params, LaneMaskOfLane(0));
        ASSERT_EQ(dsp.GetDirectReadLimit(0), c.limit);
        for (int j = 0; j < 16; ++j) {
            std::uint16_t word;
            std::memcpy(&word, dsp.GetSplice(0) + 2 * j, 2);
            // Splice frame j stands for playing position limit + j. In the first case j = 7 is
            // frame 99 and j = 8 wraps to frame 20. In the six-frame one-shot, j = 6 onwards is
            // silence, held as the mask value so that unmasking gives zero.
            const std::int64_t q = c.limit + j;
            const std::uint16_t expected = (!c.looping && q > c.last) ? 0x1234
                                                                      : static_cast<std::uint16_t>(sample.At(q, 0));
            EXPECT_EQ(word, expected) << c.frames << " frames, splice frame " << j;
        }
    }
}

TEST(PcmOscDspTest, TheIncrementRampsToItsTargetSnapsAndNeverRunsAway)
{
    const Sample sample = MakeSample(5000, 1, true, 0, 4999);
    PcmOscAudioRateParams params;
    for (int lane = 0; lane < 4; ++lane)
        SetLane(params, lane, sample, sample.words.data(), 1.0);
    // Lane 2: a wrapped negative increment plays at speed 0.
    params.initialIncrement[2] = 0x90000000u;
    PcmOscDsp dsp;
    dsp.StartLanes(params, LaneMaskFromBits(0xFu));
    // The targets change after StartLanes has taken the initial increments, which gives
    // ComputeIncrementRamp a distance to cover.
    params.targetIncrement[0] = Increment(2.0);
    params.targetIncrement[1] = Increment(0.5);
    // With its mask bits set, lane 1 takes the target without a ramp, which the zero step below
    // confirms.
    params.snapMask[1] = 0xFFFFFFFFu;
    params.targetIncrement[2] = 0x90000000u;
    std::vector<Float4> out(kFrames);
    dsp.ComputeIncrementRamp(params);
    dsp.RenderMono(params, out.data(), LaneMaskFromBits(0xFu));
    // The block plays with the old increment, then takes the target.
    EXPECT_EQ(dsp.GetFramesConsumed(0), 64u);
    EXPECT_EQ(dsp.GetIncrement(0), Increment(2.0));
    EXPECT_EQ(dsp.GetIncrement(1), Increment(0.5));
    EXPECT_EQ(dsp.GetIncrementStep(1), 0);
    EXPECT_EQ(dsp.GetFramesConsumed(2), 0u);
    // The kernel choice follows the new increment: speed 2.0 selects 9 and speed 0.5 selects 0.
    EXPECT_EQ(dsp.GetInterpolator(0), 9);
    EXPECT_EQ(dsp.GetInterpolator(1), 0);
    // A second block with unchanged targets must hold the speed reached: lane 0 adds 64 * 2 = 128
    // frames and lane 1 adds 64 * 0.5 = 32.
    dsp.ComputeIncrementRamp(params);
    dsp.RenderMono(params, out.data(), LaneMaskFromBits(0xFu));
    EXPECT_EQ(dsp.GetFramesConsumed(0), 64u + 128u);
    EXPECT_EQ(dsp.GetFramesConsumed(1), 64u + 32u);
    EXPECT_EQ(dsp.GetFramesConsumed(2), 0u);
}

TEST(PcmOscDspTest, RendersWithoutAllocating)
{
    const Sample sample = MakeSample(400, 2, true, 10, 399);
    // 800 codes are 400 frames of two channels, matching the frame count that SetLane takes from
    // `sample`.
    std::vector<std::int8_t> codes(800, 3);
    PcmOscAudioRateParams params;
    SetLane(params, 0, sample, sample.words.data(), 1.3);
    params.stereo[0] = 1;
    SetLane(params, 1, sample, sample.words.data(), 4.0);
    params.channelSelect[1] = 1;
    SetLane(params, 2, sample, nullptr, 0.7);
    params.sampleData[2] = reinterpret_cast<const std::uint8_t*>(codes.data());
    params.bytesPerSample[2] = 1;
    params.encoded[2] = 1;
    params.stereo[2] = 1;
    PcmOscDsp dsp;
    std::vector<Float4> out(2 * kFrames);
    // Counting starts after the vectors and the oscillator exist, so it covers StartLanes, the
    // ramps and both kinds of render.
    Testing::AllocationCountingScope scope;
    dsp.StartLanes(params, LaneMaskFromBits(0x7u));
    for (int block = 0; block < 10; ++block) {
        dsp.ComputeIncrementRamp(params);
        dsp.RenderStereo(params, out.data(), LaneMaskFromBits(0x7u));
        dsp.RenderMono(params, out.data(), LaneMaskFromBits(0x7u));
    }
    EXPECT_EQ(scope.GetCount(), 0u);
}

} // namespace PcmOscDspTests
} // namespace Quorvane
