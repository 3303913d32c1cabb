/*
 * Checks modulations in a small object tree, from routing to stored form. A parameter's
 * modulations find their source by id in the fixture's context, multiply its value by the scaled
 * intensity and by an optional second source, and add up in the parameter. Built-in modulations
 * are tested with a list of further modulations on their intensity. Other tests write modulations
 * to protocol messages and read them back, and check that the audio-side reads allocate nothing.
 * Objects that a test makes as locals have to leave the tree before they go out of scope, hence
 * the removals at the ends of tests.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>

#include "Parameter/Descriptors/ExponentialModulationIntensityParameterDescriptor.h"
#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "Parameter/ParameterValue.pb.h"
#include "SubRate/Modulation/BuiltInModulation.h"
#include "SubRate/Modulation/ModulationSourceId.h"
#include "SubRate/Modulation/ProgramAssignableMacroParameterModulation.h"
#include "TestSupport/AllocationCounter.h"
#include "core/SubRate/Modulation/ModulationTestSupport.h"

namespace Quorvane {
namespace ModulationTests {

using Testing::FixedSource;
using Testing::Lanes;

// A slot takes four ids, one for each output, so kSlot0 + 4 is slot 1 and kSlot0 + 8 is slot 2.
// TestContext gets the output from (id + 1) % 4: id 449 gives 450 % 4 = 2.
constexpr int kSlot0 = ModulationSourceId::kFirstProgramModulator;  // 447: slot 0, output 0

// Puts one fixed source into the context as slot 0. The source is a member of this class and so is
// destroyed before the base's members; the base's TearDown therefore drops the parameters first,
// while the source they refer to still exists.
class ModulationTest : public Testing::ModulationTreeTest {
protected:
    // One entry under the first id is enough: TestContext also answers the three ids after it from
    // the same source.
    ModulationTest() { context.sources[kSlot0] = &slot0; }

    // Output n is 0.5 + 0.125 × n in all lanes, so kSlot0 + 1 reads 0.625. The second vector is
    // 0.25 for all outputs, and true makes GetValuePair return it.
    FixedSource slot0{0.5f, 0.25f, true};
};

TEST_F(ModulationTest, ParametersMakeModulationsNamedByIndex)
{
    IntParameter& cutoff = AddParameter("Cutoff", -100, 100);
    // Index -1 appends, here two modulations at once; their names are their positions, so the
    // second is "1".
    cutoff.CreateChildObject(-1, 2, Object::DIRECT);
    ASSERT_EQ(cutoff.GetNumChildren(), 2);
    auto* second = dynamic_cast<Modulation*>(cutoff.GetChildObject(1));
    ASSERT_NE(second, nullptr);
    EXPECT_STREQ(second->GetName(), "1");
    const char* children[] = {"Source", "Intensity", "Intensity Mod Source", "Notes"};
    ASSERT_EQ(second->GetNumChildren(), 4);
    for (int i = 0; i < 4; ++i)
        EXPECT_STREQ(second->GetChildObject(i)->GetName(), children[i]);
    // Compares pointers: the modulation uses the target's own intensity descriptor and not an
    // equal copy.
    EXPECT_EQ(second->GetIntensityDescriptor(), cutoff.GetParameterDescriptor()->GetModulationIntensityDescriptor());
}

// Intensity 50 of a -100..100 target is 0.5 in normalised units.
TEST_F(ModulationTest, IntensityModSourceScalesTheContribution)
{
    IntParameter& cutoff = AddParameter("Cutoff", -100, 100);
    Modulation& modulation = AddModulation(cutoff);
    modulation.GetSource().SetValue(ParameterValue(std::int32_t{kSlot0}), Object::DIRECT);
    modulation.GetIntensity().SetValue(ParameterValue(std::int32_t{50}), Object::DIRECT);
    EXPECT_FLOAT_EQ(modulation.GetCachedScaledIntensity(), 0.5f);

    struct Case {
        int intensitySource;
        int velocity;
        float expected;
    };
    // Expected is source 0.5 × intensity 0.5 × the intensity source. Off counts as 1 and ignores
    // the velocity, giving 0.25. Velocity 64 counts as 0.5, not 64 / 127, giving 0.125.
    const Case cases[] = {
        {ModulationSourceId::kOff, 0, 0.25f},
        {ModulationSourceId::kVelocity, 0, 0.0f},
        {ModulationSourceId::kVelocity, 64, 0.125f},
        // Nothing answers slot 1 (read from a stored form): no intensity.
        {kSlot0 + 4, 64, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.intensitySource);
        ZarnProtocolMessage::ModulationSource stored;
        // The type alone is enough because the ids in the table are all output 0; the output index
        // stays at its default of 0.
        stored.set_type(ModulationSourceId::ToStorageCode(c.intensitySource));
        modulation.GetIntensityModSource().ReadFromMessage(stored, 0);
        // An id without a source must survive reading. If it fell back to Off, the last case would
        // give 0.25 instead of 0.
        ASSERT_EQ(modulation.GetIntensityModSource().GetSourceId(), c.intensitySource);
        channel.lastVelocity = c.velocity;
        const auto value = Lanes(cutoff.GetModulationSum(&channel));
        for (float lane : value)
            EXPECT_FLOAT_EQ(lane, c.expected);
    }
}

TEST_F(ModulationTest, OffOrUnresolvedSourcesContributeNothing)
{
    IntParameter& cutoff = AddParameter("Cutoff", -100, 100);
    Modulation& modulation = AddModulation(cutoff);
    modulation.GetIntensity().SetValue(ParameterValue(std::int32_t{100}), Object::DIRECT);
    // Full intensity costs nothing while no source is chosen.
    EXPECT_EQ(modulation.GetFixedCost(), 0);
    EXPECT_EQ(Lanes(modulation.GetModulationValue(&cutoff, channel)), (std::array<float, 4>{0, 0, 0, 0}));
    // Slot 2, read before its modulator exists.
    ZarnProtocolMessage::ModulationSource stored;
    // Stored code 10000 is slot 0, so 10002 is slot 2, and its first output has the id kSlot0 + 2
    // × 4.
    stored.set_type(10002);
    modulation.GetSource().ReadFromMessage(stored, 0);
    ASSERT_EQ(modulation.GetSource().GetSourceId(), kSlot0 + 8);
    EXPECT_EQ(Lanes(modulation.GetModulationValue(&cutoff, channel)), (std::array<float, 4>{0, 0, 0, 0}));
    // The cost follows the chosen id and not whether a source answers it: 300 is charged although
    // the contribution is zero.
    EXPECT_EQ(modulation.GetFixedCost(), 300);
    EXPECT_FALSE(modulation.IsSourceAvailable(channel));
    // Without any data the source also counts as unavailable.
    EXPECT_FALSE(modulation.IsSourceAvailable(nullptr));
}

TEST_F(ModulationTest, ValuePairsScaleBothVectors)
{
    IntParameter& pitch = AddParameter("Pitch", -100, 100);
    Modulation& modulation = AddModulation(pitch);
    // Scaled by 1 / 100 this is -0.5, which turns the sign of both vectors: 0.75 gives -0.375 and
    // the second vector's 0.25 gives -0.125.
    modulation.GetIntensity().SetValue(ParameterValue(std::int32_t{-50}), Object::DIRECT);
    modulation.GetSource().SetValue(ParameterValue(std::int32_t{kSlot0 + 2}), Object::DIRECT);
    ModulationValuePair pair = modulation.GetModulationValuePair(pitch, &channel);
    // Output 2 of the fixed source: 0.5 + 0.25.
    EXPECT_FLOAT_EQ(pair.value.GetLane(0), -0.375f);
    EXPECT_FLOAT_EQ(pair.second.GetLane(3), -0.125f);

    // A source without a pair of its own: the value and zeros.
    slot0.withPair = false;
    pair = modulation.GetModulationValuePair(pitch, &channel);
    EXPECT_FLOAT_EQ(pair.value.GetLane(1), -0.375f);
    EXPECT_FLOAT_EQ(pair.second.GetLane(1), 0.0f);
}

TEST_F(ModulationTest, BuiltInIntensityModulationsAddToTheIntensityAndCost)
{
    IntParameter& frequency = AddParameter("Frequency", -100, 100);
    BuiltInModulation builtIn("LFO Modulation", &frequency, &context);
    // The built-in is a local object in the tree, so the last line of the test has to take it out
    // of the program before it is destroyed.
    program.AddChildObject(&builtIn);
    builtIn.GetIntensity().SetValue(ParameterValue(std::int32_t{20}), Object::DIRECT);
    EXPECT_EQ(builtIn.GetFixedCost(), 0);

    builtIn.GetSource().SetValue(ParameterValue(std::int32_t{kSlot0}), Object::DIRECT);
    builtIn.GetIntensityModulations().CreateChildObject(-1, 2, Object::DIRECT);
    ASSERT_EQ(builtIn.GetIntensityModulationCount(), 2);
    // 300 for the built-in with a source, as for a plain modulation, and 300 for each of the two
    // intensity modulations, which count here before they have a source.
    EXPECT_EQ(builtIn.GetFixedCost(), 900);
    auto* first = dynamic_cast<ModulationBase*>(builtIn.GetIntensityModulations().GetChildObject(0));
    auto* second = dynamic_cast<ModulationBase*>(builtIn.GetIntensityModulations().GetChildObject(1));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    // An intensity modulation works on the built-in's intensity and so shares its descriptor. Its
    // own intensity has the same scale of 1 / 100: 100 is 1.0 and -40 is -0.4.
    EXPECT_EQ(first->GetIntensityDescriptor(), builtIn.GetIntensityDescriptor());
    // Each intensity modulation has an alias row.
    EXPECT_EQ(context.matrix.GetRowCount(), 2);

    first->GetSource().SetValue(ParameterValue(std::int32_t{ModulationSourceId::kVelocity}), Object::DIRECT);
    first->GetIntensity().SetValue(ParameterValue(std::int32_t{100}), Object::DIRECT);
    second->GetSource().SetValue(ParameterValue(std::int32_t{kSlot0 + 1}), Object::DIRECT);
    second->GetIntensity().SetValue(ParameterValue(std::int32_t{-40}), Object::DIRECT);
    // Velocity 64 reads as 0.5, the first factor in the sum below; the 0.625 is output 1 of slot
    // 0.
    channel.lastVelocity = 64;
    // 0.2 + 0.5 × 1.0 + 0.625 × -0.4 = 0.45; times the source's 0.5.
    EXPECT_FLOAT_EQ(builtIn.GetScaledIntensity(&frequency, channel, kSlot0).GetLane(0), 0.45f);
    EXPECT_FLOAT_EQ(builtIn.GetModulationValue(&frequency, channel).GetLane(2), 0.225f);

    builtIn.GetSource().SetValue(ParameterValue(std::int32_t{0}), Object::DIRECT);
    // Without a source the whole cost is gone, although both intensity modulations still exist.
    EXPECT_EQ(builtIn.GetFixedCost(), 0);
    // Deleting the two intensity modulations must also take their alias rows out of the matrix.
    builtIn.GetIntensityModulations().DeleteChildObject(0, 2, Object::DIRECT);
    EXPECT_EQ(context.matrix.GetRowCount(), 0);
    program.RemoveChildObjects(program.GetChildIndex(&builtIn), 1, false);
}

// A re-assigned descriptor (range -100..100 to -400..400) rescales the
// cached intensity; the Intensity value stays.
TEST_F(ModulationTest, DescriptorReassignmentRescalesTheIntensity)
{
    IntParameter& cutoff = AddParameter("Cutoff", -100, 100);
    Modulation& modulation = AddModulation(cutoff);
    modulation.GetIntensity().SetValue(ParameterValue(std::int32_t{50}), Object::DIRECT);
    auto wide = Testing::MakeTarget("Wide", -400, 400);
    // The parameter gets a plain pointer; the descriptor stays owned by the local variable.
    cutoff.SetParameterDescriptor(wide.get());
    EXPECT_EQ(modulation.GetIntensity().GetIntValue(), 50);
    // 50 / 400 = 0.125, where the old range gave 50 / 100 = 0.5.
    EXPECT_FLOAT_EQ(modulation.GetCachedScaledIntensity(), 0.125f);
    EXPECT_EQ(modulation.GetIntensityDescriptor(), wide->GetModulationIntensityDescriptor());
    // The modulation points to an intensity descriptor that the local descriptor owns, so it is
    // deleted while that still exists.
    cutoff.DeleteChildObject(0, 1, Object::DIRECT);
}

// A target whose intensity is the exponential factor 2^(v / 100).
class ExponentialTarget : public BasicParameterDescriptor {
public:
    ExponentialTarget() : BasicParameterDescriptor("Time", -1200, 1200, nullptr, NUMERIC_INT, nullptr, false)
    {
        // The intensity descriptor is built on this object, which is possible here because the
        // base is complete once the constructor body runs.
        SetModulationIntensityDescriptor(std::make_unique<ExponentialModulationIntensityParameterDescriptor<2, 100>>(this));
    }
};

// A target stored as float (tenths: value / 10).
class TenthsTarget : public BasicParameterDescriptor {
public:
    TenthsTarget()
        : BasicParameterDescriptor("Tenths", -1000, 1000, nullptr, NUMERIC_INT, &Converter(), true)
    {
    }
    // Static because the constructor passes the converter to the base class, before any member of
    // this object exists.
    static const ParameterStorageConverter& Converter()
    {
        struct Tenths : ParameterStorageConverter {
            ParameterValue ConvertValueToStorage(const ParameterValue& value) const override
            {
                // Intensity 255 is stored as 25.5.
                return ParameterValue(static_cast<float>(GetIntOrZero(value)) / 10.0f);
            }
            ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const override
            {
                // A stored value that is not a float reads as 0.
                const float v = stored.GetType() == ParameterValue::FLOAT ? stored.GetAsFloat() : 0.0f;
                // Rounds instead of truncating, so that a product just below a whole number does
                // not lose a step on the way back.
                return ParameterValue(static_cast<std::int32_t>(std::lround(v * 10.0f)));
            }
        };
        // Made on the first call and kept until the program ends, so it outlives the descriptors
        // that hold its address.
        static const Tenths converter;
        return converter;
    }
};

TEST_F(ModulationTest, StoredFormsTakeEachKindOfIntensity)
{
    ExponentialTarget exponential;
    TenthsTarget tenths;
    auto plain = Testing::MakeTarget("Plain", -100, 100);

    struct Case {
        const char* what;
        ParameterDescriptor* target;
        int intensity;
        ZarnProtocolMessage::Value::ValueTypeCase kind;
        float stored;  // as written
    };
    // The target decides the kind: an int stays as it is, tenths store 255 / 10 = 25.5, and the
    // exponential target stores the factor 2^(100 / 100) = 2.
    const Case cases[] = {
        {"int", plain.get(), -37, ZarnProtocolMessage::Value::kIntValue, -37.0f},
        {"float", &tenths, 255, ZarnProtocolMessage::Value::kFloatValue, 25.5f},
        {"exponential", &exponential, 100, ZarnProtocolMessage::Value::kFloatValue, 2.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // A local parameter for each pass; it has to be out of the program again before the pass
        // ends.
        IntParameter parameter;
        program.AddParameter(&parameter, "P", c.target, ParameterValue(std::int32_t{0}));
        Modulation& modulation = AddModulation(parameter);
        modulation.GetSource().SetValue(ParameterValue(std::int32_t{kSlot0 + 2}), Object::DIRECT);
        modulation.GetIntensityModSource().SetValue(ParameterValue(std::int32_t{ModulationSourceId::kVelocity}),
                                                    Object::DIRECT);
        modulation.GetIntensity().SetValue(ParameterValue(std::int32_t{c.intensity}), Object::DIRECT);
        modulation.GetNotes().SetValue(ParameterValue(std::string("note")), Object::DIRECT);

        ZarnProtocolMessage::IntParameter stored;
        parameter.StoreValue(stored);
        ASSERT_EQ(stored.modulation_list().modulation_size(), 1);
        const ZarnProtocolMessage::Modulation& entry = stored.modulation_list().modulation(0);
        EXPECT_EQ(entry.source().type(), 10000);
        // The id kSlot0 + 2 is split into the slot's code and output 2. The output is written
        // twice, inside the source message and in the modulation's own field.
        EXPECT_EQ(entry.source().output_index(), 2);
        EXPECT_EQ(entry.source_output_index(), 2);
        EXPECT_EQ(entry.intensity_mod_source().type(), 267);
        EXPECT_EQ(entry.intensity_mod_source_output_index(), 0);
        EXPECT_EQ(entry.notes(), "note");
        ASSERT_EQ(entry.intensity().value_type_case(), c.kind);
        // Reads the field that the case above has just confirmed; the other one would give its
        // default of 0.
        EXPECT_FLOAT_EQ(c.kind == ZarnProtocolMessage::Value::kIntValue ? entry.intensity().int_value()
                                                                        : entry.intensity().float_value(),
                        c.stored);

        // Read back into two modulations: exactly one remains, equal.
        AddModulation(parameter);
        parameter.RecallValue(stored);
        // Recall replaces the list instead of adding to it: two modulations before, one stored,
        // one afterwards.
        ASSERT_EQ(parameter.GetNumChildren(), 1);
        auto& read = *dynamic_cast<Modulation*>(parameter.GetChildObject(0));
        EXPECT_EQ(read.GetSource().GetSourceId(), kSlot0 + 2);
        EXPECT_EQ(read.GetIntensityModSource().GetSourceId(), ModulationSourceId::kVelocity);
        EXPECT_EQ(read.GetIntensity().GetIntValue(), c.intensity);
        EXPECT_EQ(read.GetNotes().GetRawValue(), "note");
        program.RemoveChildObjects(program.GetChildIndex(&parameter), 1, false);
        parameter.DeleteChildObject(0, parameter.GetNumChildren(), Object::DIRECT);
    }
}

TEST_F(ModulationTest, StoredIntensitiesConvertToTheDescriptorsKind)
{
    TenthsTarget tenths;
    ExponentialTarget exponential;
    ZarnProtocolMessage::Value value;
    value.set_int_value(12);
    // An int read for a float intensity is that number as a float: 12 %.
    ParameterValue read = ModulationBase::ReadStoredIntensity(value, *tenths.GetModulationIntensityDescriptor());
    ASSERT_EQ(read.GetType(), ParameterValue::FLOAT);
    EXPECT_FLOAT_EQ(read.GetAsFloat(), 12.0f);
    // The value counts as already in storage units, so the tenths target turns 12.0 into 12.0 × 10
    // = 120.
    EXPECT_EQ(tenths.GetModulationIntensityDescriptor()->ConvertValueFromStorage(read).GetAsInt(), 120);
    // An exponential factor of 0 or below reads as 0; an empty Value as 0.
    value.set_float_value(-1.0f);
    read = ModulationBase::ReadStoredIntensity(value, *exponential.GetModulationIntensityDescriptor());
    // No intensity v gives 2^(v / 100) at or below 0, so -1 has no counterpart and must not reach
    // a logarithm.
    EXPECT_EQ(exponential.GetModulationIntensityDescriptor()->ConvertValueFromStorage(read).GetAsInt(), 0);
    read = ModulationBase::ReadStoredIntensity(ZarnProtocolMessage::Value(), *tenths.GetModulationIntensityDescriptor());
    EXPECT_FLOAT_EQ(read.GetAsFloat(), 0.0f);
}

TEST_F(ModulationTest, BuiltInStoredFormReplacesTheIntensityModulations)
{
    IntParameter& frequency = AddParameter("Frequency", -100, 100);
    BuiltInModulation builtIn("Key Track Modulation", &frequency, &context);
    program.AddChildObject(&builtIn);
    // Three to begin with and two in the message, so both keeping the old ones and appending would
    // give a wrong count.
    builtIn.GetIntensityModulations().CreateChildObject(-1, 3, Object::DIRECT);

    ZarnProtocolMessage::BuiltInModulation message;
    message.mutable_modulation()->mutable_source()->set_type(10000);
    // The output index stands only in the modulation's own field here, not inside the source
    // message; reading has to take it from there to arrive at kSlot0 + 3.
    message.mutable_modulation()->set_source_output_index(3);
    message.mutable_modulation()->mutable_intensity()->set_int_value(-60);
    for (int i = 0; i < 2; ++i)
        message.mutable_intensity_modulation()->add_modulation()->mutable_intensity()->set_int_value(10 * (i + 1));
    std::string buffer;
    ASSERT_TRUE(message.SerializeToString(&buffer));
    // Goes through serialized bytes, so the parsing of the buffer is tested along with the reading
    // of the message.
    ASSERT_TRUE(builtIn.ReadFromBuffer(buffer));
    EXPECT_EQ(builtIn.GetSource().GetSourceId(), kSlot0 + 3);
    EXPECT_EQ(builtIn.GetIntensity().GetIntValue(), -60);
    ASSERT_EQ(builtIn.GetIntensityModulationCount(), 2);
    EXPECT_STREQ(builtIn.GetIntensityModulations().GetChildObject(1)->GetName(), "1");
    EXPECT_STREQ(builtIn.GetStorageTypeName(), "BuiltInModulation");

    ZarnProtocolMessage::BuiltInModulation written;
    builtIn.Store(written);
    EXPECT_EQ(written.modulation().source().type(), 10000);
    // Writing also fills the index inside the source message, which the message read above had
    // left empty.
    EXPECT_EQ(written.modulation().source().output_index(), 3);
    ASSERT_EQ(written.intensity_modulation().modulation_size(), 2);
    // The second entry was given 10 × (1 + 1) = 20, so the order of the list survives the round
    // trip.
    EXPECT_EQ(written.intensity_modulation().modulation(1).intensity().int_value(), 20);
    program.RemoveChildObjects(program.GetChildIndex(&builtIn), 1, false);
}

// Contributions, value pairs, built-in intensities and macro updates are
// audio-side reads: no allocation.
TEST_F(ModulationTest, AudioSideReadsDoNotAllocate)
{
    IntParameter& cutoff = AddParameter("Cutoff", -100, 100);
    ProgramAssignableMacroParameterModulation macro("0");
    program.AddChildObject(&macro);
    // Ids up to 311 match exactly in TestContext, so this entry answers for the macro's one id and
    // not for four.
    context.sources[ModulationSourceId::kFirstProgramMacro] = &macro;
    Modulation& modulation = AddModulation(cutoff);
    modulation.GetSource().SetValue(ParameterValue(std::int32_t{ModulationSourceId::kFirstProgramMacro}), Object::DIRECT);
    modulation.GetIntensityModSource().SetValue(ParameterValue(std::int32_t{ModulationSourceId::kVelocity}),
                                                Object::DIRECT);
    Modulation& second = AddModulation(cutoff);
    second.GetSource().SetValue(ParameterValue(std::int32_t{kSlot0 + 1}), Object::DIRECT);
    BuiltInModulation builtIn("LFO Modulation", &cutoff, &context);
    program.AddChildObject(&builtIn);
    builtIn.GetSource().SetValue(ParameterValue(std::int32_t{kSlot0}), Object::DIRECT);
    builtIn.GetIntensityModulations().CreateChildObject(-1, 1, Object::DIRECT);

    // Collects a lane from the results so that the calls have a use; the check for a finite sum
    // reads it at the end.
    float sink = 0.0f;
    // Counting starts after the set-up, which is free to allocate. The first block is counted like
    // the others, so memory taken on first use would fail the test too.
    Testing::AllocationCountingScope scope;
    for (int block = 0; block < 8; ++block) {
        sink += macro.UpdateValue(channel).GetLane(0);
        sink += cutoff.GetClampedModulatedValue(&channel).GetLane(1);
        sink += modulation.GetModulationValuePair(cutoff, &channel).value.GetLane(2);
        sink += builtIn.GetModulationValue(&cutoff, channel).GetLane(3);
        sink += cutoff.HasAvailableModulationSource(&channel) ? 1.0f : 0.0f;
    }
    EXPECT_EQ(scope.GetCount(), 0u);
    EXPECT_TRUE(std::isfinite(sink));
    // The modulations go first, since one of them has the macro as its source. Then the macro
    // leaves the context's map and the tree, both of which hold its address and outlive this local
    // object.
    cutoff.DeleteChildObject(0, cutoff.GetNumChildren(), Object::DIRECT);
    context.sources.erase(ModulationSourceId::kFirstProgramMacro);
    program.RemoveChildObjects(program.GetChildIndex(&builtIn), 1, false);
    program.RemoveChildObjects(program.GetChildIndex(&macro), 1, false);
}

// Writes a parameter with two modulations as its IntParameter message to
// the file named by QUORVANE_STORED_PARAMETER_FILE, for `protoc --decode`.
TEST_F(ModulationTest, StoredParameterWithModulationsForDecoding)
{
    IntParameter& cutoff = AddParameter("Cutoff", -100, 100);
    cutoff.SetValue(ParameterValue(std::int32_t{25}), Object::DIRECT);
    Modulation& first = AddModulation(cutoff);
    first.GetSource().SetValue(ParameterValue(std::int32_t{kSlot0 + 2}), Object::DIRECT);
    first.GetIntensity().SetValue(ParameterValue(std::int32_t{-40}), Object::DIRECT);
    first.GetIntensityModSource().SetValue(ParameterValue(std::int32_t{ModulationSourceId::kVelocity}), Object::DIRECT);
    first.GetNotes().SetValue(ParameterValue(std::string("wah")), Object::DIRECT);
    Modulation& second = AddModulation(cutoff);
    second.GetSource().SetValue(ParameterValue(std::int32_t{125}), Object::DIRECT);  // CC 2, bipolar
    second.GetIntensity().SetValue(ParameterValue(std::int32_t{100}), Object::DIRECT);

    ZarnProtocolMessage::IntParameter stored;
    cutoff.StoreValue(stored);
    ASSERT_EQ(stored.modulation_list().modulation_size(), 2);
    // The stored code is not the id: id 125 is written as 129.
    EXPECT_EQ(stored.modulation_list().modulation(1).source().type(), 129);
    // Without the variable getenv returns null and the test ends with the checks above, writing no
    // file.
    if (const char* path = std::getenv("QUORVANE_STORED_PARAMETER_FILE")) {
        // Binary mode keeps the serialized bytes unchanged on platforms that translate line ends
        // in text mode.
        std::ofstream out(path, std::ios::binary);
        out << stored.SerializeAsString();
        // Also fails if the file could not be opened, because the stream then stays in its failed
        // state.
        EXPECT_TRUE(out.good());
    }
    cutoff.DeleteChildObject(0, cutoff.GetNumChildren(), Object::DIRECT);
}

} // namespace ModulationTests
} // namespace Quorvane
