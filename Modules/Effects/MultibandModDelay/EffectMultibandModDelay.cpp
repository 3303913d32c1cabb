/*
 * Computes, for each block, the numbers a four-band modulated delay runs on, from its parameters
 * and their modulation. The effect derives the input gain and crossover coefficients, reads sync
 * mode and tempo once, and lets each band fill its own index in the block's arrays; pan and level
 * gains for the four bands follow together, then the smoothing coefficient. The block also carries
 * state from one call to the next, namely the LFO tempo remainders and the last reported usages.
 * ApplyTempoSync and the smoothing switch decide which parameters are enabled, both at
 * construction and on later changes.
 */
#include "Modules/Effects/MultibandModDelay/EffectMultibandModDelay.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "Engine/Context/Float4.h"
#include "Engine/Context/VectorMath.h"
#include "Modules/Effects/DelayLine/DelayLineUsageReport.h"
#include "Modules/Effects/DelayLine/DelayTimeSmoothing.h"
#include "Modules/Effects/DelayLine/TempoSyncedDelayLength.h"
#include "Modules/Effects/EffectParameterReads.h"
#include "Modules/Effects/MultibandModDelay/MultibandModDelayAudioRateParams.h"
#include "Modules/Effects/MultibandModDelay/MultibandModDelayDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/VolumeMeterDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "Parameter/ModulationSourceData.h"
#include "SubRate/Components/CommonFxLfo/LfoParameterReads.h"
#include "SubRate/Components/EffectOwnLfo/EffectOwnLfo.pb.h"

