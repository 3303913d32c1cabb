#pragma once

#include <atomic>
#include <cstdint>
#include <string>

#include "Bank/Program.pb.h"
#include "Bank/ScaleAndKeyList.h"
#include "Bank/VoiceAssignmentSettings.h"
#include "Database/DatabaseObject.h"
#include "Engine/Voice/VoiceProgram.h"
#include "Engine/Voice/VoiceRequest.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ObjectIndex.h"
#include "Parameter/StringParameter.h"
#include "Storage/ObjectListener.h"
#include "Storage/PoolObject.h"
#include "Storage/TypedStorableObjectBase.h"
#include "SubRate/Components/Modulator/CommonModulatorList.h"
#include "SubRate/Components/Modulator/DynamicModulatorOwner.h"
#include "SubRate/Mixer/FixedCostTriple.h"
#include "SubRate/Mixer/MixerMidiControl.h"
#include "SubRate/Mixer/TrackEffectRack.h"
#include "SubRate/Modulation/ModulationMatrix.h"
#include "SubRate/Modulation/ProgramMacroModifiers.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "SubRate/VoiceModels/ProgramPatchOwner.h"

namespace Quorvane {

class ProgramProduct;
class ProgramSoundingData;
class ProgramTrack;

using ProgramStoredBase = TypedStorableObjectBase<ZarnProtocolMessage::Program, DatabaseObject<ServerObject>>;

// The sound that one instrument track plays: one program patch, the
// program's own modulators and modulation matrix, an effect rack, the voice
// assignment, the macro modifiers, a scale list with its selection, and
// transpose, random pitch, volume and the mixer's MIDI switches.
//
// Children, in order: "Name" ("Test Name" until recalled), "Voice Assign",
// "Macro Modifiers", "Patches" (at most one patch), "Modulators" (source
// ids 447 to 574), "Modulation Matrix", "Effect Rack", "Scale List",
// "Scale" (a modulatable index into the list), "Transpose" (-60 to 60
// semitones), "Random Pitch Range" (tenths of a cent, 0 to 500), "Volume"
// (tenths of a dB, -85.0 = minus infinity to 0.0) and "Mixer MIDI Control"
// (with the pan switch, all switches on).
//
// It is a sound of the sound database (written with DATA_TYPE_PROGRAM; a
// performance's record can be loaded into it too), a pooled object loaded
// in the background from its row, and the modulation context "Program".
// Stored as the message `Program`, version 2: every sub-message and wrapper
// is written; reading replaces the modulators (at most 32), the patch (the
// first entry, while the patch limit allows), the scale list and every
// value, an absent part taking the message's default; the record of origin
// is written as `copied_from_uuid` and read back from it (16 bytes only).
// A buffer or stream that does not parse leaves the program as it was.
//
// On a note-on the track's voice allocator asks it for a voice request
// (BuildVoiceRequest): the patches' template voices multiplied by the
// unison count and the chord's notes, each voice with its note offset,
// velocity scale, unison place, random value and seed.
//
// While it sounds, the program belongs to one sounding instrument track data
// (Activate .. Deactivate). Activation remembers the data, gives it the
// macro modifiers, activates the common modulators for the data's voice
// vector, every patch and the effect rack, in this order; deactivation
// undoes it patches first, then the rack and the modulators. Per block the
// data runs ProcessSubRateBlock (the patches' solo flag, the common
// modulators, the unison values handed to the data, the macros) and
// ProcessEffects (the rack); the sounding-track manager runs the patches'
// pre-event and post steps and, on each synthesis thread, the three
// synthesis phases. The patches ask the program for the track's values
// (zones, output bus, voice allocator), which it takes from the data.
//
// A change of "Voice Assign Mode", "Single Trigger", "Hold" to off, or of
// the hold range while "Hold" is on, ends every voice of the program's
// patches while the program sounds (on the sub-rate side, waited for).
//
// Threads: the tree, storage and the database on the control side under the
// object-tree lock; Activate and Deactivate where the sounding data
// completes or ends its activation, on the sub-rate pass or in a sub-rate
// transaction (the patches' and modulators' own sub-rate steps then run at
// once); BuildVoiceRequest, ArePatchesReady, the per-block steps, the
// synthesis phases, the macro source lookup and the random state on the
// audio side (no lock, no allocation beyond the engine's initial-state pool,
// no system call).
class Program : public ProgramStoredBase,
                public PoolObject,
                public DynamicModulatorOwner<CommonModulatorList>,
                public ObjectListener,
                public VoiceProgram,
                public ProgramPatchOwner {
public:
    using Message = ZarnProtocolMessage::Program;

    static constexpr int kFirstModulatorSourceId = 447;
    static constexpr int kLastModulatorSourceId = 574;
    static constexpr int kFirstMacroSourceId = 268;
    static constexpr int kFirstAssignableMacroSourceId = 277;
    static constexpr int kLastMacroSourceId = 308;
    static constexpr int kMaxPatches = 1;
    static constexpr int kMaxPerformancePatches = 4;
    // The damper value from which patches with "Damper Control" play.
    static constexpr int kDamperDownValue = 80;

    // "Patches": at most one DynamicProgramPatch, named by its index and
    // told its index after every change; with the program on a track, the
    // performance keeps at most four patches in all.
    class PatchList : public DynamicSizeObjectGroupBase {
    public:
        explicit PatchList(Program& program);

        const char* GetChildStorageTypeName() override;
        Object* CreateChild(int index) override;
        int GetMaximumChildCount() override { return kMaxPatches; }
        // min(requested, 1 - patches, and on a track 4 - the performance's
        // patches), never below 0.
        int LimitCreatableCount(int requested) override;
        // While the program is active, the new patches are activated.
        void HandleChildrenAdded(int index, int count) override;
        void HandleChildrenRemoved(int index, int count) override;
        void HandleChildrenRearranged(const std::vector<int>& newPositions) override;
        // While the program is active, the track's voices stop and the
        // leaving patches are deactivated on the sub-rate side first.
        void HandleChildAboutToBeRemoved(int index, int count) override;

        // Null outside 0 .. count - 1 (as the audio side sees the list).
        DynamicProgramPatch* GetSlot(int index) const;

    private:
        void TellPositions();

        Program& mProgram;
    };

    // `track` may be null (a program of the pool).
    explicit Program(const char* name = "Program", ProgramTrack* track = nullptr);
    ~Program() override;

    // ----- Object interface -----
    int GetStorageVersion() override { return Message::CURRENT_VERSION; }
    // DATA_TYPE_PROGRAM, then DATA_TYPE_PERFORMANCE (a performance's record
    // can be loaded into a program), then the end mark 0. Writes use the
    // first.
    const int* GetDatabaseTypes() override;
    // On a track: the id of the track's "Program" node; else its own.
    std::uint64_t GetID() override;
    ModulationContext* GetModulationContext() override { return this; }
    ServerObject* GetOwnerObject() const override { return const_cast<Program*>(this); }

    // ----- Database object and storage -----
    void FillObjectInfo(ObjectInfo& info) override;
    void Store(Message& message) const override;
    void Recall(const Message& message) override;
    // Loads the row of the pool id, taking its identity.
    int DoBackgroundLoad(std::atomic<bool>* abort) override;

    // ----- Modulation context -----
    // 268 .. 308: the macro modifiers' sources, as far as the product offers
    // them (none without a product); every other id: the modulators'.
    ModulationSource* FindModulationSource(int id) const override;

    // ----- Listener: the voice-assignment parameters that free voices -----
    void ObjectValueChanged(Object* object) override;

    // ----- VoiceProgram (sub-rate pass) -----
    bool BuildVoiceRequest(const MidiMessage& noteOn, VoiceRequest& request) override;
    bool ArePatchesReady() override;
    int GetPatchCount() override;
    VoicePatch* GetPatch(int index) override;

    // ----- ProgramPatchOwner (the patches' view of their program) -----
    const ModulationSourceData* GetChannelData() override;
    int GetTranspose() override { return mTranspose.GetIntValue(); }
    int GetChannelIndex() override;
    int GetSoundingSlot() override;
    TimbreVoiceAllocator* GetVoiceAllocator() override;
    // The track's values, as the sounding data gives them (a neutral track
    // while the program is not active).
    int GetVelocityOffsetValue() override;
    float GetKeyZoneValue(int key) override;
    float GetVelocityZoneValue(int velocity) override;
    int GetOctaveShift() override;
    int GetModeValue() override;
    std::uint8_t GetOutputBus() override;
    VoiceOutputBuses* GetVoiceOutputBuses() override;
    // The started voice joins the performance vector envelope it is bound to.
    void OnVoiceStarted(Voice& voice) override;
    // The pan flag: a patch of the program has "Solo" on.
    bool IsAnySoloActive() override { return mPanFlag; }
    void* GetTrackDataArea() override;
    void FreeFixedCost(std::uint64_t synthesis, std::uint64_t mixer, int slots) override;

    // ----- Sounding (see the class comment) -----
    // `force` is handed to every patch's activation. False when the common
    // modulators' fixed cost was refused (the rest is activated still, so
    // that Deactivate undoes all of it).
    // Activating for another data while active hands the program over: the
    // patches stay active, the modulators and the rack follow the new data.
    bool Activate(ProgramSoundingData& data, bool force);
    // Only while the program sounds for `data` (an older data of the track
    // that rings out leaves the newer one sounding).
    void Deactivate(ProgramSoundingData& data);
    void Deactivate();
    // Sub-rate pass, once per block while active.
    void ProcessSubRateBlock();
    // Sub-rate pass, once per block while active: the effect rack's block.
    void ProcessEffects();
    // The patches' steps before the block's events and after the sub-rate
    // pass (sub-rate pass).
    void ProcessPatchesBeforeEvents();
    void ProcessPatchesAfterSubRate();
    // Synthesis thread `thread` (0 .. 2): phase 1 and phase 3 for the patches
    // assigned to the thread, phase 2 for the thread's voice list of every
    // patch.
    void RunSynthesisPhase1(int thread);
    void RunSynthesisPhase2(int thread);
    void RunSynthesisPhase3(int thread);
    // Control side, while the program's voices are stopped: every patch lets
    // go of its sample data, and takes it again.
    void ReleasePatchSampleData();
    void RetakePatchSampleData();

    // ----- Costs and sample data (control side) -----
    // The patches' costs plus the rack's, with the program's common
    // modulators added to the synthesis cost.
    FixedCostTriple GetFixedCost();
    // Patches that hold a patch slot or are running.
    int CountActivePatches() const;
    // Adds every running patch's cost to `reservation`; false when a running
    // patch holds no patch slot (also true with no patches).
    bool CommitPatchCosts(std::uint64_t& reservation) const;
    void WithdrawPatchSampleRequests();
    void RequestPatchSampleData(PoolObject::LoadStatusListener* listener, bool force);

    // ----- Track and sounding data -----
    ProgramTrack* GetTrack() const { return mTrack; }
    // The track whose "Program" holds the program; null detaches it (a
    // replaced program that may still ring out). The rack's insert effects
    // follow the track's performance (none without a track). Control side,
    // under the object-tree lock.
    void SetTrack(ProgramTrack* track);
    // The rack's insert effects follow `performance` (null: none): the
    // track's as it joins or leaves one.
    void FollowPerformance(MixerPerformance* performance);
    // What Activate remembers (null: the program is not active); set alone,
    // the program reads the data without activating its patches and rack.
    void SetSoundingData(ProgramSoundingData* data) { mSoundingData = data; }
    ProgramSoundingData* GetSoundingData() const { return mSoundingData; }
    bool IsActive() const { return mSoundingData != nullptr; }
    bool GetPanFlag() const { return mPanFlag; }

    // ----- Children -----
    StringParameter& GetNameParameter() { return mName; }
    VoiceAssignmentSettings& GetVoiceAssign() { return mVoiceAssign; }
    ProgramMacroModifiers& GetMacroModifiers() { return mMacroModifiers; }
    PatchList& GetPatches() { return mPatches; }
    ModulationMatrix& GetMatrix() { return mMatrix; }
    TrackEffectRack& GetEffectRack() { return mEffectRack; }
    ScaleAndKeyList& GetScaleList() { return mScaleList; }
    ObjectIndex& GetScale() { return mScale; }
    IntParameter& GetTransposeParameter() { return mTranspose; }
    IntParameter& GetRandomPitchRange() { return mRandomPitchRange; }
    IntParameter& GetVolume() { return mVolume; }
    MixerMidiControl& GetMixerMidiControl() { return mMixerMidiControl; }

    // The per-note random state (sub-rate pass).
    std::uint32_t GetRandomState() const { return mRandomState; }
    void SetRandomState(std::uint32_t state) { mRandomState = state; }

private:
    // The patch of slot `index` when its activation state is 1, 2 or 3.
    ProgramPatchBase* GetUsablePatch(int index) const;
    // Every voice of the patches ends (ProgramPatchBase::ReleaseAllVoices),
    // on the sub-rate side (waited for); only while active.
    void ReleasePatchVoices();
    // The patch the audio side plays in slot `index`; null for none.
    ProgramPatchBase* GetAudioPatchAt(int index) const;
    // Copies the group's templates into the voices of every further unison
    // voice and chord note; false when the pool ran out.
    bool ExtendGroup(VoiceRequest& request, VoiceRequest::Group& group, int templates, int copies,
                     std::uint32_t seed);

    ProgramTrack* mTrack;
    ProgramProduct* const mProduct;
    ProgramSoundingData* mSoundingData = nullptr;

    PatchList mPatches;
    ModulationMatrix mMatrix;
    TrackEffectRack mEffectRack;
    StringParameter mName;
    VoiceAssignmentSettings mVoiceAssign;
    ProgramMacroModifiers mMacroModifiers;
    ScaleAndKeyList mScaleList;
    ObjectIndex mScale;
    IntParameter mTranspose;
    IntParameter mRandomPitchRange;
    IntParameter mVolume;
    MixerMidiControl mMixerMidiControl;

    std::uint32_t mRandomState;
    bool mPanFlag = false;
};

} // namespace Quorvane
