/*
 * Runs one effect slot's audio as a state machine in which each state pairs an update, reacting to
 * the control block, with a process, writing the output. A start leads from Off through ClrDly,
 * when delay memory has to be zeroed, to Init, DryToWet and On. Disabling the effect or choosing
 * another algorithm while it sounds leads through WetToDry back to Off, and only from there does
 * the next algorithm start. ProcessBlock runs update, parameter copy, process and meters in that
 * order. Until StartUse supplies a non-negative sounding index, it just copies input to output.
 */
#include "SubRate/Fx/EffectSlotFader.h"

#include <cmath>
#include <cstring>
#include <limits>

#include "SubRate/Fx/EffectAlgorithmBase.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectBaseAudioRateParams.h"
#include "SubRate/Fx/EffectDspBase.h"

namespace Quorvane {

namespace {

constexpr int kSamples = EffectSlotFader::kFrames * 2;

void CopyBlock(const float* input, float* output)
{
    std::memcpy(output, input, kSamples * sizeof(float));
}

bool IsSameIndex(const EffectSlotFader& fader, const EffectSlotBlock& block)
{
    return block.GetAlgorithmIndex() == fader.GetAlgorithmIndex();
}

} // namespace

// The states' operations, with access to the fader's fields.
struct EffectSlotStateOperations {
    static void UpdateOff(EffectSlotFader& fader, const EffectSlotBlock& block)
    {
        if (block.header.enabled)
            fader.StartAlgorithm(block);
    }

    // Shared by ClrDly and WetToDry, which run to their end whatever the control block says. A
    // disable during clearing is noticed in Init, and a new start requested during a fade-out
    // waits for Off.
    static void UpdateNothing(EffectSlotFader&, const EffectSlotBlock&) {}

    static void UpdateInit(EffectSlotFader& fader, const EffectSlotBlock& block)
    {
        // The DSP has not been heard yet, so the slot can drop it without a fade.
        if (!(block.header.enabled && IsSameIndex(fader, block)))
            fader.Stop();
    }

    static void UpdateRunning(EffectSlotFader& fader, const EffectSlotBlock& block)
    {
        // mFade is left alone: a fade-in interrupted at 0.4 fades out from 0.4, without a jump in
        // level.
        if (!(block.header.enabled && IsSameIndex(fader, block)))
            fader.mState = &kEffectSlotStateWetToDry;
    }

    static void ProcessCopy(EffectSlotFader&, const float* input, float* output) { CopyBlock(input, output); }

    static void ProcessClearDelay(EffectSlotFader& fader, const float* input, float* output)
    {
        // The dry signal passes while the memory is cleared in portions, which bounds the work
        // done in one block.
        CopyBlock(input, output);
        const std::uint32_t words =
            fader.mWordsLeftToClear < EffectSlotFader::kClearWordsPerBlock ? fader.mWordsLeftToClear
                                                                           : EffectSlotFader::kClearWordsPerBlock;
        std::memset(fader.mClearCursor, 0, words * sizeof(std::uint32_t));
        fader.mClearCursor += words;
        fader.mWordsLeftToClear -= words;
        if (fader.mWordsLeftToClear == 0)
            fader.mState = &kEffectSlotStateInit;
    }

    static void ProcessInit(EffectSlotFader& fader, const float* input, float* output)
    {
        CopyBlock(input, output);
        // Init accepts copies, so ProcessBlock has already brought the local parameters up to date
        // for this algorithm.
        const EffectBaseAudioRateParams* params = fader.mLocalParams;
        fader.mDsp->smoothedWetGain = params != nullptr ? params->wetGain : 0.0f;
        fader.mDsp->smoothedDryGain = params != nullptr ? params->dryGain : 1.0f;
        fader.mDsp->Reset(fader);
        fader.mState = &kEffectSlotStateDryToWet;
    }

    static void ProcessFadeIn(EffectSlotFader& fader, const float* input, float* output)
    {
        // The DSP gets a faded copy of the input, because the untouched input is still needed for
        // the crossfade below.
        alignas(16) float scratch[kSamples];
        double f = fader.mFade;
        for (int k = 0; k < EffectSlotFader::kFrames; ++k) {
            // Each frame covers 1/256 of the distance left to 1. From 0, the first frame gives
            // 0.0039 and 64 frames reach about 0.22.
            f += (1.0 - f) / 256.0;
            scratch[2 * k] = static_cast<float>(input[2 * k] * f);
            scratch[2 * k + 1] = static_cast<float>(input[2 * k + 1] * f);
        }
        fader.mDsp->Process(fader, scratch, output);
        // Restarts from the same value as the first loop, so frame k has the same fade factor on
        // the way in and on the way out. The mix reads input after the DSP has written output, so
        // the two must not overlap.
        f = fader.mFade;
        for (int k = 0; k < kSamples; k += 2) {
            f += (1.0 - f) / 256.0;
            output[k] = static_cast<float>(input[k] + (output[k] - input[k]) * f);
            output[k + 1] = static_cast<float>(input[k + 1] + (output[k + 1] - input[k + 1]) * f);
        }
        fader.mFade = f;
        // The ramp only approaches 1, so a threshold ends it. Setting mFade to 1 matches the
        // unmixed output of the On state and gives a later fade-out its full starting level.
        if (static_cast<float>(f) >= EffectSlotFader::kFadeInEnd) {
            fader.mState = &kEffectSlotStateOn;
            fader.mFade = 1.0;
        }
    }

