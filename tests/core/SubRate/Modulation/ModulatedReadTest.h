#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "SubRate/Modulation/ModulationBase.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "core/Engine/Voice/FakeVoicePatch.h"
#include "core/SubRate/Modulation/ModulationTestSupport.h"
#include "core/SubRate/Modulation/SourceTestData.h"

namespace Quorvane::Testing {

// A modulation tree with a source in the first program modulator slot, a
// channel with controllers, a held note and three voices of one vector
// playing over it, and the kinds of source data a modulated read is given:
// the vector over the channel's values, a vector without an owner, the
// channel values themselves and data of another class over the channel.
class ModulatedReadTest : public ModulationTreeTest {
protected:
    static constexpr int kSlot0 = ModulationSourceId::kFirstProgramModulator;

    ModulatedReadTest()
    {
        context.sources[kSlot0] = &slot0;
        channel.SetController(1, 90);
        channel.SetHighResolutionController(1, 90.25);
        channel.SetController(2, 30);
        channel.SetController(3, 0);
        channel.NoteOn(64, 99);
        fixture.allocator.GetVectorOwner().channelValues = &channel;
        fixture.blockCount.Advance();
        fixture.allocator.NoteOn(0, 60, 100);
        fixture.allocator.NoteOn(0, 72, 64);
        fixture.allocator.NoteOn(0, 30, 1);
        other.channel = &channel;
        other.notes = {10, 127, 0, 61};
        other.velocities = {0, 64, 127, 300};
    }
    ~ModulatedReadTest() override { fixture.allocator.StopAllVoices(); }

    const SoundingVoiceVector* Vector()
    {
        return fixture.allocator.GetClusters().GetFirst()->voices.GetFirst()->GetVector();
    }

    static ParameterValue Int(int value) { return ParameterValue(std::int32_t{value}); }

    static void Route(ModulationBase& modulation, int source, int intensity)
    {
        modulation.GetSource().SetValue(Int(source), Object::DIRECT);
        modulation.GetIntensity().SetValue(Int(intensity), Object::DIRECT);
    }

    // Every data kind a read is given.
    std::vector<std::pair<std::string, const ModulationSourceData*>> AllData()
    {
        return {{"vector over channel values", Vector()},
                {"vector without owner", &ownerless},
                {"channel values", &channel},
                {"other data", &other}};
    }

    // What the modulations' own contributions (their virtual calls) add up
    // to, to zeros in child order.
    static Float4 VirtualSum(IntParameter& parameter, const ModulationSourceData& data)
    {
        Float4 sum(0.0f);
        for (int i = 0; i < parameter.GetNumChildren(); ++i)
            sum += static_cast<ParameterModulation*>(parameter.GetChildObject(i))->GetModulationValue(parameter, &data);
        return sum;
    }

    FixedSource slot0{0.5f};
    VoiceFixture fixture{4};
    SoundingVoiceVector ownerless;
    FakeVoiceData other;
};

} // namespace Quorvane::Testing
