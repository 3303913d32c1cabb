/*
 * Holds a program's patches, modulators, effect rack, scales and voice settings, stores and
 * recalls them, and turns a note-on into a request for voices. While the program sounds,
 * mSoundingData points at the track's current data. Activate sets it, Deactivate clears it, and
 * the block, request and forwarding methods read it and fall back to neutral values when it is
 * null. A note runs through BuildVoiceRequest, which lets each usable patch supply template states
 * and has ExtendGroup copy them for unison and chord notes. Changes that stop or release sounding
 * voices go through the context's sub-rate transaction FIFO and wait for it.
 */
#include "Bank/Program.h"

#include <algorithm>

#include "Bank/PerformanceVectorEG.h"
#include "Bank/ProgramProduct.h"
#include "Bank/ProgramSeedSource.h"
#include "Bank/ProgramSoundingData.h"
#include "Bank/ProgramTrack.h"
#include "Bank/ScaleAndKey.h"
#include "Bank/UnisonSide.h"
#include "Database/SoundDatabase.pb.h"
#include "Engine/Context/Context.h"
#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoiceRequest.h"
#include "MIDI/MidiNoteFolding.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Parameter/Catalogue/TrackProgramDescriptors.h"
#include "SubRate/Components/PanOutput/UnisonDetuneCurve.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "SubRate/Mixer/MixerPerformance.h"

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// The closing 0 marks the end of the list, because GetDatabaseTypes hands out a bare pointer
// without a length.
constexpr int kProgramDataTypes[] = {Db::DATA_TYPE_PROGRAM, Db::DATA_TYPE_PERFORMANCE, 0};
constexpr int kMaxUnisonVoices = 16;

template <class Descriptor>
ParameterDescriptor* Use(const Descriptor& descriptor)
{
    // The catalogue's descriptors are constant after static initialisation;
    // parameters hold them through non-const pointers.
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Stores all four lanes and keeps the first, for settings that need one value for the whole
// program rather than one per voice.
int RoundedLaneZero(const ModulatableIntParameterBase& parameter, const ModulationSourceData* voices)
{
    std::int32_t lanes[4];
    parameter.GetRoundedModulatedValue(voices).Store(lanes);
    return lanes[0];
}

// Does nothing when the parent has no child list. The walk goes by index over the live list, so a
// visitor must not add or remove children, and children are passed on without a null test.
template <class Visit>
void ForEachChild(const ServerObject& parent, Visit&& visit)
{
    const ServerObject::ChildList* children = parent.GetChildList();
    if (children == nullptr)
        return;
    for (std::size_t i = 0; i < children->size(); ++i)
        visit(static_cast<int>(i), (*children)[i]);
}

// One note of the request: the played note or a chord entry.
struct ChordNote {
    // With both defaults the entry stands for the played note itself: no shift and full velocity.
    int offset = 0;
    // In percent: BuildVoiceRequest multiplies it by 0.01, so 100 becomes a factor of 1.0 and 50
    // becomes 0.5.
    int velocityScale = 100;
};

// The notes a played key sounds: the played note alone, or the chord's
// entries, preceded by the played note when no entry has offset 0.
class ChordNotes {
public:
    // `chord` null: the played note alone.
    explicit ChordNotes(const Chord* chord)
    {
        mEntries = chord != nullptr ? chord->GetChildList() : nullptr;
        const int entryCount = mEntries != nullptr ? static_cast<int>(mEntries->size()) : 0;
        // Decides whether the played note is put in front of the entries. A chord with offsets 4
        // and 7 gives three notes (0, 4, 7); a chord with 0, 4 and 7 also gives three, because its
        // own entry covers the played note.
        mWithPlayedNote = chord == nullptr || !chord->ContainsRootNote();
        mCount = entryCount + (mWithPlayedNote ? 1 : 0);
    }

    int GetCount() const { return mCount; }
    // The index must lie in 0..GetCount()-1, as nothing here checks it. With the played note in
    // front, index 0 is that note and the others shift down by one: for entries 4 and 7, Get(1)
    // reads entry 0 and returns offset 4.
    ChordNote Get(int index) const
    {
        if (mWithPlayedNote) {
            if (index == 0)
                return {};
            --index;
        }
        const auto* entry = static_cast<const RelativeNote*>((*mEntries)[static_cast<std::size_t>(index)]);
        return {entry->GetNoteOffsetValue(), entry->GetVelocityScaleValue()};
    }

private:
    // Borrowed from the chord, not owned, so a ChordNotes must not outlive the chord or a change
    // to its entries.
    const ServerObject::ChildList* mEntries = nullptr;
    bool mWithPlayedNote = true;
    int mCount = 1;
};

} // namespace

// ----- Patch list -----

Program::PatchList::PatchList(Program& program) : DynamicSizeObjectGroupBase("Patches"), mProgram(program) {}

const char* Program::PatchList::GetChildStorageTypeName()
{
    // The static copy keeps the characters alive after the call, so the returned pointer stays
    // valid for the callers.
    static const std::string name = ZarnProtocolMessage::VoiceModelPatch::descriptor()->name();
    return name.c_str();
}

Object* Program::PatchList::CreateChild(int index)
{
    return new DynamicProgramPatch(&mProgram, index, GetDynamicChildName(index));
}

