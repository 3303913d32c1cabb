/*
 * Connects the parameters of a seven-band equalizer to its audio-rate block and to its stored
 * message. "Type" selects a layout in the algorithm object, which supplies the displayed
 * frequencies on a change and the prewarps for each block. The audio path takes its band positions
 * from that layout and not from the frequency parameters, so these serve display only. Store and
 * Recall handle the type, the trim and the gains, and leave the frequencies to be derived again.
 */
#include "Modules/Effects/GraphicEQ/EffectGraphicEQ.h"

#include <cmath>
#include <cstdint>

#include "Modules/Effects/EffectParameterReads.h"
#include "Modules/Effects/GraphicEQ/EffectAlgorithmGraphicEQ.h"
#include "Modules/Effects/GraphicEQ/GraphicEQAudioRateParams.h"
#include "Modules/Effects/GraphicEQ/GraphicEQDescriptors.h"
#include "Parameter/Catalogue/FilterEffectDescriptors.h"
#include "Parameter/ModulatedLinearGain.h"
#include "Parameter/ModulationSourceData.h"

namespace Quorvane {

namespace {

const char* const kFrequencyNames[EffectGraphicEQ::kBandCount] = {
    "Band1 Frequency", "Band2 Frequency", "Band3 Frequency", "Band4 Frequency",
    "Band5 Frequency", "Band6 Frequency", "Band7 Frequency"};
const char* const kGainNames[EffectGraphicEQ::kBandCount] = {"Band1 Gain", "Band2 Gain", "Band3 Gain", "Band4 Gain",
                                                             "Band5 Gain", "Band6 Gain", "Band7 Gain"};

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// The cast is unchecked: it relies on this effect being created only with the Graphic EQ
// algorithm.
const EffectAlgorithmGraphicEQ& AlgorithmOf(const EffectBase& effect)
{
    return static_cast<const EffectAlgorithmGraphicEQ&>(effect.GetAlgorithm());
}

} // namespace

EffectGraphicEQ::EffectGraphicEQ(const EffectCreationRecord& record)
    : Effect(record, kWetDryUnipolar, 100, kAdoptEnable | kAdoptWetDry | 4u)
{
    auto& filters = const_cast<FilterEffectDescriptors&>(GetFilterEffectDescriptors());
    auto& own = const_cast<GraphicEQDescriptors&>(GetGraphicEQDescriptors());
    const EffectAlgorithmGraphicEQ& algorithm = AlgorithmOf(*this);
    AddParameter(&mType, "Type", &own.type, Int(0));
    AddParameter(&mInputTrim, "Input Trim", &filters.eqTrim, Int(0));
    for (int band = 0; band < kBandCount; ++band) {
        const auto i = static_cast<std::size_t>(band);
        // The initial frequencies come from layout 0 because "Type" starts at 0; changing one
        // default without the other would show the wrong layout until "Type" next changes.
        AddParameter(&mFrequencies[i], kFrequencyNames[i], &filters.eqFrequencyNonMod,
                     Int(algorithm.GetFrequency(0, band)), 0);
        AddParameter(&mGains[i], kGainNames[i], &filters.eqGain, Int(0));
    }
}

EffectGraphicEQ::~EffectGraphicEQ() = default;

void EffectGraphicEQ::ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    ComputeWetDryLinear(voices, params);
}

// Runs for each block. "Type" is read as its plain stored value, while the trim and the gains are
// read with modulation from the first lane.
void EffectGraphicEQ::ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params)
{
    auto& block = static_cast<GraphicEQAudioRateParams&>(params);
    const EffectAlgorithmGraphicEQ& algorithm = AlgorithmOf(*this);
    block.trimGain = ModulatedLinearGain::GetModulatedLinearGainOfFirstLane(mInputTrim, voices);
    const int layout = mType.GetIntValue();
    for (int band = 0; band < kBandCount; ++band) {
        const auto i = static_cast<std::size_t>(band);
        const float tenths = EffectParameterReads::ModulatedValue(mGains[i], voices);
        // The gain is stored in tenths of a dB and becomes a linear factor through one
        // exponential; a stored 0 gives exp(0) = 1, a flat band.
        const float gain = std::exp(tenths * ModulatedLinearGain::kTenthDbToNaturalExponent);
        // The prewarp depends on layout and band alone and is looked up; only the part that varies
        // with the gain is computed here.
        block.bands[i] = PeakingBandCoefficients(algorithm.GetPrewarp(layout, band), gain);
    }
}

// The base handler runs last and for every child, so the frequencies already match the new layout
// when it sees the change of "Type". Setting a frequency may notify this method again, but that
// child is not mType, so the update does not recurse.
void EffectGraphicEQ::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    if (child == &mType) {
        const EffectAlgorithmGraphicEQ& algorithm = AlgorithmOf(*this);
        const int layout = mType.GetIntValue();
        for (int band = 0; band < kBandCount; ++band) {
            mFrequencies[static_cast<std::size_t>(band)].SetValue(Int(algorithm.GetFrequency(layout, band)),
                                                                  Object::DIRECT);
        }
    }
    Effect::HandleChildValueChanged(child, changeType);
}

// The const_cast is there because the storing calls go through non-const access to the base and
// the parameters.
void EffectGraphicEQ::Store(ZarnProtocolMessage::GraphicEQEffect& message) const
{
    auto* self = const_cast<EffectGraphicEQ*>(this);
    self->StoreCommon(*message.mutable_common());
    self->mType.StoreValue(*message.mutable_graphic_eq_type());
    self->mInputTrim.StoreValue(*message.mutable_trim_db());
    for (int band = 0; band < kBandCount; ++band) {
        // Existing entries are reused and only the absent ones appended, so storing twice into one
        // message does not double the list. With three entries present, bands 0 to 2 overwrite
        // them and bands 3 to 6 are added.
        ZarnProtocolMessage::FloatParameter* entry =
            band < message.band_gain_db_size() ? message.mutable_band_gain_db(band) : message.add_band_gain_db();
        self->mGains[static_cast<std::size_t>(band)].StoreValue(*entry);
    }
}

void EffectGraphicEQ::Recall(const ZarnProtocolMessage::GraphicEQEffect& message)
{
    RecallCommon(message.common());
    mType.RecallValue(message.graphic_eq_type());
    mInputTrim.RecallValue(message.trim_db());
    for (int band = 0; band < kBandCount; ++band) {
        IntParameter& gain = mGains[static_cast<std::size_t>(band)];
        // A short list resets the remaining bands, since otherwise they would keep the gain and
        // modulations from before the recall. Entries past the seventh are ignored.
        if (band < message.band_gain_db_size())
            gain.RecallValue(message.band_gain_db(band));
        else
            EffectParameterReads::ResetParameter(gain, 0);
    }
}

} // namespace Quorvane
