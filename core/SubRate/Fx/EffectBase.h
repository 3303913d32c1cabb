#pragma once

#include "Parameter/BoolParameter.h"
#include "Parameter/IntParameter.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/ServerObject.h"
#include "SubRate/Fx/EffectCommon.pb.h"
#include "SubRate/Fx/EffectCreationRecord.h"

namespace Quorvane {

class EffectAlgorithmBase;
class EffectBaseAudioRateParams;
class EffectDspBase;
class EffectSlotBlock;
class EffectSlotFader;
class ModulationSourceData;

// The control-side object of an insert effect, in the object tree: it holds
// the effect's parameters, is stored as the effect's own message and, once
// per block, computes the effect's audio-rate parameter block into its effect
// slot's control block (ComputeBlock).
//
// Every effect has two member parameters, "Enable" and "Wet/Dry"; an effect
// adopts those it uses as children at construction (the flags), the others
// keep their construction names ("Effect Enable (unused)", "Wet/Dry
// (unused)"), are no children and are never stored. Their stored form is the
// EffectCommon part of the effect's message (StoreCommon, RecallCommon).
//
// An effect object is created by its algorithm for an insert-effect slot and
// deleted by that slot; its parameter block and DSP object live in the
// slot's areas and are never its own.
//
// The block computations take the voice vector the effect's modulations are
// evaluated against (lane 0): a track's channel values for the effects of a
// track's rack (its controllers, its last note and velocities), or null for
// none (every parameter gives its plain value).
//
// Threads: parameters change on the control side under the object-tree
// locks; ComputeBlock and the Compute operations run in the sub-rate pass of
// the "Main Audio" thread, read the parameters without locks and allocate
// nothing.
class EffectBase : public virtual ServerObject {
public:
    // Construction flags.
    static constexpr unsigned kAdoptEnable = 1u << 0;
    static constexpr unsigned kAdoptWetDry = 1u << 1;
    // Wet/dry kinds: 0..100 % or -100..100 %.
    static constexpr int kWetDryUnipolar = 0;
    static constexpr int kWetDryBipolar = 1;

    // Copies the creation record; adopts "Enable" (initially on) with flags
    // bit 0 and "Wet/Dry" (initially `wetDryDefault` percent, on "Wet/Dry
    // Bipolar" for kind 1, else "Wet/Dry Unipolar") with bit 1.
    EffectBase(const EffectCreationRecord& record, int wetDryKind, int wetDryDefault, unsigned flags);

    // ----- Virtual operations, in their fixed order. -----

    // "Enable"'s value.
    virtual bool IsEnabled();
    // The algorithm's category (when it has one), then its display name, onto
    // `additional_type`.
    virtual void AppendAdditionalTypes(ZarnProtocolMessage::ObjectInfo& info);
    // Whether the effect's output is wanted in this block; IsEnabled.
    virtual bool IsProcessing();
    // Wet and dry gains into the block; every effect binds it to
    // ComputeWetDryCurved or ComputeWetDryLinear.
    virtual void ComputeWetDry(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) = 0;
    virtual void OnCostCommitted() {}
    virtual void OnCostReleased() {}
    virtual void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params) {}
    // `dsp` is the slot's running DSP object of this effect's algorithm, or
    // null. Calls the two-argument form.
    virtual void ComputeAudioRateParams(const ModulationSourceData* voices, EffectBaseAudioRateParams& params,
                                        EffectDspBase* dsp);
    ~EffectBase() override;

    // ----- Non-virtual operations. -----

    // The adopted parameters into `common`: "Enable"'s storage value into
    // `enable`, "Wet/Dry" into `wet_dry_signed_percent` (each created only
    // when adopted).
    void StoreCommon(ZarnProtocolMessage::EffectCommon& common);
    // The adopted parameters from `common`; an absent field reads as its
    // empty wrapper (Enable off, Wet/Dry 0).
    void RecallCommon(const ZarnProtocolMessage::EffectCommon& common);

    // The curved and the linear law on "Wet/Dry"'s modulated fraction (lane
    // 0, clamped to the descriptor's range), stored as floats and as Q31.
    void ComputeWetDryCurved(const ModulationSourceData* voices, EffectBaseAudioRateParams& params);
    void ComputeWetDryLinear(const ModulationSourceData* voices, EffectBaseAudioRateParams& params);

    // The owning slot's once-per-block work: makes the block hold this
    // effect's algorithm (index) and parameter block, stamps it with the
    // current sub-rate block count, counts a change of enabled (`active` and
    // IsProcessing) in the generation, computes wet/dry and, when enabled,
    // the audio-rate parameters (handing over the fader's DSP when it runs
    // this algorithm).
    void ComputeBlock(const ModulationSourceData* voices, EffectSlotBlock& block, const EffectSlotFader& fader,
                      bool active);

    const EffectCreationRecord& GetCreationRecord() const { return mCreation; }
    const EffectAlgorithmBase& GetAlgorithm() const { return *mCreation.algorithm; }
    bool HasEnableChild() const { return mEnableAdopted; }
    bool HasWetDryChild() const { return mWetDryAdopted; }
    BoolParameter& GetEnableParameter() { return mEnable; }
    IntParameter& GetWetDryParameter() { return mWetDry; }

private:
    float GetWetDryFraction(const ModulationSourceData* voices) const;

    const EffectCreationRecord mCreation;
    BoolParameter mEnable;
    IntParameter mWetDry;
    bool mEnableAdopted = false;
    bool mWetDryAdopted = false;
};

} // namespace Quorvane