// Applies two limits: the patches this program may hold and, on a track, the patches the whole
// performance may hold. The result is the smaller room left, and 0 when a limit is already reached
// or passed.
int Program::PatchList::LimitCreatableCount(int requested)
{
    int room = std::min(requested, kMaxPatches - GetNumChildren());
    if (ProgramTrack* track = mProgram.mTrack)
        room = std::min(room, kMaxPerformancePatches - track->CountPerformancePatches());
    return std::max(room, 0);
}

void Program::PatchList::HandleChildrenAdded(int index, int count)
{
    // The slots learn their new positions before the base class handles the change, so whatever it
    // sets off already finds them numbered correctly. The removed and rearranged handlers keep the
    // same order.
    TellPositions();
    DynamicSizeObjectGroupBase::HandleChildrenAdded(index, count);
    // A patch added to a sounding program sounds at once.
    if (!mProgram.IsActive())
        return;
    for (int i = index; i < index + count; ++i)
        if (DynamicProgramPatch* slot = GetSlot(i))
            slot->ActivateSlot(false);
}

void Program::PatchList::HandleChildrenRemoved(int index, int count)
{
    TellPositions();
    DynamicSizeObjectGroupBase::HandleChildrenRemoved(index, count);
}

void Program::PatchList::HandleChildrenRearranged(const std::vector<int>& newPositions)
{
    TellPositions();
    DynamicSizeObjectGroupBase::HandleChildrenRearranged(newPositions);
}

void Program::PatchList::HandleChildAboutToBeRemoved(int index, int count)
{
    DynamicSizeObjectGroupBase::HandleChildAboutToBeRemoved(index, count);
    if (!mProgram.IsActive())
        return;
    // The voices are stopped before their patches are deactivated. Waiting matters: the indices
    // given here fit the list only until the removal goes ahead. The allocator stops all its
    // voices, not just those of the patches being removed.
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this, index, count] {
        ProgramSoundingData* data = mProgram.mSoundingData;
        if (TimbreVoiceAllocator* allocator = data != nullptr ? data->GetVoiceAllocator() : nullptr)
            allocator->StopAllVoices();
        for (int i = index; i < index + count; ++i)
            if (DynamicProgramPatch* slot = GetSlot(i))
                slot->DeactivateSlot();
    });
}

// Returns null for an index out of range or a list without children, so callers can pass an index
// unchecked but must test the result.
DynamicProgramPatch* Program::PatchList::GetSlot(int index) const
{
    const ChildList* children = GetChildList();
    if (children == nullptr || index < 0 || static_cast<std::size_t>(index) >= children->size())
        return nullptr;
    // Every child is a slot this list created.
    return static_cast<DynamicProgramPatch*>((*children)[static_cast<std::size_t>(index)]);
}

void Program::PatchList::TellPositions()
{
    const int count = GetNumChildren();
    for (int i = 0; i < count; ++i)
        if (auto* slot = dynamic_cast<DynamicProgramPatch*>(GetChildObject(i)))
            slot->SetPosition(i);
}

// ----- Construction -----

Program::Program(const char* name, ProgramTrack* track)
    : ProgramStoredBase(name),
      DynamicModulatorOwner<CommonModulatorList>(nullptr, "Modulation Source Program", "Modulation Target Program",
                                                 kFirstModulatorSourceId, kLastModulatorSourceId, "Program"),
      mTrack(track),
      mProduct(ProgramProduct::Find(GetContext())),
      mPatches(*this),
      mMatrix("Modulation Matrix"),
      mEffectRack("Effect Rack", nullptr, this),
      mVoiceAssign(),
      mMacroModifiers(this, mProduct),
      mScaleList(false),
      mScale("Scale", &mScaleList),
      mMixerMidiControl(MixerMidiControl::kName, true, true),
      mRandomState(ProgramSeedSource::Read(&mRandomState))
{
    // The base class was built with a null matrix because bases are constructed before members;
    // mMatrix exists only from here on, so it is handed over now.
    SetModulationMatrix(&mMatrix);
    const TrackProgramDescriptors& program = GetTrackProgramDescriptors();
    AddParameter(&mName, "Name", Use(GetSharedValueDescriptors().nameString), ParameterValue("Test Name"));
    AddChildObject(&mVoiceAssign);
    AddChildObject(&mMacroModifiers);
    AddChildObject(&mPatches);
    AddChildObject(&GetModulators());
    AddChildObject(&mMatrix);
    AddChildObject(&mEffectRack);
    AddChildObject(&mScaleList);
    mScale.CreateModulationIntensityDescriptor();
    AddChildObject(&mScale);
    AddParameter(&mTranspose, "Transpose", Use(program.pitchTranspose), Int(0));
    AddParameter(&mRandomPitchRange, "Random Pitch Range", Use(program.programRandomPitch), Int(0));
    AddParameter(&mVolume, "Volume", Use(program.programVolume), Int(0));
    AddChildObject(&mMixerMidiControl);

    // These five objects are the ones ObjectValueChanged compares against. The two range keys are
    // looked up by name and may be missing, hence the null test. The destructor must go through
    // the same set to unregister.
    DiscreteRange& hold = mVoiceAssign.GetHoldRange();
    for (Object* object : {hold.FindChildByName("Bottom Key"), hold.FindChildByName("Top Key"),
                           static_cast<Object*>(&mVoiceAssign.GetHold()), static_cast<Object*>(&mVoiceAssign.GetMode()),
                           static_cast<Object*>(&mVoiceAssign.GetSingleTrigger())})
        if (object != nullptr)
            object->AddListener(this);
}

