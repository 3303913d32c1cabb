/*
 * Turns the equaliser's parameters into a trim gain and four second-order sections per block, and
 * stores and recalls them. For each block every band reads its modulated "Enable" and "Type" and
 * then designs a peaking, shelving or cut section. The costly part of a design, which does not
 * depend on gain, sits in a one-entry cache per band that all three kinds share. Separately, edits
 * to "Enable" or "Type" update which of the band's other parameters are enabled.
 */
#include "Modules/Effects/ParametricEQ/EffectParametricEQ.h"

#include <cassert>
#include <cmath>

#include "Engine/Context/Context.h"
#include "Modules/Effects/EffectParameterReads.h"
#include "Modules/Effects/ParametricEQ/BandTypeParameterDescriptor.h"
#include "Modules/Effects/ParametricEQ/ParametricEQAudioRateParams.h"
#include "Modules/Effects/ParametricEQ/ParametricEQDescriptors.h"
#include "Parameter/Catalogue/FilterEffectDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "Parameter/ModulationSourceData.h"

namespace Quorvane {

namespace {

using EffectParameterReads::ModulatedValue;
using EffectParameterReads::ResetParameter;
using EffectParameterReads::RoundedModulatedValue;

constexpr int kDefaultQ = 10;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Takes tenths of a decibel, the unit "Gain" is held in; 0 gives a gain of exactly 1.
float DecibelTenthsToGain(float tenths)
{
    return std::exp(tenths * ModulatedLinearGain::kTenthDbToNaturalExponent);
}

// Widens a first-order filter by setting both second-delay terms to zero, so that a shelf has the
// same form as the other band kinds.
SecondOrderCoefficients FirstOrderSection(const FirstOrderCoefficients& c)
{
    return SecondOrderCoefficients{c.b0, c.b1, 0.0f, c.a1, 0.0f};
}

// The second-order Butterworth section of a cut at `frequency`, high-pass
// (low cut) or low-pass (high cut); the ends outside 0..24000 Hz are the
// limits the design takes there.
SecondOrderCoefficients ButterworthCutSection(float frequency, bool highPass)
{
    // The limit at 0 Hz, the same numbers the formula below gives for k = 0: the high-pass keeps
    // its double zero at DC, the low-pass passes no input.
    if (frequency < 0.0f) {
        return highPass ? SecondOrderCoefficients{1.0f, -2.0f, 1.0f, 2.0f, -1.0f}
                        : SecondOrderCoefficients{0.0f, 0.0f, 0.0f, 2.0f, -1.0f};
    }
    // Above half the 48 kHz sample rate the tangent turns negative, so the limit for k going to
    // infinity is used instead of the formula.
    if (frequency > 24000.0f) {
        return highPass
                   ? SecondOrderCoefficients{1.9106859e-15f, -3.8213718e-15f, 1.9106859e-15f, -2.0000002f, -1.0000002f}
                   : SecondOrderCoefficients{1.0000001f, 2.0000002f, 1.0000001f, -2.0000002f, -1.0000002f};
    }
    constexpr float kSqrt2 = 1.4142135f;
    // Bilinear prewarp of the cutoff. At 12000 Hz k is 1, so h is 3.414, a1 is 0, a2 is about
    // -0.172 and the low-pass b0 about 0.293.
    const float k = std::tan(frequency * 3.14159265f / 48000.0f);
    const float kk = k * k;
    const float h = kk + kSqrt2 * k + 1.0f;
    // a1 and a2 carry the sign with which they are added to the output's past values, the opposite
    // of the usual denominator form. The limits above use the same sign.
    const float a1 = -2.0f * (kk - 1.0f) / h;
    const float a2 = (kSqrt2 * k - kk - 1.0f) / h;
    if (highPass)
        return SecondOrderCoefficients{1.0f / h, -2.0f / h, 1.0f / h, a1, a2};
    return SecondOrderCoefficients{kk / h, 2.0f * kk / h, kk / h, a1, a2};
}

} // namespace

// ----- BandBase -----

EffectParametricEQ::BandBase::BandBase(const char* name, int defaultFrequency, int defaultType,
                                       const BandTypeParameterDescriptor* typeDescriptor)
    : ServerObject(name),
      mDefaultFrequency(defaultFrequency),
      mDefaultType(defaultType),
      mHasType(typeDescriptor != nullptr)
{
    auto& shared = const_cast<SharedValueDescriptors&>(GetSharedValueDescriptors());
    auto& filters = const_cast<FilterEffectDescriptors&>(GetFilterEffectDescriptors());
    AddParameter(&mEnable, "Enable", &shared.boolModulatable, Int(1));
    // Without a descriptor mType is only initialised to 0 and not added as a parameter; the rest
    // of the class checks mHasType before using it.
    if (mHasType)
        AddParameter(&mType, "Type", const_cast<BandTypeParameterDescriptor*>(typeDescriptor), Int(defaultType));
    else
        mType.Initialize("Type", nullptr, Int(0), 1);
    AddParameter(&mFrequency, "Frequency", &filters.eqFrequency, Int(defaultFrequency));
    AddParameter(&mQ, "Q", &filters.eqQ, Int(kDefaultQ));
    AddParameter(&mGain, "Gain", &filters.eqGain, Int(0));
    // The change handler runs only on later edits, so the starting state is set here. A band that
    // starts as a shelf, type 1, begins with "Q" disabled.
    UpdateEnablement();
}

// Goes by the parameters' own values, not the modulated ones that ComputeCoefficients reads. With
// the band on, type 1 leaves "Gain" enabled but not "Q", and type 2 disables both.
void EffectParametricEQ::BandBase::UpdateEnablement()
{
    const bool on = mEnable.IsOn();
    const int type = mHasType ? mType.GetIntValue() : 0;
    if (mHasType)
        mType.SetEnabled(on);
    mFrequency.SetEnabled(on);
    mQ.SetEnabled(on && type == 0);
    mGain.SetEnabled(on && type != 2);
}

void EffectParametricEQ::BandBase::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    if (child == &mEnable || (mHasType && child == &mType))
        UpdateEnablement();
    // The base class receives every change, including those handled above.
    ServerObject::HandleChildValueChanged(child, changeType);
}