namespace Quorvane {

namespace {

// Drops the const of the catalogue reference and converts to the base pointer, so descriptors of
// different types can go through the same AddParameter calls.
template <class Descriptor>
ParameterDescriptor* Mutable(const Descriptor& descriptor)
{
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Tenths of a millisecond to samples at 48 kHz: the single-precision
// constant just below 4.8.
constexpr float kTenthsToSamples = 4.7999997f;
// Milliseconds to samples: the constant just above 48.
constexpr float kMillisecondsToSamples = 48.000004f;
// pi / 48000 per hertz.
constexpr float kHalfRadiansPerHertz = 6.544985e-05f;
// "1/4" in the note-length list.
constexpr int kQuarterNote = 12;
// These three tables are indexed by the band's number, which must therefore be 0 to 3.
const char* const kBandNames[] = {"Band 1", "Band 2", "Band 3", "Band 4"};
// Tenths of a millisecond: band 1 starts at 400 ms, band 4 at one second.
const int kDefaultTimes[] = {4000, 6000, 8000, 10000};
const int kDefaultPans[] = {-60, -20, 20, 60};

// Clamps after modulation, so callers can rely on the range; the damping formulas and DepthSamples
// expect a fraction from 0 to 1.
float Fraction(const IntParameter& parameter, const ModulationSourceData* voices, float low, float high)
{
    return std::clamp(LfoParameterReads::ModulatedFraction(parameter, voices), low, high);
}

} // namespace

// ----- One band. -----

EffectMultibandModDelay::ModDelayBand::ModDelayBand(int index)
    : ServerObject(kBandNames[index]), mIndex(index), mLfo("LFO", 1.0f)
{
    const auto& shared = GetSharedValueDescriptors();
    const auto& percent = GetPercentDescriptors();
    const auto& own = GetMultibandModDelayDescriptors();
    ParameterDescriptor* volume = Mutable(GetVolumeMeterDescriptors().volumeDecibel);
    AddParameter(&mInputSource, "Input Source", Mutable(own.inputSource), Int(0));
    AddParameter(&mTime, "Time", Mutable(own.delayTime), Int(kDefaultTimes[index]));
    AddParameter(&mBaseNote, "Base Note", Mutable(shared.noteLength), Int(kQuarterNote));
    AddParameter(&mMultiplier, "Note Length Multiplier", Mutable(shared.times), Int(1));
    AddParameter(&mUsage, "Delay Line Usage", Mutable(own.delayLineUsageMeter), Int(0));
    AddParameter(&mPan, "Pan", Mutable(shared.pan), Int(kDefaultPans[index]));
    // The default source is the band's own index, with a feedback amount of 0.
    AddParameter(&mFeedbackSource, "Feedback Source", Mutable(own.feedbackSource), Int(index));
    AddParameter(&mFeedback, "Feedback", Mutable(percent.percentSigned), Int(0));
    AddParameter(&mHighDamping, "High Damping", Mutable(percent.percentUnsigned), Int(0));
    AddParameter(&mLowDamping, "Low Damping", Mutable(percent.percentUnsigned), Int(0));
    AddParameter(&mOutputLevel, "Output Level", volume, Int(0));
    AddParameter(&mLfoDepth, "LFO Depth", Mutable(percent.percentTenthsUnsigned), Int(0));
    AddChildObject(&mLfo);
}

EffectMultibandModDelay::ModDelayBand::~ModDelayBand() = default;

void EffectMultibandModDelay::ModDelayBand::ApplyTempoSync(bool synced)
{
    // The free time and the note length with its multiplier exclude each other: one side is
    // enabled exactly when the other is not.
    mTime.SetEnabled(!synced);
    mBaseNote.SetEnabled(synced);
    mMultiplier.SetEnabled(synced);
}

void EffectMultibandModDelay::ModDelayBand::ComputeAudioRateParams(const ModulationSourceData* voices, int sync,
                                                                   float tempo,
                                                                   MultibandModDelayAudioRateParams& block)
{
    // A band writes just the entries at its own index, so the four calls can share one block
    // without touching each other's values.
    const auto band = static_cast<std::size_t>(mIndex);
    block.inputSource[band] = static_cast<std::uint8_t>(mInputSource.GetIntValue());
    // The mask keeps the stored index within the four bands, 0 to 3.
    block.feedbackSource[band] = static_cast<std::uint8_t>(mFeedbackSource.GetIntValue() & 3);
    block.feedback[band] = Fraction(mFeedback, voices, -1.0f, 1.0f);

    float delay;
    float usage;
    if (TempoSyncedDelayLength::IsSynced(sync)) {
        // The synced length is already in samples, the same unit the free time is converted to
        // below.
        const float length = TempoSyncedDelayLength::ComputeLength(mBaseNote, mMultiplier, tempo, voices);
        // Beyond the line the length is held at its end and the meter shows
        // the end, not the unlimited length.
        delay = length > kMaximumSyncedDelay ? kMaximumSyncedDelay : length;
        // 57600 samples are 1.2 seconds at 48 kHz.
        usage = length > kMaximumSyncedDelay ? 57600.0f : length;
    } else {
        // The default of band 1, 4000 tenths of a millisecond, gives about 19200 samples.
        delay = EffectParameterReads::ModulatedValue(mTime, voices) * kTenthsToSamples;
        usage = delay;
    }
    block.delay[band] = delay;
    // The last usage is kept in the block per band, so each band's report works against its own
    // earlier value.
    DelayLineUsageReport::Report(mUsage, usage, block.lastUsage[band]);

    block.depth[band] = DepthSamples(Fraction(mLfoDepth, voices, 0.0f, 1.0f));
    // The LFO fills a whole effect LFO record; the band keeps its clock.
    EffectLfoRecord lfo;
    // The remainder must be loaded before the LFO computes and saved afterwards. Without this
    // round trip the fresh local record would lose the tempo position between blocks.
    lfo.tempoRemainder = block.lfoTempoRemainder[band];
    mLfo.ComputeAudioRateParams(voices, lfo);
    block.lfoTempoRemainder[band] = lfo.tempoRemainder;
    block.lfoClock[band] = lfo.clock;

    // High damping is inverted: 0 percent gives a coefficient of 1, 25 percent gives 0.75 and 100
    // percent gives 0.
    block.highDamping[band] = 1.0f - Fraction(mHighDamping, voices, 0.0f, 1.0f);
    block.lowDamping[band] = LowDampingCoefficient(Fraction(mLowDamping, voices, 0.0f, 1.0f));
}

void EffectMultibandModDelay::ModDelayBand::Store(BandMessage& message)
{
    // The usage meter is left out on purpose of this list, as ComputeAudioRateParams derives it
    // anew; the fields written here are the ones Recall reads.
    mInputSource.StoreValue(*message.mutable_input_source());
    mFeedbackSource.StoreValue(*message.mutable_feedback_source());
    mFeedback.StoreValue(*message.mutable_feedback_percent());
    mTime.StoreValue(*message.mutable_time_sec());
    mBaseNote.StoreValue(*message.mutable_base_note());
    mMultiplier.StoreValue(*message.mutable_note_length_multiplier());
    mLfoDepth.StoreValue(*message.mutable_depth_percent());
    mHighDamping.StoreValue(*message.mutable_high_damp_percent());
    mLowDamping.StoreValue(*message.mutable_low_damp_percent());
    mOutputLevel.StoreValue(*message.mutable_level_db());
    mPan.StoreValue(*message.mutable_pan());
    mLfo.Store(*message.mutable_lfo());
}

void EffectMultibandModDelay::ModDelayBand::Recall(const BandMessage* message)
{
    // A null message stands for a band that is absent from the stored effect; it is recalled from
    // the default instance, so old values do not linger unread.
    const BandMessage& band = message != nullptr ? *message : BandMessage::default_instance();
    mInputSource.RecallValue(band.input_source());
    mFeedbackSource.RecallValue(band.feedback_source());
    mFeedback.RecallValue(band.feedback_percent());
    mTime.RecallValue(band.time_sec());
    // Presence is tested for the base note alone. When it is absent the parameter goes back to the
    // constructor's default of 1/4 instead of being recalled from an empty field.
    if (message != nullptr && band.has_base_note())
        mBaseNote.RecallValue(band.base_note());
    else
        EffectParameterReads::ResetParameter(mBaseNote, kQuarterNote);
    mMultiplier.RecallValue(band.note_length_multiplier());
    mLfoDepth.RecallValue(band.depth_percent());
    mHighDamping.RecallValue(band.high_damp_percent());
    mLowDamping.RecallValue(band.low_damp_percent());
    mOutputLevel.RecallValue(band.level_db());
    mPan.RecallValue(band.pan());
    mLfo.Recall(band.lfo());
}

// ----- The effect. -----

EffectMultibandModDelay::EffectMultibandModDelay(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 75, kAdoptEnable | kAdoptWetDry),
      mBands{{ModDelayBand(0), ModDelayBand(1), ModDelayBand(2), ModDelayBand(3)}}
{
    // The bands in the initialiser list are constructed in place. That matters because each one
    // has by then passed the addresses of its own members to AddParameter, and a moved band would
    // leave those pointing elsewhere.
    const auto& shared = GetSharedValueDescriptors();
    const auto& own = GetMultibandModDelayDescriptors();
    AddParameter(&mInputTrim, "Input Trim", Mutable(GetVolumeMeterDescriptors().volumeDecibel), Int(0));
    // The crossover values are in hertz, as the conversion in ComputeAudioRateParams expects.
    AddParameter(&mCrossover[0], "Frequency 1-2", Mutable(own.frequency), Int(600));
    AddParameter(&mCrossover[1], "Frequency 2-3", Mutable(own.frequency), Int(1800));
    AddParameter(&mCrossover[2], "Frequency 3-4", Mutable(own.frequency), Int(6000));
    AddParameter(&mTempoSync, "Tempo Sync", Mutable(shared.bpmMidiSwitch), Int(0));
    AddParameter(&mBpm, "BPM", Mutable(shared.bpm), Int(12000));
    for (ModDelayBand& band : mBands)
        AddChildObject(&band);
    AddParameter(&mSmoothing, "Delay Time Smoothing", Mutable(shared.boolNonModulatable), Int(0));
    AddParameter(&mSmoothingRate, "Smoothing Rate", Mutable(GetPercentDescriptors().percentUnsigned), Int(100));

    // Sets the enabled states that HandleChildValueChanged maintains from then on. It has to come
    // after the parameters have their defaults; with smoothing off, the rate starts disabled.
    ApplyTempoSync(mTempoSync.GetIntValue());
    mSmoothingRate.SetEnabled(mSmoothing.IsOn());
}

EffectMultibandModDelay::~EffectMultibandModDelay() = default;

float EffectMultibandModDelay::DepthSamples(float fraction)
{
    // Stretches the fraction over 0 to 187 and maps it through four straight pieces, each steeper
    // than the one before, so low settings give fine control. A fraction of 0.5 gives x = 93.5,
    // the third piece, about 12.2 ms or 586 samples; 1.0 gives 158.55 ms, about 7610 samples.
    const float x = 187.0f * fraction;
    float milliseconds;
    if (x < 40.0f)
        milliseconds = x * 3.0f / 56.0f;
    else if (x < 80.0f)
        milliseconds = (36.0f * x - 721.0f) / 336.0f;
    else if (x < 101.0f)
        milliseconds = (144.0f * x - 9359.0f) / 336.0f;
    else
        milliseconds = (792.0f * x - 72000.0f) / 480.0f;
    return milliseconds * kMillisecondsToSamples;
}

float EffectMultibandModDelay::LowDampingCoefficient(float fraction)
{
    // Two lines that meet at -0.95 for a fraction of 0.5. The first half moves the coefficient by
    // just 0.05, the second on to -0.5 at full damping.
    const float k = fraction <= 0.5f ? (fraction - 10.0f) * 0.1f : (9.0f * fraction - 14.0f) * 0.1f;
    // With no damping the first line gives -1; the floor keeps the coefficient slightly above
    // that.
    return std::max(k, -0.99996948f);
}

void EffectMultibandModDelay::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryCurved(voices, params);
}

void EffectMultibandModDelay::ComputeAudioRateParams(const ModulationSourceData* voices,
                                                     EffectBaseAudioRateParams& base)
{
    auto& block = static_cast<MultibandModDelayAudioRateParams&>(base);
    block.inputGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mInputTrim, voices);
    for (std::size_t i = 0; i < mCrossover.size(); ++i) {
        // Prewarped first-order coefficients, with k = tan(pi f / 48000). For 600 Hz k is about
        // 0.0393, giving 0.0378, 0.9622 and -0.9244; the first two sum to 1. The frequency has to
        // stay below 24 kHz, where the tangent has its pole.
        const float k = std::tan(EffectParameterReads::ModulatedValue(mCrossover[i], voices) * kHalfRadiansPerHertz);
        block.crossover[i][0] = k / (k + 1.0f);
        block.crossover[i][1] = 1.0f / (k + 1.0f);
        block.crossover[i][2] = (k - 1.0f) / (k + 1.0f);
    }

