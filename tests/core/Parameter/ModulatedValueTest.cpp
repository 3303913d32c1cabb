/*
 * Exercises how an integer parameter combines its stored value with the modulations attached as
 * its children. The value is scaled to a fraction of the modulation range, the children's
 * contributions are added lane by lane, and the sum is clamped and, for some reads, rounded back
 * to parameter units. Further tests cover the shortcuts without children or voices, movement by an
 * intensity, the tracking of the latest change, and the recognition of per-voice sources. The
 * fixture keeps a context installed and owns the descriptors that the parameters point to.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ParameterModulation.h"
#include "Storage/ServerObject.h"

namespace Quorvane {
namespace ModulatedValueTests {

// A modulation with a fixed contribution, availability and selector numbers.
class FixedModulation : public ParameterModulation {
public:
    // By default the source is available and both selector numbers are -1, so a test names only
    // the property it is about.
    explicit FixedModulation(Float4 contribution, bool available = true, int source = -1, int intensitySource = -1)
        : ParameterModulation(""), contribution(contribution), available(available), source(source),
          intensitySource(intensitySource)
    {
    }
    void WriteToMessage(ZarnProtocolMessage::Modulation&) override {}
    void ReadFromMessage(const ZarnProtocolMessage::Modulation&) override {}
    Float4 GetModulationValue(ParameterBase&, const ModulationSourceData*) override { return contribution; }
    bool IsSourceAvailable(const ModulationSourceData*) override { return available; }
    int GetSourceSelectorNumber() const override { return source; }
    int GetIntensityModulationSelectorNumber() const override { return intensitySource; }

    Float4 contribution;
    bool available;
    int source;
    int intensitySource;
};

std::array<std::int32_t, 4> Lanes(Int4 value)
{
    // The native vector is copied out bytewise, which avoids reading it through a pointer of
    // another type.
    std::array<std::int32_t, 4> lanes;
    const Int4Native native = value.GetNative();
    std::memcpy(lanes.data(), &native, sizeof lanes);
    return lanes;
}

std::array<float, 4> Lanes(Float4 value)
{
    std::array<float, 4> lanes;
    value.Store(lanes.data());
    return lanes;
}

// Any non-null vector: the test modulations do not look at it.
const ModulationSourceData* Voices()
{
    static int dummy;
    return reinterpret_cast<const ModulationSourceData*>(&dummy);
}

// The same address as the object model's voice-vector argument.
SoundingVoiceVector* VoiceVector()
{
    return const_cast<SoundingVoiceVector*>(reinterpret_cast<const SoundingVoiceVector*>(Voices()));
}

class ModulatedValueTest : public testing::Test {
protected:
    // Returns a reference that stays valid when more descriptors are made: growing the vector
    // moves the unique_ptrs, not the objects they own. The fixture outlives the locals of a test
    // body, so a parameter never outlasts its descriptor.
    BasicParameterDescriptor& Descriptor(int minimum, int maximum)
    {
        mDescriptors.push_back(std::make_unique<BasicParameterDescriptor>(
            "Modulated", minimum, maximum, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, true));
        return *mDescriptors.back();
    }
    void Add(IntParameter& parameter, FixedModulation* modulation) { parameter.AddChildObject(modulation); }

    // The order of these members matters: the context is built before it is installed, and the
    // descriptors, declared last, are destroyed while it is still installed.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    std::vector<std::unique_ptr<BasicParameterDescriptor>> mDescriptors;
};

// One parameter set-up with its expected reads. Each entry of contributions becomes one child
// modulation; clamped is in fractions of the scale, rounded in parameter units.
struct SumCase {
    int minimum, maximum, value;
    std::vector<std::array<float, 4>> contributions;
    std::array<float, 4> clamped;
    std::array<std::int32_t, 4> rounded;
};

TEST_F(ModulatedValueTest, SumsClampsAndRounds)
{
    // The scale is the larger magnitude of the two bounds, such as 4 for -4 to 4. In the third
    // case the lanes sum to -0.625, 0.625, -0.375 and 0.375, which are -2.5, 2.5, -1.5 and 1.5 in
    // units, and rounding halves upwards gives -2, 3, -1 and 2.
    const SumCase cases[] = {
        // 0.5 + 0.7 clamps at hi.
        {-100, 100, 50, {{0.7f, 0.7f, 0.7f, 0.7f}}, {1.0f, 1.0f, 1.0f, 1.0f}, {100, 100, 100, 100}},
        // 64/127 - 1 clamps at lo.
        {0, 127, 64, {{-1.0f, -1.0f, -1.0f, -1.0f}}, {0.0f, 0.0f, 0.0f, 0.0f}, {0, 0, 0, 0}},
        // Two children add lane by lane; halves round upwards.
        {-4, 4, 0, {{-0.5f, 0.5f, -0.25f, 0.25f}, {-0.125f, 0.125f, -0.125f, 0.125f}},
         {-0.625f, 0.625f, -0.375f, 0.375f}, {-2, 3, -1, 2}},
        // Lanes differ; the lower bound holds per lane.
        {-4, 4, 2, {{-2.0f, 0.0f, 0.25f, 1.0f}}, {-1.0f, 0.5f, 0.75f, 1.0f}, {-4, 2, 3, 4}},
        // Modulation range 0 to 0: scale 0, everything 0.
        {0, 0, 0, {{0.7f, -0.7f, 1.0f, 0.0f}}, {0.0f, 0.0f, 0.0f, 0.0f}, {0, 0, 0, 0}},
    };
    for (const SumCase& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " value " << c.value);
        IntParameter parameter;
        parameter.Initialize("P", &Descriptor(c.minimum, c.maximum), ParameterValue(std::int32_t{c.value}), 1);
        for (const auto& lanes : c.contributions)
            Add(parameter, new FixedModulation(Float4::Load(lanes.data())));
        const auto clamped = Lanes(parameter.GetClampedModulatedValue(Voices()));
        for (int i = 0; i < 4; ++i)
            EXPECT_FLOAT_EQ(clamped[i], c.clamped[i]) << "lane " << i;
        // Compared exactly, since the rounded lanes are integers.
        EXPECT_EQ(Lanes(parameter.GetRoundedModulatedValue(Voices())), c.rounded);
    }
}

// What a component reads through the object interface: the control position
// of the lane's rounded modulated value.
TEST_F(ModulatedValueTest, ObjectInterfaceGivesTheControlPositionOfTheLane)
{
    ServerObject owner("Owner");
    IntParameter parameter;
    parameter.Initialize("P", &Descriptor(0, 100), ParameterValue(std::int32_t{75}), 1);
    owner.AddChildObject(&parameter);
    EXPECT_FLOAT_EQ(owner.GetModulatedValue(&parameter, VoiceVector(), 0), 0.75f);
    // Load has to copy the lanes at once, because the temporary array lives only to the end of
    // this statement.
    Add(parameter, new FixedModulation(Float4::Load(std::array<float, 4>{-0.5f, 0.0f, 0.25f, 0.5f}.data())));
    // The base is 0.75: lane 0 drops to 0.25, lane 2 just reaches 1.0, and lane 3 would be 1.25
    // but is clamped.
    const float expected[] = {0.25f, 0.75f, 1.0f, 1.0f};
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_FLOAT_EQ(owner.GetModulatedValue(&parameter, VoiceVector(), lane), expected[lane]) << "lane " << lane;
    // The parameter is a local variable and goes out of scope before the owner, so it is detached
    // first, with false because the owner must not delete it.
    owner.RemoveChildObjects(0, 1, false);
}

TEST_F(ModulatedValueTest, WithoutChildrenTheStoredValueIsReturnedUnchanged)
{
    IntParameter parameter;
    // Initialize does not clip: the value lies outside the modulation range.
    parameter.Initialize("P", &Descriptor(-100, 100), ParameterValue(std::int32_t{500}), 1);
    // Without children the rounded read skips the clamp as well, so 500 comes back whole; the
    // clamped read of the same value gives 1.0, as a later test shows.
    EXPECT_EQ(Lanes(parameter.GetRoundedModulatedValue(Voices())), (std::array<std::int32_t, 4>{500, 500, 500, 500}));
    EXPECT_EQ(Lanes(parameter.GetModulationSum(Voices())), (std::array<float, 4>{0, 0, 0, 0}));
    EXPECT_FALSE(parameter.HasAvailableModulationSource(Voices()));
}

TEST_F(ModulatedValueTest, NullVoiceVectorClampsTheBaseAlone)
{
    IntParameter parameter;
    parameter.Initialize("P", &Descriptor(-100, 100), ParameterValue(std::int32_t{50}), 1);
    // With a voice vector this contribution would take 0.5 to 1.2 and so to the clamp at 1.0; the
    // expected 0.5 shows that children are not consulted when the vector is null.
    Add(parameter, new FixedModulation(Float4(0.7f)));
    EXPECT_EQ(Lanes(parameter.GetClampedModulatedValue(nullptr)), (std::array<float, 4>{0.5f, 0.5f, 0.5f, 0.5f}));
}

// Without modulations the clamped reads take no sum; what they answer is bit
// for bit what a walked sum of zeros gives, the base clamped into the
// modulation range (a stored value outside it, a negative value over a range
// of 0 .. 0).
TEST_F(ModulatedValueTest, UnmodulatedClampedReadsMatchAWalkedSumOfZeros)
{
    struct Case {
        int minimum, maximum, value;
        float clamped;
    };
    // A stored 500 over a range of -100 to 100 is 5.0 and clamps to 1.0. The case with -5 has
    // scale 0, where the product would be a negative zero, yet the expected bits are those of
    // positive zero.
    const Case cases[] = {
        {-100, 100, 50, 0.5f}, {-100, 100, 500, 1.0f}, {-100, 100, -500, -1.0f}, {0, 0, -5, 0.0f}, {0, 127, 0, 0.0f},
    };
    // Compares the lanes as raw words, because a float comparison treats 0.0 and -0.0 as equal.
    const auto bits = [](Float4 value) {
        std::array<std::uint32_t, 4> words;
        const std::array<float, 4> lanes = Lanes(value);
        std::memcpy(words.data(), lanes.data(), sizeof words);
        return words;
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.minimum << ".." << c.maximum << " value " << c.value);
        IntParameter plain;
        IntParameter walked;
        for (IntParameter* parameter : {&plain, &walked})
            parameter->Initialize("P", &Descriptor(c.minimum, c.maximum), ParameterValue(std::int32_t{c.value}), 1);
        // A child that contributes zero forces the walk over the children without changing the
        // sum, which gives the reference for the unmodulated shortcut.
        Add(walked, new FixedModulation(Float4(0.0f)));
        EXPECT_EQ(bits(plain.GetClampedModulatedValue(Voices())), bits(walked.GetClampedModulatedValue(Voices())));
        EXPECT_EQ(bits(plain.GetClampedModulatedValue(Voices())), bits(Float4(c.clamped)));
        for (const float intensity : {0.0f, 0.5f, -1.0f}) {
            EXPECT_EQ(bits(plain.GetModulatedValueWithIntensity(Voices(), Float4(intensity))),
                      bits(walked.GetModulatedValueWithIntensity(Voices(), Float4(intensity))))
                << "intensity " << intensity;
        }
    }
}

TEST_F(ModulatedValueTest, IntensityMovesTheBaseTowardsTheBounds)
{
    IntParameter parameter;
    parameter.Initialize("P", &Descriptor(-100, 100), ParameterValue(std::int32_t{20}), 1);
    // Intensity covers a share of the distance to a bound, upwards when positive and downwards
    // when negative. From 0.2, an intensity of 0.5 gives 0.2 + 0.5 x 0.8 = 0.6, and -0.5 gives 0.2
    // - 0.5 x 1.2 = -0.4.
    EXPECT_FLOAT_EQ(parameter.GetValueWithIntensity(0.0f), 0.2f);
    EXPECT_FLOAT_EQ(parameter.GetValueWithIntensity(0.5f), 0.6f);
    EXPECT_FLOAT_EQ(parameter.GetValueWithIntensity(-0.5f), -0.4f);
    EXPECT_FLOAT_EQ(parameter.GetValueWithIntensity(1.0f), 1.0f);
    EXPECT_FLOAT_EQ(parameter.GetValueWithIntensity(-1.0f), -1.0f);

    Add(parameter, new FixedModulation(Float4(0.1f, 0.5f, -2.0f, 0.0f)));
    // Only lane 0 of the intensity counts; the 9.0 in the others would push the results to the
    // upper bound if it were used. The moved base is 0.6 in every lane, and then the contributions
    // are added and clamped: 0.7, 1.1 to 1.0, -1.4 to -1.0, and 0.6.
    const auto lanes = Lanes(parameter.GetModulatedValueWithIntensity(Voices(), Float4(0.5f, 9.0f, 9.0f, 9.0f)));
    EXPECT_FLOAT_EQ(lanes[0], 0.7f);
    EXPECT_FLOAT_EQ(lanes[1], 1.0f);
    EXPECT_FLOAT_EQ(lanes[2], -1.0f);
    EXPECT_FLOAT_EQ(lanes[3], 0.6f);
}

TEST_F(ModulatedValueTest, AvailabilityAsksChildrenInOrder)
{
    IntParameter parameter;
    parameter.Initialize("P", &Descriptor(-100, 100), ParameterValue(std::int32_t{0}), 1);
    Add(parameter, new FixedModulation(Float4(0.0f), false));
    EXPECT_FALSE(parameter.HasAvailableModulationSource(Voices()));
    // The unavailable child stays first, so a true answer shows that the search goes on past it.
    Add(parameter, new FixedModulation(Float4(0.0f), true));
    EXPECT_TRUE(parameter.HasAvailableModulationSource(Voices()));
}

TEST_F(ModulatedValueTest, LatestChangeFollowsWhicheverMovedLast)
{
    IntParameter parameter;
    parameter.Initialize("P", &Descriptor(-100, 100), ParameterValue(std::int32_t{10}), 1);
    // The caller keeps this state between reads; each call compares the current base and
    // modulation with what the state remembers, so one state must stay with one parameter.
    ModulatableIntParameterBase::LatestChangeState state;

    // The pointer is kept so that the test can alter the modulation after it was added; it is
    // valid only while the parameter keeps this child.
    auto* modulation = new FixedModulation(Float4(0.3f), false);
    Add(parameter, modulation);
    // No source available: the base, and the state remembers it.
    EXPECT_FLOAT_EQ(parameter.GetLatestChangeValue(Voices(), state), 0.1f);
    EXPECT_FALSE(state.active);

    // Becoming available counts as a movement even though the contribution is unchanged. The
    // result is the modulation's 0.3 alone, not 0.1 + 0.3.
    modulation->available = true;
    EXPECT_FLOAT_EQ(parameter.GetLatestChangeValue(Voices(), state), 0.3f);  // became active
    EXPECT_FLOAT_EQ(parameter.GetLatestChangeValue(Voices(), state), 0.3f);  // nothing moved

    parameter.SetValue(ParameterValue(std::int32_t{-40}), Object::DIRECT);
    EXPECT_FLOAT_EQ(parameter.GetLatestChangeValue(Voices(), state), -0.4f);  // the value moved
    EXPECT_FLOAT_EQ(parameter.GetLatestChangeValue(Voices(), state), -0.4f);  // and stays

    // Modulation takes over again from the base, and its 2.0 is limited to the upper bound.
    modulation->contribution = Float4(2.0f);
    EXPECT_FLOAT_EQ(parameter.GetLatestChangeValue(Voices(), state), 1.0f);  // modulation moved, clamped
}

TEST_F(ModulatedValueTest, PerVoiceSelectorsAreRecognised)
{
    struct Case {
        int source, intensitySource;
        bool perVoice;
    };
    // Pairs sit on both sides of the limits: 309 counts as per voice while 308 does not, and 703
    // and 958 count while 702 and 959 do not. Either the source or the intensity source is enough.
    const Case cases[] = {
        {-1, -1, false}, {5, 702, false}, {309, -1, true}, {-1, 309, true},
        {703, -1, true}, {958, -1, true}, {-1, 958, true}, {959, 308, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.source << "/" << c.intensitySource);
        IntParameter parameter;
        parameter.Initialize("P", &Descriptor(-100, 100), ParameterValue(std::int32_t{0}), 1);
        EXPECT_FALSE(parameter.IsModulatedPerVoice());
        // This first child has no per-voice selector, so a true result has to come from the second
        // one.
        Add(parameter, new FixedModulation(Float4(0.0f), true, 1, 2));
        Add(parameter, new FixedModulation(Float4(0.0f), true, c.source, c.intensitySource));
        EXPECT_EQ(parameter.IsModulatedPerVoice(), c.perVoice);
    }
}

} // namespace ModulatedValueTests
} // namespace Quorvane