Program::~Program()
{
    DiscreteRange& hold = mVoiceAssign.GetHoldRange();
    for (Object* object : {hold.FindChildByName("Bottom Key"), hold.FindChildByName("Top Key"),
                           static_cast<Object*>(&mVoiceAssign.GetHold()), static_cast<Object*>(&mVoiceAssign.GetMode()),
                           static_cast<Object*>(&mVoiceAssign.GetSingleTrigger())})
        if (object != nullptr)
            object->RemoveListener(this);
    // The modulators go while the matrix and the parameters they modulate
    // are still there.
    CommonModulatorList& modulators = GetModulators();
    if (modulators.GetNumChildren() > 0)
        modulators.DeleteChildObject(0, modulators.GetNumChildren(), DIRECT);
    if (mPatches.GetNumChildren() > 0)
        mPatches.DeleteChildObject(0, mPatches.GetNumChildren(), DIRECT);
    // Members are destroyed before base classes, so the base must let go of mMatrix here or it
    // would be left with a dangling pointer.
    SetModulationMatrix(nullptr);
}

// ----- Object interface -----

const int* Program::GetDatabaseTypes()
{
    return kProgramDataTypes;
}

void Program::SetTrack(ProgramTrack* track)
{
    // Also rebinds the program to the new track's performance; a null track clears that link.
    mTrack = track;
    FollowPerformance(track != nullptr ? track->GetProgramTrackPerformance() : nullptr);
}

void Program::FollowPerformance(MixerPerformance* performance)
{
    mEffectRack.GetInsertEffects().SetPerformance(performance);
    // The performance's sources (its knobs, its vector envelope) reach the
    // program's parameters through the performance's context.
    auto* owner = dynamic_cast<ServerObject*>(performance);
    // Without a performance the fallback becomes null, so lookups no longer reach the sources of
    // the one followed before.
    SetFallbackContext(owner != nullptr ? owner->GetModulationContext() : nullptr);
}

std::uint64_t Program::GetID()
{
    // On a track the program answers with the track's container id, and with its own stored id
    // otherwise.
    return mTrack != nullptr ? mTrack->GetProgramContainerId() : ProgramStoredBase::GetID();
}

// ----- Storage -----

void Program::FillObjectInfo(ObjectInfo& info)
{
    if (mProduct != nullptr)
        info.set_product(mProduct->GetProductName());
}

void Program::Store(Message& message) const
{
    // The parameters' and children's writers change nothing; most are not
    // declared const.
    Program& self = const_cast<Program&>(*this);
    const ParameterValue name = self.mName.GetValueForStorage();
    // A name value that is not a string is stored as an empty name.
    message.set_name(name.IsString() ? std::string(name.GetString()) : std::string());

    // The repeated fields are cleared first, so storing into a message that already has content
    // replaces its patches instead of adding to them.
    message.clear_patch();
    const int patches = self.mPatches.GetNumChildren();
    for (int i = 0; i < patches; ++i) {
        // An entry is added even when the slot lookup fails, so that entry i keeps matching patch
        // i.
        ZarnProtocolMessage::VoiceModelPatch* entry = message.add_patch();
        if (const DynamicProgramPatch* slot = mPatches.GetSlot(i))
            slot->Store(*entry);
    }
    message.clear_modulator();
    self.GetModulators().WriteToMessage(*message.mutable_modulator());

    mEffectRack.Store(*message.mutable_effect_rack());
    mVoiceAssign.Store(*message.mutable_voice_assignment_settings());
    mMacroModifiers.Store(*message.mutable_macro_modifiers());

    self.mScale.StoreValue(*message.mutable_scale_selection());
    message.clear_scale_and_key();
    const int scales = self.mScaleList.GetNumChildren();
    for (int i = 0; i < scales; ++i) {
        ZarnProtocolMessage::ScaleAndKey* entry = message.add_scale_and_key();
        if (const ScaleAndKey* scale = mScaleList.GetEntry(i))
            scale->Store(*entry);
    }

    self.mTranspose.StoreValue(*message.mutable_transpose_semitones());
    self.mRandomPitchRange.StoreValue(*message.mutable_random_pitch_range());
    self.mVolume.StoreValue(*message.mutable_volume_db());
    self.mMixerMidiControl.WriteToMessage(*message.mutable_mixer_midi_control());

    message.clear_copied_from_uuid();
    GetCopiedFromDatabaseUuidBytes(message.mutable_copied_from_uuid());
}

