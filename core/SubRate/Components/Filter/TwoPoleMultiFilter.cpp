/*
 * Turns two mode choices and a crossfade into four mix weights per voice lane, and keeps a preset
 * selector consistent with the two modes. On the sub-rate side, each lane operation runs the
 * two-pole base first and then writes fresh weights into the same audio-rate block. On the control
 * side, changes of the preset or a mode arrive in HandleChildValueChanged, which updates the
 * linked parameter. A count of LinksOff guards suspends that linking while presets are applied,
 * edits undone or messages read, since those set several linked values in turn.
 */
#include "SubRate/Components/Filter/TwoPoleMultiFilter.h"

#include <array>
#include <new>
#include <utility>

#include "Engine/Voice/SoundingVoiceVector.h"
#include "Parameter/Catalogue/FilterDescriptors.h"
#include "Parameter/Catalogue/PercentDescriptors.h"
#include "SubRate/Components/Filter/FilterStoredEnumerator.h"
#include "SubRate/Components/Filter/LinkedPresetParameterChangeAction.h"
#include "SubRate/Components/Filter/TwoPoleMultiFilterAudioRateParams.h"

namespace Quorvane {

namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// "Mode 1" and "Mode 2" of presets 0 .. 8.
constexpr std::array<std::pair<int, int>, TwoPoleMultiFilter::kCustomPreset> kPresetModes = {{
    {0, 1}, {0, 2}, {1, 2}, {1, 3}, {4, 6}, {4, 10}, {5, 10}, {5, 7}, {6, 7},
}};

// The order LP, HP, BP, Dry must match the indices that AddManualLevels uses.
constexpr const char* kManual1Names[4] = {"Manual 1 LP", "Manual 1 HP", "Manual 1 BP", "Manual 1 Dry"};
constexpr const char* kManual2Names[4] = {"Manual 2 LP", "Manual 2 HP", "Manual 2 BP", "Manual 2 Dry"};

} // namespace

// Replaces the action for a plain value change, because a preset edit also overwrites both modes
// and undo must bring back all three values.
UndoableAction* TwoPoleMultiFilter::LinkedPresetParameter::CreateValueChangeAction(const ParameterValue& newValue)
{
    return new LinkedPresetParameterChangeAction(this, newValue);
}

TwoPoleMultiFilter::TwoPoleMultiFilter(ModulationContext* context) : StorableFilterModel(context, MmfType::LowPass)
{
    auto& filters = const_cast<FilterDescriptors&>(GetFilterDescriptors());
    auto& percent = const_cast<PercentDescriptors&>(GetPercentDescriptors());
    // The defaults agree with each other: both modes start at 0, and no preset holds the pair 0,
    // 0, so the preset starts at "Custom". The order of these calls is the child order given in
    // the header.
    AddParameter(&mPreset, "Preset", &filters.twoPoleMultiFilterPreset, Int(kCustomPreset));
    AddParameter(&mMode1.mode, "Mode 1", &filters.twoPoleMultiFilterType, Int(0));
    AddParameter(&mMode2.mode, "Mode 2", &filters.twoPoleMultiFilterType, Int(0));
    AddParameter(&mCrossfade, "Crossfade", &percent.percentTenthsUnsigned, Int(0));
    AddManualLevels(mMode1, kManual1Names);
    AddManualLevels(mMode2, kManual2Names);
}

void TwoPoleMultiFilter::AddManualLevels(ModeGroup& group, const char* const names[4])
{
    auto& percent = const_cast<PercentDescriptors&>(GetPercentDescriptors());
    AddParameter(&group.lowPass, names[0], &percent.percentSigned, Int(0));
    AddParameter(&group.highPass, names[1], &percent.percentSigned, Int(0));
    AddParameter(&group.bandPass, names[2], &percent.percentSigned, Int(0));
    AddParameter(&group.dry, names[3], &percent.percentSigned, Int(0));
}

