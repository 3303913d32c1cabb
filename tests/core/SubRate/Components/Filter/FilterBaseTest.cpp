/*
 * Tests the part that the filter models share: their common parameters, the cutoff and resonance
 * computed for a vector of four voices, the trim and level in the audio-rate block, and the common
 * stored message. CommonModel adds almost nothing to FilterBase, so the results come from the base
 * class. The fixture supplies modulation sources with constant outputs and a vector whose owner
 * leads to the macro values, which lets expected values be worked out by hand. Parameters hold
 * hundredths, while the computed cutoff is a fraction of 138 semitones.
 */
#include "SubRate/Components/Filter/FilterBase.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Engine/Context/Context.h"
#include "Engine/Voice/SoundingVoiceVector.h"
#include "FilterAllocationCounter.h"
#include "SubRate/Components/Filter/BypassFilter.h"
#include "SubRate/Components/Filter/FilterFrequencyUnits.h"
#include "SubRate/Components/Filter/FilterLanes.h"
#include "SubRate/Modulation/ProgramMacroModifiers.h"
#include "core/SubRate/Modulation/ModulationTestSupport.h"

namespace Quorvane {
namespace {

void SetInt(ServerObject& parameter, int value)
{
    parameter.SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT);
}

// Keeps the order of the children, so comparing the result checks their sequence as well as their
// names.
std::vector<std::string> ChildNames(ServerObject& object)
{
    std::vector<std::string> names;
    for (int i = 0; i < object.GetNumChildren(); ++i)
        names.emplace_back(object.GetChildObject(i)->GetName());
    return names;
}

// The smallest concrete block. It has no fields of its own, so copying the common lane is a
// complete lane copy.
struct TestBlock : FilterBaseAudioRateParams {
    // Constructs the clone in memory owned by the caller, which must be large enough and aligned
    // for TestBlock.
    FilterBaseAudioRateParams* CloneInto(void* storage) const override { return new (storage) TestBlock(*this); }
    void CopyLane(int destination, int source, const FilterBaseAudioRateParams& other) override
    {
        CopyCommonLane(destination, source, other);
    }
};

// FilterBase with sub-rate operations that do nothing of their own.
class CommonModel : public FilterBase {
public:
    CommonModel(ModulationContext* context, float minimum, float maximum, bool resonance)
        : FilterBase(context, "", minimum, maximum, resonance, false)
    {
    }
    // Places the block in the caller's storage and allocates nothing, as the allocation test
    // requires.
    FilterBaseAudioRateParams* InitializeAudioRateParams(void* storage) override { return new (storage) TestBlock; }
    void StartVoiceLanes(SoundingVoiceVector& vector, FilterSubRateStorage&, FilterBaseAudioRateParams& block,
                         Float4 mask) override
    {
        // A note start writes only the lanes in the mask, because the other lanes may be sounding.
        // The update below writes all four.
        UpdateTrimAndLevel(vector, block, mask);
    }
    void UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage&, FilterBaseAudioRateParams& block,
                            bool) override
    {
        SetTrimAndLevel(vector, block);
    }
    void StartVoiceLanesWithoutCommon(SoundingVoiceVector&, FilterSubRateStorage&, FilterBaseAudioRateParams&,
                                      Float4) override
    {
    }
    int GetFixedCost() override { return 0; }
    bool WriteModelMessage(google::protobuf::Message&) override { return true; }
    bool ReadModelMessage(const google::protobuf::Message&) override { return true; }
};

// The source ids double as indices into the context's source table, where the constructor puts the
// three fixed sources.
constexpr int kLfoSlot = ModulationSourceId::kFirstProgramModulator;
constexpr int kEgSlot = kLfoSlot + 4;
constexpr int kKeySlot = kLfoSlot + 8;