// Replaces the present content with the message's. The old modulators and patches go first, then
// the macros and modulators are read, then the patches, rack, voice settings and scales.
void Program::Recall(const Message& message)
{
    CommonModulatorList& modulators = GetModulators();
    if (modulators.GetNumChildren() > 0)
        modulators.DeleteChildObject(0, modulators.GetNumChildren(), DIRECT);
    if (mPatches.GetNumChildren() > 0)
        mPatches.DeleteChildObject(0, mPatches.GetNumChildren(), DIRECT);

    mName.SetValueFromStorage(ParameterValue(message.name()));
    mMacroModifiers.Recall(message.macro_modifiers());
    modulators.ReadFromMessage(message.modulator());

    // The loop below pairs slot i with stored patch i, which holds only if the new slots start at
    // 0; the list therefore has to be empty at this point.
    if (mPatches.GetNumChildren() > 0)
        mPatches.DeleteChildObject(0, mPatches.GetNumChildren(), DIRECT);
    // Stored patches beyond the room left in the program or the performance are dropped from the
    // end. The number actually created may be lower still, so the loop runs to that count.
    const int wanted = mPatches.LimitCreatableCount(message.patch_size());
    const int created = wanted > 0 ? mPatches.CreateChildObject(-1, wanted, DIRECT) : 0;
    for (int i = 0; i < created; ++i)
        if (DynamicProgramPatch* slot = mPatches.GetSlot(i))
            slot->Recall(message.patch(i));

    mEffectRack.Recall(message.effect_rack());
    mVoiceAssign.Recall(message.voice_assignment_settings());

    if (mScaleList.GetNumChildren() > 0)
        mScaleList.DeleteChildObject(0, mScaleList.GetNumChildren(), DIRECT);
    const int scales = message.scale_and_key_size();
    const int made = scales > 0 ? mScaleList.CreateChildObject(-1, scales, DIRECT) : 0;
    for (int i = 0; i < made; ++i)
        if (auto* scale = dynamic_cast<ScaleAndKey*>(mScaleList.GetChildObject(i)))
            scale->Recall(message.scale_and_key(i));

    // The selection works on mScaleList, so it is recalled after the list has been refilled.
    mScale.RecallValue(message.scale_selection());
    mTranspose.RecallValue(message.transpose_semitones());
    mRandomPitchRange.RecallValue(message.random_pitch_range());
    mVolume.RecallValue(message.volume_db());
    mMixerMidiControl.ReadFromMessage(message.mixer_midi_control());

    SetCopiedFromDatabaseUuidBytes(message.copied_from_uuid());
}

int Program::DoBackgroundLoad(std::atomic<bool>*)
{
    // Uses the pool object's own id to find the database entry; GetID() would give the track
    // container's id while the program is on a track.
    return RecallFromDatabase(PoolObject::GetId(), true) ? LOADED : FAILED;
}

// ----- Modulation context -----

ModulationSource* Program::FindModulationSource(int id) const
{
    // Ids in the macro range are answered here and never passed on to the modulators; without a
    // product they have no source and give null.
    if (id >= kFirstMacroSourceId && id <= kLastMacroSourceId)
        return mProduct != nullptr ? mMacroModifiers.FindMacroSource(id) : nullptr;
    return DynamicModulatorOwner<CommonModulatorList>::FindModulationSource(id);
}

// ----- Listener -----

void Program::ObjectValueChanged(Object* object)
{
    const bool holdOn = mVoiceAssign.GetHold().IsOn();
    DiscreteRange& range = mVoiceAssign.GetHoldRange();
    // Voices are released on a change of mode or single trigger, when hold is switched off, and
    // when a range key moves while hold is on. Switching hold on, or moving a range key with hold
    // off, releases nothing.
    const bool frees = object == &mVoiceAssign.GetMode() || object == &mVoiceAssign.GetSingleTrigger() ||
                       (object == &mVoiceAssign.GetHold() && !holdOn) ||
                       (holdOn && (object == range.FindChildByName("Bottom Key") ||
                                   object == range.FindChildByName("Top Key")));
    if (!frees || mTrack == nullptr)
        return;
    ReleasePatchVoices();
}

void Program::ReleasePatchVoices()
{
    GetContext().GetSubrateTransactionFifo().ExecuteAndWait([this] {
        // Only a sounding program's track holds voices of the patches.
        ProgramSoundingData* data = mSoundingData;
        if (data == nullptr || data->GetVoiceAllocator() == nullptr)
            return;
        ForEachChild(mPatches, [](int, Object* child) {
            if (ProgramPatchBase* patch = static_cast<DynamicProgramPatch*>(child)->GetAudioPatch())
                patch->ReleaseAllVoices();
        });
    });
}

// Null both for a slot that does not exist and for a slot without an audio patch; callers test for
// it.
ProgramPatchBase* Program::GetAudioPatchAt(int index) const
{
    const DynamicProgramPatch* slot = mPatches.GetSlot(index);
    return slot != nullptr ? slot->GetAudioPatch() : nullptr;
}

// ----- Sounding -----

bool Program::Activate(ProgramSoundingData& data, bool force)
{
    if (mSoundingData == &data)
        return true;
    if (mSoundingData != nullptr) {
        // A newer data of the track takes over the sounding program while the
        // older one rings out: the patches stay active, the modulators and
        // the rack follow the new data.
        GetModulators().DeactivateModulators();
        mSoundingData = &data;
        data.SetMacroModifiers(&mMacroModifiers);
        const bool modulators = GetModulators().ActivateModulators(data.GetVoiceVector());
        mEffectRack.Activate(data);
        return modulators;
    }
    // Set before the slots are activated, because the patches ask the program for channel data,
    // slot and allocator through the forwarding methods below, which read this pointer.
    mSoundingData = &data;
    data.SetMacroModifiers(&mMacroModifiers);
    const bool modulators = GetModulators().ActivateModulators(data.GetVoiceVector());
    ForEachChild(mPatches,
                 [force](int, Object* child) { static_cast<DynamicProgramPatch*>(child)->ActivateSlot(force); });
    mEffectRack.Activate(data);
    return modulators;
}

void Program::Deactivate(ProgramSoundingData& data)
{
    // Only the data currently in charge may stop the program. An older data that was taken over
    // and now ends leaves the program sounding under the newer one.
    if (mSoundingData == &data)
        Deactivate();
}