// Constructs the block in place, so `storage` must be large enough and aligned for
// TwoPoleMultiFilterAudioRateParams, not just for the two-pole block it extends.
FilterBaseAudioRateParams* TwoPoleMultiFilter::InitializeAudioRateParams(void* storage)
{
    return new (storage) TwoPoleMultiFilterAudioRateParams();
}

TwoPoleMultiFilterModes::LaneWeights TwoPoleMultiFilter::ModeGroupWeights(const ModeGroup& group,
                                                                          const SoundingVoiceVector& vector)
{
    const int mode = group.mode.GetIntValue();
    TwoPoleMultiFilterModes::LaneWeights manual{};
    // The manual levels are read, with their modulation, only when the mode is "Manual"; for a
    // fixed mode they stay zero. The mode itself is taken unmodulated.
    if (mode == TwoPoleMultiFilterModes::kManual) {
        manual = {group.lowPass.GetClampedModulatedValue(&vector), group.highPass.GetClampedModulatedValue(&vector),
                  group.bandPass.GetClampedModulatedValue(&vector), group.dry.GetClampedModulatedValue(&vector)};
    }
    return TwoPoleMultiFilterModes::ModeWeights(mode, manual);
}

TwoPoleMultiFilterModes::LaneWeights TwoPoleMultiFilter::ComputeWeights(const SoundingVoiceVector& vector)
{
    return TwoPoleMultiFilterModes::Crossfade(ModeGroupWeights(mMode1, vector), ModeGroupWeights(mMode2, vector),
                                              mCrossfade.GetClampedModulatedValue(&vector));
}

void TwoPoleMultiFilter::WriteWeights(const SoundingVoiceVector& vector, FilterBaseAudioRateParams& block)
{
    // The downcast relies on the block having been built by InitializeAudioRateParams or cloned
    // from such a block.
    auto& params = static_cast<TwoPoleMultiFilterAudioRateParams&>(block);
    const TwoPoleMultiFilterModes::LaneWeights weights = ComputeWeights(vector);
    params.lowPassWeight = weights.lowPass;
    params.highPassWeight = weights.highPass;
    params.bandPassWeight = weights.bandPass;
    params.dryWeight = weights.dry;
}

void TwoPoleMultiFilter::StartVoiceLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                         FilterBaseAudioRateParams& block, Float4 laneMask)
{
    TwoPoleResonantFilterBase::StartVoiceLanes(vector, storage, block, laneMask);
    // The mask goes to the base call alone: the weights are replaced in all four lanes, including
    // those that are not starting.
    WriteWeights(vector, block);
}

void TwoPoleMultiFilter::UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                            FilterBaseAudioRateParams& block, bool reinitialised)
{
    TwoPoleResonantFilterBase::UpdateSubRateLanes(vector, storage, block, reinitialised);
    WriteWeights(vector, block);
}

void TwoPoleMultiFilter::StartVoiceLanesWithoutCommon(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                                      FilterBaseAudioRateParams& block, Float4 laneMask)
{
    TwoPoleResonantFilterBase::StartVoiceLanesWithoutCommon(vector, storage, block, laneMask);
    WriteWeights(vector, block);
}

void TwoPoleMultiFilter::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    StorableFilterModel::HandleChildValueChanged(child, changeType);
    // The base class has already seen the change at this point; only the linking is skipped while
    // a guard is alive.
    if (mLinksOff > 0)
        return;
    if (child == &mPreset)
        ApplyPreset(mPreset.GetIntValue());
    else if (child == &mMode1.mode || child == &mMode2.mode)
        mPreset.SetValue(Int(kCustomPreset), DIRECT);
}

void TwoPoleMultiFilter::ApplyPreset(int value)
{
    // "Custom" has no row in kPresetModes, so this check also keeps the index below within the
    // table.
    if (value < 0 || value >= kCustomPreset)
        return;
    // Without the guard, setting the first mode would count as a mode edit and turn the preset to
    // "Custom". With it, preset 3 sets the modes to 1 and 3 and stays 3.
    LinksOff off(*this);
    const auto& modes = kPresetModes[static_cast<std::size_t>(value)];
    mMode1.mode.SetValue(Int(modes.first), DIRECT);
    mMode2.mode.SetValue(Int(modes.second), DIRECT);
}

