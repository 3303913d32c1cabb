/*
 * Compares the effect and product parameter descriptors with a table of expected definitions,
 * texts, storage values and tapers. The fixture builds both sets once per suite, and the table
 * reaches a descriptor through a function, since its rows exist before the sets do. Further tests
 * call the converters directly to see values before the descriptor clips them, and check the order
 * of ids, the balance texts and the randomizer seed. One test needs a moment when no effect set is
 * alive, which is why the fixture destroys its sets when a suite ends.
 */
#include <cmath>
#include <cstdint>
#include <limits>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "TestSupport/DescriptorChecks.h"

#include "Parameter/Catalogue/EffectParameterDescriptors.h"
#include "Parameter/Catalogue/ProductStaticDescriptors.h"

namespace Quorvane {
namespace EffectAndProductDescriptorsTests {

using namespace TestSupport;

constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The sets under test, built for the table's suite and destroyed after it.
struct Sets {
    // Members are built in the order they are declared, so the product descriptors take the lower
    // ids. The id test relies on this; swapping the two lines would break it.
    ProductStaticDescriptors product;
    EffectParameterDescriptors effect;
};
// Null outside the fixture's suites, so Effect() and Product() may be called only from its tests.
std::unique_ptr<Sets> sSets;

const EffectParameterDescriptors& Effect() { return sSets->effect; }
const ProductStaticDescriptors& Product() { return sSets->product; }

// One row per descriptor. The store lists pair a value with what is stored for it, the read lists
// pair a stored value with what it reads as, and the taper pairs a control position from 0 to 1
// with a value. An empty list gives its check no cases.
struct DescriptorCase {
    const char* label;
    // A function rather than a pointer, because the table is initialized before the fixture
    // creates the sets.
    const ParameterDescriptor* (*get)();
    const char* name;
    ParameterDescriptor::ParameterType type;
    int minimum;
    int maximum;
    int coarseStep;
    bool modulatable;
    const char* unit;
    std::vector<TextCase> texts;
    std::vector<ParseCase> parses;
    std::vector<IntStoreCase> intStores;
    std::vector<IntReadCase> intReads;
    std::vector<FloatStoreCase> floatStores;
    std::vector<FloatReadCase> floatReads;
    std::vector<TaperCase> taper;
};

// GoogleTest finds this by argument type and prints the label where it would otherwise dump the
// row's bytes.
void PrintTo(const DescriptorCase& c, std::ostream* os) { *os << c.label; }

// The lambda captures nothing and so converts to the plain function pointer in the row. The member
// is looked up at each call, which makes nested names such as ownLfo.frequency work too.
#define EFFECT(member) [] { return static_cast<const ParameterDescriptor*>(&Effect().member); }
#define PRODUCT(member) [] { return static_cast<const ParameterDescriptor*>(&Product().member); }

// Rows of this type hold a scaled whole number: an LFO frequency of 2500 is 2.5 Hz, a volume of
// 250 is 2.50. Text is parsed first and clipped afterwards, so "20" for the EQ gain becomes 200
// and then its maximum 150, and "0" for the envelope attack becomes its minimum 45.
constexpr auto kInt = ParameterDescriptor::NUMERIC_INT;
// Rows of this type hold an index into a list of texts. Texts are compared with their case:
// "Fixed" gives 1, but "fixed" matches nothing and gives 0, the first entry. A stored number that
// the storage table does not know also reads as 0.
constexpr auto kList = ParameterDescriptor::STRING_LIST;

// The first row shows how the columns work together. The ratio is kept times ten, so 4.0 : 1 is
// 40, and the maximum 600 stands for infinity in both text and storage. Its taper runs straight
// from 10 to 100 over the first half and from 100 to 600 over the second: position 0.25 gives 55
// and 0.75 gives 350. A comma is read as a decimal point, so "2,5 : 1" is 25, and "12.34" loses
// its last digit and gives 123.
const DescriptorCase kCases[] = {
    {"CompressionRatio", EFFECT(compressionRatio), "Compression Ratio", kInt, 10, 600, 10, true, "",
     {{10, "1.0 : 1"}, {40, "4.0 : 1"}, {599, "59.9 : 1"}, {600, "Inf : 1"}},
     {{"inf", 600}, {"Inf : 1", 600}, {" INF:1", 600}, {"8:1", 80}, {"2,5 : 1", 25}, {":4", 40}, {"12.34", 123}},
     {}, {},
     {{10, 1.0f}, {40, 4.0f}, {599, 59.9f}, {600, kInfinity}},
     {{4.04f, 40}, {60.0f, 600}, {60.01f, 600}, {kInfinity, 600}, {-kInfinity, 10}},
     {{0.0f, 10}, {0.25f, 55}, {0.5f, 100}, {0.75f, 350}, {1.0f, 600}}},
    {"Vq4UnsignedKnob", EFFECT(vq4UnsignedKnob), "VQ-4 Unsigned Knob", kInt, 0, 100, 10, true, "",
     {{0, "0.0"}, {55, "5.5"}, {100, "10.0"}}, {{"5.5", 55}, {"12", 100}}, {}, {}, {{55, 5.5f}, {100, 10.0f}}, {},
     {}},
    {"Vq4SignedKnob", EFFECT(vq4SignedKnob), "VQ-4 Signed Knob", kInt, -100, 100, 10, true, "",
     {{-100, "-10.0"}, {0, "0.0"}, {25, "+2.5"}}, {{"-2.5", -25}, {"+1", 10}}, {}, {}, {{-25, -2.5f}}, {}, {}},
    {"EpEffectLfoFrequency", EFFECT(epEffectLfoFrequency), "EP Effect LFO Frequency", kInt, 100, 10000, 1000, true,
     "Hz", {{100, "0.100"}, {10000, "10.000"}}, {{"2.5", 2500}}, {}, {}, {{2500, 2.5f}, {100, 0.1f}}, {},
     {{0.0f, 100}, {0.25f, 956}, {0.5f, 2479}, {0.75f, 5186}, {1.0f, 10000}}},
    {"EpEffectKnob", EFFECT(epEffectKnob), "EP Effect Knob", kInt, 0, 100, 1, true, "", {{50, "50"}}, {{"73", 73}},
     {}, {}, {{50, 50.0f}}, {}, {}},
    {"EffectOscillatorMode", EFFECT(oscillatorMode), "Effect Oscillator Mode", kList, 0, 1, 1, false, "",
     {{0, "Note (Key Follow)"}, {1, "Fixed"}}, {{"Fixed", 1}, {"fixed", 0}}, {{0, 0}, {1, 1}},
     {{0, 0}, {1, 1}, {7, 0}}, {}, {}, {}},
    {"OwnLfoFrequency", EFFECT(ownLfo.frequency), "Effect Own LFO Frequency", kInt, 20, 20000, 1000, true, "Hz",
     {{20, "0.020"}, {20000, "20.000"}}, {}, {}, {}, {{500, 0.5f}, {20, 0.02f}}, {},
     {{0.0f, 20}, {0.25f, 1173}, {0.5f, 3628}, {0.75f, 8859}, {1.0f, 20000}}},
    {"OwnLfoStepFrequency", EFFECT(ownLfo.stepFrequency), "Effect Own LFO Step Frequency", kInt, 50, 50000, 1000,
     true, "Hz", {{50, "0.050"}}, {}, {}, {}, {{5000, 5.0f}, {50000, 50.0f}}, {},
     {{0.0f, 50}, {0.25f, 1772}, {0.5f, 6318}, {0.75f, 18319}, {1.0f, 50000}}},
    {"OwnLfoWaveTriangleOrSine", EFFECT(ownLfo.waveTriangleOrSine), "Effect Own LFO Wave Triangle or Sin", kList, 0,
     1, 1, false, "", {{0, "Triangle"}, {1, "Sine"}}, {{"Sine", 1}}, {{0, 0}, {1, 1}},
     // A stored 3 converts to 3, which the range then takes to "Sine".
     {{0, 0}, {1, 1}, {3, 1}, {5, 0}}, {}, {}, {}},
    {"OwnLfoWaveWithStepAndRandom", EFFECT(ownLfo.waveWithStepAndRandom), "Effect Own LFO Wave with Step and Random",
     kList, 0, 4, 1, false, "", {{0, "Triangle"}, {1, "Sine"}, {2, "Step-Tri"}, {3, "Step-Sin"}, {4, "Random"}},
     {{"Step-Sin", 3}, {"Random", 4}}, {{2, 2}, {4, 4}}, {{0, 0}, {4, 4}, {5, 0}, {8, 0}}, {}, {}, {}},
    {"OwnLfoSweepMode", EFFECT(ownLfo.sweepMode), "Effect Own LFO Sweep Mode", kList, 0, 2, 1, false, "",
     {{0, "LFO"}, {1, "EG"}, {2, "Mod"}}, {{"EG", 1}, {"Mod", 2}}, {{0, 0}, {1, 1}, {2, 2}},
     {{1, 1}, {2, 2}, {3, 0}}, {}, {}, {}},
    {"EffectLfoType", EFFECT(ownLfo.lfoType), "Effect LFO Type", kList, 0, 2, 1, false, "",
     {{0, "Off"}, {1, "Common1"}, {2, "Common2"}}, {{"Common2", 2}}, {{1, 1}, {2, 2}}, {{2, 2}, {-1, 0}}, {}, {},
     {}},
    {"EnvelopeAttack", EFFECT(envelopeAttack), "Envelope Follower Attack", kInt, 45, 50000, 100, true, "msec",
     {{45, "0.45"}, {2595, "25.95"}, {50000, "500.00"}}, {{"2.5", 250}, {"0", 45}}, {}, {},
     {{250, 2.5f}, {50000, 500.0f}}, {}, {{0.0f, 45}, {0.25f, 525}, {0.5f, 2595}, {0.75f, 11520}, {1.0f, 50000}}},
    {"EnvelopeRelease", EFFECT(envelopeRelease), "Envelope Follower Release", kInt, 5, 50000, 10, true, "msec",
     {{5, "0.5"}, {50000, "5000.0"}}, {{"200", 2000}}, {}, {}, {{2000, 200.0f}, {5, 0.5f}}, {},
     {{0.0f, 5}, {0.625f, 2000}, {0.75f, 6000}, {0.875f, 10000}, {1.0f, 50000}}},
    {"EnvelopeLargeRange", EFFECT(envelopeLargeRange), "Envelope Follower Large Range Parameter", kInt, 50, 10000,
     1000, true, "", {{50, "50 msec"}, {1500, "1.5 sec"}, {10000, "10 sec"}}, {{"1.5", 1500}, {"250 msec", 250}},
     {}, {}, {{1500, 1.5f}, {50, 0.05f}}, {}, {}},
    {"Expression", EFFECT(expression), "Expression", kInt, 0, 100, 1, true, "", {{42, "42"}}, {{"42", 42}}, {}, {},
     {{42, 42.0f}}, {}, {}},
    {"ExpressionModulationMode", EFFECT(expressionModulationMode), "Expression Modulation Mode", kList, 0, 2, 1, false,
     "", {{0, "Add"}, {1, "Multiply"}, {2, "Overwrite"}}, {{"Overwrite", 2}},
     // "Multiply" is stored as 2 and "Overwrite" as 1.
     {{0, 0}, {1, 2}, {2, 1}}, {{0, 0}, {2, 1}, {1, 2}, {9, 0}}, {}, {}, {}},
    {"TwoAlgorithmEqGain", EFFECT(twoAlgorithmEqGain), "Two Algorithm EQ Gain", kInt, -150, 150, 10, true, "dB",
     {{15, "+1.5"}, {-150, "-15.0"}, {0, "0.0"}}, {{"-3.5", -35}, {"20", 150}}, {}, {},
     {{15, 1.5f}, {-150, -15.0f}}, {}, {}},
    {"TwoAlgorithmLeqType", EFFECT(twoAlgorithmLeqType), "Two Algorithm LEQ Type", kList, 0, 1, 1, false, "",
     {{0, "Low"}, {1, "Mid-Low"}}, {{"Mid-Low", 1}}, {{0, 0}, {1, 1}}, {{1, 1}, {2, 0}}, {}, {}, {}},
    {"TwoAlgorithmHeqType", EFFECT(twoAlgorithmHeqType), "Two Algorithm HEQ Type", kList, 0, 1, 1, false, "",
     {{0, "High"}, {1, "Mid-High"}}, {{"Mid-High", 1}}, {{0, 0}, {1, 1}}, {{1, 1}, {2, 0}}, {}, {}, {}},
    {"Phase", EFFECT(phase), "Phase", kInt, -180, 180, 10, true, "deg", {{90, "+90"}, {-180, "-180"}},
     {{"-45", -45}}, {}, {}, {{90, 90.0f}}, {}, {}},
    {"LrBalance", EFFECT(lrBalance), "LR Balance", kInt, 0, 100, 1, true, "%",
     {{50, "L50:R50"}, {0, "L100:R0"}, {100, "L0:R100"}, {30, "L70:R30"}},
     {{"L30:R70", 70}, {"l30", 70}, {"R25", 25}, {" r 25 ", 25}, {"40", 40}, {"", 0}, {"L", 100}, {"X5", 0}}, {},
     {}, {{30, 30.0f}}, {}, {}},
    {"SwitchModulationMode", EFFECT(switchModulationMode), "Switch Modulation Mode", kList, 0, 2, 1, false, "",
     {{0, "Momentary"}, {1, "Toggle"}, {2, "Direct Control"}}, {{"Direct Control", 2}}, {{0, 0}, {1, 1}, {2, 2}},
     {{2, 2}, {3, 0}}, {}, {}, {}},
    // The product layer's.
    {"PanelKnobMode", PRODUCT(panelKnobMode), "Panel Knob Mode", kList, 0, 1, 1, false, "",
     {{0, "Scale"}, {1, "Jump"}}, {{"Jump", 1}}, {{0, 0}, {1, 1}}, {{1, 1}, {7, 0}}, {}, {}, {}},
    {"SetListSlot", PRODUCT(setListSlot), "Set List Slot", kInt, -1, 63, 1, false, "",
     {{-1, "-1"}, {0, "0"}, {5, "+5"}}, {{"+5", 5}, {"12", 12}, {"99", 63}}, {{5, 5}, {-1, -1}}, {{63, 63}, {70, 63}},
     {}, {}, {}},
    {"MidiCCAssign", PRODUCT(midiCCAssign), "MidiCCAssignDescriptor", kInt, 1, 119, 1, false, "", {{64, "64"}},
     {{"64", 64}, {"0", 1}, {"+7", 7}}, {{64, 64}}, {{119, 119}, {120, 119}}, {}, {}, {}},
    {"Volume", PRODUCT(volume), "Volume", kInt, 0, 1000, 100, false, "", {{1000, "10.00"}, {250, "2.50"}, {0, "0.00"}},
     {{"2.5", 250}}, {}, {}, {{1000, 10.0f}, {1, 0.01f}}, {{2.5f, 250}}, {}},
};

class EffectAndProductDescriptorsTest : public ::testing::TestWithParam<DescriptorCase> {
public:
    // For GoogleTest, the table's tests and the TEST_F tests below form two suites although they
    // share this class, so this runs once for each and each gets fresh sets. GetParam has a value
    // only in the TEST_P.
    static void SetUpTestSuite() { sSets = std::make_unique<Sets>(); }
    // Without the reset an effect set would stay registered, and the instance test below, which
    // first expects none, would fail when run afterwards.
    static void TearDownTestSuite() { sSets.reset(); }
};

TEST_P(EffectAndProductDescriptorsTest, MatchesItsDefinition)
{
    const DescriptorCase& c = GetParam();
    // The row's function is called only now, when the sets exist.
    const ParameterDescriptor& d = *c.get();
    ExpectDefinition(d, c.name, c.minimum, c.maximum, c.coarseStep, c.modulatable, c.unit);
    EXPECT_EQ(d.GetType(), c.type);
    ExpectTexts(d, c.texts);
    ExpectParses(d, c.parses);
    ExpectIntStores(d, c.intStores);
    ExpectIntReads(d, c.intReads);
    ExpectFloatStores(d, c.floatStores);
    ExpectFloatReads(d, c.floatReads);
    ExpectTaper(d, c.taper);
}

// The label becomes part of the test's name, so it has to be unique and made of letters, digits
// and underscores.
INSTANTIATE_TEST_SUITE_P(Catalogue, EffectAndProductDescriptorsTest, ::testing::ValuesIn(kCases),
                         [](const auto& info) { return std::string(info.param.label); });

// The Part-order ids: every descriptor takes the next id (a modulatable one
// also the id after it, for its intensity).
TEST_F(EffectAndProductDescriptorsTest, IdsFollowTheBuildOrder)
{
    const EffectParameterDescriptors& e = Effect();
    const ProductStaticDescriptors& p = Product();
    // The product descriptors lead, as Sets builds them first. The effect's phase is not listed,
    // and since lrBalance must follow twoAlgorithmHeqType directly, phase may take no id between
    // the two.
    const ParameterDescriptor* const order[] = {
        &p.panelKnobMode, &p.setListSlot, &p.midiCCAssign, &p.volume,
        &e.compressionRatio, &e.vq4UnsignedKnob, &e.vq4SignedKnob, &e.epEffectLfoFrequency, &e.epEffectKnob,
        &e.oscillatorMode, &e.ownLfo.frequency, &e.ownLfo.stepFrequency, &e.ownLfo.waveTriangleOrSine,
        &e.ownLfo.waveWithStepAndRandom, &e.ownLfo.sweepMode, &e.ownLfo.lfoType, &e.envelopeAttack,
        &e.envelopeRelease, &e.envelopeLargeRange, &e.expression, &e.expressionModulationMode,
        &e.twoAlgorithmEqGain, &e.twoAlgorithmLeqType, &e.twoAlgorithmHeqType, &e.lrBalance,
        &e.switchModulationMode};
    // Compares neighbours only, so it does not matter how many ids were given out before these
    // sets. The volume cannot be modulated, so the compression ratio has the next id; the ratio
    // can, so the descriptor after it comes two ids later.
    for (std::size_t i = 1; i < std::size(order); ++i) {
        const std::uint64_t expected = order[i - 1]->GetID() + (order[i - 1]->CanModulate() ? 2u : 1u);
        EXPECT_EQ(order[i]->GetID(), expected) << order[i]->GetName();
    }
}

// The converters' own readings, before the descriptor clips them into its
// range.
struct ConverterParseCase {
    const char* text;
    int value;
};

TEST_F(EffectAndProductDescriptorsTest, RatioConverterReadsTextAndStorageUnclipped)
{
    const auto& ratio = Effect().compressionRatio;
    const ParameterTextConverter& text = ratio.GetTextConverter();
    // The first number or "inf" decides: "1 : inf" gives 10 because the 1 comes first. Leading
    // blanks and colons are passed over, and if nothing readable follows, the result is 0. Neither
    // 0 nor -20 lies in the range of 10 to 600, which shows that no clipping has happened yet.
    const ConverterParseCase parses[] = {
        {"", 0}, {"   ", 0}, {":", 0}, {" : : ", 0}, {"abc", 0}, {"abc : 1", 0}, {"0.5", 5}, {"1 : inf", 10},
        {"iNf:1", 600}, {"-2", -20},
    };
    for (const ConverterParseCase& c : parses)
        EXPECT_EQ(text.ConvertTextToValue(c.text), c.value) << "'" << c.text << "'";

    const ParameterStorageConverter& storage = ratio.GetStorageConverter();
    // Storage holds the ratio itself as a float, so 0.5 reads as 5. NaN has no whole number and
    // reads as 0, and so does a stored integer 40, which is the wrong type and is not taken as a
    // ratio.
    const struct {
        ParameterValue stored;
        int value;
    } reads[] = {
        {ParameterValue(0.5f), 5},
        {ParameterValue(-1.0f), -10},
        {ParameterValue(std::numeric_limits<float>::quiet_NaN()), 0},
        {ParameterValue(std::int32_t{40}), 0},
    };
    for (const auto& r : reads)
        EXPECT_EQ(storage.ConvertValueFromStorage(r.stored).GetAsInt(), r.value) << r.stored.GetAsFloat();
    // Above the range is infinite too; a value that is not an int stores 0.0.
    EXPECT_EQ(storage.ConvertValueToStorage(IntValue(1000)).GetAsFloat(), kInfinity);
    const ParameterValue notAnInt = storage.ConvertValueToStorage(ParameterValue(2.0f));
    ASSERT_EQ(notAnInt.GetType(), ParameterValue::FLOAT);
    EXPECT_EQ(notAnInt.GetAsFloat(), 0.0f);
}

TEST_F(EffectAndProductDescriptorsTest, ListStorageTablesConvertBeforeTheRangeApplies)
{
    // The two-entry waveform list converts with the five-entry table.
    const ParameterStorageConverter& waves = Effect().ownLfo.waveTriangleOrSine.GetStorageConverter();
    // Through the descriptor the same 3 ends up as 1, the list's maximum. The 5 is missing from
    // the table and is 0 before any range applies, so the two cases differ only here.
    EXPECT_EQ(waves.ConvertValueFromStorage(IntValue(3)).GetAsInt(), 3);
    EXPECT_EQ(waves.ConvertValueFromStorage(IntValue(5)).GetAsInt(), 0);
    // A stored value of the wrong kind reads as the first entry.
    EXPECT_EQ(Effect().expressionModulationMode.GetStorageConverter().ConvertValueFromStorage(ParameterValue(2.0f))
                  .GetAsInt(),
              0);
}

TEST_F(EffectAndProductDescriptorsTest, BalanceIntensityShowsPlainNumbers)
{
    const ModulationIntensityParameterDescriptor* intensity = Effect().lrBalance.GetModulationIntensityDescriptor();
    ASSERT_NE(intensity, nullptr);
    EXPECT_STREQ(intensity->GetName(), "LR Balance Modulation Intensity");
    // The balance itself would show 30 as "L70:R30"; its intensity must not inherit that format.
    EXPECT_EQ(intensity->ConvertValueToText(IntValue(30)), "30");
}

TEST_F(EffectAndProductDescriptorsTest, BalanceOfOtherLettersUpperCasesThem)
{
    const BalanceParameterDescriptor balance("Test Balance", 'a', 'b');
    // The value is the second letter's share, and the first gets the rest: 100 - 25 = 75.
    EXPECT_EQ(balance.ConvertValueToText(IntValue(25)), "A75:B25");
    // A number after the first letter is turned round, 100 - 10 = 90, while one after the second
    // is taken as it is. Only the first letter and number count, so "B10:A90" gives 10. L is not a
    // letter of this balance, so "L10" gives 0.
    EXPECT_EQ(balance.ConvertTextToValue("a10").GetAsInt(), 90);
    EXPECT_EQ(balance.ConvertTextToValue("B10:A90").GetAsInt(), 10);
    EXPECT_EQ(balance.ConvertTextToValue("L10").GetAsInt(), 0);
}

// The effect LFOs and effects reach the program's set; a set of a test's own
// never replaces it.
TEST(EffectParameterDescriptorsInstanceTest, TheFirstSetBuiltIsTheProgramsUntilDestroyed)
{
    EXPECT_THROW(GetEffectParameterDescriptors(), std::logic_error);
    {
        const EffectParameterDescriptors first;
        EXPECT_EQ(&GetEffectParameterDescriptors(), &first);
        {
            // A later set leaves the registered one alone, both while it lives and when it is
            // destroyed.
            const EffectParameterDescriptors second;
            EXPECT_EQ(&GetEffectParameterDescriptors(), &first);
        }
        EXPECT_EQ(&GetEffectParameterDescriptors(), &first);
    }
    // Destroying the registered set clears the registration, so the accessor throws again instead
    // of returning a dead object.
    EXPECT_THROW(GetEffectParameterDescriptors(), std::logic_error);
}

std::uint64_t FixedCycles() { return 0x1234'5678'9ABC'DEF0ull; }
// 77 more than the other count, so that two seeds can be compared by a known difference.
std::uint64_t OtherCycles() { return 0x1234'5678'9ABC'DEF0ull + 77; }

TEST(ProductStaticDescriptorsTest, SeedIsTheCycleCountPlusItsOwnAddressOverSixteen)
{
    const ProductStaticDescriptors a(&FixedCycles);
    // The member's address differs from object to object and from run to run, so the expected seed
    // is worked out from this very object.
    const auto address = reinterpret_cast<std::uintptr_t>(&a.randomizerSeed);
    // The seed has 32 bits, so only the low half of the count, 0x9ABCDEF0, has any effect; the
    // cast drops whatever the sum carries beyond that.
    EXPECT_EQ(a.randomizerSeed, static_cast<std::uint32_t>(0x9ABC'DEF0u + (address >> 4)));
    // Another count moves the seed by the difference, modulo 2^32.
    const ProductStaticDescriptors b(&OtherCycles);
    const auto addressB = reinterpret_cast<std::uintptr_t>(&b.randomizerSeed);
    // Taking each object's own address part away leaves just the two counts. The casts bring the
    // wider differences back to 32 bits, so the comparison also holds when a subtraction wraps.
    EXPECT_EQ(static_cast<std::uint32_t>(b.randomizerSeed - (addressB >> 4)),
              static_cast<std::uint32_t>(a.randomizerSeed - (address >> 4) + 77u));
    // 0x20 >> 4 is 2, and 0xFFFFFFFF + 2 wraps round to 1.
    EXPECT_EQ(ProductStaticDescriptors::MakeRandomizerSeed(0xFFFF'FFFFull, reinterpret_cast<const void*>(0x20)), 1u);
}

TEST(ProductStaticDescriptorsTest, EditKnobTableStartsEmpty)
{
    const ProductStaticDescriptors product(&FixedCycles);
    EXPECT_EQ(product.editKnobTable.GetCount(), 0u);
    // A lookup in the empty table answers with null and does not add an entry or throw.
    EXPECT_EQ(product.editKnobTable.Find("Modern Chorus"), nullptr);
}

#undef EFFECT
#undef PRODUCT
} // namespace EffectAndProductDescriptorsTests
} // namespace Quorvane