void Program::Deactivate()
{
    ForEachChild(mPatches, [](int, Object* child) { static_cast<DynamicProgramPatch*>(child)->DeactivateSlot(); });
    mEffectRack.Deactivate();
    GetModulators().DeactivateModulators();
    // Cleared last: while the patches, rack and modulators shut down, calls such as FreeFixedCost
    // still have to reach the data, and with a null pointer they would do nothing.
    mSoundingData = nullptr;
    mPanFlag = false;
}

// Runs the program-wide part of a sub-rate block. The modulators go before the unison values are
// read, so those values can follow the modulation of this same block.
void Program::ProcessSubRateBlock()
{
    ProgramSoundingData* data = mSoundingData;
    const int patches = GetPatchCount();
    bool panFlag = false;
    for (int i = 0; i < patches; ++i)
        if (ProgramPatchBase* patch = GetAudioPatchAt(i))
            panFlag = panFlag || patch->GetOutput().GetSolo().IsOn();
    // True when at least one audio patch has its output's Solo on. It is gathered in a local and
    // written once, so the member never drops to false halfway through the walk.
    mPanFlag = panFlag;

    // Runs only while the modulators have their channel data.
    GetModulators().ProcessSubRate();

    if (data == nullptr)
        return;
    const ModulationSourceData* voices = data->GetVoiceVector();
    ProgramSoundingData::UnisonValues unison;
    // Thickness, spread and detune apply to the program as a whole, so lane 0 stands for all
    // voices.
    unison.thickness = mVoiceAssign.GetUnisonThickness().GetClampedModulatedValue(voices).GetLane(0);
    unison.stereoSpread = mVoiceAssign.GetUnisonStereoSpread().GetClampedModulatedValue(voices).GetLane(0);
    unison.detune = RoundedLaneZero(mVoiceAssign.GetUnisonDetune(), voices);
    data->StoreUnisonValues(unison);

    // The assignable macros stand still while their list is paused.
    if (voices != nullptr)
        mMacroModifiers.UpdateValues(*voices);
}

void Program::ProcessEffects()
{
    mEffectRack.ProcessBlock();
}

// This and the four methods below walk the slots in order and skip those whose audio patch is
// null, so a slot without one costs only the lookup.
void Program::ProcessPatchesBeforeEvents()
{
    const int patches = GetPatchCount();
    for (int i = 0; i < patches; ++i)
        if (ProgramPatchBase* patch = GetAudioPatchAt(i))
            patch->ProcessBeforeEvents();
}

void Program::ProcessPatchesAfterSubRate()
{
    const int patches = GetPatchCount();
    for (int i = 0; i < patches; ++i)
        if (ProgramPatchBase* patch = GetAudioPatchAt(i))
            patch->ProcessAfterSubRate();
}

void Program::RunSynthesisPhase1(int thread)
{
    // The program keeps no state per thread; the thread number just goes on to each patch.
    const int patches = GetPatchCount();
    for (int i = 0; i < patches; ++i)
        if (ProgramPatchBase* patch = GetAudioPatchAt(i))
            patch->RunSynthesisPhase1(thread);
}

void Program::RunSynthesisPhase2(int thread)
{
    const int patches = GetPatchCount();
    for (int i = 0; i < patches; ++i)
        if (ProgramPatchBase* patch = GetAudioPatchAt(i))
            patch->RunSynthesisPhase2(thread);
}

void Program::RunSynthesisPhase3(int thread)
{
    const int patches = GetPatchCount();
    for (int i = 0; i < patches; ++i)
        if (ProgramPatchBase* patch = GetAudioPatchAt(i))
            patch->RunSynthesisPhase3(thread);
}

void Program::ReleasePatchSampleData()
{
    // Goes through GetPatch, not the GetAudioPatch used for block processing.
    // RetakePatchSampleData is the counterpart and walks the same patches.
    ForEachChild(mPatches, [](int, Object* child) {
        if (ProgramPatchBase* patch = static_cast<DynamicProgramPatch*>(child)->GetPatch())
            patch->ReleaseSampleData();
    });
}

void Program::RetakePatchSampleData()
{
    ForEachChild(mPatches, [](int, Object* child) {
        if (ProgramPatchBase* patch = static_cast<DynamicProgramPatch*>(child)->GetPatch())
            patch->RetakeSampleData();
    });
}

// ----- Voice request -----

ProgramPatchBase* Program::GetUsablePatch(int index) const
{
    const DynamicProgramPatch* slot = mPatches.GetSlot(index);
    ProgramPatchBase* patch = slot != nullptr ? slot->GetAudioPatch() : nullptr;
    if (patch == nullptr)
        return nullptr;
    const int state = patch->GetActivationState();
    // Patches outside states 1 to 3 are treated as absent: they neither limit unison and chords
    // nor get a group in the request.
    return state >= 1 && state <= 3 ? patch : nullptr;
}

