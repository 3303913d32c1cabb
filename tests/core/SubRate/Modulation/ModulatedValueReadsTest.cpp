#include "SubRate/Modulation/ModulatedValueReads.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "SubRate/Modulation/BuiltInModulation.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "SubRate/Modulation/ModulationSum.h"
#include "core/Engine/Voice/FakeVoicePatch.h"
#include "core/SubRate/Modulation/ModulatedReadTest.h"
#include "core/SubRate/Modulation/ModulationTestSupport.h"
#include "core/SubRate/Modulation/SourceTestData.h"

namespace Quorvane {
namespace {

namespace SourceId = ModulationSourceId;

// A modulation's routing: source, intensity and intensity modulation source.
struct Routing {
    int source;
    int intensity;
    int intensityModSource = SourceId::kOff;
};

// One parameter's modulations and value; `builtIn` adds a built-in
// modulation after them.
struct Case {
    const char* name;
    int minimum;
    int maximum;
    int value;
    std::vector<Routing> routings;
    bool builtIn = false;
};

class ModulatedValueReadsTest : public Testing::ModulatedReadTest {
protected:
    IntParameter& Build(const Case& c)
    {
        IntParameter& parameter = AddParameter(c.name, c.minimum, c.maximum);
        parameter.SetValue(Int(c.value), Object::DIRECT);
        for (const Routing& r : c.routings) {
            Modulation& modulation = AddModulation(parameter);
            Route(modulation, r.source, r.intensity);
            modulation.GetIntensityModSource().SetValue(Int(r.intensityModSource), Object::DIRECT);
        }
        if (c.builtIn) {
            auto* builtIn = new BuiltInModulation("Built-In", &parameter, &context);
            parameter.AddChildObject(builtIn);
            Route(*builtIn, SourceId::kNoteNumber, 40);
        }
        return parameter;
    }

    // Every data kind the models read with.
    std::vector<std::pair<std::string, const ModulationSourceData*>> AllData()
    {
        return {{"vector over channel values", Vector()},
                {"vector without owner", &ownerless},
                {"channel values", &channel},
                {"other data", &other}};
    }

    // The general reads: the modulations' own contributions added to zeros
    // in child order (VirtualSum), then clamped or rounded as the parameter
    // does.
    static Float4 VirtualClamped(IntParameter& parameter, const ModulationSourceData& data)
    {
        const Float4 base(parameter.GetNormalisedValue());
        return Min(Max(base + VirtualSum(parameter, data), Float4(parameter.GetNormalisedLow())),
                   Float4(parameter.GetNormalisedHigh()));
    }
    static Int4 VirtualRounded(IntParameter& parameter, const ModulationSourceData& data)
    {
        if (parameter.GetNumChildren() == 0)
            return Int4(parameter.GetIntValue());
        return parameter.RoundModulatedSum(VirtualSum(parameter, data));
    }

    // The three reads, and the parameter's own operations, against the
    // general reads for every data.
    void ExpectTheGeneralReads(IntParameter& parameter)
    {
        for (const auto& [name, data] : AllData()) {
            SCOPED_TRACE(name);
            const auto sum = Testing::BitsOf(VirtualSum(parameter, *data));
            const auto clamped = Testing::BitsOf(VirtualClamped(parameter, *data));
            const auto rounded = Testing::LanesOf(VirtualRounded(parameter, *data));
            for (int pass = 0; pass < 2; ++pass) {
                EXPECT_EQ(Testing::BitsOf(ModulatedValueReads::GetModulationSum(parameter, *data)), sum);
                EXPECT_EQ(Testing::BitsOf(parameter.GetModulationSum(data)), sum);
                EXPECT_EQ(Testing::BitsOf(ModulatedValueReads::GetClampedModulatedValue(parameter, *data)), clamped);
                EXPECT_EQ(Testing::BitsOf(parameter.GetClampedModulatedValue(data)), clamped);
                EXPECT_EQ(Testing::LanesOf(ModulatedValueReads::GetRoundedModulatedValue(parameter, *data)), rounded);
                EXPECT_EQ(Testing::LanesOf(parameter.GetRoundedModulatedValue(data)), rounded);
            }
        }
    }