    static void ProcessOn(EffectSlotFader& fader, const float* input, float* output)
    {
        fader.mDsp->Process(fader, input, output);
    }

    static void ProcessFadeOut(EffectSlotFader& fader, const float* input, float* output)
    {
        fader.mDsp->Process(fader, input, output);
        double f = fader.mFade;
        for (int k = 0; k < kSamples; k += 2) {
            // This is 255/256, the mirror of the fade-in step: from 1.0, 64 frames bring the
            // factor down to about 0.78.
            f *= 0.99609375;
            output[k] = static_cast<float>(input[k] + (output[k] - input[k]) * f);
            output[k + 1] = static_cast<float>(input[k + 1] + (output[k + 1] - input[k + 1]) * f);
        }
        fader.mFade = f;
        // The state is Off right after this, so ProcessBlock can acknowledge a disable in the same
        // block; a waiting algorithm starts with the next block's update.
        if (static_cast<float>(f) <= EffectSlotFader::kFadeOutEnd)
            fader.Stop();
    }
};

const EffectSlotState kEffectSlotStateOff{"Off", &EffectSlotStateOperations::UpdateOff,
                                          &EffectSlotStateOperations::ProcessCopy, false};
const EffectSlotState kEffectSlotStateClrDly{"ClrDly", &EffectSlotStateOperations::UpdateNothing,
                                             &EffectSlotStateOperations::ProcessClearDelay, false};
const EffectSlotState kEffectSlotStateInit{"Init", &EffectSlotStateOperations::UpdateInit,
                                           &EffectSlotStateOperations::ProcessInit, true};
const EffectSlotState kEffectSlotStateDryToWet{"DryToWet", &EffectSlotStateOperations::UpdateRunning,
                                               &EffectSlotStateOperations::ProcessFadeIn, true};
const EffectSlotState kEffectSlotStateOn{"On", &EffectSlotStateOperations::UpdateRunning,
                                         &EffectSlotStateOperations::ProcessOn, true};
// The last field, acceptsCopies, is false here because the control block may already hold another
// algorithm's parameters while the old DSP is still fading out.
const EffectSlotState kEffectSlotStateWetToDry{"WetToDry", &EffectSlotStateOperations::UpdateNothing,
                                               &EffectSlotStateOperations::ProcessFadeOut, false};

EffectSlotFader::EffectSlotFader(int slotNumber, const EffectAlgorithmManager& algorithms)
    : mAlgorithms(algorithms), mSlotNumber(slotNumber)
{
    // Both this and the next line need the registry's entry 0 to exist; GetAlgorithm throws on an
    // empty registry.
    Reset();
    mLocalParams = mAlgorithms.GetAlgorithm(0).ConstructAudioRateParams(mLocalParamsRoom);
    mLocalAlgorithmIndex = 0;
}

void EffectSlotFader::Reset()
{
    Stop();
    mSoundingIndex = -1;
}

void EffectSlotFader::Stop()
{
    mState = &kEffectSlotStateOff;
    mFade = 0.0;
    mAlgorithm = &mAlgorithms.GetAlgorithm(0);
    mAlgorithmIndex = 0;
    // The DSP object is abandoned without a destructor call, and its area is reused by the next
    // ConstructDsp.
    mDsp = nullptr;
}

void EffectSlotFader::StartUse(const EffectSlotBlock& block)
{
    mSoundingIndex = block.header.soundingIndex;
    // One behind the block, so the generation counts as unacknowledged until the slot settles in
    // On or Off. Generation 5 gives 4, and 0 wraps to the largest unsigned value, which still
    // differs.
    mAcknowledgedGeneration = block.header.generation - 1;
    mMeters = {};
}

void EffectSlotFader::StartAlgorithm(const EffectSlotBlock& block)
{
    const std::int32_t index = block.GetAlgorithmIndex();
    // An index the registry does not have runs as the bypass, like an
    // algorithm that needs more delay memory than the slot has.
    const EffectAlgorithmBase* algorithm = &mAlgorithms.GetAlgorithm(0);
    if (index >= 0 && static_cast<std::size_t>(index) < mAlgorithms.GetEntryCount()) {
        const EffectAlgorithmBase& requested = mAlgorithms.GetAlgorithm(static_cast<std::size_t>(index));
        if (requested.GetDelayMemoryWords() <= mDelayMemoryWords)
            algorithm = &requested;
    }
    // Clearing must precede construction, or it would wipe the new object.
    if (algorithm->ClearsDspArea())
        std::memset(mDspArea, 0, sizeof(mDspArea));
    mDsp = algorithm->ConstructDsp(mDspArea);
    mAlgorithm = algorithm;
    mAlgorithmIndex = index;

    const std::uint32_t words = algorithm->GetDelayMemoryWords();
    if (words > 0 && algorithm->ClearsDelayMemory()) {
        // The memory starts on a 64-byte boundary, so only the words past the
        // last multiple of four are cleared at once; the rest is paced.
        const std::uint32_t paced = words & ~std::uint32_t{3};
        // With 1002 words, paced is 1000: the last two are zeroed now and the cursor covers the
        // rest over later blocks. With 3 words, paced is 0 and the slot goes straight to Init.
        std::memset(mDelayMemory.data() + paced, 0, (words - paced) * sizeof(std::uint32_t));
        mClearCursor = mDelayMemory.data();
        mWordsLeftToClear = paced;
        mState = paced > 0 ? &kEffectSlotStateClrDly : &kEffectSlotStateInit;
    } else {
        mState = &kEffectSlotStateInit;
    }
}

void EffectSlotFader::CopyParams(const EffectSlotBlock& block)
{
    mLocalHeader = block.header;
    mLocalAlgorithmIndex = -1;
    mLocalParams = nullptr;
    if (const EffectBaseAudioRateParams* params = block.GetParams()) {
        mLocalParams = params->CopyInto(mLocalParamsRoom);
        mLocalAlgorithmIndex = block.GetAlgorithmIndex();
    }
    mLastAppliedStamp = block.header.stamp;
    // Tells "nothing copied yet" apart from a block whose stamp happens to equal the initial
    // value.
    mStampApplied = true;
}

void EffectSlotFader::ProcessBlock(const EffectSlotBlock& block, const float* input, float* output)
{
    if (mSoundingIndex < 0) {
        CopyBlock(input, output);
        return;
    }
    // The update may change mState, and the lines below read it afresh: a block that enables an
    // Off slot is already processed by ClrDly or Init.
    mState->update(*this, block);
    // A block of another algorithm than the local one is copied even under an
    // unchanged stamp, so a DSP never reads another effect's parameters.
    if (mState->acceptsCopies &&
        (!mStampApplied || mLastAppliedStamp != block.header.stamp ||
         mLocalAlgorithmIndex != block.GetAlgorithmIndex()))
        CopyParams(block);
    mState->process(*this, input, output);
    // During clearing and fading the old generation stays, so a change counts as followed only
    // once the state agrees with the enabled flag.
    if ((mState == &kEffectSlotStateOn && block.header.enabled) ||
        (mState == &kEffectSlotStateOff && !block.header.enabled))
        mAcknowledgedGeneration = block.header.generation;
    UpdateMeters(block, input, output);
}

std::int16_t EffectSlotFader::ConvertPeak(float peak)
{
    // Full scale 1.0 becomes 2^29 and, after the shift by 16, 8192. A peak of 4.0 would reach 2^31
    // and is limited first, since converting an out-of-range double to an integer is undefined; it
    // gives 32767. NaN fails both comparisons and gives 0.
    const double scaled = std::fabs(static_cast<double>(peak)) * 536870912.0;  // 2^29
    std::int32_t q29 = 0;
    if (scaled >= 2147483647.0)
        q29 = std::numeric_limits<std::int32_t>::max();
    else if (scaled > 0.0)
        q29 = static_cast<std::int32_t>(scaled);
    return static_cast<std::int16_t>(q29 >> 16);
}

void EffectSlotFader::UpdateMeters(const EffectSlotBlock& block, const float* input, const float* output)
{
    float peaks[kMeterCount] = {0.0f, 0.0f, 0.0f, 0.0f};
    for (int k = 0; k < kSamples; k += 2) {
        const float values[kMeterCount] = {std::fabs(input[k]), std::fabs(input[k + 1]), std::fabs(output[k]),
                                           std::fabs(output[k + 1])};
        for (std::size_t m = 0; m < kMeterCount; ++m) {
            if (values[m] > peaks[m])
                peaks[m] = values[m];
        }
    }
    for (std::size_t m = 0; m < kMeterCount; ++m) {
        EffectSlotMeter& meter = mMeters[m];
        // The largest peak is held until the reader returns its count. With 8192 held at count 3
        // and 2 acknowledged, a peak of 4096 changes nothing; once 3 is acknowledged, the value
        // drops to 0 and the same peak is stored under count 4.
        if (block.header.meterAcknowledgements[m] == meter.count)
            meter.value = 0;
        const std::int16_t value = ConvertPeak(peaks[m]);
        if (value > meter.value) {
            ++meter.count;
            meter.value = value;
        }
    }
}

} // namespace Quorvane