// Works in two passes. The first asks the usable patches what they allow and counts them; the
// second makes one group per patch, fills it with templates, extends it to the full number of
// voices and gives each voice its note and unison place. Returns true when at least one voice was
// requested.
bool Program::BuildVoiceRequest(const MidiMessage& noteOn, VoiceRequest& request)
{
    ProgramSoundingData* data = mSoundingData;
    const ModulationSourceData* voices = data != nullptr ? data->GetVoiceVector() : nullptr;
    int unison = std::clamp(RoundedLaneZero(mVoiceAssign.GetNumUnisonVoices(), voices), 1, kMaxUnisonVoices);
    bool chordMode = RoundedLaneZero(mVoiceAssign.GetChordMode(), voices) != 0;

    const ServerObject::ChildList* slots = mPatches.GetChildList();
    const int slotCount = slots != nullptr ? static_cast<int>(slots->size()) : 0;
    int usable = 0;
    bool sharedLayerGain = true;
    for (int i = 0; i < slotCount; ++i) {
        ProgramPatchBase* patch = GetUsablePatch(i);
        if (patch == nullptr)
            continue;
        ++usable;
        // One refusing patch sets unison to 1 for the whole note, so the other patches lose it
        // too. Chords work the same way below.
        if (patch->RefusesUnison())
            unison = 1;
        if (patch->RefusesChords())
            chordMode = false;
        sharedLayerGain = sharedLayerGain && patch->SharesLayerGain();
    }
    // The layer count is passed to HandleNote. Three usable patches that all share layer gain give
    // 3; if one of them does not, the count is 1. It is never 0, even without usable patches.
    const int layers = sharedLayerGain ? std::max(usable, 1) : 1;
    const ChordNotes notes(chordMode ? &mVoiceAssign.GetChord() : nullptr);
    const int noteCount = notes.GetCount();
    const int damper = data != nullptr ? data->GetDamperValue() : 0;

    for (int i = 0; i < slotCount; ++i) {
        ProgramPatchBase* patch = GetUsablePatch(i);
        // A patch with damper control on sits the note out until the damper value reaches
        // kDamperDownValue.
        if (patch == nullptr || (patch->GetDamperControl().IsOn() && damper < kDamperDownValue))
            continue;
        // Null means no further group can be had; the groups already filled stay in the request.
        VoiceRequest::Group* group = request.AddGroup(patch);
        if (group == nullptr)
            break;
        patch->HandleNote(noteOn, layers, group->states);
        const int templates = static_cast<int>(group->states.GetCount());
        // The group just added is the last one, so lowering groupCount is enough to give its place
        // back.
        if (templates == 0) {
            // The group slot is free for the next patch.
            group->patch = nullptr;
            --request.groupCount;
            continue;
        }

        // Start settings and the totals.
        const int delay = std::max(patch->GetDelay().GetIntValue(), 0);
        const bool onKeyOff = patch->SupportsTriggerOnKeyOff() && patch->GetTriggerOnKeyOff().IsOn();
        // Key-off starting wins over the rest. Waiting for the patch applies only without a delay:
        // a patch that is not ready but has a delay of 1 or more still gets ON_KEY_ON.
        VoiceStartMode mode = VoiceStartMode::ON_KEY_ON;
        if (onKeyOff)
            mode = VoiceStartMode::ON_KEY_OFF;
        else if (delay < 1 && !patch->IsReadyToStartVoices())
            mode = VoiceStartMode::WHEN_PATCH_READY;
        int templateVoices = 0;
        for (VoiceInitialState* state = group->states.GetFirst(); state != nullptr;
             state = VoiceInitialStateList::GetNext(state)) {
            state->delayBlocks = static_cast<std::uint32_t>(delay);
            state->startMode = mode;
            templateVoices += state->voiceCount;
            // Each voice follows a vector envelope of the track's
            // performance: a template its patch left unbound is bound here,
            // the copies below on their own.
            if (data != nullptr && state->vectorEnvelopeState == nullptr)
                data->BindVectorEnvelope(*patch, *state);
        }

        // The seed of the first template.
        VoiceInitialState* first = group->states.GetFirst();
        std::uint32_t seed = 0;
        if (first->waveSequencerState != nullptr) {
            // Reuses the seed of the template's sequencer state, so the copies made in ExtendGroup
            // derive their seeds from the same number. The other branch draws a fresh seed and
            // leaves mRandomState untouched.
            seed = static_cast<WaveSequencerSubRateParams*>(first->waveSequencerState)->RandomSeed();
        } else {
            const int frameMarker = 0;
            seed = ProgramSeedSource::NextSeed(ProgramSeedSource::Read(&frameMarker));
        }
        first->randomSeed = seed;

        // Every note and every unison voice needs a full set of templates. With 2 templates,
        // unison 2 and 3 chord notes the total is 12, of which 10 are copies.
        const int total = unison * templates * noteCount;
        if (!ExtendGroup(request, *group, templates, total - templates, seed)) {
            // Not every voice of the note could be had: the patch plays none.
            while (VoiceInitialState* state = group->states.PopFront())
                request.initialStates.Release(state);
            group->patch = nullptr;
            --request.groupCount;
            continue;
        }
        // Counted only once the group is complete. secondTotal sums the voiceCount of the
        // templates alone, while voiceTotal counts the states, copies included.
        request.secondTotal += templateVoices;
        request.voiceTotal += total;

        // Note by note, unison voice by unison voice, one voice per template;
        // the note's values are worked out once, at its first voice.
        const int key = noteOn.GetData1();
        int index = 0;
        int note = 0;
        int voice = 0;
        int templateInSet = 0;
        bool noteStarts = true;
        float random = 0.0f;
        int noteOffset = 0;
        float velocityScale = 1.0f;
        // The list order is sets of templates, so the counters run like an odometer. With 2
        // templates and unison 2, states 0-1 are note 0 voice 0, states 2-3 are note 0 voice 1,
        // and state 4 begins note 1.
        for (VoiceInitialState* state = group->states.GetFirst(); state != nullptr;
             state = VoiceInitialStateList::GetNext(state), ++index) {
            if (noteStarts) {
                // Drawn once per note and patch: all unison voices and templates of that note
                // share the value, while the next note or patch gets another.
                mRandomState = ProgramSeedSource::NextSeed(mRandomState);
                random = ProgramSeedSource::SeedToValue(mRandomState);
                const ChordNote chordNote = notes.Get(note);
                // A chord note outside the MIDI range moves into it by octaves.
                noteOffset = FoldIntoMidiNoteRange(key + chordNote.offset) - key;
                velocityScale = static_cast<float>(chordNote.velocityScale) * 0.01f;
                noteStarts = false;
            }
            state->noteOffset = noteOffset;
            state->velocityScale = velocityScale;
            state->unisonLayout = voice;
            state->unisonDetuneCurve = UnisonDetuneCurve(voice, unison);
            state->unisonSide = GetUnisonSide(voice, unison);
            // Only the first unison voice carries the number of voices that follow it: with unison
            // 4 it holds 3 and the others hold 0.
            state->furtherUnisonCount = voice == 0 ? unison - 1 : 0;
            state->randomValue = random;
            // A copy that took over its template's binding must not share it, so the pointer is
            // dropped and a new binding made. Without sounding data it stays null.
            if (index >= templates && state->vectorEnvelopeState != nullptr) {
                state->vectorEnvelopeState = nullptr;
                if (data != nullptr)
                    data->BindVectorEnvelope(*patch, *state);
            }
            if (++templateInSet == templates) {
                templateInSet = 0;
                if (++voice == unison) {
                    voice = 0;
                    ++note;
                    noteStarts = true;
                }
            }
        }
    }
    return request.voiceTotal >= 1;
}

