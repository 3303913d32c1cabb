#pragma once

#include "Parameter/IntParameter.h"
#include "SubRate/Components/Filter/MultiModeFilter/TwoPoleMultiFilter.pb.h"
#include "SubRate/Components/Filter/StorableFilterModel.h"
#include "SubRate/Components/Filter/TwoPoleMultiFilterModes.h"
#include "SubRate/Components/Filter/TwoPoleResonantFilterBase.h"

namespace Quorvane {

class TwoPoleMultiFilterAudioRateParams;

// Filter type 15, "Multi Filter": one state-variable section whose
// low-pass, high-pass, band-pass and dry signals are mixed with four
// weights (TwoPoleMultiFilterDsp). The weights come from "Mode 1" and
// "Mode 2" (a fixed mix each, or "Manual": the mode's four manual levels)
// blended by "Crossfade" (0 % mode 1 alone, 100 % mode 2 alone).
//
// Children after FilterBase's: "Resonance Bass", "Preset" (0 .. 8 a pair of
// modes, 9 "Custom", default 9), "Mode 1", "Mode 2" (0 .. 21, default 0
// "Low Pass"), "Crossfade" (0 .. 1000 tenths of a percent), then "Manual 1
// LP", "Manual 1 HP", "Manual 1 BP", "Manual 1 Dry", "Manual 2 LP" ...
// "Manual 2 Dry" (-100 .. 100 %). Crossfade and the manual levels are
// modulatable.
//
// Links: choosing a preset sets both modes (not recorded separately);
// editing a mode turns the preset to "Custom". A preset edit is one
// undoable LinkedPresetParameterChangeAction that restores both modes and
// the preset. The preset is not stored; a recall keeps its value.
//
// Threads: control side under the object-tree lock, except the sub-rate
// operations, which read the parameters and allocate nothing.
class TwoPoleMultiFilter
    : public StorableFilterModel<ZarnProtocolMessage::TwoPoleMultiFilter, TwoPoleResonantFilterBase> {
public:
    static constexpr int kCustomPreset = 9;
    static constexpr int kPresetCount = 10;

    // "Preset": its recorded edits are LinkedPresetParameterChangeActions.
    class LinkedPresetParameter : public IntParameter {
    public:
        using IntParameter::IntParameter;
        UndoableAction* CreateValueChangeAction(const ParameterValue& newValue) override;
    };

    // One mode's parameters.
    struct ModeGroup {
        IntParameter mode;
        IntParameter lowPass;
        IntParameter highPass;
        IntParameter bandPass;
        IntParameter dry;
    };

    explicit TwoPoleMultiFilter(ModulationContext* context);

    int GetFixedCost() override { return 0; }
    FilterBaseAudioRateParams* InitializeAudioRateParams(void* storage) override;
    void StartVoiceLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage, FilterBaseAudioRateParams& block,
                         Float4 laneMask) override;
    void UpdateSubRateLanes(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                            FilterBaseAudioRateParams& block, bool reinitialised) override;
    void StartVoiceLanesWithoutCommon(SoundingVoiceVector& vector, FilterSubRateStorage& storage,
                                      FilterBaseAudioRateParams& block, Float4 laneMask) override;

    // The lanes' mix weights: each mode's row (or its modulated manual
    // levels), crossfaded by the modulated "Crossfade". Sub-rate pass.
    TwoPoleMultiFilterModes::LaneWeights ComputeWeights(const SoundingVoiceVector& vector);

    void HandleChildValueChanged(Object* child, ChangeType changeType) override;
    // Sets both modes from preset `value` (0 .. 8; others set nothing),
    // DIRECT, without turning the preset to "Custom".
    void ApplyPreset(int value);
    // Gives "Mode 1", "Mode 2" and "Preset" these values with the links
    // off, so that exactly these three values result (undo of a preset
    // edit).
    void RestoreLinkedValues(const ParameterValue& mode1, const ParameterValue& mode2, const ParameterValue& preset,
                             ChangeType changeType);

    void WriteToMessage(ZarnProtocolMessage::TwoPoleMultiFilter& message);
    // With the links off: common, crossfade, resonance bass and the first
    // two mode controls; a mode without an entry is reset to "Low Pass"
    // with manual levels 0. The preset keeps its value.
    void ReadFromMessage(const ZarnProtocolMessage::TwoPoleMultiFilter& message);
    void Store(ZarnProtocolMessage::TwoPoleMultiFilter& message) const override;
    void Recall(const ZarnProtocolMessage::TwoPoleMultiFilter& message) override;

    LinkedPresetParameter& GetPreset() { return mPreset; }
    ModeGroup& GetModeGroup(int index) { return index == 0 ? mMode1 : mMode2; }
    IntParameter& GetCrossfade() { return mCrossfade; }

private:
    // Raises the links-off count for its lifetime.
    class LinksOff {
    public:
        explicit LinksOff(TwoPoleMultiFilter& filter) : mFilter(filter) { ++mFilter.mLinksOff; }
        ~LinksOff() { --mFilter.mLinksOff; }
        LinksOff(const LinksOff&) = delete;
        LinksOff& operator=(const LinksOff&) = delete;

    private:
        TwoPoleMultiFilter& mFilter;
    };

    void AddManualLevels(ModeGroup& group, const char* const names[4]);
    void WriteWeights(const SoundingVoiceVector& vector, FilterBaseAudioRateParams& block);
    static TwoPoleMultiFilterModes::LaneWeights ModeGroupWeights(const ModeGroup& group,
                                                                 const SoundingVoiceVector& vector);
    static void WriteModeControl(ModeGroup& group, ZarnProtocolMessage::TwoPoleMultiFilter_ModeControl& message);
    static void ReadModeControl(ModeGroup& group, const ZarnProtocolMessage::TwoPoleMultiFilter_ModeControl& message);

    LinkedPresetParameter mPreset;
    ModeGroup mMode1;
    ModeGroup mMode2;
    IntParameter mCrossfade;
    int mLinksOff = 0;
};

} // namespace Quorvane
