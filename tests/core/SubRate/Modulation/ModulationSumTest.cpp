/*
 * Holds the fast modulation sum to the result of calling the modulations' virtual functions one by
 * one. The first two tests give a parameter a list of modulations, take VirtualSum as the
 * reference and compare it with the parameter's own GetModulationSum, the first also with
 * ModulationSum::Sum called directly. Results are compared as bits, so even a changed order of
 * float additions can fail a test. The last test goes one level down and compares the velocity
 * sources' inline Read with their virtual GetValue.
 */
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
#include "core/SubRate/Modulation/ModulatedReadTest.h"
#include "core/SubRate/Modulation/ModulationTestSupport.h"
#include "core/SubRate/Modulation/SourceTestData.h"

namespace Quorvane {
namespace {

namespace SourceId = ModulationSourceId;

// A modulation of another class: the sum calls it.
class ForeignModulation : public ParameterModulation {
public:
    ForeignModulation() : ParameterModulation("Foreign") {}
    void WriteToMessage(ZarnProtocolMessage::Modulation&) override {}
    void ReadFromMessage(const ZarnProtocolMessage::Modulation&) override {}
    Float4 GetModulationValue(ParameterBase&, const ModulationSourceData*) override
    {
        // Four different lanes make a mixed-up lane visible, and 7.0 lies outside -1..1, so a
        // clamp on one path alone would show. Neither argument is read, so the result is the same
        // for all data.
        return Float4(0.1f, -0.2f, 0.3f, 7.0f);
    }
};

class ModulationSumTest : public Testing::ModulatedReadTest {};

// Modulations, a built-in with intensity modulations and a modulation of
// another class, over every source kind the sum reads inline: the sum is
// bit for bit the virtual calls' and the parameter's own sum.
TEST_F(ModulationSumTest, GivesTheVirtualCallsSumForEveryData)
{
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
    // The rows become children in this order. Float addition depends on order, so the sum has to
    // add the contributions in the same sequence as the reference to match its bits.
    for (const Routing& r : routings) {
        Modulation& modulation = AddModulation(level);
        Route(modulation, r.source, r.intensity);
        modulation.GetIntensityModSource().SetValue(Int(r.intensityModSource), Object::DIRECT);
    }
    auto* builtIn = new BuiltInModulation("Built-In", &level, &context);
    level.AddChildObject(builtIn);
    Route(*builtIn, SourceId::kNoteNumber, 100);
    // The built-in's intensity is then itself a sum: its own 100 plus what these two intensity
    // modulations add.
    builtIn->GetIntensityModulations().CreateChildObject(-1, 2, Object::DIRECT);
    Route(*static_cast<ModulationBase*>(builtIn->GetIntensityModulations().GetChildObject(0)),
          SourceId::kFirstUnipolarController + 1, 50);
    Route(*static_cast<ModulationBase*>(builtIn->GetIntensityModulations().GetChildObject(1)), SourceId::kExpVelocity,
          -50);
    // Added last, so the list starts with a Modulation and the sum meets the class it has to call
    // only after the others.
    level.AddChildObject(new ForeignModulation);
    // The comparisons below are about this function, so the test stops here if another one is
    // installed.
    ASSERT_EQ(GetModulationSumFunction(), &ModulationSum::Sum);

    for (const auto& [name, data] : AllData()) {
        SCOPED_TRACE(name);
        const ServerObject::ChildList* children = level.GetChildList();
        ASSERT_NE(children, nullptr);
        const auto expected = Testing::BitsOf(VirtualSum(level, *data));
        EXPECT_EQ(Testing::BitsOf(ModulationSum::Sum(level, *children, *data)), expected);
        EXPECT_EQ(Testing::BitsOf(level.GetModulationSum(data)), expected);
    }
}

// A foreign first modulation: the parameter adds the virtual calls itself,
// with the same result.
TEST_F(ModulationSumTest, ForeignFirstModulationSumsTheSame)
{
    IntParameter& level = AddParameter("Level", -1000, 1000);
    // The order of the two additions is the case under test: the other way round, the list would
    // start with a Modulation as in the test above.
    level.AddChildObject(new ForeignModulation);
    Route(AddModulation(level), SourceId::kVelocity, 300);
    const ModulationSourceData* vector = Vector();
    EXPECT_EQ(Testing::BitsOf(level.GetModulationSum(vector)), Testing::BitsOf(VirtualSum(level, *vector)));
}

// The velocity sources' lanes derived for a vector follow its velocities:
// a new voice in a lane changes them, and the read stays the source's own.
TEST_F(ModulationSumTest, DerivedVelocityLanesFollowTheVectorsVelocities)
{
    const ChannelModulationSources& sources = ChannelModulationSources::GetInstance();
    const ModulationSource* velocity = sources.GetSource(SourceId::kVelocity);
    const ModulationSource* expVelocity = sources.GetSource(SourceId::kExpVelocity);
    // Read belongs to the concrete classes, hence the downcasts. They are unchecked and rely on
    // these two ids being answered by exactly these classes.
    const auto& asVelocity = static_cast<const ChannelModulationSources::Velocity&>(*velocity);
    const auto& asExp = static_cast<const ChannelModulationSources::ExpVelocity&>(*expVelocity);
    // The note-on at the end of round 0 is what round 1 reads; lanes kept from before it would no
    // longer match the changed velocities.
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        const SoundingVoiceVector& vector = *Vector();
        EXPECT_EQ(Testing::BitsOf(asVelocity.Read(vector)), Testing::BitsOf(velocity->GetValue(vector, 0)));
        EXPECT_EQ(Testing::BitsOf(asExp.Read(vector)), Testing::BitsOf(expVelocity->GetValue(vector, 0)));
        const auto& derived = vector.GetVelocityDerivedLanes();
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(derived.velocities[lane], vector.GetVelocityLanes()[lane]);
        fixture.allocator.NoteOn(0, 90, 127);
    }
}

} // namespace
} // namespace Quorvane