// Appends the given number of copies, repeating the template sequence in order, so state i is a
// copy of template i modulo the template count. Returns false with the group and pool unchanged
// when too few free states remain.
bool Program::ExtendGroup(VoiceRequest& request, VoiceRequest::Group& group, int templates, int copies,
                          std::uint32_t seed)
{
    if (copies <= 0)
        return true;
    VoiceInitialStatePool& pool = request.initialStates;
    if (pool.GetFreeCount() < static_cast<std::size_t>(copies))
        return false;

    VoiceInitialState* firstTemplate = group.states.GetFirst();
    auto* templateNote = static_cast<WaveSequencerSubRateParams*>(firstTemplate->waveSequencerState);
    WaveSequencerSubRateParamsPool* notes =
        templateNote != nullptr ? WaveSequencerSubRateParamsPool::Find(GetContext()) : nullptr;
    const int slot = GetSoundingSlot();

    for (int made = 0; made < copies;) {
        // Copies are appended at the back, so the templates stay at the head and each round can
        // walk them again from the first.
        VoiceInitialState* source = firstTemplate;
        WaveSequencerSubRateParams* note = nullptr;
        for (int t = 0; t < templates && made < copies; ++t, ++made) {
            // The free count checked above is what allows the result to be used without a null
            // test.
            VoiceInitialState* copy = pool.Acquire(*source, source->channelCount);
            copy->voiceCount = source->voiceCount;
            // A copy has its own per-note state, if any.
            copy->waveSequencerState = nullptr;
            if (t == 0 && notes != nullptr) {
                // Each round of templates shares one sequencer note: the first copy becomes holder
                // 0 and the second holder 1, and further ones get none. If the pool has no note
                // left, the copies of this round go without.
                note = notes->Acquire(slot, templateNote->generator);
                if (note != nullptr) {
                    note->entryState = WaveSequencerSubRateParams::EntryState::kWaitingForVoices;
                    note->soundingSlot = static_cast<std::uint32_t>(slot);
                    note->seeds[0] = seed;
                    // Each seed is the previous one times -5, minus 1, in unsigned arithmetic that
                    // wraps at 32 bits. From seed 1 this gives -6 (0xFFFFFFFA), then 29, then -146
                    // (0xFFFFFF6E).
                    note->seeds[1] = 0xFFFFFFFFu - 5u * seed;
                    note->seeds[2] = 25u * seed + 4u;
                    note->seeds[3] = 0u - 21u - 125u * seed;
                    notes->AttachHolder(*note, *copy, 0);
                }
            } else if (t == 1 && note != nullptr) {
                notes->AttachHolder(*note, *copy, 1);
            }
            group.states.PushBack(copy);
            source = VoiceInitialStateList::GetNext(source);
        }
    }
    return true;
}

// Slots without an audio patch do not count against readiness, so a program with no patches is
// ready.
bool Program::ArePatchesReady()
{
    bool ready = true;
    ForEachChild(mPatches, [&ready](int, Object* child) {
        ProgramPatchBase* patch = static_cast<DynamicProgramPatch*>(child)->GetAudioPatch();
        if (patch != nullptr && !patch->IsReadyToStartVoices())
            ready = false;
    });
    return ready;
}

int Program::GetPatchCount()
{
    // Counts slots, not audio patches, so a valid index can still yield a null patch.
    const ServerObject::ChildList* slots = mPatches.GetChildList();
    return slots != nullptr ? static_cast<int>(slots->size()) : 0;
}

VoicePatch* Program::GetPatch(int index)
{
    const DynamicProgramPatch* slot = mPatches.GetSlot(index);
    return slot != nullptr ? slot->GetAudioPatch() : nullptr;
}

// ----- The patches' view -----

const ModulationSourceData* Program::GetChannelData()
{
    // This and the similar getters below pass the patches' questions on to the current data. The
    // fallbacks are neutral: null, 0, or a factor of 1.0 for the key and velocity zones.
    return mSoundingData != nullptr ? mSoundingData->GetVoiceVector() : nullptr;
}

