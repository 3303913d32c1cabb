#pragma once

#include <atomic>
#include <cstdint>

#include "Engine/Context/FixedMixerCostAllocationTracker.h"
#include "Engine/Meters/StereoInputOutputSignalMeter.h"
#include "Parameter/BoolParameter.h"
#include "Parameter/Catalogue/GainDecibelParameterDescriptorBase.h"
#include "Parameter/IntParameter.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/EQ/FilterCoefficients.h"
#include "SubRate/Components/EQ/ThreeBandEQ.pb.h"
#include "SubRate/Modulation/DelayedActivationBase.h"

namespace Quorvane {

class EffectRackTrack;
class ModulationSourceData;
struct EffectSlotMeter;
struct ThreeBandEQBlock;

// The fixed equaliser of an effect rack: a trim, a first-order low shelf, a
// peaking band whose frequency can be set and a first-order high shelf, each
// band with a gain of +/- the gain range. Children, in order: "I/O Meters",
// "Enable" ("Bool Non-Modulatable", off), "Trim" ("EQ Trim Major Range" or
// its non-modulatable twin, 0.0 dB), "Low Gain", "Mid Freq" (when built so;
// "3 Band EQ Mid Freq", the initial mid frequency), "Mid Gain", "High Gain"
// (the EQ's own "3 Band EQ Gain", 0.0 dB). The band parameters are enabled
// exactly while "Enable" is on.
//
// While it is switched on and its owner sounds, the EQ holds kFixedCost of
// the mixer's fixed-cost budget (its delayed activation). Once per block it
// turns its parameters into the coefficients of a ThreeBandEQBlock, which
// the audio side applies. A channel EQ that cannot get its cost switches its
// own "Enable" off as an undoable edit; a track EQ reports the failure to its
// track instead.
//
// Stored as ZarnProtocolMessage::ThreeBandEQ; an absent field reads as the
// message default (off, 0.0), clipped to the parameter's range.
//
// Threads: construction, edits, reset and storage on the control side under
// the object-tree lock; an "Enable" change there only moves the activation's
// state word, block time and flag. Activate, Deactivate and ComputeSubRate
// run in the sub-rate pass: they never wait for FixedCostMutex (a step that
// finds it held is tried again in the next block; a release is recorded and
// completed at the next pass), allocate nothing and make no system call.
class ThreeBandEQ : public TypedStorableObjectBase<ZarnProtocolMessage::ThreeBandEQ, ServerObject> {
public:
    using Message = ZarnProtocolMessage::ThreeBandEQ;

    static constexpr const char* kName = "EQ";
    static constexpr std::uint32_t kFixedCost = 10500;
    static constexpr const char* kTrackFailureMessage = "Insufficient Fixed Cost For Track EQ";
    // Blocks from "Enable" off to the release of the cost, counted as the
    // activation's block time: the release comes in the first block whose
    // count passes it, 20 blocks after the switch-off, when the audio side's
    // 18-block crossfade out of the EQ has ended.
    static constexpr std::uint32_t kReleaseDelayBlocks = 19;
    // The block time a waiting reservation records.
    static constexpr std::uint32_t kWaitBlocks = 2;

    // Reserves, commits and gives back the EQ's fixed cost. States: OFF
    // (idle), WAITING_FOR_RESOURCES (reserved, the budget has room only once
    // killed sounds end), RUNNING (committed), DEACTIVATION_PENDING (the EQ
    // fades out; the cost is released at the block time). The
    // deactivate-after-activation flag is the release-pending flag of a
    // switch-off while waiting.
    class ThreeBandEQDelayedActivation : public DelayedActivationBase {
    public:
        ThreeBandEQDelayedActivation(ThreeBandEQ& eq, SystemCost& cost);

        // Commit: true when the tracker is committed (at once when the
        // mutex is free, otherwise false until a later block).
        bool IsReadyToActivate() override;
        // What completes a commit; the same as IsReadyToActivate.
        void OnActivationComplete() override;
        // Release: gives back what the tracker holds, state OFF, the flag
        // cleared; recorded when the mutex is held elsewhere.
        void Deactivate() override;

        // The request: reserves kFixedCost. False when the mutex is held
        // elsewhere (nothing changed; try again next block). Otherwise the
        // state tells the result (OFF: failed; `failed` is set).
        bool Request(bool& failed);
        // Completes a recorded release; true when nothing is left to give
        // back.
        bool CompletePendingRelease();
        bool IsReleasePending() const { return mReleasePending; }

        const FixedMixerCostAllocationTracker& GetTracker() const { return mTracker; }

    private:
        ThreeBandEQ& mEq;
        FixedMixerCostAllocationTracker mTracker;
        bool mReleasePending = false;
    };

    // The EQ's own gain descriptor: tenths of a dB over +/- the range, one
    // decimal and "+" before positive values, unit "dB", stored as a float
    // number of dB.
    using GainDescriptor = GainDecibelParameterDescriptor;