float EffectParametricEQ::BandBase::ReadFrequency(const ModulationSourceData* voices) const
{
    return ModulatedValue(mFrequency, voices);
}

float EffectParametricEQ::BandBase::ReadGain(const ModulationSourceData* voices) const
{
    return ModulatedValue(mGain, voices);
}

// Compares the floats exactly, so any movement of frequency or Q counts as a miss. On a miss the
// key is overwritten before the new design exists, so the caller must fill in the matching result
// at once; otherwise the next call would hit on stale numbers. There is one key for all kinds, so
// going from peaking to cut and back designs anew each time.
bool EffectParametricEQ::BandBase::HitCache(Kind kind, float frequency, float second)
{
    if (mCacheValid && mCacheKind == kind && mCacheFrequency == frequency && mCacheSecond == second)
        return true;
    mCacheValid = true;
    mCacheKind = kind;
    mCacheFrequency = frequency;
    mCacheSecond = second;
    ++mDesignCount;
    return false;
}

SecondOrderCoefficients EffectParametricEQ::BandBase::ComputePeakingCoefficients(const ModulationSourceData* voices)
{
    const float frequency = ReadFrequency(voices);
    // "Q" is held in tenths: 10 becomes 1.0.
    const float q = ModulatedValue(mQ, voices) * 0.1f;
    if (!HitCache(kPeaking, frequency, q))
        mPeakingPrewarp = PeakingBandPrewarp(frequency, q);
    // The gain is not part of the cache key, so it is read and applied on every call, hit or miss.
    return PeakingBandCoefficients(mPeakingPrewarp, DecibelTenthsToGain(ReadGain(voices)));
}