int Program::GetChannelIndex()
{
    return mSoundingData != nullptr ? mSoundingData->GetChannelIndex() : 0;
}

int Program::GetSoundingSlot()
{
    return mSoundingData != nullptr ? mSoundingData->GetSoundingSlot() : 0;
}

TimbreVoiceAllocator* Program::GetVoiceAllocator()
{
    return mSoundingData != nullptr ? mSoundingData->GetVoiceAllocator() : nullptr;
}

int Program::GetVelocityOffsetValue()
{
    return mSoundingData != nullptr ? mSoundingData->GetVelocityOffsetValue() : 0;
}

float Program::GetKeyZoneValue(int key)
{
    return mSoundingData != nullptr ? mSoundingData->GetKeyZoneValue(key) : 1.0f;
}

float Program::GetVelocityZoneValue(int velocity)
{
    return mSoundingData != nullptr ? mSoundingData->GetVelocityZoneValue(velocity) : 1.0f;
}

int Program::GetOctaveShift()
{
    return mSoundingData != nullptr ? mSoundingData->GetOctaveShift() : 0;
}

int Program::GetModeValue()
{
    return mSoundingData != nullptr ? mSoundingData->GetModeValue() : 0;
}

std::uint8_t Program::GetOutputBus()
{
    return mSoundingData != nullptr ? mSoundingData->GetOutputBus() : 0;
}

VoiceOutputBuses* Program::GetVoiceOutputBuses()
{
    return mSoundingData != nullptr ? mSoundingData->GetVoiceOutputBuses() : nullptr;
}

void Program::OnVoiceStarted(Voice& voice)
{
    // Passed on whether or not the program has sounding data, unlike the calls around it.
    PerformanceVectorEG::NotifyVoiceStarted(voice);
}

void* Program::GetTrackDataArea()
{
    return mSoundingData != nullptr ? mSoundingData->GetTrackDataArea() : nullptr;
}

void Program::FreeFixedCost(std::uint64_t synthesis, std::uint64_t mixer, int slots)
{
    // Without sounding data there is no place to return the cost to, so the call is dropped.
    if (mSoundingData != nullptr)
        mSoundingData->FreeFixedCost(synthesis, mixer, slots);
}

// ----- Costs and sample data -----

FixedCostTriple Program::GetFixedCost()
{
    // Starts from the rack's cost and adds the patches and the modulators; the modulators add to
    // the synthesis part only.
    FixedCostTriple cost = mEffectRack.GetFixedCost();
    ForEachChild(mPatches, [&cost](int, Object* child) {
        if (ProgramPatchBase* patch = static_cast<DynamicProgramPatch*>(child)->GetPatch()) {
            // The pair comes mixer first, the reverse of FreeFixedCost's parameter order; swapping
            // the names would compile and mix up the two costs.
            const auto [mixer, synthesis] = patch->GetTotalFixedCost();
            cost.mixerCost += mixer;
            cost.synthesisCost += synthesis;
        }
    });
    CommonModulatorList& modulators = GetModulators();
    for (int i = 0; i < modulators.GetSlotCount(); ++i)
        if (const DynamicCommonModulator* slot = modulators.GetTypedSlot(i))
            cost.synthesisCost += slot->GetCostTracker().GetAmount();
    return cost;
}

int Program::CountActivePatches() const
{
    int active = 0;
    ForEachChild(mPatches, [&active](int, Object* child) {
        const ProgramPatchBase* patch = static_cast<DynamicProgramPatch*>(child)->GetPatch();
        // Either sign is enough: a patch that holds a slot counts even if it is not running, and a
        // running one counts even before it has a slot.
        if (patch != nullptr && (patch->GetSlot() != ProgramPatchBase::kNoSlot ||
                                 patch->GetActivationState() == DelayedActivationBase::RUNNING))
            ++active;
    });
    return active;
}

// Adds the costs of running patches that hold a slot to the caller's reservation, which is not
// reset here. False means that a running patch has no slot yet; the costs of the others have been
// added all the same, so the caller must allow for a partial sum.
bool Program::CommitPatchCosts(std::uint64_t& reservation) const
{
    bool all = true;
    ForEachChild(mPatches, [&](int, Object* child) {
        const ProgramPatchBase* patch = static_cast<DynamicProgramPatch*>(child)->GetPatch();
        if (patch == nullptr || patch->GetActivationState() != DelayedActivationBase::RUNNING)
            return;
        if (patch->GetSlot() == ProgramPatchBase::kNoSlot)
            all = false;
        else
            reservation += patch->GetCostTracker().GetAmount();
    });
    return all;
}

void Program::WithdrawPatchSampleRequests()
{
    ForEachChild(mPatches, [](int, Object* child) {
        if (ProgramPatchBase* patch = static_cast<DynamicProgramPatch*>(child)->GetPatch())
            patch->WithdrawSampleRequests();
    });
}

void Program::RequestPatchSampleData(PoolObject::LoadStatusListener* listener, bool force)
{
    // The listener and the force flag go unchanged to each patch, so one listener may hear from
    // several patches. WithdrawPatchSampleRequests above covers the same patches.
    ForEachChild(mPatches, [listener, force](int, Object* child) {
        if (ProgramPatchBase* patch = static_cast<DynamicProgramPatch*>(child)->GetPatch())
            patch->RequestSampleData(listener, force);
    });
}

} // namespace Quorvane