// Joins the macro values to the owner and the owner to the vector by pointer. They are declared in
// that order, so each is destroyed only after whatever points to it.
class FilterBaseTest : public testing::Test {
protected:
    FilterBaseTest()
    {
        owner.macroModifiers = &modifiers;
        vector.SetOwner(&owner);
        context.sources[kLfoSlot] = &lfo;
        context.sources[kEgSlot] = &eg;
        context.sources[kKeySlot] = &key;
    }

    // Sets both copies of a macro, with the second at 0 unless given. Each call overwrites both,
    // so nothing remains from an earlier case.
    void SetMacro(ProgramMacroModifiers::Modifier modifier, float first, float second = 0.0f)
    {
        modifiers.SetValue(modifier, 0, first);
        modifiers.SetValue(modifier, 1, second);
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    Testing::ContextOwner program{"Program"};
    Testing::TestContext context{nullptr, "Modulation Source Program", "Modulation Target Program", &program};
    // The first number is the source's main value and the second its paired one. The key source
    // has no paired value, so it adds nothing to the paired modulation.
    Testing::FixedSource lfo{0.5f, 0.25f, true};
    Testing::FixedSource eg{1.0f, -0.5f, true};
    Testing::FixedSource key{0.25f};
    ProgramMacroModifiers modifiers;
    VoiceVectorOwner owner;
    SoundingVoiceVector vector;
};

TEST_F(FilterBaseTest, ChildrenDefaultsAndRanges)
{
    const std::vector<std::string> withResonance = {"Input Trim",
                                                    "Frequency",
                                                    "Resonance",
                                                    "Output Level",
                                                    "Macro Control",
                                                    "Frequency Key Track Modulation",
                                                    "Frequency LFO Modulation",
                                                    "Frequency EG Modulation"};
    std::vector<std::string> withoutResonance = withResonance;
    // Removes index 2, "Resonance", and leaves the order of the rest.
    withoutResonance.erase(withoutResonance.begin() + 2);

    CommonModel resonant(nullptr, -4.0f, 138.0f, true);
    EXPECT_EQ(ChildNames(resonant), withResonance);
    CommonModel plain(nullptr, 8.0f, 136.0f, false);
    EXPECT_EQ(ChildNames(plain), withoutResonance);
    // The parameter object exists even in a model without resonance. It is just not a child, so
    // GetResonance() can be called on either kind.
    EXPECT_STREQ(plain.GetResonance().GetName(), "Resonance (unused)");
    BypassFilter bypass(nullptr);
    EXPECT_EQ(bypass.GetNumChildren(), 0);
    // The bypass has no block, so it returns null and needs no storage.
    EXPECT_EQ(bypass.InitializeAudioRateParams(nullptr), nullptr);

    for (CommonModel* model : {&resonant, &plain}) {
        EXPECT_EQ(model->GetInputTrim().GetIntValue(), 10000);
        EXPECT_EQ(model->GetFrequency().GetIntValue(), 13800);  // also above a range ending at 13600
        EXPECT_EQ(model->GetResonance().GetIntValue(), 0);
        EXPECT_EQ(model->GetOutputLevel().GetIntValue(), 10000);
        EXPECT_TRUE(model->GetMacroControl().IsOn());
        EXPECT_EQ(model->GetLfoModulation().GetSource().GetSourceId(), ModulationSourceId::kOff);
        EXPECT_EQ(model->GetKeyTrackModulation().GetSource().GetSourceId(), ModulationSourceId::kOff);
        EXPECT_EQ(model->GetEgModulation().GetSource().GetSourceId(), ModulationSourceId::kOff);
        // Extended modulation range -400 .. 13800 for every model.
        EXPECT_FLOAT_EQ(model->GetFrequency().GetNormalisedLow(), -400.0f / 13800.0f);
        EXPECT_FLOAT_EQ(model->GetFrequency().GetNormalisedHigh(), 1.0f);
        const ModulationIntensityParameterDescriptor* intensity =
            model->GetFrequencyDescriptor().GetModulationIntensityDescriptor();
        ASSERT_NE(intensity, nullptr);
        // The intensity reaches 14200 either way, which is the full modulation span from -400 to
        // 13800. One source at full value can therefore sweep the cutoff from end to end.
        EXPECT_EQ(intensity->GetMinimumInt(), -14200);
        EXPECT_EQ(intensity->GetMaximumInt(), 14200);
        EXPECT_EQ(model->GetFrequencyDescriptor().GetCoarseStepSize(), 100);
        EXPECT_EQ(model->GetFrequencyDescriptor().GetUnitText(), "semitones");
        // Compares addresses: the key track intensity must use the descriptor of its own model.
        EXPECT_EQ(model->GetKeyTrackModulation().GetIntensity().GetParameterDescriptor(),
                  &model->GetKeyTrackIntensityDescriptor());
    }
    // The constructor takes semitones and the descriptor stores hundredths, so -4 becomes -400.
    // Unlike the modulation range above, this range differs between the models.
    EXPECT_EQ(resonant.GetFrequencyDescriptor().GetMinimumInt(), -400);
    EXPECT_EQ(resonant.GetFrequencyDescriptor().GetMaximumInt(), 13800);
    EXPECT_EQ(plain.GetFrequencyDescriptor().GetMinimumInt(), 800);
    EXPECT_EQ(plain.GetFrequencyDescriptor().GetMaximumInt(), 13600);
}

TEST_F(FilterBaseTest, FrequencyText)
{
    // A plus sign is shown only where the range also has negative values, so 6900 reads "+69.00"
    // here and "69.00" with the positive range.
    CommonModel signedRange(nullptr, -4.0f, 138.0f, true);
    CommonModel positiveRange(nullptr, 8.0f, 136.0f, true);
    struct Case {
        FilterFrequencyParameterDescriptor* descriptor;
        ParameterValue value;
        const char* text;
    };
    // The frequency follows equal temperament with note 69 at 440 Hz: 6000 is nine semitones lower
    // and gives 440 / 2^(9/12) = 261.63 Hz. The float 1.5 is not taken as a frequency and gives
    // the text of 0, which has no sign.
    const Case cases[] = {
        {&signedRange.GetFrequencyDescriptor(), ParameterValue(std::int32_t{6900}), "(440.00 Hz)  +69.00"},
        {&signedRange.GetFrequencyDescriptor(), ParameterValue(std::int32_t{6000}), "(261.63 Hz)  +60.00"},
        {&signedRange.GetFrequencyDescriptor(), ParameterValue(std::int32_t{-400}), "(6.49 Hz)  -4.00"},
        {&signedRange.GetFrequencyDescriptor(), ParameterValue(1.5f), "(8.18 Hz)  0.00"},
        {&positiveRange.GetFrequencyDescriptor(), ParameterValue(std::int32_t{6900}), "(440.00 Hz)  69.00"},
        {&positiveRange.GetFrequencyDescriptor(), ParameterValue(std::int32_t{13600}), "(21096.16 Hz)  136.00"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.descriptor->ConvertValueToText(c.value), c.text);
}

TEST_F(FilterBaseTest, KeyTrackIntensityTaper)
{
    CommonModel model(nullptr, -4.0f, 138.0f, true);
    const ParameterDescriptor& descriptor = model.GetKeyTrackIntensityDescriptor();
    // Between detent zones the value runs linearly from zone edge to zone
    // edge: 0.45 lies 4/18 of the way from -2000 (0.41) to 2000 (0.59).
    struct Case {
        float position;
        int value;
    };
    // The zones reach 0.01 to each side of their positions, so 0.209 still gives the -6000 of 0.2,
    // and 0.591 already gives the 2000 of 0.6. At 0.9 the value is 0.09 / 0.19 of the way from
    // 6000 (0.81) to 14200 (1.0), which is 9884.
    const Case cases[] = {
        {0.0f, -14200}, {0.2f, -6000}, {0.209f, -6000}, {0.3f, -4000}, {0.35f, -3000}, {0.4f, -2000},
        {0.5f, 0},      {0.591f, 2000}, {0.6f, 2000},  {0.65f, 3000}, {0.7f, 4000},   {0.8f, 6000},
        {1.0f, 14200},  {0.45f, -1111}, {0.9f, 9884},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.position);
        EXPECT_EQ(descriptor.ConvertControlPositionToValue(false, c.position, 1.0f).GetAsInt(), c.value);
    }
    // The way back gives the middle of a zone, although a range of positions leads to the same
    // value.
    EXPECT_FLOAT_EQ(descriptor.ConvertValueToControlPosition(ParameterValue(std::int32_t{-4000})), 0.3f);
    EXPECT_FLOAT_EQ(descriptor.ConvertValueToControlPosition(ParameterValue(std::int32_t{14200})), 1.0f);
}

// Frequency 6900 (engine 0.5) and Resonance 5000 (0.5): the macros move each
// toward its bound, from copy 1 when the vector's alternate flag is set, and
// only with Macro Control on.
TEST_F(FilterBaseTest, MacroRules)
{
    CommonModel model(nullptr, -4.0f, 138.0f, true);
    SetInt(model.GetFrequency(), 6900);
    SetInt(model.GetResonance(), 5000);
    struct Case {
        bool macroControl;
        bool alternate;
        float cutoff[2];
        float resonance[2];
        float frequency;  // in semitones
        float resonanceValue;
    };
    // A macro of m moves the value by |m| of its distance to the bound on that side. From 69 with
    // a macro of -0.5 this is 69 - 0.5 * 73 = 32.5 semitones, and from 0.5 resonance with +0.5 it
    // is 0.75. The fifth case reads the second copies, -1 and 0, so the cutoff falls to -4 and the
    // resonance stays.
    const Case cases[] = {
        {true, false, {0.0f, 0.0f}, {0.0f, 0.0f}, 69.0f, 0.5f},
        {true, false, {1.0f, 0.0f}, {0.5f, 0.0f}, 138.0f, 0.75f},
        {true, false, {-1.0f, 0.0f}, {-1.0f, 0.0f}, -4.0f, 0.0f},
        {true, false, {-0.5f, 0.0f}, {-0.5f, 0.0f}, 32.5f, 0.25f},
        {true, true, {1.0f, -1.0f}, {1.0f, 0.0f}, -4.0f, 0.5f},
        {false, false, {1.0f, 1.0f}, {1.0f, 1.0f}, 69.0f, 0.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "macro control " << c.macroControl << " cutoff " << c.cutoff[0]);
        SetInt(model.GetMacroControl(), c.macroControl ? 1 : 0);
        vector.SetAlternateValueFlag(c.alternate);
        SetMacro(ProgramMacroModifiers::FILTER_CUTOFF, c.cutoff[0], c.cutoff[1]);
        SetMacro(ProgramMacroModifiers::FILTER_RESONANCE, c.resonance[0], c.resonance[1]);
        const FilterBase::FrequencyModulation frequency = model.ComputeFrequency(vector);
        // The engine value 1 stands for 138 semitones, so multiplying by 138 gives the semitones
        // of the table.
        EXPECT_NEAR(frequency.frequency.GetLane(2) * 138.0f, c.frequency, 1e-4f);
        EXPECT_FLOAT_EQ(frequency.paired.GetLane(2), 0.0f);
        EXPECT_NEAR(model.ComputeResonance(vector).GetLane(1), c.resonanceValue, 1e-6f);
    }
    // A vector without an owner record reads no macro.
    SoundingVoiceVector ownerless;
    // The last case left both copies of the cutoff macro at 1, so a result of 69 proves that they
    // were not read although Macro Control is on.
    SetInt(model.GetMacroControl(), 1);
    EXPECT_NEAR(model.ComputeFrequency(ownerless).frequency.GetLane(0) * 138.0f, 69.0f, 1e-4f);

    // A model without resonance reads 0 whatever the macro.
    CommonModel plain(nullptr, -4.0f, 138.0f, false);
    SetMacro(ProgramMacroModifiers::FILTER_RESONANCE, 1.0f);
    EXPECT_FLOAT_EQ(plain.ComputeResonance(vector).GetLane(0), 0.0f);
}

// The built-in modulations add source × scaled intensity (intensity / 13800);
// LFO and EG also give the paired modulation; the EG follows its macro.
TEST_F(FilterBaseTest, BuiltInModulationsAndModulatedValue)
{
    {
        // The matrix shows the three built-ins while the model lives; the
        // bypass registers none.
        CommonModel shortLived(&context, -4.0f, 138.0f, true);
        // One row each for key track, LFO and EG. The count returns to 0 when the model is
        // destroyed, so the model has to take its rows out of the matrix itself.
        EXPECT_EQ(context.matrix.GetRowCount(), 3);
        BypassFilter bypass(&context);
        EXPECT_EQ(context.matrix.GetRowCount(), 3);
    }
    EXPECT_EQ(context.matrix.GetRowCount(), 0);
    CommonModel model(&context, -4.0f, 138.0f, true);
    // The model is a local while `program` belongs to the fixture, so it has to be removed again
    // at the end of the test, before it is destroyed.
    program.AddChildObject(&model);
    EXPECT_EQ(context.matrix.GetRowCount(), 3);
    SetInt(model.GetFrequency(), 6000);
    SetInt(model.GetMacroControl(), 0);
    // The source gives the signal and the intensity its depth in hundredths. With a source value
    // of 0.25, an intensity of 1200 adds 300, or 3 semitones.
    SetInt(model.GetKeyTrackModulation().GetSource(), kKeySlot);
    SetInt(model.GetKeyTrackModulation().GetIntensity(), 1200);
    SetInt(model.GetLfoModulation().GetSource(), kLfoSlot);
    SetInt(model.GetLfoModulation().GetIntensity(), 2400);
    SetInt(model.GetEgModulation().GetSource(), kEgSlot);
    SetInt(model.GetEgModulation().GetIntensity(), -600);

    const float k = 1.0f / 13800.0f;
    struct Case {
        int macroControl;
        float egMacro;
        float egIntensity;  // in semitone hundredths after the macro rule
    };
    // "Macro Control" gates only the cutoff and resonance macros: the EG
    // intensity follows its macro either way (the cutoff macro stays 0).
    const Case cases[] = {{0, 0.0f, -600.0f}, {0, 1.0f, -14200.0f}, {0, -1.0f, 0.0f},
                          {1, 0.0f, -600.0f}, {1, 1.0f, -14200.0f}, {1, -1.0f, 0.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "EG macro " << c.egMacro << " macro control " << c.macroControl);
        SetInt(model.GetMacroControl(), c.macroControl);
        SetMacro(ProgramMacroModifiers::FILTER_EG_INTENSITY, c.egMacro);
        const FilterBase::FrequencyModulation frequency = model.ComputeFrequency(vector);
        // With the EG macro at 0 this is 6000 + 300 + 1200 - 600 = 6900, or 0.5 in engine units.
        // With the macro at 1 the sum is -6700, below the lowest frequency, and is expected as it
        // is: ComputeFrequency does not limit it.
        const float expected = (6000.0f + 0.25f * 1200.0f + 0.5f * 2400.0f + 1.0f * c.egIntensity) * k;
        EXPECT_NEAR(frequency.frequency.GetLane(0), expected, 1e-6f);
        // Only the LFO and the EG contribute here. With the EG macro at 0 this is 600 + 300 = 900,
        // or 9 semitones.
        EXPECT_NEAR(frequency.paired.GetLane(3), (0.25f * 2400.0f - 0.5f * c.egIntensity) * k, 1e-6f);

        // The modulated Frequency's control position is that of the computed
        // value on the frequency descriptor.
        const float position = model.GetModulatedValue(&model.GetFrequency(), &vector, 1);
        EXPECT_FLOAT_EQ(position, model.GetFrequencyDescriptor().ConvertValueToControlPosition(
                                      ParameterValue(static_cast<std::int32_t>(std::lrint(expected * 13800.0f)))));
    }

    // Paired modulation in fixed-point semitones for the section models.
    SetMacro(ProgramMacroModifiers::FILTER_EG_INTENSITY, 0.0f);
    // The pitch counts from note 69 with 65536 to a semitone, so the 9 paired semitones are 9 *
    // 65536. The tolerance of 2 allows for rounding on the way from float.
    const FilterCutoffPitch pitch = model.ComputeCutoffPitch(vector);
    // 60 + 3 + 12 - 6 semitones is note 69; the paired 6 + 3 semitones.
    EXPECT_NEAR(pitch.pitch.GetLane(0), 0, 2);
    EXPECT_NEAR(pitch.paired.GetLane(0), 9 * 65536, 2);
    program.RemoveChildObjects(program.GetChildIndex(&model), 1, false);
}

TEST_F(FilterBaseTest, TrimAndLevelPerLaneWithoutAllocation)
{
    CommonModel model(nullptr, -4.0f, 138.0f, true);
    SetInt(model.GetInputTrim(), 2500);
    SetInt(model.GetOutputLevel(), 7500);
    FilterSubRateStorage storage{};
    // Raw memory for the block. The alignment is needed for the Float4 members constructed in it.
    alignas(16) unsigned char blockStorage[sizeof(TestBlock)];
    FilterBaseAudioRateParams* block = nullptr;
    {
        FilterTest::AllocationCount count;
        block = model.InitializeAudioRateParams(blockStorage);
        // Marks every lane with -1, a value that trim and level cannot take, so lanes that were
        // not written stay recognisable.
        block->inputTrim = Float4(-1.0f);
        block->outputLevel = Float4(-1.0f);
        // The mask 0b0101 selects lanes 0 and 2.
        model.StartVoiceLanes(vector, storage, *block, FilterLanes::MaskFromBits(0b0101));
        model.ComputeFrequency(vector);
        model.ComputeResonance(vector);
        // Counting stops here, before the test framework does work of its own, so only the model's
        // calls are covered.
        EXPECT_EQ(count.Stop(), 0u);
    }
    for (int lane = 0; lane < 4; ++lane) {
        const bool started = lane == 0 || lane == 2;
        EXPECT_FLOAT_EQ(block->inputTrim.GetLane(lane), started ? 0.25f : -1.0f);
        EXPECT_FLOAT_EQ(block->outputLevel.GetLane(lane), started ? 0.75f : -1.0f);
    }
    // The update has no mask. Lanes 3 and 1, which still held -1, must now have the values too.
    model.UpdateSubRateLanes(vector, storage, *block, false);
    EXPECT_FLOAT_EQ(block->inputTrim.GetLane(3), 0.25f);
    EXPECT_FLOAT_EQ(block->outputLevel.GetLane(1), 0.75f);
}

// FilterCommon: values in displayed units; absent fields read as stored 0
// and Macro Control off; Frequency clipped to the reading model's range.
TEST_F(FilterBaseTest, CommonStorage)
{
    CommonModel source(&context, -4.0f, 138.0f, true);
    program.AddChildObject(&source);
    SetInt(source.GetInputTrim(), 1234);
    // Chosen to fit the wide model, which ends at 13800, but not the narrow one, which ends at
    // 13600. One message can then test both an unchanged and a limited read.
    SetInt(source.GetFrequency(), 13750);
    SetInt(source.GetResonance(), 4321);
    SetInt(source.GetOutputLevel(), 9000);
    SetInt(source.GetMacroControl(), 0);
    SetInt(source.GetLfoModulation().GetSource(), kLfoSlot);
    SetInt(source.GetLfoModulation().GetIntensity(), -700);
    // Adds two intensity modulations, so the test covers a list of children as well as single
    // values.
    source.GetEgModulation().GetIntensityModulations().CreateChildObject(-1, 2, Object::DIRECT);

    ZarnProtocolMessage::FilterCommon message;
    source.WriteCommonToMessage(message);
    EXPECT_FLOAT_EQ(message.input_trim_percent().value(), 12.34f);
    EXPECT_FLOAT_EQ(message.frequency_semitones().value(), 137.5f);
    EXPECT_FLOAT_EQ(message.resonance_percent().value(), 43.21f);
    EXPECT_FLOAT_EQ(message.output_level_percent().value(), 90.0f);
    EXPECT_FALSE(message.macro_control());
    EXPECT_EQ(message.frequency_eg_modulation().intensity_modulation().modulation_size(), 2);

    CommonModel wide(&context, -4.0f, 138.0f, true);
    CommonModel narrow(&context, 8.0f, 136.0f, false);
    program.AddChildObject(&wide);
    program.AddChildObject(&narrow);
    wide.ReadCommonFromMessage(message);
    narrow.ReadCommonFromMessage(message);
    EXPECT_EQ(wide.GetInputTrim().GetIntValue(), 1234);
    EXPECT_EQ(wide.GetFrequency().GetIntValue(), 13750);
    // Limited on reading, from 13750 to the narrow model's maximum.
    EXPECT_EQ(narrow.GetFrequency().GetIntValue(), 13600);
    EXPECT_EQ(wide.GetResonance().GetIntValue(), 4321);
    // The message holds 43.21 %, but a model without resonance must ignore it.
    EXPECT_EQ(narrow.GetResonance().GetIntValue(), 0);
    EXPECT_EQ(wide.GetOutputLevel().GetIntValue(), 9000);
    EXPECT_FALSE(wide.GetMacroControl().IsOn());
    EXPECT_EQ(wide.GetLfoModulation().GetSource().GetSourceId(), kLfoSlot);
    EXPECT_EQ(wide.GetLfoModulation().GetIntensity().GetIntValue(), -700);
    EXPECT_EQ(wide.GetEgModulation().GetIntensityModulationCount(), 2);

    ZarnProtocolMessage::FilterCommon withoutResonance;
    narrow.WriteCommonToMessage(withoutResonance);
    // The field is left out altogether. Writing a 0 would look like a resonance that had been set.
    EXPECT_FALSE(withoutResonance.has_resonance_percent());

    // An empty message: stored zeros, not the defaults.
    wide.ReadCommonFromMessage(ZarnProtocolMessage::FilterCommon());
    EXPECT_EQ(wide.GetInputTrim().GetIntValue(), 0);
    // A stored 0 lies inside the wide range and is kept. The narrow range starts at 800, so the
    // same empty message gives 800 there.
    EXPECT_EQ(wide.GetFrequency().GetIntValue(), 0);
    EXPECT_EQ(wide.GetOutputLevel().GetIntValue(), 0);
    EXPECT_FALSE(wide.GetMacroControl().IsOn());
    EXPECT_EQ(wide.GetLfoModulation().GetSource().GetSourceId(), ModulationSourceId::kOff);
    // The two modulations read earlier must go, since reading replaces the list and does not add
    // to it.
    EXPECT_EQ(wide.GetEgModulation().GetIntensityModulationCount(), 0);
    narrow.ReadCommonFromMessage(ZarnProtocolMessage::FilterCommon());
    EXPECT_EQ(narrow.GetFrequency().GetIntValue(), 800);
    // Each index is looked up at the moment of removal because removing a child shifts the ones
    // behind it. The models are locals and must leave the tree before they are destroyed.
    for (ServerObject* model : {static_cast<ServerObject*>(&narrow), static_cast<ServerObject*>(&wide),
                                static_cast<ServerObject*>(&source)})
        program.RemoveChildObjects(program.GetChildIndex(model), 1, false);
}

} // namespace
} // namespace Quorvane
