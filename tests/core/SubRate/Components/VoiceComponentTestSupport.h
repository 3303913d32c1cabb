#pragma once

// What the tests of the voice components (pitch, amplifier, pan) share: the
// modulation tree of the modulation tests (a context with fixed sources and
// an owner "Program" whose children find it), the modulation factory, a
// voice pool whose voices fill one vector lane by lane, and the vector's
// track view with a scale of per-key offsets.

#include <array>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <unistd.h>

#include "TestSupport/IntValue.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "Engine/Voice/VoiceScale.h"
#include "Engine/Voice/VoiceTrackView.h"
#include "SubRate/Modulation/Modulation.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/ToolRun.h"
#include "core/Engine/Voice/FakeVoicePatch.h"
#include "core/SubRate/Modulation/ModulationTestSupport.h"

namespace Quorvane::Testing {

inline void Set(ServerObject& parameter, int value)
{
    parameter.SetValue(Int(value), Object::DIRECT);
}

// A fixed source of one category, for the built-in modulations' filtered
// source lists.
class CategorySource : public FixedSource {
public:
    CategorySource(int category, float value, float second)
        : FixedSource(value, second, true), category(category)
    {
    }
    int GetCategory() const override { return category; }
    int category;
};

// A scale for the track view: an offset (16.16) per key, the same for every
// lane.
struct KeyTableScale : VoiceScale {
    std::int32_t GetPitchOffset(const SoundingVoiceVector&, int, int key) const override
    {
        return offsets[static_cast<std::size_t>(key & 127)];
    }
    std::array<std::int32_t, 128> offsets{};
};

class VoiceComponentTest : public ModulationTreeTest {
protected:
    static constexpr int kSourceId = ModulationSourceId::kFirstProgramModulator;
    static constexpr int kSecondSourceId = kSourceId + 4;
    static constexpr int kEgSourceId = kSourceId + 8;
    static constexpr int kLfoSourceId = kSourceId + 12;
    static constexpr int kKeyTrackSourceId = kSourceId + 16;

    VoiceComponentTest()
    {
        InstallModulationFactory();
        voices.patch.singleList = true;
        context.sources[kSourceId] = &source;
        context.sources[kSecondSourceId] = &secondSource;
        context.sources[kEgSourceId] = &egSource;
        context.sources[kLfoSourceId] = &lfoSource;
        context.sources[kKeyTrackSourceId] = &keyTrackSource;
    }
    ~VoiceComponentTest() override
    {
        SetParameterModulationFactory(nullptr);
    }

    // A voice in the next free lane (lanes 0, 1, 2, 3 of the first vector).
    Voice& AddVoice(int note, int velocity = 100)
    {
        VoiceInitialState* state = voices.initialStates.Acquire(&voices.patch, MidiMessage(0x90, note, velocity));
        Voice* voice = voices.pool.AllocateVoice(state, nullptr, nullptr);
        EXPECT_NE(voice, nullptr);
        voice->GetVector()->SetTrackView(&track);
        return *voice;
    }

    // A modulation of `parameter` from `sourceId` with `intensity`.
    Modulation& Modulate(ParameterBase& parameter, int sourceId, int intensity)
    {
        parameter.CreateChildObject(-1, 1, Object::DIRECT);
        auto* modulation = dynamic_cast<Modulation*>(parameter.GetChildObject(parameter.GetNumChildren() - 1));
        EXPECT_NE(modulation, nullptr);
        modulation->GetSource().SetValue(Int(sourceId), Object::DIRECT);
        modulation->GetIntensity().SetValue(Int(intensity), Object::DIRECT);
        return *modulation;
    }

    // The text protoc prints for `bytes` as message `type` of `protoFile`.
    static std::string DecodeWithProtoc(const std::string& bytes, const std::string& type, const std::string& protoFile)
    {
        return TestSupport::DecodeWithProtoc(bytes, type, protoFile);
    }

    FixedSource source{1.0f, 0.5f, true};
    FixedSource secondSource{-0.5f};
    CategorySource egSource{ModulationSource::CATEGORY_EG, 1.0f, 0.5f};
    CategorySource lfoSource{ModulationSource::CATEGORY_LFO, 0.5f, 0.25f};
    CategorySource keyTrackSource{ModulationSource::CATEGORY_KEY_TRACK, -0.25f, 0.0f};
    VoiceTrackView track;
    VoiceFixture voices{16};
};

} // namespace Quorvane::Testing