    // Read once ahead of the loop, so all four bands work from the same sync mode and tempo within
    // a block.
    const int sync = mTempoSync.GetIntValue();
    const float tempo = TempoSyncedDelayLength::GetTempo(sync, voices, mBpm);
    float pans[kBands];
    float levels[kBands];
    for (ModDelayBand& band : mBands) {
        band.ComputeAudioRateParams(voices, sync, tempo, block);
        const auto index = static_cast<std::size_t>(band.GetIndex());
        // Maps a pan of -1 to 1 onto 0 to 1. Centre becomes 0.5, which gives both sides about
        // 0.707; a pan of -0.5 becomes 0.25, with about 0.924 left and 0.383 right.
        pans[index] = std::clamp((LfoParameterReads::ModulatedFraction(band.GetPan(), voices) + 1.0f) * 0.5f, 0.0f,
                                 1.0f);
        levels[index] = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(band.GetOutputLevel(), voices);
    }
    // The pan law in quarter turns: left cos(pi/2 p), right sin(pi/2 p).
    const Float4 p = Float4::Load(pans);
    // The squares of the two pan gains sum to 1, so the level alone sets a band's total power
    // wherever it is panned.
    const Float4 level = Float4::Load(levels);
    (VectorCosine(p) * level).Store(block.leftGain);
    (VectorSine(p) * level).Store(block.rightGain);

