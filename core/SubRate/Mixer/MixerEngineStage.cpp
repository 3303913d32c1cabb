/*
 * Ties the mixer into the engine's block schedule. PrepareBlock exchanges the buffers and
 * remembers where the period's output goes, ProcessBlock fills and scales that output, and
 * EndPeriod forgets it again.
 */
#include "SubRate/Mixer/MixerEngineStage.h"

#include <cstring>

#include "Engine/AudioBlock.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Mixer/BusBufferSet.h"
#include "SubRate/Mixer/MainOutputBase.h"
#include "SubRate/Mixer/Mixer.h"
#include "SubRate/Mixer/MixerBufferExchange.h"

namespace Quorvane {

void MixerEngineStage::ProcessMixerSubRate()
{
    mMixer.GetEffectSlots().ProcessMixerSubRate();
    if (MainOutputBase* output = mMixer.GetMainOutput())
        output->ProcessSubRate();
}

void MixerEngineStage::PrepareBlock(const float* input, float* output)
{
    ExchangeMixerBuffers(mMixer.GetBuffers(), mPartials, input);
    mOutput = output;
}

void MixerEngineStage::ProcessBlock()
{
    if (mOutput == nullptr)
        return;
    // When nothing wrote output 0 there is no copy, and the main output works on what the period's
    // output already holds.
    const FlaggedMixerBuffer& main = mMixer.GetBuffers().GetFinalOutput().outputs[0];
    if (main.written)
        std::memcpy(mOutput, main.frames.data(), sizeof(float) * AudioBlock::kSamples);
    // The main output's gain stage, last.
    if (MainOutputBase* output = mMixer.GetMainOutput())
        output->ProcessBlock(mOutput);
}

void MixerEngineStage::EndPeriod()
{
    mMixer.GetEffectSlots().EndPeriod();
    // Until the next PrepareBlock sets a pointer, ProcessBlock returns at once.
    mOutput = nullptr;
}

} // namespace Quorvane