void TwoPoleMultiFilter::RestoreLinkedValues(const ParameterValue& mode1, const ParameterValue& mode2,
                                             const ParameterValue& preset, ChangeType changeType)
{
    // With the links on, restoring the preset last would apply its pair over the modes just
    // restored. The guard makes the result independent of the order of the three calls.
    LinksOff off(*this);
    mMode1.mode.SetValue(mode1, changeType);
    mMode2.mode.SetValue(mode2, changeType);
    mPreset.SetValue(preset, changeType);
}

void TwoPoleMultiFilter::WriteModeControl(ModeGroup& group,
                                          ZarnProtocolMessage::TwoPoleMultiFilter_ModeControl& message)
{
    message.set_mode(static_cast<ZarnProtocolMessage::TwoPoleMultiFilter_MultiFilterMode>(
        FilterStoredEnumerator(group.mode)));
    // The four levels are stored whatever the mode is, so levels set under "Manual" survive a save
    // made with a fixed mode selected.
    group.lowPass.StoreValue(*message.mutable_manual_lp_percent());
    group.highPass.StoreValue(*message.mutable_manual_hp_percent());
    group.bandPass.StoreValue(*message.mutable_manual_bp_percent());
    group.dry.StoreValue(*message.mutable_manual_dry_percent());
}

void TwoPoleMultiFilter::ReadModeControl(ModeGroup& group,
                                         const ZarnProtocolMessage::TwoPoleMultiFilter_ModeControl& message)
{
    group.mode.SetValueFromStorage(Int(message.mode()));
    group.lowPass.RecallValue(message.manual_lp_percent());
    group.highPass.RecallValue(message.manual_hp_percent());
    group.bandPass.RecallValue(message.manual_bp_percent());
    group.dry.RecallValue(message.manual_dry_percent());
}

void TwoPoleMultiFilter::WriteToMessage(ZarnProtocolMessage::TwoPoleMultiFilter& message)
{
    WriteCommonToMessage(*message.mutable_common());
    mCrossfade.StoreValue(*message.mutable_mode_crossfade_percent());
    message.set_resonance_bass(
        static_cast<ZarnProtocolMessage::MultiModeFilterCommon_ResonanceBass>(GetStoredResonanceBass()));
    // The entries are appended, so a reused message must be emptied first; otherwise its old
    // entries would stay in front, and ReadFromMessage takes the first two. Entry 0 is "Mode 1"
    // and entry 1 is "Mode 2".
    message.clear_mode_control();
    WriteModeControl(mMode1, *message.add_mode_control());
    WriteModeControl(mMode2, *message.add_mode_control());
}

void TwoPoleMultiFilter::ReadFromMessage(const ZarnProtocolMessage::TwoPoleMultiFilter& message)
{
    // Held for the whole read, so that recalling a mode does not turn the preset to "Custom".
    LinksOff off(*this);
    ReadCommonFromMessage(message.common());
    mCrossfade.RecallValue(message.mode_crossfade_percent());
    RecallResonanceBass(message.resonance_bass());
    ModeGroup* groups[2] = {&mMode1, &mMode2};
    for (int i = 0; i < 2; ++i) {
        // With a single stored entry, index 0 is read from the message and index 1 from the
        // default instance, so "Mode 2" does not keep values from before the recall. Entries past
        // the second are ignored.
        if (i < message.mode_control_size())
            ReadModeControl(*groups[i], message.mode_control(i));
        else
            ReadModeControl(*groups[i], ZarnProtocolMessage::TwoPoleMultiFilter_ModeControl::default_instance());
    }
}

void TwoPoleMultiFilter::Store(ZarnProtocolMessage::TwoPoleMultiFilter& message) const
{
    const_cast<TwoPoleMultiFilter*>(this)->WriteToMessage(message);
}

void TwoPoleMultiFilter::Recall(const ZarnProtocolMessage::TwoPoleMultiFilter& message)
{
    ReadFromMessage(message);
}

} // namespace Quorvane