    block.smoothing = DelayTimeSmoothing::ComputeCoefficient(
        mSmoothing.IsOn(), std::clamp(LfoParameterReads::ModulatedFraction(mSmoothingRate, voices), 0.0f, 1.0f));
}

void EffectMultibandModDelay::Store(ZarnProtocolMessage::MultibandModDelayEffect& message) const
{
    // Store is const, but the parameters are written out through a non-const self. Each mutable_
    // call creates its submessage, so the bands are present in a message stored here.
    auto& self = const_cast<EffectMultibandModDelay&>(*this);
    self.StoreCommon(*message.mutable_common());
    self.mInputTrim.StoreValue(*message.mutable_input_trim_db());
    auto* crossover = message.mutable_crossover();
    self.mCrossover[0].StoreValue(*crossover->mutable_frequency_1_2_hz());
    self.mCrossover[1].StoreValue(*crossover->mutable_frequency_2_3_hz());
    self.mCrossover[2].StoreValue(*crossover->mutable_frequency_3_4_hz());
    self.mTempoSync.StoreValue(*message.mutable_tempo_sync());
    self.mBpm.StoreValue(*message.mutable_bpm());
    self.mBands[0].Store(*message.mutable_band1());
    self.mBands[1].Store(*message.mutable_band2());
    self.mBands[2].Store(*message.mutable_band3());
    self.mBands[3].Store(*message.mutable_band4());
    self.mSmoothing.StoreValue(*message.mutable_delay_time_smoothing_enable());
    self.mSmoothingRate.StoreValue(*message.mutable_delay_time_smoothing_rate_percent());
}