SecondOrderCoefficients EffectParametricEQ::BandBase::ComputeCoefficients(const ModulationSourceData* voices)
{
    // Returns before anything else is read and leaves the cache alone, so a band switched back on
    // with the same settings reuses its last design.
    if (RoundedModulatedValue(mEnable, voices) == 0)
        return SecondOrderCoefficients{};
    // The modulated type is rounded to a whole number first, so the band switches between kinds
    // and never blends them.
    const int type = mHasType ? RoundedModulatedValue(mType, voices) : 0;
    if (type == 1)
        return ComputeShelvingCoefficients(voices);
    if (type == 2)
        return ComputeCutCoefficients(voices);
    return ComputePeakingCoefficients(voices);
}

// The mutable accessors create each field's wrapper, so a stored band has all its values present.
// A band without a type leaves that field untouched.
void EffectParametricEQ::BandBase::Store(BandMessage& message)
{
    mEnable.StoreValue(*message.mutable_enable());
    if (mHasType)
        mType.StoreValue(*message.mutable_type());
    mFrequency.StoreValue(*message.mutable_frequency_hz());
    mQ.StoreValue(*message.mutable_q());
    mGain.StoreValue(*message.mutable_gain_db());
}

void EffectParametricEQ::BandBase::Recall(const BandMessage& message)
{
    mEnable.RecallValue(message.enable());
    if (mHasType)
        mType.RecallValue(message.type());
    mFrequency.RecallValue(message.frequency_hz());
    mQ.RecallValue(message.q());
    mGain.RecallValue(message.gain_db());
}

// "Enable" goes to 0 here although the constructor starts it at 1: a band that a message does not
// mention must not alter the sound.
void EffectParametricEQ::BandBase::ResetToDefaults()
{
    ResetParameter(mEnable, 0);
    if (mHasType)
        ResetParameter(mType, mDefaultType);
    ResetParameter(mFrequency, mDefaultFrequency);
    ResetParameter(mQ, kDefaultQ);
    ResetParameter(mGain, 0);
}

// ----- The three bands -----

EffectParametricEQ::LowMultitypeBand::LowMultitypeBand()
    : BandBase("Band 1", 80, 1, &GetParametricEQDescriptors().lowBandType)
{
}

// A first-order shelf has no Q, so the cache key's second value is a constant 0. Only the prewarp
// is cached; the gain is applied afresh each call.
SecondOrderCoefficients EffectParametricEQ::LowMultitypeBand::ComputeShelvingCoefficients(
    const ModulationSourceData* voices)
{
    const float frequency = ReadFrequency(voices);
    if (!HitCache(kShelving, frequency, 0.0f))
        mShelfPrewarp = ShelfPrewarpTan(frequency);
    return FirstOrderSection(LowShelfCoefficients(mShelfPrewarp, DecibelTenthsToGain(ReadGain(voices))));
}

// A cut uses neither gain nor Q, so the finished section itself is cached and a hit returns it
// unchanged.
SecondOrderCoefficients EffectParametricEQ::LowMultitypeBand::ComputeCutCoefficients(const ModulationSourceData* voices)
{
    const float frequency = ReadFrequency(voices);
    if (!HitCache(kCut, frequency, 0.0f))
        mCutSection = ButterworthCutSection(frequency, true);
    return mCutSection;
}

EffectParametricEQ::PeakingBand::PeakingBand(const char* name, int defaultFrequency)
    : BandBase(name, defaultFrequency, 0, nullptr)
{
}

// The base declares this pure virtual, so it must exist, but ComputeCoefficients does not reach
// it: without a type the band takes the peaking path.
SecondOrderCoefficients EffectParametricEQ::PeakingBand::ComputeShelvingCoefficients(const ModulationSourceData*)
{
    return SecondOrderCoefficients{};
}

SecondOrderCoefficients EffectParametricEQ::PeakingBand::ComputeCutCoefficients(const ModulationSourceData*)
{
    return SecondOrderCoefficients{};
}

EffectParametricEQ::HighMultitypeBand::HighMultitypeBand()
    : BandBase("Band 4", 10000, 1, &GetParametricEQDescriptors().highBandType)
{
}