    // `name` must outlive the object ("EQ"). A track EQ (`trackEq`) reports
    // its cost failures to `track` and requests its cost only while the
    // track may sound and is switched on. Frequencies in Hz, the gain range
    // in dB.
    ThreeBandEQ(const char* name, bool trackEq, EffectRackTrack* track, bool modulatable, bool midFrequencyChild,
                float lowShelfHz, int initialMidHz, float highShelfHz, float gainRangeDb);
    ~ThreeBandEQ() override;

    // The parameters the audio side follows.
    void HandleChildValueChanged(Object* child, ChangeType changeType) override;

    // Sub-rate side: the owner begins to sound. Requests the cost when
    // "Enable" is on, then starts the meters.
    void Activate();
    // Sub-rate side: stops the meters, then gives the cost back.
    void Deactivate();
    // Sub-rate pass, once per block, with the owner's modulation context
    // (`context`, may be null), its part of the mixer record and its four
    // meters of the audio side (input left, input right, output left,
    // output right; null when there are none).
    void ComputeSubRate(const ModulationSourceData* context, ThreeBandEQBlock& block, const EffectSlotMeter* meters);

    // Every parameter back to its initial value, without undo, modulations
    // deleted.
    void ResetToDefaults();
    void WriteToMessage(Message& message);
    void ReadFromMessage(const Message& message);
    void Store(Message& message) const override;
    void Recall(const Message& message) override;

    BoolParameter& GetEnable() { return mEnable; }
    IntParameter& GetTrim() { return mTrim; }
    IntParameter& GetLowGain() { return mLowGain; }
    IntParameter& GetMidFrequency() { return mMidFrequency; }
    IntParameter& GetMidGain() { return mMidGain; }
    IntParameter& GetHighGain() { return mHighGain; }
    StereoInputOutputSignalMeter& GetMeter() { return mMeter; }
    const GainDescriptor& GetGainDescriptor() const { return mGainDescriptor; }
    bool IsTrackEQ() const { return mTrackEq; }
    // Control side: a track EQ's rack moved to another track (null: none).
    void SetTrack(EffectRackTrack* track) { mTrack.store(track, std::memory_order_release); }
    EffectRackTrack* GetTrack() const { return mTrack.load(std::memory_order_acquire); }
    bool HasMidFrequencyChild() const { return mMidFrequencyChild; }
    ThreeBandEQDelayedActivation& GetActivation() { return mActivation; }
    const ThreeBandEQDelayedActivation& GetActivation() const { return mActivation; }
    // The fixed cost held now, a recorded release included. Control side:
    // takes FixedCostMutex.
    std::uint32_t GetHeldCost() const { return mActivation.GetTracker().GetAmount(); }
    // True while a cost failure waits for its report to be queued.
    bool IsFailureReportPending() const { return mReportPending; }
    // How many times the peaking prewarp was computed (a tangent and a
    // cosine); it is computed again only when the mid frequency changes.
    std::uint32_t GetPeakingPrewarpCount() const { return mPeakingPrewarpCount; }

private:
    friend class ThreeBandEQDelayedActivation;

    // The request after a failed reservation: the report, tried again every
    // block until it is queued.
    void ReportFailure();
    void UpdateBandEnablement();

    const bool mTrackEq;
    std::atomic<EffectRackTrack*> mTrack;
    const bool mMidFrequencyChild;
    const float mLowPrewarp;
    const int mInitialMidHz;
    const float mHighPrewarp;
    GainDescriptor mGainDescriptor;
    StereoInputOutputSignalMeter mMeter;
    BoolParameter mEnable;
    IntParameter mTrim;
    IntParameter mLowGain;
    IntParameter mMidFrequency;
    IntParameter mMidGain;
    IntParameter mHighGain;
    // The peaking band's prewarp for the frequency it was computed for.
    bool mPeakingCacheValid = false;
    float mPeakingCacheHz = 0.0f;
    PeakingBandPrewarpValues mPeakingPrewarp;
    std::uint32_t mPeakingPrewarpCount = 0;
    // Sub-rate side: a failure whose report is not queued yet, and the latch
    // that keeps a failed EQ from asking again every block until "Enable"
    // changes, the EQ is activated again or (track EQs) the track is
    // switched off.
    bool mReportPending = false;
    std::atomic<bool> mRequestFailed{false};
    // Meters to start from the "Edit Transaction" thread, not queued yet.
    bool mMeterStartPending = false;
    // Sub-rate side: between Activate and Deactivate. Only then does a block
    // ask for the cost; the owner may go on calling ComputeSubRate after
    // Deactivate (a release recorded there completes in a later block)
    // without the EQ taking its cost again.
    bool mOwnerActive = false;
    ThreeBandEQDelayedActivation mActivation;
};

} // namespace Quorvane