void EffectMultibandModDelay::Recall(const ZarnProtocolMessage::MultibandModDelayEffect& message)
{
    RecallCommon(message.common());
    mInputTrim.RecallValue(message.input_trim_db());
    const auto& crossover = message.crossover();
    mCrossover[0].RecallValue(crossover.frequency_1_2_hz());
    mCrossover[1].RecallValue(crossover.frequency_2_3_hz());
    mCrossover[2].RecallValue(crossover.frequency_3_4_hz());
    mTempoSync.RecallValue(message.tempo_sync());
    mBpm.RecallValue(message.bpm());
    // An absent band is passed as null rather than as the accessor's default message, which the
    // band's Recall uses to choose its defaults.
    mBands[0].Recall(message.has_band1() ? &message.band1() : nullptr);
    mBands[1].Recall(message.has_band2() ? &message.band2() : nullptr);
    mBands[2].Recall(message.has_band3() ? &message.band3() : nullptr);
    mBands[3].Recall(message.has_band4() ? &message.band4() : nullptr);
    mSmoothing.RecallValue(message.delay_time_smoothing_enable());
    mSmoothingRate.RecallValue(message.delay_time_smoothing_rate_percent());
}

void EffectMultibandModDelay::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    // Children are told apart by address. Just these two switches have other parameters whose
    // enabled state depends on them.
    if (child == &mTempoSync)
        ApplyTempoSync(mTempoSync.GetIntValue());
    else if (child == &mSmoothing)
        mSmoothingRate.SetEnabled(mSmoothing.IsOn());
    // The base class sees every change, including the two handled above, and sees it after the
    // enabled states have been updated.
    Effect::HandleChildValueChanged(child, changeType);
}

void EffectMultibandModDelay::ApplyTempoSync(int sync)
{
    // A value outside the known modes leaves the enabled states as they were.
    if (sync < TempoSyncedDelayLength::kSyncOff || sync > TempoSyncedDelayLength::kSyncBpm)
        return;
    // The BPM parameter is enabled in the BPM mode alone, while the bands switch to note lengths
    // in any mode other than off.
    mBpm.SetEnabled(sync == TempoSyncedDelayLength::kSyncBpm);
    for (ModDelayBand& band : mBands)
        band.ApplyTempoSync(sync != TempoSyncedDelayLength::kSyncOff);
}

} // namespace Quorvane