// Mirrors the low shelf, but its prewarp is the cotangent form that HighShelfCoefficients is
// given. The two prewarps must not be swapped, although both live in mShelfPrewarp.
SecondOrderCoefficients EffectParametricEQ::HighMultitypeBand::ComputeShelvingCoefficients(
    const ModulationSourceData* voices)
{
    const float frequency = ReadFrequency(voices);
    if (!HitCache(kShelving, frequency, 0.0f))
        mShelfPrewarp = ShelfPrewarpCot(frequency);
    return FirstOrderSection(HighShelfCoefficients(mShelfPrewarp, DecibelTenthsToGain(ReadGain(voices))));
}

SecondOrderCoefficients EffectParametricEQ::HighMultitypeBand::ComputeCutCoefficients(
    const ModulationSourceData* voices)
{
    // Same caching as the low cut; passing false below selects the low-pass.
    const float frequency = ReadFrequency(voices);
    if (!HitCache(kCut, frequency, 0.0f))
        mCutSection = ButterworthCutSection(frequency, false);
    return mCutSection;
}

// ----- EffectParametricEQ -----

EffectParametricEQ::EffectParametricEQ(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 100, kAdoptEnable | kAdoptWetDry | 4u),
      mBand2("Band 2", 1000),
      mBand3("Band 3", 6300),
      mBands{&mBand1, &mBand2, &mBand3, &mBand4}
{
    auto& filters = const_cast<FilterEffectDescriptors&>(GetFilterEffectDescriptors());
    AddParameter(&mInputTrim, "Input Trim", &filters.eqTrim, Int(0));
    // The order of mBands sets the order of the child objects, of the computed sections and of the
    // stored band entries, so reordering it would assign stored entries to other bands.
    for (BandBase* band : mBands)
        AddChildObject(band);
}

EffectParametricEQ::~EffectParametricEQ() = default;

void EffectParametricEQ::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryLinear(voices, params);
}

bool EffectParametricEQ::IsOnSubrateSide() const
{
    const Context& context = GetContext();
    return !context.AreAudioThreadsRunning() || context.IsOnSubrateThread();
}

// Not a plain read: each band may replace its cached design and raise its design count.
EffectParametricEQ::BandSections EffectParametricEQ::ComputeBandCoefficients(const ModulationSourceData* voices)
{
    // The caches have one writer: a call from any other thread would race
    // the block computation.
    assert(IsOnSubrateSide());
    BandSections sections;
    for (std::size_t i = 0; i < mBands.size(); ++i)
        sections[i] = mBands[i]->ComputeCoefficients(voices);
    return sections;
}

void EffectParametricEQ::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    // The cast is unchecked; the caller must pass this effect's own parameter block.
    auto& block = static_cast<ParametricEQAudioRateParams&>(params);
    block.trimGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mInputTrim, voices);
    block.bands = ComputeBandCoefficients(voices);
}

void EffectParametricEQ::Store(ZarnProtocolMessage::ParametricEQEffect& message) const
{
    // Storing leaves the settings alone, but the bands' Store and the parameters are reached
    // through non-const access, hence the cast.
    auto* self = const_cast<EffectParametricEQ*>(this);
    self->StoreCommon(*message.mutable_common());
    self->mInputTrim.StoreValue(*message.mutable_input_trim_db());
    for (int i = 0; i < kBandCount; ++i) {
        // Reuses entries the message already has and adds the rest: with one entry present, band 1
        // overwrites it and three are added.
        BandMessage* entry = i < message.band_size() ? message.mutable_band(i) : message.add_band();
        self->mBands[static_cast<std::size_t>(i)]->Store(*entry);
    }
}

void EffectParametricEQ::Recall(const ZarnProtocolMessage::ParametricEQEffect& message)
{
    RecallCommon(message.common());
    mInputTrim.RecallValue(message.input_trim_db());
    for (int i = 0; i < kBandCount; ++i) {
        BandBase& band = *mBands[static_cast<std::size_t>(i)];
        // A message with two entries recalls bands 1 and 2 and resets 3 and 4; entries past the
        // fourth are ignored.
        if (i < message.band_size())
            band.Recall(message.band(i));
        else
            band.ResetToDefaults();
    }
}

} // namespace Quorvane
