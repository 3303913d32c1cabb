#include "SubRate/Fx/EffectSlotLfoContext.h"

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotBlock.h"
#include "SubRate/Fx/EffectSlotFader.h"
#include "SubRate/Mixer/Mixer.h"

namespace Quorvane {
namespace {

// The fader's sounding index as a slot's start takes it from the block.
void StartSounding(EffectSlotFader& fader, int soundingIndex)
{
    EffectSlotBlock block;
    block.header.soundingIndex = static_cast<std::int8_t>(soundingIndex);
    fader.StartUse(block);
}

// With the installed context's Mixer: its common LFO ramps and the slot the
// fader sounds in (whatever it is, also none).
TEST(EffectSlotLfoContextTest, TheInstalledMixersRampsAndTheFadersSoundingSlot)
{
    Context context;
    Context::ScopedInstall install(&context);
    Mixer& mixer = Mixer::Install(context);
    EffectAlgorithmManager algorithms;
    EffectSlotFader fader(0, algorithms);
    for (int slot : {0, 1, -1}) {
        StartSounding(fader, slot);
        const EffectLfoAudioContext lfo = GetEffectLfoAudioContext(fader);
        EXPECT_EQ(lfo.commonLfoRamps, &mixer.GetCommonFxLfoRamps()) << slot;
        EXPECT_EQ(lfo.performanceSlot, slot);
    }
}

// Without a Mixer in the installed context (or without a context) there are
// no ramps: a synced LFO runs on its own clock.
TEST(EffectSlotLfoContextTest, NoRampsWithoutAMixerOrAContext)
{
    EffectAlgorithmManager algorithms;
    EffectSlotFader fader(0, algorithms);
    StartSounding(fader, 1);
    {
        Context context;
        Context::ScopedInstall install(&context);
        const EffectLfoAudioContext lfo = GetEffectLfoAudioContext(fader);
        EXPECT_EQ(lfo.commonLfoRamps, nullptr);
        EXPECT_EQ(lfo.performanceSlot, 1);
    }
    Context::ScopedInstall none(nullptr);
    EXPECT_EQ(GetEffectLfoAudioContext(fader).commonLfoRamps, nullptr);
}

} // namespace
} // namespace Quorvane
