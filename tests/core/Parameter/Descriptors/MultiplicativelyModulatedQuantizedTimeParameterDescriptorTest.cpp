#include <gtest/gtest.h>

#include <array>
#include <cstring>

#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/MultiplicativelyModulatedQuantizedTimeParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ParameterModulation.h"

namespace Quorvane {
namespace {

using TimeDescriptor = MultiplicativelyModulatedQuantizedTimeParameterDescriptor;

constexpr float kOctave = 1.0f / 12.0f;  // with full scale 1200: x = 100

class FixedModulation : public ParameterModulation {
public:
    explicit FixedModulation(Float4 contribution) : ParameterModulation(""), contribution(contribution) {}
    void WriteToMessage(ZarnProtocolMessage::Modulation&) override {}
    void ReadFromMessage(const ZarnProtocolMessage::Modulation&) override {}
    Float4 GetModulationValue(ParameterBase&, SoundingVoiceVector*) override { return contribution; }
    Float4 contribution;
};

SoundingVoiceVector* Voices()
{
    static int dummy;
    return reinterpret_cast<SoundingVoiceVector*>(&dummy);
}

std::array<std::int32_t, 4> Lanes(Int4 value)
{
    std::array<std::int32_t, 4> lanes;
    const Int4Native native = value.GetNative();
    std::memcpy(lanes.data(), &native, sizeof lanes);
    return lanes;
}

class ModulatedTimeTest : public testing::Test {
protected:
    void SetUp() override
    {
        ASSERT_EQ(mTime.GetMinimumInt(), 0);
        ASSERT_EQ(mTime.GetMaximumInt(), 1200);
        ASSERT_NE(mTime.GetModulationIntensityDescriptor(), nullptr);
        ASSERT_EQ(mTime.GetModulationIntensityDescriptor()->GetMagnitude(), 1200);
    }
    IntParameter& Parameter(const TimeDescriptor& descriptor, int value, Float4 modulation)
    {
        mParameter.Initialize("Time", const_cast<TimeDescriptor*>(&descriptor), ParameterValue(std::int32_t{value}),
                              1);
        mParameter.AddChildObject(new FixedModulation(modulation));
        return mParameter;
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    // One quantum per second: 0 to 1200 quanta, minimum base 5, scaling up
    // to 2000 (above the maximum).
    TimeDescriptor mTime{"Time", true, 0.0f, 1200.0f, 0.0f, 2000.0f, 5.0f, 1.0f};
    // Scaling up to 1000, inside the range; times from 10.
    TimeDescriptor mInner{"Inner Time", true, 10.0f, 1200.0f, 0.0f, 1000.0f, 5.0f, 1.0f};
    IntParameter mParameter;
};

TEST_F(ModulatedTimeTest, OneLane)
{
    const struct {
        int value;
        float modulation;
        int time;
    } cases[] = {
        {100, 0.0f, 100},     {3, 0.0f, 3},           // no modulation: the value, whatever the minimum base
        {100, kOctave, 200},  {100, -kOctave, 50},    // an octave either way
        {0, kOctave, 10},     {0, -kOctave, 0},       // lengthening starts from the minimum base
        {3, kOctave, 10},     {3, -kOctave, 2},       // 1.5 rounds to even
        {1000, kOctave, 1200},                        // clamped to the maximum
        {100, 2.0f, 1200},                            // the amount is clamped to the intensity range first
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " by " << c.modulation);
        IntParameter parameter;
        parameter.Initialize("Time", &mTime, ParameterValue(std::int32_t{c.value}), 1);
        parameter.AddChildObject(new FixedModulation(Float4(c.modulation)));
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(mTime.GetModulatedTime(parameter, Voices(), lane), c.time);
        EXPECT_EQ(Lanes(mTime.GetModulatedTimes(parameter, Voices())),
                  (std::array<std::int32_t, 4>{c.time, c.time, c.time, c.time}));
    }
}

TEST_F(ModulatedTimeTest, FourLanes)
{
    IntParameter& parameter = Parameter(mTime, 100, Float4(0.0f, kOctave, -kOctave, 3.0f * kOctave));
    EXPECT_EQ(Lanes(mTime.GetModulatedTimes(parameter, Voices())), (std::array<std::int32_t, 4>{100, 200, 50, 800}));
    EXPECT_EQ(mTime.GetModulatedTime(parameter, Voices(), 3), 800);
}

TEST_F(ModulatedTimeTest, ScaledTimeStaysInsideTheRange)
{
    const struct {
        const TimeDescriptor* descriptor;
        int value;
        bool weaken;
        float modulation;
        float scale;
        int time;
    } cases[] = {
        {&mTime, 100, false, 0.0f, 0.0f, 100},
        {&mInner, 100, false, 0.0f, 1.0f, 1000},   // exp(ln 1000)
        {&mTime, 100, false, 0.0f, 1.0f, 1200},    // 2000 lies above the maximum
        {&mTime, 100, false, 0.0f, -1.0f, 0},      // 0.001 quanta
        {&mInner, 100, false, 0.0f, -1.0f, 10},    // 0.001 lies below the minimum
        {&mInner, 100, false, 0.0f, 0.5f, 316},    // halfway between 100 and 1000 in logarithm
        {&mInner, 100, true, kOctave, 0.5f, 316},  // modulation ignored from 0.25
        {&mInner, 100, true, kOctave, 0.125f, 189},  // 133.35 by half an octave
        {&mInner, 100, false, kOctave, 0.125f, 267}, // 133.35 by an octave
        {&mInner, 100, true, kOctave, -0.5f, 10},  // 0.32 lengthened from the minimum base
        {&mTime, 1000, false, kOctave, 1.0f, 1200},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.descriptor->GetName() << " " << c.value << " weaken " << c.weaken
                                        << " by " << c.modulation << " scale " << c.scale);
        IntParameter parameter;
        parameter.Initialize("Time", const_cast<TimeDescriptor*>(c.descriptor),
                             ParameterValue(std::int32_t{c.value}), 1);
        parameter.AddChildObject(new FixedModulation(Float4(c.modulation)));
        const int time = c.descriptor->GetScaledModulatedTime(parameter, c.weaken, c.modulation, c.scale);
        EXPECT_EQ(time, c.time);
        EXPECT_GE(time, c.descriptor->GetMinimumInt());
        EXPECT_LE(time, c.descriptor->GetMaximumInt());
        EXPECT_EQ(c.descriptor->GetScaledModulatedTimeOfLane(parameter, Voices(), 2, c.weaken, c.scale), c.time);
    }
}

} // namespace
} // namespace Quorvane
