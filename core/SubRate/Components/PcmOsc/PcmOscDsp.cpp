/*
 * Plays sample data for four voice lanes a block at a time, through an eight-tap interpolation.
 * StartLanes merely notes which lanes begin and with which parameter block; PrimePendingLanes
 * builds their state from that block later. Rendering then treats each playable lane by itself: it
 * takes the ring's byte count, decodes ahead if the data is encoded, picks a fast or a general
 * loop and stores weighted taps, which are finally summed and scaled for all lanes together.
 * Position, fraction and increment carry over between blocks, and the increment moves on after a
 * block is done.
 */
#include "SubRate/Components/PcmOsc/PcmOscDsp.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <type_traits>

#include "Bank/PCM/StreamingBuffer.h"
#include "SubRate/Components/PcmOsc/PcmOscKernelTable.h"

namespace Quorvane {
namespace {

constexpr std::uint64_t kRingMask = StreamingBuffer::kRingSize - 1;
static_assert((StreamingBuffer::kRingSize & kRingMask) == 0, "the ring size is a power of two");
// A tap window that starts just before the ring's end runs on into the guard bytes. The widest
// plain frame is two 16-bit words, hence 4 bytes per tap.
static_assert(StreamingBuffer::kGuardBytes >= PcmOscDsp::kTaps * 4, "taps may read one window past the ring end");
constexpr std::int32_t kFractionMask = static_cast<std::int32_t>(PcmOscDsp::kOneFrame - 1);
constexpr std::int32_t kBlendMask = (1 << 24) - 1;
// One frame's step is at most 16 frames, so that a block advances at most
// 1024 frames and the decoded scratch holds it.
constexpr float kMaxStep = 1073741824.0f;
constexpr float kMaxLoopTune = 16.0f;
// Countdown value of lanes without a loop.
constexpr std::int32_t kNoLoop = 0x7FFFFFFF;

// Writes the word low byte first. Filling with a lane's word mask gives silence, because the XOR
// applied when the taps are read turns each such word into 0. An odd last byte is left untouched.
void FillWords(std::uint8_t* bytes, std::size_t count, std::uint16_t word)
{
    for (std::size_t i = 0; i + 1 < count; i += 2) {
        bytes[i] = static_cast<std::uint8_t>(word & 0xFF);
        bytes[i + 1] = static_cast<std::uint8_t>(word >> 8);
    }
}

// Replaces one lane by way of memory. Value is deduced from the argument, so the argument must
// have the vector's own element type or the array will not match what Store writes.
template <class Lanes, class Value>
void SetLane(Lanes& lanes, int lane, Value value)
{
    Value values[4];
    lanes.Store(values);
    values[lane & 3] = value;
    lanes = Lanes::Load(values);
}

Float4 SetFloatLane(Float4 lanes, int lane, float value)
{
    float values[4];
    lanes.Store(values);
    values[lane & 3] = value;
    return Float4::Load(values);
}

// The 8 taps of a lane as two vectors in the order of its kernel rows. Each
// tap is its 16-bit word times 2^16 (the word moved to the upper half of
// its lane, which converts exactly); the output gain takes the scale out.
struct Taps {
    Float4 first;
    Float4 second;
};

// Takes out both the 2^16 of the taps and the 16-bit full scale: a word of 16384 becomes 2^30 as a
// tap and 0.5 after scaling.
constexpr float kTapScale = 1.0f / 65536.0f / 32768.0f;

inline Float4 LowWords(Int4 words) { return words.ShiftLeft<16>().ToFloat(); }
inline Float4 HighWords(Int4 words)
{
    return (words & Int4(static_cast<std::int32_t>(0xFFFF0000u))).ToFloat();
}

// Reads 16 bytes, eight consecutive mono frames. The low words are frames 0, 2, 4, 6 and the high
// words frames 1, 3, 5, 7, so the weights must come in the same even-then-odd order; RenderBlock
// picks such rows for mono lanes.
inline Taps MonoTaps(const std::uint8_t* source, Int4 wordMask)
{
    const Int4 words = Int4::LoadBytes(source) ^ wordMask;
    return {LowWords(words), HighWords(words)};
}

template <bool Second>
inline Taps PairTaps(const std::uint8_t* source, Int4 wordMask)
{
    // Reads 32 bytes, eight frames of two words. Each 32-bit element is one frame with the first
    // channel in its low word, so the taps stay in frame order here and need the kernel rows in
    // plain order.
    const Int4 frames0 = Int4::LoadBytes(source) ^ wordMask;
    const Int4 frames4 = Int4::LoadBytes(source + 16) ^ wordMask;
    if (Second)
        return {HighWords(frames0), HighWords(frames4)};
    return {LowWords(frames0), LowWords(frames4)};
}

// The taps weighed by row r blended toward row r + 1 by `blend`.
inline Float4 Weigh(const Taps& taps, const Float4 (&kernel)[2])
{
    // Leaves four partial sums; RenderBlock adds them up for all four lanes at once.
    return taps.first * kernel[0] + taps.second * kernel[1];
}

// All ones in the lanes of `bits` (bit i: lane i), zero in the others.
Int4 LaneWords(std::uint32_t bits)
{
    // Negating a bit of 1 gives -1, which is all ones: bits = 5 yields {-1, 0, -1, 0}.
    alignas(16) const std::int32_t words[PcmOscDsp::kLanes] = {-static_cast<std::int32_t>(bits & 1u),
                                                                -static_cast<std::int32_t>((bits >> 1) & 1u),
                                                                -static_cast<std::int32_t>((bits >> 2) & 1u),
                                                                -static_cast<std::int32_t>((bits >> 3) & 1u)};
    return Int4::Load(words);
}

} // namespace

// Also drops any start that was noted but not yet primed.
void PcmOscDsp::Reset()
{
    mPosition = UInt64x4();
    mFraction = Int4(0);
    mFramesConsumed = UInt64x4();
    mIncrement = Int4(0);
    mIncrementStep = Int4(0);
    mLoopTune = Float4(1.0f);
    mPlayable = Int4(0);
    for (Lane& lane : mLanes)
        ::new (static_cast<void*>(&lane)) Lane{};
    mPendingLanes = 0;
    mPendingParams = nullptr;
}

// Keeps the address of the block, not its contents, so the block must stay alive and hold the
// lane's start values until the lanes are primed.
void PcmOscDsp::StartLanes(const PcmOscAudioRateParams& params, Float4 laneMask)
{
    const std::uint32_t bits = Int4::BitsOf(laneMask).SignBits();
    if (bits == 0)
        return;
    // Lanes noted with another block are primed from theirs first.
    if (mPendingLanes != 0 && mPendingParams != &params)
        PrimePendingLanes();
    // Starts noted with the same block add up: lane 0 and then lane 2 give bits 1 | 4 = 5, and
    // both are primed in one pass.
    mPendingLanes |= bits;
    mPendingParams = &params;
}

// Needs a noted block, since it reads through the stored pointer without a test. Taking the
// pending state and clearing it first makes each noted start apply once.
void PcmOscDsp::PrimePendingLanes()
{
    const std::uint32_t bits = mPendingLanes;
    const PcmOscAudioRateParams& params = *mPendingParams;
    mPendingLanes = 0;
    mPendingParams = nullptr;
    const Int4 mask = LaneWords(bits);
    // The lanes in the mask go back to the start frame with nothing consumed; the others keep
    // their values, as they may be in the middle of a sample.
    mPosition = Select(mask, UInt64x4(), mPosition);
    mFraction = Select(mask, Int4(0), mFraction);
    mFramesConsumed = Select(mask, UInt64x4(), mFramesConsumed);
    mIncrement = Select(mask, Int4::Load(params.initialIncrement), mIncrement);
    // No ramp to begin with: the lane holds its initial increment until ComputeIncrementRamp sets
    // a step or a snap moves it to the target.
    mIncrementStep = Select(mask, Int4(0), mIncrementStep);
    // The lanes' loop tunes and playable flags are gathered and written back
    // once: a vector rewritten lane by lane through memory stalls on every
    // lane (a narrow store read back wide).
    alignas(16) float tunes[kLanes];
    alignas(16) std::int32_t playable[kLanes];
    mLoopTune.Store(tunes);
    mPlayable.Store(playable);
    for (int i = 0; i < kLanes; ++i) {
        if ((bits >> i) & 1u) {
            tunes[i] = StartLane(i, params);
            // Has to follow StartLane, which sets the flag this line reads.
            playable[i] = mLanes[i].playable ? -1 : 0;
        }
    }
    mLoopTune = Float4::Load(tunes);
    mPlayable = Int4::Load(playable);
}

// Builds one lane from the parameters and returns the loop tune it is to use. The playable flag is
// set at the very end, so every early return leaves the lane fresh, with a neutral tune.
float PcmOscDsp::StartLane(int index, const PcmOscAudioRateParams& params)
{
    // Built afresh in place: an assignment from a temporary would write the
    // lane's bytes twice.
    static_assert(std::is_trivially_destructible_v<Lane>, "a lane is rebuilt without being destroyed");
    Lane& lane = *::new (static_cast<void*>(&mLanes[index])) Lane{};

    const std::uint8_t* data = params.sampleData[index];
    const int bytesPerSample = params.bytesPerSample[index];
    const int channelSelect = params.channelSelect[index];
    const bool encoded = params.encoded[index] != 0;
    // Encoded data has one byte per sample and plain data two; any other pairing would make the
    // frame sizes below wrong.
    if (data == nullptr || channelSelect < 0 || channelSelect > 2 || bytesPerSample != (encoded ? 1 : 2))
        return 1.0f;
    const bool stereo = params.stereo[index] != 0 && channelSelect == 0;
    // Playing a single channel of a stereo sample still means stepping over frames of two
    // channels.
    const int channels = (stereo || channelSelect != 0) ? 2 : 1;
    const StreamingBuffer* buffer = params.streamingBuffer[index];

    lane.data = data;
    lane.ring = buffer != nullptr ? buffer->GetRing() : nullptr;
    lane.encoded = encoded;
    lane.decodeStereo = encoded && channels == 2;
    // frameSize measures the source and tapFrameSize what the taps read. For plain data they are
    // equal, 2 bytes mono and 4 stereo; encoded stereo has 2 source bytes per frame but 4 once
    // decoded.
    lane.frameSize = bytesPerSample * channels;
    lane.tapFrameSize = 2 * channels;
    lane.kind = channelSelect == 1 ? TapKind::kFirstOfPair
              : channelSelect == 2 ? TapKind::kSecondOfPair
              : stereo            ? TapKind::kStereo
                                  : TapKind::kMono;
    // Decoded samples are used as they are; the mask belongs to plain words.
    lane.wordMask = encoded ? 0 : params.sampleWordMask[index];
    // A fresh lane's silence is zeros, what a word mask of 0 gives.
    if (lane.wordMask != 0)
        FillWords(lane.silence, sizeof lane.silence, lane.wordMask);

    std::int64_t last = params.lastFrame[index];
    std::int64_t loopStart = params.loopStart[index];
    std::int64_t loopLength = params.loopLength[index];
    const std::int64_t inMemory = params.framesInMemory[index];
    bool looping = params.oneShot[index] == 0 && loopLength > 0;
    if (last < 0)
        return 1.0f;
    // Without a ring, the end is pulled back into memory first and the loop then fitted to that
    // end, so a loop is at least one frame long and later divisions by its length are valid. With
    // 100 frames in memory, a last frame of 120 and a loop start of 110 become 99 and 99, with
    // length 1.
    if (lane.ring == nullptr) {
        // Everything the lane reads lies within its frames in memory.
        if (inMemory <= 0)
            return 1.0f;
        if (last >= inMemory)
            last = inMemory - 1;
        if (looping) {
            loopStart = loopStart < 0 ? 0 : (loopStart > last ? last : loopStart);
            loopLength = last - loopStart + 1;
        }
        // Below this limit a whole tap window lies inside the sample. With last = 99 the limit is
        // 92: position 91 reads frames 91 to 98 directly, and from 92 on the window comes from the
        // splice.
        lane.directReadLimit = static_cast<std::int32_t>(last - (kTaps - 1) > 0 ? last - (kTaps - 1) : 0);
    } else {
        // A streamed lane reads memory up to its last frame there. The windows starting just below
        // the limit run past it, which is what the margin after those frames is for.
        lane.directReadLimit = static_cast<std::int32_t>(inMemory > 0 ? inMemory : 0);
    }
    lane.lastFrame = last;
    lane.oneShot = !looping;
    // One-shots get a loop start of 0, so stepping picks the loop step for them from the first
    // frame. Their tune is 1, which makes it equal to the plain step.
    lane.loopStart = looping ? loopStart : 0;
    lane.loopLength = looping ? loopLength : 0;

    // Encoded lanes need no splice, as their taps come from decoded frames in which the loop is
    // already unrolled.
    if (lane.ring == nullptr && !encoded) {
        // The frames that play from the direct-read limit on: the sample's
        // last ones, then the loop repeated (or silence).
        // Copied in runs of consecutive frames: up to the last frame, then
        // from the loop start again.
        const int frameSize = lane.frameSize;
        // A 32-bit division: the frame size is a few bytes.
        const std::int64_t count = static_cast<std::uint32_t>(kSpliceBytes) / static_cast<std::uint32_t>(frameSize);
        std::int64_t frame = lane.directReadLimit;
        // With a loop from 90 to 99 and a limit of 92, the splice receives frames 92 to 99, then
        // 90 to 99, and so on until it is full. A window that crosses the loop end thus reads one
        // contiguous stretch.
        for (std::int64_t j = 0; j < count;) {
            std::uint8_t* to = lane.splice + j * frameSize;
            if (frame > last) {
                if (!looping) {
                    FillWords(to, static_cast<std::size_t>((count - j) * frameSize), lane.wordMask);
                    break;
                }
                // Less than one loop past the end but for loops shorter
                // than the splice: no division then.
                const std::int64_t past = frame - last - 1;
                frame = loopStart + (past < loopLength ? past : past % loopLength);
            }
            // At least one frame, because frame has just been brought back to last or below; so
            // the loop makes progress each time.
            const std::int64_t run = std::min(count - j, last - frame + 1);
            std::memcpy(to, data + frame * frameSize, static_cast<std::size_t>(run * frameSize));
            j += run;
            frame += run;
        }
    }

    // Both channels are set up even for a mono lane; DecodeBlock uses as many as the data has.
    if (encoded) {
        for (int channel = 0; channel < 2; ++channel) {
            PcmOscDecoder& decoder = lane.decoder[channel];
            decoder.coefficientA = params.decoderCoefficientA[channel][index];
            decoder.coefficientB = params.decoderCoefficientB[channel][index];
            decoder.Prime(params.decoderInitialPrevious1[channel][index], params.decoderInitialPrevious2[channel][index]);
        }
        // A predictive decoder cannot simply jump back to the loop start. Its state there is saved
        // on the first pass and put back at each loop end; these countdowns, in decoded frames,
        // say when. With loop start 100 and length 50, the save comes before the frame at 100 and
        // the first restore after 150 frames.
        lane.pendingSave = looping;
        lane.framesToLoopStart = looping ? static_cast<std::int32_t>(lane.loopStart) : kNoLoop;
        lane.framesToLoopEnd = looping ? static_cast<std::int32_t>(lane.loopStart + lane.loopLength) : kNoLoop;
        lane.decoderLoopLength = looping ? static_cast<std::int32_t>(lane.loopLength) : 0;
    }

    float tune = looping ? params.loopTuneFactor[index] : 1.0f;
    // Written as a negated comparison so that a NaN also ends up as 1; negative values do as well.
    if (!(tune >= 0.0f))
        tune = 1.0f;
    lane.playable = true;
    return tune > kMaxLoopTune ? kMaxLoopTune : tune;
}

// Gathers what stepping needs once per block. Lanes outside the mask get steps of 0 and so hold
// their phase.
PcmOscDsp::StepSetup PcmOscDsp::PrepareStep(Int4 mask) const
{
    StepSetup setup;
    const Float4 increment = Max(mIncrement.ToFloat(), Float4(0.0f));
    setup.plainStep = Int4::Truncate(Min(increment, Float4(kMaxStep))) & mask;
    // An increment of 1 << 26 with a tune of 2 gives a loop step of 1 << 27. The cap holds after
    // the tune as well, because the tune alone can raise an increment sixteenfold.
    setup.loopStep = Int4::Truncate(Min(increment * mLoopTune, Float4(kMaxStep))) & mask;
    std::uint64_t loopStart[kLanes];
    std::uint64_t lastFrame[kLanes];
    std::uint64_t loopLength[kLanes];
    std::int32_t wraps[kLanes];
    for (int i = 0; i < kLanes; ++i) {
        const Lane& lane = mLanes[i];
        loopStart[i] = static_cast<std::uint64_t>(lane.loopStart);
        lastFrame[i] = static_cast<std::uint64_t>(lane.lastFrame);
        loopLength[i] = static_cast<std::uint64_t>(lane.loopLength);
        // Just looping lanes in memory fold their position back. A streamed lane's position runs
        // on through the repeats, so its ring has to carry them one after another.
        wraps[i] = (lane.playable && !lane.oneShot && lane.ring == nullptr) ? -1 : 0;
    }
    setup.loopStart = UInt64x4::Load(loopStart);
    setup.lastFrame = UInt64x4::Load(lastFrame);
    setup.loopLength = UInt64x4::Load(loopLength);
    setup.wraps = Int4::Load(wraps) & mask;
    return setup;
}

inline Int4 PcmOscDsp::Step(const StepSetup& setup, Phase& phase) const
{
    // The step is chosen by the position before the move, so the loop tune applies from the first
    // frame played inside the loop.
    const Int4 step = Select(CompareLessSigned(phase.position, setup.loopStart), setup.plainStep, setup.loopStep);
    // Stays below 2^31: the fraction is under 2^26 and the step at most 2^30. For example 0.75 +
    // 1.5 frames is 0x3000000 + 0x6000000 = 0x9000000, an advance of 2 with 0x1000000, or 0.25,
    // left over.
    const Int4 fraction = phase.fraction + step;
    const Int4 advance = fraction.ShiftRightLogical<kFractionBits>();
    phase.fraction = fraction & Int4(kFractionMask);
    phase.position = phase.position + UInt64x4::ZeroExtend(advance);
    const Int4 past = setup.wraps & CompareGreater(phase.position, setup.lastFrame);
    // One subtraction is enough unless the step overshoots by more than a whole loop; the second
    // comparison catches those short loops.
    phase.position = Select(past, phase.position - setup.loopLength, phase.position);
    if ((setup.wraps & CompareGreater(phase.position, setup.lastFrame)).SignBits() != 0)
        WrapSlowly(setup, phase);
    return advance;
}

// Folds any distance at once: with loop start 10, length 3 and position 20, the result is 10 + 10
// % 3 = 11. The position is past the loop end here, so the unsigned subtraction cannot go below
// zero.
void PcmOscDsp::WrapSlowly(const StepSetup& setup, Phase& phase) const
{
    std::uint64_t position[kLanes];
    phase.position.Store(position);
    const std::uint32_t wraps = setup.wraps.SignBits();
    for (int i = 0; i < kLanes; ++i) {
        const Lane& lane = mLanes[i];
        const std::uint64_t last = static_cast<std::uint64_t>(lane.lastFrame);
        if (((wraps >> i) & 1u) && position[i] > last) {
            const std::uint64_t start = static_cast<std::uint64_t>(lane.loopStart);
            position[i] = start + (position[i] - start) % static_cast<std::uint64_t>(lane.loopLength);
        }
    }
    phase.position = UInt64x4::Load(position);
}

// Moves the phase by a single output frame without producing sound and returns the whole source
// frames each lane stepped over, wraps not deducted. The consumed-frame count and the increment
// are left to FinishBlock.
Int4 PcmOscDsp::AdvancePhase(const PcmOscAudioRateParams& params, Float4 laneMask)
{
    Primed();
    const StepSetup setup = PrepareStep(PlayableMask(laneMask));
    Phase phase{mPosition, mFraction};
    const Int4 advance = Step(setup, phase);
    mPosition = phase.position;
    mFraction = phase.fraction;
    return advance;
}

void PcmOscDsp::ComputeIncrementRamp(const PcmOscAudioRateParams& params)
{
    Primed();
    // The whole difference is one block's step: from 100 to a target of 160 the step is 60, and
    // FinishBlock lands on 160. Without a snap the step remains and would be added again after the
    // following block, so it has to be recomputed for each block that ramps.
    mIncrementStep = Int4::Load(params.targetIncrement) - mIncrement;
}

int PcmOscDsp::GetInterpolator(int lane) const
{
    // RenderBlock asks once per lane and block, so the kernel does not change within a block.
    return PcmOscKernelTable::SelectInterpolator(GetIncrement(lane));
}

void PcmOscDsp::TakePublishedBytes(int index, const PcmOscAudioRateParams& params)
{
    Lane& lane = mLanes[index];
    if (lane.ring == nullptr)
        return;
    // The load that makes the streamed bytes visible on this thread. A lane
    // whose buffer has gone reads silence.
    const StreamingBuffer* buffer = params.streamingBuffer[index];
    // The count is read once per block, so every check in the block works with the same value. A
    // count of 0 makes all reads beyond the in-memory frames silent.
    lane.published = buffer != nullptr && buffer->GetRing() == lane.ring ? buffer->GetWrittenBytes() : 0;
}

// Finds the bytes of a full tap window starting at a position: sample memory, ring, splice or
// silence. The caller reads eight frames from the result without further checks, so each source
// has to hold that many.
inline const std::uint8_t* PcmOscDsp::TapSource(const Lane& lane, std::uint64_t position)
{
    const std::uint64_t limit = static_cast<std::uint64_t>(lane.directReadLimit);
    if (position < limit)
        return lane.data + position * static_cast<std::uint64_t>(lane.frameSize);
    const bool ended = position > static_cast<std::uint64_t>(lane.lastFrame);
    if (lane.ring != nullptr) {
        // The end is tested before the ring, so bytes that lie behind a one-shot's last frame are
        // not played.
        if (lane.oneShot && ended)
            return lane.silence;
        const std::uint64_t offset = (position - limit) * static_cast<std::uint64_t>(lane.frameSize);
        // The taps read kTaps frames; not yet streamed: silence.
        if (offset + kTaps * static_cast<std::uint64_t>(lane.frameSize) > lane.published)
            return lane.silence;
        // With a limit of 1000 and 4-byte frames, position 1010 is stream offset 40 and needs 72
        // published bytes. The mask then maps the running offset into the ring.
        return lane.ring + (offset & kRingMask);
    }
    if (ended)
        return lane.silence;
    // The position is at most seven frames past the limit here, so with its eight taps a window
    // reaches 15 frames into the splice, or 60 bytes for stereo.
    return lane.splice + (position - limit) * static_cast<std::uint64_t>(lane.frameSize);
}

// Finds a single encoded frame for the decoder, with null meaning silence. As no window is read,
// an in-memory lane can go directly up to its last frame and needs no splice.
const std::uint8_t* PcmOscDsp::SourceFrame(const Lane& lane, std::int64_t position)
{
    if (lane.ring == nullptr)
        return position <= lane.lastFrame ? lane.data + position * lane.frameSize : nullptr;
    if (position < lane.directReadLimit)
        return lane.data + position * lane.frameSize;
    if (lane.oneShot && position > lane.lastFrame)
        return nullptr;
    const std::int64_t offset = (position - lane.directReadLimit) * lane.frameSize;
    // Not yet streamed: silence.
    if (static_cast<std::uint64_t>(offset + lane.frameSize) > lane.published)
        return nullptr;
    return lane.ring + (offset & static_cast<std::int64_t>(kRingMask));
}

// Fills scratch with the frames from the current position on: as many as the block will advance,
// plus eight for the last tap window. It must run before the block's new position is stored,
// because it starts from the old one.
void PcmOscDsp::DecodeBlock(int index, std::uint32_t frames, std::uint8_t* scratch)
{
    Lane& lane = mLanes[index];
    const int tapFrameSize = lane.tapFrameSize;
    const int channels = lane.decodeStereo ? 2 : 1;
    std::int64_t source = static_cast<std::int64_t>(GetPosition(index));
    std::uint8_t* out = scratch;
    std::uint32_t count = frames + kTaps;
    // The previous block already decoded eight frames beyond its end. A first block advancing 64
    // frames decodes 72 and keeps frames 64 to 71; the next copies those and goes on decoding at
    // 72, so each frame passes through the predictor once.
    if (lane.decoderPrimed) {
        std::memcpy(scratch, lane.history, kTaps * tapFrameSize);
        out += kTaps * tapFrameSize;
        source += kTaps;
        count = frames;
    }
    lane.decoderPrimed = true;
    const bool wraps = !lane.oneShot && lane.ring == nullptr;
    // Looking eight frames ahead may cross the loop end although the position has not: loop 10 to
    // 19 and position 15 give source 23, which folds to 13.
    if (wraps && source > lane.lastFrame)
        source = lane.loopStart + (source - lane.loopStart) % lane.loopLength;

    for (std::uint32_t n = 0; n < count; ++n) {
        // Saved before the loop's first frame is decoded, which is the state each later pass has
        // to begin with. A loop start of 0 saves the initial values.
        if (lane.pendingSave && lane.framesToLoopStart <= 0) {
            for (int c = 0; c < 2; ++c) {
                lane.savedPredictor[2 * c] = lane.decoder[c].previous1;
                lane.savedPredictor[2 * c + 1] = lane.decoder[c].previous2;
            }
            lane.pendingSave = false;
        }
        // Restoring comes before the decode as well, so the first frame of a repeat sees the same
        // history as on the first pass and the loop sounds alike each time.
        if (!lane.oneShot && lane.framesToLoopEnd == 0) {
            for (int c = 0; c < 2; ++c) {
                lane.decoder[c].previous1 = lane.savedPredictor[2 * c];
                lane.decoder[c].previous2 = lane.savedPredictor[2 * c + 1];
            }
            lane.framesToLoopEnd = lane.decoderLoopLength;
        }
        const std::uint8_t* frame = SourceFrame(lane, source);
        // Both channels of a stereo sample are decoded even if one is selected, since the taps
        // step over two-word frames.
        for (int c = 0; c < channels; ++c) {
            std::int16_t sample = 0;
            if (frame != nullptr) {
                sample = lane.decoder[c].Decode(static_cast<std::int8_t>(frame[c]));
            } else {
                // Past a one-shot's end: silence, and it stays silent.
                lane.decoder[c].previous1 = 0;
                lane.decoder[c].previous2 = 0;
            }
            std::memcpy(out + 2 * c, &sample, 2);
        }
        out += tapFrameSize;
        if (lane.pendingSave)
            --lane.framesToLoopStart;
        if (!lane.oneShot)
            --lane.framesToLoopEnd;
        ++source;
        // Keeps the read position in step with the restored predictor; both go back to the loop
        // start at the same frame.
        if (wraps && source > lane.lastFrame)
            source = lane.loopStart;
    }
    // The last eight frames start exactly where the next block's position will be, which holds as
    // long as frames equals the advance that RenderLane really makes.
    std::memcpy(lane.history, scratch + frames * tapFrameSize, kTaps * tapFrameSize);
}

// Closes a block: counts the consumed source frames and sets the next block's increment. Lanes
// outside the mask keep their count and increment.
void PcmOscDsp::FinishBlock(const PcmOscAudioRateParams& params, Int4 mask, Int4 blockAdvance)
{
    mFramesConsumed = mFramesConsumed + UInt64x4::ZeroExtend(blockAdvance & mask);
    // Selects the masked lanes whose snap mask is not zero. They take the target as it stands, and
    // their step is cleared below so that the increment then rests there.
    const Int4 snap = AndNot(CompareEqual(Int4::Load(params.snapMask), Int4(0)), mask);
    const Int4 next = Select(snap, Int4::Load(params.targetIncrement), mIncrement + mIncrementStep);
    mIncrement = Select(mask, next, mIncrement);
    mIncrementStep = AndNot(snap, mIncrementStep);
}

void PcmOscDsp::RenderMono(const PcmOscAudioRateParams& params, Float4* output, Float4 laneMask)
{
    Render<false>(params, output, laneMask);
}

void PcmOscDsp::RenderStereo(const PcmOscAudioRateParams& params, Float4* output, Float4 laneMask)
{
    Render<true>(params, output, laneMask);
}

template <bool Stereo>
void PcmOscDsp::Render(const PcmOscAudioRateParams& params, Float4* output, Float4 laneMask)
{
    constexpr int kOutputsPerFrame = Stereo ? 2 : 1;
    Primed();
    const Int4 mask = PlayableMask(laneMask);
    const std::uint32_t bits = mask.SignBits();
    // The output is overwritten rather than added to, so a block without playable lanes still has
    // to write zeros.
    if (bits == 0) {
        for (int i = 0; i < kFrames * kOutputsPerFrame; ++i)
            output[i] = Float4(0.0f);
        FinishBlock(params, mask, Int4(0));
        return;
    }
    bool encoded = false;
    for (int i = 0; i < kLanes; ++i)
        encoded = encoded || (((bits >> i) & 1u) && mLanes[i].encoded);
    if (encoded)
        RenderEncoded<Stereo>(params, output, mask);
    else
        RenderBlock<Stereo>(params, output, mask, nullptr);
}

template <bool Stereo>
void PcmOscDsp::RenderEncoded(const PcmOscAudioRateParams& params, Float4* output, Int4 mask)
{
    // A block can advance 1024 frames and the taps need eight more, so each lane's part must hold
    // 1032 decoded frames of up to 4 bytes, 4128 bytes.
    alignas(16) std::uint8_t scratch[kLanes][kDecodedScratchBytes];
    RenderBlock<Stereo>(params, output, mask, scratch);
}

// One lane's block: per frame the lane's weighted taps for the two kernel
// rows (and for the right channel of a stereo lane) and the fraction the
// frame played at. Linear blocks read their taps from one contiguous
// stretch at a constant step without wrapping; the others take every frame
// through the full tap-source choice and phase step.
template <PcmOscDsp::TapKind Kind, bool Linear, bool Stereo>
void PcmOscDsp::RenderLane(int index, const LaneBlock& block, BlockSums& sums)
{
    const Lane& lane = mLanes[index];
    const float* rows = block.rows;
    const Int4 wordMask = block.wordMask;
    const std::uint8_t* scratch = block.scratch;
    // Decoded frames are laid out as plain ones.
    constexpr std::uint32_t tapFrameSize = Kind == TapKind::kMono ? 2 : 4;
    std::uint64_t position = block.position;
    std::uint32_t fraction = block.fraction;
    std::uint32_t advanced = 0;
    // A linear block looks up its source once; IsLinear has made sure that all windows of the
    // block can be reached from that address.
    const std::uint8_t* base = Linear ? (scratch != nullptr ? scratch : TapSource(lane, position)) : nullptr;
    const bool wraps = !lane.oneShot && lane.ring == nullptr;
    for (int f = 0; f < kFrames; ++f) {
        // Scratch is indexed by the total advance and not by the position, because the decoder has
        // already laid the loop repeats out one after another.
        const std::uint8_t* source = Linear ? base + advanced * tapFrameSize
                                     : scratch != nullptr ? scratch + advanced * tapFrameSize
                                                          : TapSource(lane, position);
        // Row r = bits 24-25 of the fraction, blended toward row r + 1 by
        // bits 0-23.
        const float* row = rows + (fraction >> 24) * 2 * PcmOscKernelTable::kTaps;
        // A fraction of 0x1800000 selects row 1 and a blend of 0.5.
        const Float4 blend(static_cast<float>(fraction & kBlendMask) * (1.0f / 16777216.0f));
        // Each row is sixteen floats: eight weights, then eight values that are scaled by the
        // blend and added to them.
        const Float4 kernel[2] = {Float4::Load(row) + Float4::Load(row + 8) * blend,
                                  Float4::Load(row + 4) + Float4::Load(row + 12) * blend};
        Taps taps;
        if constexpr (Kind == TapKind::kMono)
            taps = MonoTaps(source, wordMask);
        else
            taps = PairTaps<Kind == TapKind::kSecondOfPair>(source, wordMask);
        // Stored by frame, output and lane, so that the final pass can load the four lanes of one
        // frame together.
        Weigh(taps, kernel).Store(sums.weighted[f][0][index]);
        if constexpr (Stereo) {
            if constexpr (Kind == TapKind::kStereo)
                Weigh(PairTaps<true>(source, wordMask), kernel).Store(sums.weighted[f][1][index]);
            else
                Float4(0.0f).Store(sums.weighted[f][1][index]);
        }
        if constexpr (Linear) {
            fraction += block.linearStep;
            advanced += fraction >> kFractionBits;
            fraction &= kOneFrame - 1;
        } else {
            // This stepping has to match SimulateAdvance exactly, as the number of decoded frames
            // was derived from it.
            fraction += static_cast<std::int64_t>(position) < lane.loopStart ? block.plainStep : block.loopStep;
            const std::uint32_t advance = fraction >> kFractionBits;
            fraction &= kOneFrame - 1;
            position += advance;
            advanced += advance;
            const std::uint64_t last = static_cast<std::uint64_t>(lane.lastFrame);
            if (wraps && position > last) {
                // Subtracts once and divides just for loops shorter than the step, like the vector
                // version in Step.
                position -= static_cast<std::uint64_t>(lane.loopLength);
                if (position > last) {
                    const std::uint64_t start = static_cast<std::uint64_t>(lane.loopStart);
                    position = start + (position - start) % static_cast<std::uint64_t>(lane.loopLength);
                }
            }
        }
    }
    // A linear block does not cross a loop end that wraps, so its position needs no folding.
    mBlockPosition[index] = Linear ? position + advanced : position;
    mBlockFraction[index] = fraction;
    mBlockAdvance[index] = advanced;
}

template <bool Stereo>
void PcmOscDsp::RenderBlock(const PcmOscAudioRateParams& params, Float4* output, Int4 mask, Scratch* scratch)
{
    const std::uint32_t bits = mask.SignBits();
    const StepSetup setup = PrepareStep(mask);
    const PcmOscKernelTable& kernels = PcmOscKernelTable::Get();
    std::int32_t plainSteps[kLanes];
    std::int32_t loopSteps[kLanes];
    setup.plainStep.Store(plainSteps);
    setup.loopStep.Store(loopSteps);
    std::uint64_t positions[kLanes];
    std::int32_t fractions[kLanes];
    mPosition.Store(positions);
    mFraction.Store(fractions);

    BlockSums sums;
    std::uint32_t stereoBits = 0;
    for (int i = 0; i < kLanes; ++i) {
        // An idle lane fills its share of the sums with zeros and hands its phase back unchanged,
        // because position and fraction are reloaded for all four lanes at the end.
        if (((bits >> i) & 1u) == 0) {
            for (int f = 0; f < kFrames; ++f)
                for (int w = 0; w < (Stereo ? 2 : 1); ++w)
                    Float4(0.0f).Store(sums.weighted[f][w][i]);
            mBlockPosition[i] = positions[i];
            mBlockFraction[i] = static_cast<std::uint32_t>(fractions[i]);
            mBlockAdvance[i] = 0;
            continue;
        }
        // Must come before anything that looks into the ring, decoding included.
        TakePublishedBytes(i, params);
        const Lane& lane = mLanes[i];
        TapKind kind = lane.kind;
        // With a mono output, a stereo lane is heard through its first channel alone.
        if (!Stereo && kind == TapKind::kStereo)
            kind = TapKind::kFirstOfPair;
        stereoBits |= static_cast<std::uint32_t>(kind == TapKind::kStereo) << i;

        LaneBlock block;
        const int interpolator = GetInterpolator(i);
        // The row order has to match the tap order: even frames then odd ones for MonoTaps, plain
        // order for PairTaps.
        block.rows = kind == TapKind::kMono ? kernels.GetEvenOddBlendRow(interpolator, 0)
                                            : kernels.GetBlendRow(interpolator, 0);
        // Repeats the 16-bit mask in both halves of each element: 0x8000 becomes 0x80008000.
        block.wordMask = Int4(static_cast<std::int32_t>(lane.wordMask * 0x00010001u));
        block.position = positions[i];
        block.fraction = static_cast<std::uint32_t>(fractions[i]);
        block.plainStep = static_cast<std::uint32_t>(plainSteps[i]);
        block.loopStep = static_cast<std::uint32_t>(loopSteps[i]);
        block.scratch = nullptr;
        if (lane.encoded) {
            block.scratch = scratch[i];
            // Simulating first tells how many frames the block will use, and decoding them before
            // the lane is rendered puts them all in scratch.
            DecodeBlock(i, SimulateAdvance(i, block), scratch[i]);
        }
        // Also sets the step that the linear loop uses, so it has to run before RenderLane.
        const bool linear = IsLinear(i, block);
        // Kind and linearity are settled here once per lane, which keeps these choices out of the
        // loop over frames.
        switch (kind) {
        case TapKind::kMono:
            linear ? RenderLane<TapKind::kMono, true, Stereo>(i, block, sums)
                   : RenderLane<TapKind::kMono, false, Stereo>(i, block, sums);
            break;
        case TapKind::kFirstOfPair:
            linear ? RenderLane<TapKind::kFirstOfPair, true, Stereo>(i, block, sums)
                   : RenderLane<TapKind::kFirstOfPair, false, Stereo>(i, block, sums);
            break;
        case TapKind::kSecondOfPair:
            linear ? RenderLane<TapKind::kSecondOfPair, true, Stereo>(i, block, sums)
                   : RenderLane<TapKind::kSecondOfPair, false, Stereo>(i, block, sums);
            break;
        case TapKind::kStereo:
            linear ? RenderLane<TapKind::kStereo, true, Stereo>(i, block, sums)
                   : RenderLane<TapKind::kStereo, false, Stereo>(i, block, sums);
            break;
        }
    }

    const Float4 activeLanes = mask.AsFloat4();
    const Float4 gainLeft = Float4::Load(params.gainLeft) * Float4(0.25f * kTapScale);
    const Float4 gainRight = Float4::Load(params.gainRight) * Float4(0.25f * kTapScale);
    // Lanes that play one channel sound in the left output alone; their right output is masked to
    // zero.
    const Float4 rightLanes = Int4((stereoBits & 1u) ? -1 : 0, (stereoBits & 2u) ? -1 : 0, (stereoBits & 4u) ? -1 : 0,
                                   (stereoBits & 8u) ? -1 : 0)
                                  .AsFloat4();
    for (int f = 0; f < kFrames; ++f) {
        const auto sum = [&](int w) {
            const float(&lanes)[kLanes][4] = sums.weighted[f][w];
            // Adds up each lane's four partial sums, which gives one vector with a finished sample
            // per lane.
            return HorizontalSums(Float4::Load(lanes[0]), Float4::Load(lanes[1]), Float4::Load(lanes[2]),
                                  Float4::Load(lanes[3]));
        };
        const Float4 left = sum(0);
        if constexpr (Stereo) {
            const Float4 right = sum(1);
            output[2 * f] = And(activeLanes, left * gainLeft);
            output[2 * f + 1] = And(rightLanes, right * gainRight);
        } else {
            output[f] = And(activeLanes, left * gainLeft);
        }
    }
    mPosition = UInt64x4::Load(mBlockPosition);
    mFraction = Int4::Load(mBlockFraction);
    // The increment moves on after all lanes are rendered, so the whole block ran at the one it
    // started with.
    FinishBlock(params, mask, Int4::Load(mBlockAdvance));
}

// Runs the block's phase without reading samples and returns how many source frames it passes. A
// result that differed from RenderLane's advance would misplace the history for the next block.
std::uint32_t PcmOscDsp::SimulateAdvance(int index, const LaneBlock& block) const
{
    const Lane& lane = mLanes[index];
    const bool wraps = !lane.oneShot && lane.ring == nullptr;
    std::uint64_t position = block.position;
    std::uint32_t fraction = block.fraction;
    std::uint32_t advanced = 0;
    for (int f = 0; f < kFrames; ++f) {
        fraction += static_cast<std::int64_t>(position) < lane.loopStart ? block.plainStep : block.loopStep;
        const std::uint32_t advance = fraction >> kFractionBits;
        fraction &= kOneFrame - 1;
        position += advance;
        advanced += advance;
        if (wraps && position > static_cast<std::uint64_t>(lane.lastFrame)) {
            const std::uint64_t start = static_cast<std::uint64_t>(lane.loopStart);
            position = start + (position - start) % static_cast<std::uint64_t>(lane.loopLength);
        }
    }
    return advanced;
}

// Decides whether the block can read one contiguous stretch at a constant step. A false answer
// merely costs speed, as the general loop covers every case, so the tests may be cautious.
bool PcmOscDsp::IsLinear(int index, LaneBlock& block) const
{
    const Lane& lane = mLanes[index];
    const std::uint64_t position = block.position;
    const std::uint32_t largerStep = block.plainStep > block.loopStep ? block.plainStep : block.loopStep;
    // An upper bound, taken with the larger step. At 1 << 26 and a fraction of 0, 64 frames reach
    // 64 source frames ahead.
    const std::uint64_t reach = (block.fraction + static_cast<std::uint64_t>(kFrames) * largerStep) >> kFractionBits;
    const std::int64_t from = static_cast<std::int64_t>(position);
    const std::int64_t to = static_cast<std::int64_t>(position + reach);
    const bool inLoop = from >= lane.loopStart;
    // Entering the loop within the block would change the step, unless both steps are equal.
    if (block.plainStep != block.loopStep && !inLoop && to >= lane.loopStart)
        return false;
    block.linearStep = inLoop ? block.loopStep : block.plainStep;
    const bool wraps = !lane.oneShot && lane.ring == nullptr;
    if (wraps && to > lane.lastFrame)
        return false;
    // Decoded frames are contiguous anyway, and below the direct-read limit even the last window
    // can be read from memory.
    if (block.scratch != nullptr || to < lane.directReadLimit)
        return true;
    // What remains are streamed lanes already past their in-memory frames. A block that begins in
    // memory and ends in the ring, or runs past a one-shot's end, has more than one source.
    if (lane.ring == nullptr || from < lane.directReadLimit || (lane.oneShot && to > lane.lastFrame))
        return false;
    const std::uint64_t stream = (position - lane.directReadLimit) * lane.frameSize;
    // The whole stretch the taps read is streamed already.
    if (stream + (reach + kTaps) * lane.frameSize > lane.published)
        return false;
    const std::uint64_t offset = stream & kRingMask;
    // The last window has to start before the ring's end; its tail may run into the guard bytes.
    return offset + reach * lane.frameSize < StreamingBuffer::kRingSize;
}

void PcmOscDsp::CopyLane(int destinationLane, int sourceLane, const PcmOscDsp& source)
{
    const int d = destinationLane & 3;
    const int s = sourceLane & 3;
    // Noted starts are applied on both sides first. Otherwise the source could hand over outdated
    // state, or a later priming could overwrite the copied lane.
    Primed();
    source.Primed();
    // The lane record brings along the decoder state, history and splice, so an encoded or looping
    // voice goes on where the source stands. The data and ring addresses are shared with the
    // source lane.
    const Lane copied = source.mLanes[s];
    SetLane(mPosition, d, source.mPosition.GetLane(s));
    SetLane(mFraction, d, source.mFraction.GetLane(s));
    SetLane(mFramesConsumed, d, source.mFramesConsumed.GetLane(s));
    SetLane(mIncrement, d, source.mIncrement.GetLane(s));
    SetLane(mIncrementStep, d, source.mIncrementStep.GetLane(s));
    SetLane(mPlayable, d, source.mPlayable.GetLane(s));
    mLoopTune = SetFloatLane(mLoopTune, d, source.mLoopTune.GetLane(s));
    mLanes[d] = copied;
}

} // namespace Quorvane