    // Names of the parameters made in a loop (they keep the text).
    std::deque<std::string> names;
};

// Parameters with and without terms: one or two plain modulations of every
// source kind (the channel's controllers, velocities, the note number, a
// context's own source, an Off or unresolved id), and the modulations the
// terms do not hold (more of them, an intensity modulation source, a
// built-in): each read, and the parameter's own, is bit for bit the general
// one, twice over.
TEST_F(ModulatedValueReadsTest, MatchTheGeneralReadsInEveryCase)
{
    const int unresolved = kSlot0 + 40;
    const Case cases[] = {
        {"None", -100, 100, 17, {}},
        {"Controller", -100, 100, 17, {{SourceId::kFirstUnipolarController, 20}}},
        {"High Resolution", 0, 127, 64, {{SourceId::kFirstUnipolarController, -33}}},
        {"Bipolar", -64, 63, -3, {{SourceId::kFirstBipolarController + 1, 45}}},
        {"Unreceived", -100, 100, 5, {{SourceId::kFirstUnipolarController + 5, 30}}},
        {"Two", -100, 100, 90, {{SourceId::kFirstUnipolarController, 20}, {kSlot0, 10}}},
        {"Velocity", 0, 24, 12, {{SourceId::kVelocity, 7}, {SourceId::kExpVelocity, -9}}},
        {"Release", -5, 5, 0, {{SourceId::kReleaseVelocity, 3}, {SourceId::kNoteNumber, -2}}},
        {"Off", -100, 100, -100, {{SourceId::kOff, 50}, {SourceId::kFirstUnipolarController + 1, -70}}},
        {"Clamped High", 0, 1, 1, {{SourceId::kFirstUnipolarController, 1}, {kSlot0, 1}}},
        {"Clamped Low", -1000, 1000, -990, {{SourceId::kFirstUnipolarController + 1, -500}}},
        {"Halves", -4, 4, 0, {{kSlot0, 1}}},
        {"Unresolved", -100, 100, 10, {{unresolved, 20}}},
        {"Three",
         -100,
         100,
         1,
         {{SourceId::kFirstUnipolarController, 20}, {kSlot0, 10}, {SourceId::kVelocity, -15}}},
        {"Intensity Modulated", -100, 100, 3, {{SourceId::kVelocity, 60, SourceId::kFirstUnipolarController}}},
        {"Built-In", -100, 100, 3, {{SourceId::kFirstUnipolarController, 20}}, true},
    };
    ASSERT_EQ(GetModulationSumFunction(), &ModulationSum::Sum);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ExpectTheGeneralReads(Build(c));
    }
}

// Edits between reads: a new value, intensity, source, intensity modulation
// source, an added and a removed modulation, a new descriptor. The reads
// follow each one as the general ones do.
TEST_F(ModulatedValueReadsTest, FollowEveryEdit)
{
    IntParameter& level = Build({"Level", -100, 100, 20, {{SourceId::kFirstUnipolarController, 20}, {kSlot0, 10}}});
    auto modulation = [&](int index) -> Modulation& { return *dynamic_cast<Modulation*>(level.GetChildObject(index)); };
    mDescriptors.push_back(Testing::MakeTarget("Wide", -1000, 1000));
    BasicParameterDescriptor* wide = mDescriptors.back().get();
    const std::vector<std::pair<std::string, std::function<void()>>> edits = {
        {"value", [&] { level.SetValue(Int(-45), Object::DIRECT); }},
        {"intensity", [&] { modulation(0).GetIntensity().SetValue(Int(-80), Object::DIRECT); }},
        {"source", [&] { modulation(1).GetSource().SetValue(Int(SourceId::kVelocity), Object::DIRECT); }},
        {"source off", [&] { modulation(1).GetSource().SetValue(Int(SourceId::kOff), Object::DIRECT); }},
        {"intensity modulation source",
         [&] {
             modulation(0).GetIntensityModSource().SetValue(Int(SourceId::kFirstUnipolarController + 1),
                                                           Object::DIRECT);
         }},
        {"intensity modulation source off",
         [&] { modulation(0).GetIntensityModSource().SetValue(Int(SourceId::kOff), Object::DIRECT); }},
        {"added", [&] { Route(AddModulation(level), SourceId::kNoteNumber, 9); }},
        {"removed", [&] { level.RemoveChildObjects(0, 2, true); }},
        {"descriptor", [&] { level.SetParameterDescriptor(wide); }},
        {"controller", [&] { channel.SetController(1, 12); }},
        {"removed all", [&] { level.RemoveChildObjects(0, level.GetNumChildren(), true); }},
        {"added again", [&] { Route(AddModulation(level), SourceId::kFirstUnipolarController, 300); }},
    };
    ExpectTheGeneralReads(level);
    for (const auto& [name, edit] : edits) {
        SCOPED_TRACE(name);
        edit();
        ExpectTheGeneralReads(level);
    }
}

// Many parameters read in turn share the thread's table: every read still
// answers its own parameter's value.
TEST_F(ModulatedValueReadsTest, ManyParametersKeepTheirOwnTerms)
{
    std::vector<IntParameter*> parameters;
    for (int i = 0; i < 600; ++i) {
        names.push_back(std::to_string(i));
        parameters.push_back(&Build({names.back().c_str(), -100, 100, i % 201 - 100,
                                     {{SourceId::kFirstUnipolarController + i % 3, 20 + i % 7}, {kSlot0, i % 5 - 2}}}));
    }
    const ModulationSourceData* vector = Vector();
    for (int round = 0; round < 2; ++round) {
        for (IntParameter* parameter : parameters) {
            ASSERT_EQ(Testing::BitsOf(ModulatedValueReads::GetClampedModulatedValue(*parameter, *vector)),
                      Testing::BitsOf(VirtualClamped(*parameter, *vector)));
        }
    }
}

} // namespace
} // namespace Quorvane
