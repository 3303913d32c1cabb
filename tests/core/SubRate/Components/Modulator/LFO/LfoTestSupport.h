#pragma once

// A common (channel) LFO on settable sources, stepped by hand, and the
// engine's slot clocks for tempo sync.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

#include "Engine/Context/Context.h"
#include "Engine/Context/LaneMask.h"
#include "Engine/EngineBlockSchedule.h"
#include "SubRate/Components/Modulator/LFO/LFO.h"
#include "SubRate/Modulation/ChannelValues.h"
#include "SubRate/Modulation/Modulation.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"

namespace Quorvane::Testing {

inline constexpr std::uint32_t kLfoCycle = 0x80000000u;

// The phase moved from `before` to `after` within one cycle.
inline std::uint32_t PhaseStep(std::uint32_t before, std::uint32_t after)
{
    return (after - before) & 0x7FFFFFFFu;
}

class LfoFixture : public testing::Test {
protected:
    LfoFixture() { InstallModulationFactory(); }

    // A new LFO (common unless `voice`) stepping every `stepInterval`
    // blocks, with a fresh params block.
    LFO& Make(int stepInterval = 1, bool voice = false)
    {
        lfo = std::make_unique<LFO>(&context, stepInterval, voice);
        params = static_cast<LfoSubRateParams*>(lfo->CreateSubRateParams(storage.bytes));
        return *lfo;
    }
    void Set(Object& parameter, int value) { parameter.SetValue(Int(value), Object::DIRECT); }
    // Lanes of `bits` restarted on the channel data.
    void Restart(std::uint32_t bits = 1u)
    {
        for (int lane = 0; lane < 4; ++lane)
            if ((bits >> lane) & 1u)
                lfo->RestartLane(channel, *params, lane);
    }
    void Step(std::uint32_t bits = 1u) { lfo->ProcessSubRate(channel, *params, LaneMaskFromBits(bits)); }
    float Value(int lane = 0) const { return params->outputs[0].value[lane]; }
    float Companion(int lane = 0) const { return params->outputs[0].companion[lane]; }

    // The engine's slot clocks, with `ticksPerBlock` in slot 0 (and 1).
    void SetClock(double ticksPerBlock)
    {
        if (schedule == nullptr)
            schedule = &mContext.GetComponents().Emplace<EngineBlockSchedule>(mContext);
        auto& clocks = const_cast<SoundingSlotClocks&>(schedule->GetSlotClocks());
        const auto advance = static_cast<std::int64_t>(ticksPerBlock * 4294967296.0);
        clocks.Set(0, 0, advance);
        clocks.Set(1, 0, advance);
    }

    // A modulation of `parameter` by settable source `source` (0 .. 3).
    Modulation& Modulate(IntParameter& parameter, int source, int intensity)
    {
        parameter.CreateChildObject(-1, 1, Object::DIRECT);
        auto& modulation = *dynamic_cast<Modulation*>(parameter.GetChildObject(parameter.GetNumChildren() - 1));
        modulation.GetSource().SetValue(Int(447 + 4 * source), Object::DIRECT);
        modulation.GetIntensity().SetValue(Int(intensity), Object::DIRECT);
        return modulation;
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    EngineBlockSchedule* schedule = nullptr;
    SettableContext context;
    ChannelValues channel;
    ModulatorParamsStorage storage;
    std::unique_ptr<LFO> lfo;
    LfoSubRateParams* params = nullptr;
};

} // namespace Quorvane::Testing
