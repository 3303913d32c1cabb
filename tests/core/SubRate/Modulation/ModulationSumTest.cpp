#include "SubRate/Modulation/ModulationSum.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "SubRate/Modulation/BuiltInModulation.h"
#include "SubRate/Modulation/ChannelModulationSources.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "core/Engine/Voice/FakeVoicePatch.h"
#include "core/SubRate/Modulation/ModulationTestSupport.h"
#include "core/SubRate/Modulation/SourceTestData.h"

namespace Quorvane {
namespace {

using Testing::FixedSource;
namespace SourceId = ModulationSourceId;

constexpr int kSlot0 = SourceId::kFirstProgramModulator;

std::array<std::uint32_t, 4> Bits(Float4 value)
{
    std::array<std::uint32_t, 4> bits;
    const Float4Native native = value.GetNative();
    std::memcpy(bits.data(), &native, sizeof(bits));
    return bits;
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// A modulation of another class: the sum calls it.
class ForeignModulation : public ParameterModulation {
public:
    ForeignModulation() : ParameterModulation("Foreign") {}
    void WriteToMessage(ZarnProtocolMessage::Modulation&) override {}
    void ReadFromMessage(const ZarnProtocolMessage::Modulation&) override {}
    Float4 GetModulationValue(ParameterBase&, const ModulationSourceData*) override
    {
        return Float4(0.1f, -0.2f, 0.3f, 7.0f);
    }
};

class ModulationSumTest : public Testing::ModulationTreeTest {
protected:
    ModulationSumTest()
    {
        context.sources[kSlot0] = &slot0;
        channel.SetController(1, 90);
        channel.SetHighResolutionController(1, 90.25);
        channel.SetController(2, 30);
        channel.NoteOn(64, 99);
        fixture.allocator.GetVectorOwner().channelValues = &channel;
        fixture.blockCount.Advance();
        fixture.allocator.NoteOn(0, 60, 100);
        fixture.allocator.NoteOn(0, 72, 64);
        fixture.allocator.NoteOn(0, 30, 1);
    }
    ~ModulationSumTest() override { fixture.allocator.StopAllVoices(); }

    const SoundingVoiceVector* Vector()
    {
        return fixture.allocator.GetClusters().GetFirst()->voices.GetFirst()->GetVector();
    }

    void Route(ModulationBase& modulation, int source, int intensity)
    {
        modulation.GetSource().SetValue(Int(source), Object::DIRECT);
        modulation.GetIntensity().SetValue(Int(intensity), Object::DIRECT);
    }

    // Every data kind the sum is given.
    std::vector<std::pair<std::string, const ModulationSourceData*>> AllData()
    {
        return {{"vector over channel values", Vector()},
                {"vector without owner", &ownerless},
                {"channel values", &channel},
                {"other data", &other}};
    }

    // What the virtual calls add up to, in child order.
    static Float4 VirtualSum(IntParameter& parameter, const ModulationSourceData& data)
    {
        Float4 sum(0.0f);
        for (int i = 0; i < parameter.GetNumChildren(); ++i)
            sum += static_cast<ParameterModulation*>(parameter.GetChildObject(i))->GetModulationValue(parameter, &data);
        return sum;
    }

    FixedSource slot0{0.5f};
    Testing::VoiceFixture fixture{4};
    SoundingVoiceVector ownerless;
    Testing::FakeVoiceData other;
};

// Modulations, a built-in with intensity modulations and a modulation of
// another class, over every source kind the sum reads inline: the sum is
// bit for bit the virtual calls' and the parameter's own sum.
TEST_F(ModulationSumTest, GivesTheVirtualCallsSumForEveryData)
{
    other.channel = &channel;
    other.notes = {10, 127, 0, 61};
    other.velocities = {0, 64, 127, 300};
    IntParameter& level = AddParameter("Level", -1000, 1000);
    struct Routing {
        int source;
        int intensityModSource;
        int intensity;
    };
    const Routing routings[] = {
        {SourceId::kFirstUnipolarController, SourceId::kOff, 300},
        {SourceId::kFirstUnipolarController + 1, SourceId::kVelocity, -250},
        {SourceId::kFirstBipolarController + 1, SourceId::kExpVelocity, 120},
        {SourceId::kVelocity, SourceId::kOff, 77},
        {SourceId::kExpVelocity, SourceId::kNoteNumber, 500},
        {SourceId::kReleaseVelocity, SourceId::kOff, 40},
        {SourceId::kNoteNumber, SourceId::kFirstUnipolarController, -90},
        {kSlot0, SourceId::kVelocity, 60},
        {SourceId::kOff, SourceId::kOff, 100},
    };
    for (const Routing& r : routings) {
        Modulation& modulation = AddModulation(level);
        Route(modulation, r.source, r.intensity);
        modulation.GetIntensityModSource().SetValue(Int(r.intensityModSource), Object::DIRECT);
    }
    auto* builtIn = new BuiltInModulation("Built-In", &level, &context);
    level.AddChildObject(builtIn);
    Route(*builtIn, SourceId::kNoteNumber, 100);
    builtIn->GetIntensityModulations().CreateChildObject(-1, 2, Object::DIRECT);
    Route(*static_cast<ModulationBase*>(builtIn->GetIntensityModulations().GetChildObject(0)),
          SourceId::kFirstUnipolarController + 1, 50);
    Route(*static_cast<ModulationBase*>(builtIn->GetIntensityModulations().GetChildObject(1)), SourceId::kExpVelocity,
          -50);
    level.AddChildObject(new ForeignModulation);
    ASSERT_EQ(GetModulationSumFunction(), &ModulationSum::Sum);

    for (const auto& [name, data] : AllData()) {
        SCOPED_TRACE(name);
        const ServerObject::ChildList* children = level.GetChildList();
        ASSERT_NE(children, nullptr);
        const auto expected = Bits(VirtualSum(level, *data));
        EXPECT_EQ(Bits(ModulationSum::Sum(level, *children, *data)), expected);
        EXPECT_EQ(Bits(level.GetModulationSum(data)), expected);
    }
}

// A foreign first modulation: the parameter adds the virtual calls itself,
// with the same result.
TEST_F(ModulationSumTest, ForeignFirstModulationSumsTheSame)
{
    IntParameter& level = AddParameter("Level", -1000, 1000);
    level.AddChildObject(new ForeignModulation);
    Route(AddModulation(level), SourceId::kVelocity, 300);
    const ModulationSourceData* vector = Vector();
    EXPECT_EQ(Bits(level.GetModulationSum(vector)), Bits(VirtualSum(level, *vector)));
}

// The velocity sources' lanes derived for a vector follow its velocities:
// a new voice in a lane changes them, and the read stays the source's own.
TEST_F(ModulationSumTest, DerivedVelocityLanesFollowTheVectorsVelocities)
{
    const ChannelModulationSources& sources = ChannelModulationSources::GetInstance();
    const ModulationSource* velocity = sources.GetSource(SourceId::kVelocity);
    const ModulationSource* expVelocity = sources.GetSource(SourceId::kExpVelocity);
    const auto& asVelocity = static_cast<const ChannelModulationSources::Velocity&>(*velocity);
    const auto& asExp = static_cast<const ChannelModulationSources::ExpVelocity&>(*expVelocity);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const SoundingVoiceVector& vector = *Vector();
        EXPECT_EQ(Bits(asVelocity.Read(vector)), Bits(velocity->GetValue(vector, 0)));
        EXPECT_EQ(Bits(asExp.Read(vector)), Bits(expVelocity->GetValue(vector, 0)));
        const auto& derived = vector.GetVelocityDerivedLanes();
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(derived.velocities[lane], vector.GetVelocityLanes()[lane]);
        fixture.allocator.NoteOn(0, 90, 127);
    }
}

} // namespace
} // namespace Quorvane
