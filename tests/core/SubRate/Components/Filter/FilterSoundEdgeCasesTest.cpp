// The edge cases that bear on sound, one table across the models: each row
// sets a model's parameters, lets the model's own sub-rate side fill the
// vector's filter record, renders a small sine (or a constant) through the
// DSP that the vector's holder builds from that record, and measures one
// lane's gain. Rows compare it with the transfer function that the block's
// coefficients give, with a bound, or with another row.

#include <cmath>
#include <cstring>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "FilterDspHarness.h"
#include "FilterModelBlocks.h"
#include "FilterModelTestVoices.h"
#include "FilterVoiceDriver.h"
#include "SubRate/Components/Filter/CascadeLowPassFilterAudioRateParams.h"
#include "SubRate/Components/Filter/FilterAudioRateRecord.h"
#include "SubRate/Components/Filter/FilterModelFactory.h"
#include "SubRate/Components/Filter/FourPoleResonantFilterAudioRateParams.h"
#include "SubRate/Components/Filter/TwoPoleResonantFilterAudioRateParams.h"

namespace Quorvane::FilterTest {
namespace {

enum class Expect {
    Transfer,  // the magnitude of the block's transfer function, times trim and level
    Zero,      // exactly 0 in every frame
    Below,     // below `value`
    RatioTo,   // `value` times the gain of row `reference`; a negative
               // tolerance makes `value` an upper bound on the ratio
    Reference, // only measured, for RatioTo rows
};

struct Row {
    const char* name;
    int type;
    int frequency;           // "Frequency"
    int resonance;           // "Resonance"; -1: the model has none
    const char* child;       // a further setting, or null
    int childValue;
    int sounding;            // lanes 0 .. sounding - 1 hold voices (notes 60, 64, 67, 72), 3 or 4
    double probe;            // Hz; 0: a constant input
    int lane;
    Expect expect;
    double value;
    int reference;
    double tolerance;        // relative (Transfer) or absolute on the ratio (RatioTo)
};

constexpr float kAmplitude = 0.001f;  // inside the shapers' linear range
constexpr std::size_t kSettle = 48000 * 2;
constexpr std::size_t kMeasure = 9600;

bool IsTwoPole(int type) { return type == 3 || type == 8 || type == 11 || type == 13; }
bool IsCascade(int type) { return type == 1 || type == 2; }

// MmfType of the resonant slot types: 0 band reject, 1 high pass, 2 band
// pass, 3 low pass.
int ModeOf(int type)
{
    switch (type) {
    case 8:
    case 9:
        return 1;
    case 11:
    case 12:
        return 2;
    case 13:
    case 14:
        return 0;
    default:
        return 3;
    }
}

double TransferMagnitude(const Row& row, const FilterBaseAudioRateParams& block, double leak)
{
    const int lane = row.lane;
    const double commonGain =
        static_cast<double>(block.inputTrim.GetLane(lane)) * static_cast<double>(block.outputLevel.GetLane(lane));
    if (IsCascade(row.type)) {
        const auto& cascade = static_cast<const CascadeLowPassFilterAudioRateParams&>(block);
        return commonGain * std::abs(CascadeResponse(cascade.targetCoefficient.GetLane(lane), 2 * row.type, row.probe));
    }
    if (IsTwoPole(row.type)) {
        const auto& two = static_cast<const TwoPoleResonantFilterAudioRateParams&>(block);
        return commonGain *
               std::abs(SectionResponse(SectionLane::Of(two.section, lane), leak, ModeOf(row.type), false, row.probe));
    }
    const auto& four = static_cast<const FourPoleResonantFilterAudioRateParams&>(block);
    return commonGain *
           std::abs(SectionResponse(SectionLane::Of(four.section1, lane), leak, ModeOf(row.type), false, row.probe) *
                    SectionResponse(SectionLane::Of(four.section2, lane), leak, ModeOf(row.type), true, row.probe));
}

struct Measured {
    double gain;
    double transfer;  // for Transfer rows
    bool allZero;
};

Measured Measure(const Row& row)
{
    std::unique_ptr<FilterBase> model(CreateFilterModel(row.type, nullptr));
    auto set = [](Object& parameter, int value) {
        parameter.SetValue(ParameterValue(std::int32_t{value}), Object::DIRECT);
    };
    set(model->GetFrequency(), row.frequency);
    if (row.resonance >= 0)
        set(model->GetResonance(), row.resonance);
    if (row.child != nullptr) {
        Object* child = model->FindChildByName(row.child);
        EXPECT_NE(child, nullptr) << row.child;
        if (child != nullptr)
            set(*child, row.childValue);
    }
    std::unique_ptr<FilterModelTestVoices> sounding =
        row.sounding == 4 ? std::make_unique<FilterModelTestVoices>(std::initializer_list<int>{60, 64, 67, 72})
                          : std::make_unique<FilterModelTestVoices>(std::initializer_list<int>{60, 64, 67});
    FilterModelTestVoices& voices = *sounding;
    FilterAudioRateRecord record;
    FilterBaseAudioRateParams* block = model->InitializeAudioRateParams(record.GetStorage());
    record.Hold(row.type, block);
    model->UpdateSubRateLanes(voices.GetVector(), voices.GetStorage(), *block, true);
    const Float4 active = FilterLanes::MaskFromBits(voices.GetVector().GetActiveMask());

    FilterVoiceDriver driver;
    const std::size_t frames = kSettle + kMeasure;
    std::vector<Float4> input =
        row.probe > 0 ? Sine(frames, row.probe, kAmplitude) : std::vector<Float4>(frames, Float4(kAmplitude));
    std::vector<Float4> output(frames);
    Float4 buffer[2 * FilterDspBase::kBlockFrames];
    for (std::size_t start = 0; start < frames; start += FilterDspBase::kBlockFrames) {
        for (int f = 0; f < FilterDspBase::kBlockFrames; ++f) {
            buffer[2 * f] = input[start + f];
            buffer[2 * f + 1] = Float4(0.0f);
        }
        driver.RenderBlock(record, buffer, false, start == 0, active);
        for (int f = 0; f < FilterDspBase::kBlockFrames; ++f)
            output[start + f] = buffer[2 * f];
    }

    Measured result{};
    result.allZero = true;
    for (const Float4& frame : output)
        result.allZero = result.allZero && frame.GetLane(row.lane) == 0.0f;
    result.gain = row.probe > 0 ? MeasureAmplitude(output, row.lane, row.probe, kSettle) / kAmplitude
                                : output.back().GetLane(row.lane) / kAmplitude;
    if (row.expect == Expect::Transfer) {
        const bool tight = row.child != nullptr && std::strcmp(row.child, "Resonance Bass") == 0 && row.childValue == 1;
        result.transfer = TransferMagnitude(row, *block, tight ? static_cast<double>(0.9995f) : 1.0);
    }
    return result;
}

class FilterSoundEdgeCasesTest : public FilterModelTest {};

TEST_F(FilterSoundEdgeCasesTest, EveryRowSoundsAsItsRuleSays)
{
    const double atCutoff = NoteFrequency(60.0);
    // Full resonance rings long at low cutoffs: those rows sit higher.
    const double atHigh = NoteFrequency(96.0);
    // clang-format off
    const Row rows[] = {
        // Resonance Bass: "Full" keeps the low-pass DC gain at 1; "Tight" makes
        // both integrators leak by 0.9995, which thins a low cutoff's bass and
        // hardly touches a high one.
        {"Full bass, low cutoff, DC", 3, 2000, 0, "Resonance Bass", 0, 4, 0.0, 0, Expect::Transfer, 0, -1, 1e-3},
        {"Tight leak, low cutoff, DC", 3, 2000, 0, "Resonance Bass", 1, 4, 0.0, 0, Expect::Transfer, 0, -1, 1e-3},
        {"Tight below Full", 3, 2000, 0, "Resonance Bass", 1, 4, 0.0, 0, Expect::RatioTo, 0.95, 0, -1.0},
        {"Tight leak, high cutoff, DC", 3, 9000, 0, "Resonance Bass", 1, 4, 0.0, 0, Expect::Transfer, 0, -1, 1e-3},
        {"Tight leak, 4-pole", 4, 2000, 0, "Resonance Bass", 1, 4, 0.0, 0, Expect::Transfer, 0, -1, 1e-3},
        {"Tight leak, band pass", 11, 2000, 5000, "Resonance Bass", 1, 4, 30.0, 0, Expect::Transfer, 0, -1, 2e-3},
        // Resonance extremes at the cutoff.
        {"Resonance 0 at the cutoff", 3, 6000, 0, nullptr, 0, 4, atCutoff, 0, Expect::Transfer, 0, -1, 1e-3},
        {"Full resonance at the cutoff", 3, 9600, 10000, nullptr, 0, 4, atHigh, 0, Expect::Transfer, 0, -1, 2e-3},
        {"Full res., 4-pole, High", 4, 9600, 10000, "Resonance Type", 1, 4, atHigh, 0, Expect::Transfer, 0, -1, 2e-3},
        {"Full resonance, high pass", 8, 9600, 10000, nullptr, 0, 4, atHigh, 0, Expect::Transfer, 0, -1, 2e-3},
        {"Band reject notch, 2-pole", 13, 6000, 5000, nullptr, 0, 4, atCutoff, 0, Expect::Transfer, 0, -1, 2e-3},
        {"Band reject notch, 4-pole", 14, 6000, 5000, nullptr, 0, 4, atCutoff, 0, Expect::Transfer, 0, -1, 2e-3},
        // Table ends: the top and the bottom of each range.
        {"Resonant, top of the range", 3, 13800, 5000, nullptr, 0, 4, 12000.0, 0, Expect::Transfer, 0, -1, 2e-3},
        {"Resonant, bottom of the range", 3, -400, 5000, nullptr, 0, 4, 20.0, 0, Expect::Transfer, 0, -1, 2e-3},
        {"Simple 2-pole, top of the range", 1, 13600, -1, nullptr, 0, 4, 12000.0, 0, Expect::Transfer, 0, -1, 1e-3},
        {"Simple 4-pole, bottom of the range", 2, 800, -1, nullptr, 0, 4, 100.0, 0, Expect::Transfer, 0, -1, 2e-3},
        // Lanes without a voice: the ZR-90 models put out 0 whatever their
        // input; the linear low passes compute such a lane at the bottom
        // of their table, so even a fully open filter all but mutes it.
        {"ZR-90 LP, inactive lane", 5, 12000, 8000, nullptr, 0, 3, 1000.0, 3, Expect::Zero, 0, -1, 0},
        {"ZR-90 HP, inactive lane", 10, 2000, 8000, nullptr, 0, 3, 1000.0, 3, Expect::Zero, 0, -1, 0},
        {"Simple 2-pole, inactive lane", 1, 13600, -1, nullptr, 0, 3, 1000.0, 3, Expect::Below, 1e-3, -1, 0},
        {"Simple 4-pole, inactive lane", 2, 13600, -1, nullptr, 0, 3, 1000.0, 3, Expect::Below, 1e-3, -1, 0},
        {"LPF 2-pole, inactive lane", 3, 13800, 5000, nullptr, 0, 3, 1000.0, 3, Expect::Below, 1e-3, -1, 0},
        {"LPF 4-pole, inactive lane", 4, 13800, 5000, nullptr, 0, 3, 1000.0, 3, Expect::Below, 1e-3, -1, 0},
        // "Gain" of the ZR-90 and the Dravnik: small-signal gains against the
        // unity select (row 22 and row 26).
        {"ZR-90 LP, Gain unity", 5, 12000, 0, "Gain", 1, 4, 200.0, 0, Expect::Reference, 0, -1, 0},
        {"ZR-90 LP, Gain 0", 5, 12000, 0, "Gain", 0, 4, 200.0, 0, Expect::RatioTo, 1.2848651, 22, 0.003},
        {"ZR-90 LP, Gain 2", 5, 12000, 0, "Gain", 2, 4, 200.0, 0, Expect::RatioTo, 0.7071068, 22, 0.002},
        {"ZR-90 LP, Gain 3", 5, 12000, 0, "Gain", 3, 4, 200.0, 0, Expect::RatioTo, 0.5, 22, 0.002},
        {"Dravnik, Gain unity", 6, 12000, 0, "Gain", 1, 4, 200.0, 0, Expect::Reference, 0, -1, 0},
        {"Dravnik, Gain 0", 6, 12000, 0, "Gain", 0, 4, 200.0, 0, Expect::RatioTo, 1.0, 26, 0.002},
        {"Dravnik, Gain 2", 6, 12000, 0, "Gain", 2, 4, 200.0, 0, Expect::RatioTo, 0.7071068, 26, 0.002},
        {"Dravnik, Gain 3", 6, 12000, 0, "Gain", 3, 4, 200.0, 0, Expect::RatioTo, 0.5, 26, 0.002},
    };
    // clang-format on
    std::vector<Measured> measured;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        measured.push_back(Measure(row));
        const Measured& m = measured.back();
        EXPECT_TRUE(std::isfinite(m.gain));
        switch (row.expect) {
        case Expect::Transfer:
            EXPECT_NEAR(m.gain, m.transfer, row.tolerance * m.transfer + 1e-4);
            break;
        case Expect::Zero:
            EXPECT_TRUE(m.allZero);
            break;
        case Expect::Reference:
            EXPECT_GT(m.gain, 0.0);
            break;
        case Expect::Below:
            EXPECT_GT(m.gain, 0.0);
            EXPECT_LT(m.gain, row.value);
            break;
        case Expect::RatioTo:
            ASSERT_GE(row.reference, 0);
            ASSERT_LT(static_cast<std::size_t>(row.reference), measured.size());
            if (row.tolerance < 0)  // an upper bound on the ratio
                EXPECT_LT(m.gain / measured[row.reference].gain, row.value);
            else
                EXPECT_NEAR(m.gain / measured[row.reference].gain, row.value, row.tolerance);
            break;
        }
    }
}

} // namespace
} // namespace Quorvane::FilterTest
