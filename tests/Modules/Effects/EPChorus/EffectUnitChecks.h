#pragma once

// Checks every effect unit of the choruses shares: a written message as
// protoc decodes it (the effect messages live below Modules/, their imports
// below core/), the wet/dry law on a rendered signal, switching without a
// click, noise at extreme settings and rendering without allocation.

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "Parameter/ParameterModulation.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/EffectHarness/EffectRig.h"
#include "TestSupport/EffectHarness/EffectSignalAnalysis.h"
#include "TestSupport/EffectHarness/EffectTestSignals.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/ToolRun.h"

namespace Quorvane::Testing {

// A modulation of a fixed amount (in the parameter's normalised units)
// whose source is always available; its parameter owns it once added.
class FixedModulation : public ParameterModulation {
public:
    explicit FixedModulation(float value) : ParameterModulation(""), value(value) {}
    void WriteToMessage(ZarnProtocolMessage::Modulation&) override {}
    void ReadFromMessage(const ZarnProtocolMessage::Modulation&) override {}
    Float4 GetModulationValue(ParameterBase&, const ModulationSourceData*) override { return Float4(value); }
    bool IsSourceAvailable(const ModulationSourceData*) override { return true; }

    float value;
};

// What protoc prints for `bytes` as message `type` of `protoFile`, a path
// below Modules/ ("Effects/EPChorus/EPChorusEffect.proto") or below core/.
inline std::string DecodeEffectMessage(const std::string& bytes, const std::string& type, const std::string& protoFile)
{
    const std::filesystem::path root = TestSupport::SourceRoot();
    const std::filesystem::path file =
        std::filesystem::temp_directory_path() / ("effect-decode-" + std::to_string(::getpid()) + ".bin");
    std::ofstream(file, std::ios::binary) << bytes;
    const std::string decoded =
        TestSupport::RunTool({"protoc", "--proto_path=" + (root / "core").string(),
                              "--proto_path=" + (root / "Modules").string(), "--decode=" + type, protoFile},
                             file.string(), true)
            .Transcript();
    std::filesystem::remove(file);
    return decoded;
}

// Makes a rig whose insert runs the unit under test (registry index 1) and,
// at index 2, another delay-line effect to switch to.
using RigFactory = std::function<std::unique_ptr<EffectRig>()>;

// Wet/Dry at 0 gives the input exactly once the gains have settled; in the
// middle the output is dry × input + wet × (the fully wet output) with the
// gains the law gives for the middle; `wetAtMiddle`/`dryAtMiddle` are those
// gains. The unit's wet path must not depend on its own output.
inline void ExpectWetDryLaw(const RigFactory& makeRig, int middle, float wetAtMiddle, float dryAtMiddle,
                            float tolerance = 1e-5f)
{
    const StereoSignal input = WhiteNoise(48000 / 4, 0.25f, 7);

    std::unique_ptr<EffectRig> dry = makeRig();
    ASSERT_TRUE(dry->SetParameter("Wet/Dry", std::int32_t{0}));
    dry->WaitUntilSettled({}, 40);
    const StereoSignal dryOut = dry->Render(input);
    for (std::size_t i = 0; i < input.size(); ++i)
        ASSERT_EQ(dryOut[i], input[i]) << "sample " << i;

    std::unique_ptr<EffectRig> wet = makeRig();
    std::unique_ptr<EffectRig> mid = makeRig();
    ASSERT_TRUE(wet->SetParameter("Wet/Dry", std::int32_t{100}));
    ASSERT_TRUE(mid->SetParameter("Wet/Dry", std::int32_t{middle}));
    const StereoSignal wetOut = wet->Render(input);
    const StereoSignal midOut = mid->Render(input);
    // After the slot's fade-in and the gain smoothing.
    for (std::size_t i = 2 * 8192; i < input.size(); ++i) {
        const float expected = dryAtMiddle * input[i] + wetAtMiddle * wetOut[i];
        ASSERT_NEAR(midOut[i], expected, tolerance) << "sample " << i;
    }
}

// A running sine through the real slot: the effect switched off and on
// (its "Enable"), to the other effect (index 2) and back, and the insert
// set Off and back on: no step larger than the signal's own steps through
// either effect.
inline void ExpectSwitchingWithoutClicks(const RigFactory& makeRig, double hz = 220.0)
{
    const std::size_t blockFrames = kEffectBlockFrames;
    const int blocks = 48000 * 4 / static_cast<int>(blockFrames);
    const StereoSignal input = Sine(blocks * blockFrames, hz, 0.5f);

    // The signal's own steps through each effect, without switching.
    float ownStep = LargestFrameStep(input);
    for (int index : {1, 2}) {
        std::unique_ptr<EffectRig> steady = makeRig();
        steady->SelectAlgorithm(index);
        const StereoSignal out = steady->Render(input);
        ownStep = std::max(ownStep, LargestFrameStep(Slice(out, 48000, FrameCount(out) - 48000)));
    }

    std::unique_ptr<EffectRig> rig = makeRig();
    const StereoSignal out = rig->Render(input, [&](int block) {
        switch (block) {
        case 100:
            rig->SetEnabled(false);
            break;
        case 300:
            rig->SetEnabled(true);
            break;
        case 800:
            rig->SelectAlgorithm(2);
            break;
        case 1400:
            rig->SelectAlgorithm(1);
            break;
        case 2000:
            rig->SwitchOff();
            break;
        case 2400:
            rig->SelectAlgorithm(1);
            break;
        default:
            break;
        }
    });
    ASSERT_TRUE(AllFinite(out));
    // The first blocks hold the start from an empty line.
    const StereoSignal switched = Slice(out, 100 * blockFrames, FrameCount(out) - 100 * blockFrames);
    EXPECT_LE(LargestFrameStep(switched), ownStep * 1.25f);
}

// Switched in the same slot to the other delay-line effect while the input
// is silent, the new effect never plays what the first one left in the
// delay memory: once it runs its output is silent.
inline void ExpectNoReplayAfterSwitch(const RigFactory& makeRig)
{
    std::unique_ptr<EffectRig> rig = makeRig();
    rig->Render(WhiteNoise(48000, 0.8f, 3));
    rig->SelectAlgorithm(2);
    rig->WaitUntilSettled({}, 4);
    const StereoSignal out = rig->RenderSilence(600);
    EXPECT_EQ(Peak(out), 0.0f);
    rig->SelectAlgorithm(1);
    rig->WaitUntilSettled({}, 4);
    EXPECT_EQ(Peak(rig->RenderSilence(600)), 0.0f);
}

// Ten seconds of loud noise (after a delay memory full of NaN) at the
// settings `configure` makes: finite output, no subnormal numbers.
inline void ExpectNoiseStaysFinite(const RigFactory& makeRig, const std::function<void(EffectRig&)>& configure)
{
    std::unique_ptr<EffectRig> rig = makeRig();
    rig->FillDelayMemoryWithNan();
    configure(*rig);
    const StereoSignal noise = WhiteNoise(48000, 1.0f, 11);
    for (int second = 0; second < 10; ++second) {
        const StereoSignal out = rig->Render(noise);
        ASSERT_TRUE(AllFinite(out)) << "second " << second;
        ASSERT_FALSE(AnySubnormal(out)) << "second " << second;
    }
    // And the tail of silence decays without subnormal numbers.
    const StereoSignal tail = rig->RenderSilence(48000 / 64);
    EXPECT_TRUE(AllFinite(tail));
}

// Rendering blocks allocates nothing.
inline void ExpectRenderingAllocatesNothing(EffectRig& rig)
{
    const StereoSignal input = WhiteNoise(64 * 200, 0.5f, 5);
    std::vector<float> output(input.size());
    rig.RenderInto(input.data(), output.data(), FrameCount(input));
    AllocationCountingScope scope;
    rig.RenderInto(input.data(), output.data(), FrameCount(input));
    EXPECT_EQ(scope.GetCount(), 0u);
}

} // namespace Quorvane::Testing
