/*
 * Builds the performance's tree of parameters and child lists, fills it from a stored record, a
 * defaults file or a built-in default, and writes it back. A pool load enters through
 * DoBackgroundLoad, which pauses the sub-rate processing and then leads to Recall or
 * RecallDefaultSettings. The track and bus lists report membership changes back to the
 * performance, which marks the mixer order dirty. The key shift is summed on the control side into
 * one atomic, and preference lookups switch from a tree search to a cached pointer once
 * mPreferencesFound is set. Edits of child values arrive in HandleChildValueChanged, which carries
 * their side effects to the scales, the transposition and the held notes.
 */
#include "Bank/Performance.h"

#include <algorithm>
#include <stdexcept>

#include "Bank/InstrumentTrack.h"
#include "Bank/ProgramContainer.h"
#include "Bank/ProgramProduct.h"
#include "Bank/RecallConformance.h"
#include "Bank/ScaleAndKey.h"
#include "Database/SoundDatabase.pb.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/EngineContext.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "Parameter/Catalogue/PerformanceTrackChordDescriptors.h"
#include "Parameter/Catalogue/SharedValueDescriptors.h"
#include "Storage/DefaultsManager.h"
#include "Storage/DynamicObjectPoolBase.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoader.h"
#include "SubRate/Modulation/ProcessWideModulationSources.h"
#include "SubRate/VoiceModels/VoiceModelManager.h"

namespace Quorvane {

namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;

// Static storage keeps the array alive for callers that hold the pointer returned by
// GetDatabaseTypes.
constexpr int kPerformanceDataTypes[] = {Db::DATA_TYPE_PERFORMANCE, 0};

template <class Descriptor>
ParameterDescriptor* Use(const Descriptor& descriptor)
{
    // The catalogue's descriptors are constant after static initialisation;
    // parameters hold them through non-const pointers.
    return const_cast<Descriptor*>(&descriptor);
}

ParameterValue Int(int value)
{
    // The explicit 32-bit type selects the integer form of the value; the progress reference in
    // the constructor passes a 64-bit one for its object id.
    return ParameterValue(std::int32_t{value});
}

void DeleteAllChildren(ServerObject& group)
{
    // The count is read once and the whole range goes in a single call; an empty group makes no
    // call at all.
    const int count = group.GetNumChildren();
    if (count > 0)
        group.DeleteChildObject(0, count, Object::DIRECT);
}

// The system preferences under the server root of the engine context, or
// null (no engine context, or none built yet).
SystemPreferences* FindSystemPreferences(Context& context)
{
    // A context of another kind gives null here, so callers must be ready for no preferences even
    // in a working program.
    auto* engine = dynamic_cast<EngineContext*>(&context);
    if (engine == nullptr)
        return nullptr;
    // A child of that name but of another type also gives null, as does a missing child, because
    // dynamic_cast passes null through.
    return dynamic_cast<SystemPreferences*>(engine->GetServerRoot().FindChildByName("System Preferences"));
}

// A process-wide source of four outputs, only for an output that it has.
template <class Source>
ModulationSource* FourOutputSource(int id)
{
    // Both id ranges start at a value that is 3 modulo 4, so adding 1 maps each range onto outputs
    // 0 to 3: 439 gives 440 % 4 = 0, 442 gives 443 % 4 = 3, and 443 gives 0 again.
    Source& source = Source::GetInstance();
    return source.HasOutput((id + 1) % 4) ? &source : nullptr;
}

} // namespace

// ----- Construction -----

Performance::Performance(const char* name)
    : PerformanceStoredBase(name),
      SstStateMachine(false),
      DynamicModulatorOwner<CommonModulatorList>(nullptr, "Modulation Source Performance",
                                                 "Modulation Target Performance", kFirstModulatorSourceId,
                                                 kLastModulatorSourceId, "Performance"),
      PoolObject::LoadStatusListener(nullptr),
      mProgress(kProgressName, 100),
      mTracks(this),
      mBuses("Buses"),
      mAudioInputs("Audio Inputs"),
      mAudioOutputs("Audio Outputs"),
      mCommonFxLfos("Common Effect LFO"),
      mMatrix("Modulation Matrix"),
      mScaleList(false),
      mScale("Scale", &mScaleList),
      mVectorEG(this),
      mMacros("Macro Modifiers", this),
      mPhysics(this),
      mChordProcessor("Chord Processor"),
      mUndoManager(kUndoMaximumUnits, kUndoMinimumTransactions),
      mChannelValues0(*this, 0, this),
      mChannelValues1(*this, 1, this)
{
    // The matrix and the progress item are members handed to the bases by pointer; the destructor
    // takes both back with null before the members are destroyed.
    SetModulationMatrix(&mMatrix);
    SetProgressItem(&mProgress);
    const SharedValueDescriptors& shared = GetSharedValueDescriptors();
    const PerformanceTrackChordDescriptors& performance = GetPerformanceTrackChordDescriptors();

    // The reference carries the id of mProgress as its value. It is not added as a child here, so
    // another object may adopt it, which the destructor has to undo.
    mProgressReference.Initialize(mProgress.GetName(), Use(shared.objectId),
                                  ParameterValue(static_cast<std::int64_t>(mProgress.GetID())), 1);

    // There may be no mixer in this context; the channel lists are then built with null ports
    // instead of being skipped.
    Mixer* mixer = Mixer::Find(ServerObject::GetContext());
    mAudioInputs.Build(mixer != nullptr ? &mixer->GetInputs() : nullptr, this);
    mAudioOutputs.Build(mixer != nullptr ? &mixer->GetOutputs() : nullptr, this);

    for (int i = 0; i < CommonFxLfoGroup::kSize; ++i)
        mCommonFxLfos.GetItem(i)->Initialize(i, this);

    mScale.CreateModulationIntensityDescriptor();
    mVectorEG.SetName("Vector EG");

    // The order starts out dirty, so the first rebuild happens even if no track or bus is ever
    // added.
    mMixerOrderFlag.Set();

    // The sequence of the Add calls sets the order of the children, so a new parameter or child
    // put in the middle shifts the index of those after it.
    AddParameter(&mName, "Name", Use(shared.nameString), ParameterValue(""));
    AddChildObject(&mProgress);
    AddChildObject(&mTracks);
    AddChildObject(&mBuses);
    AddChildObject(&mAudioInputs);
    AddChildObject(&mAudioOutputs);
    AddChildObject(&mCommonFxLfos);
    AddChildObject(&mVectorEG);
    AddChildObject(&mPhysics);
    AddChildObject(&mChordProcessor);
    AddChildObject(&GetModulators());
    AddChildObject(&mMatrix);
    // In hundredths of a BPM, so 12000 is a tempo of 120 BPM.
    AddParameter(&mTempo, "Tempo", Use(shared.bpm), Int(12000));
    AddParameter(&mOctaveShift, "Octave Shift", Use(performance.keyboardOctaveShift), Int(0));
    AddParameter(&mTranspose, "Transpose", Use(performance.keyboardTranspose), Int(0));
    AddParameter(&mRandomPitchRange, "Random Pitch Range", Use(performance.performanceRandomPitch), Int(0));
    AddChildObject(&mMacros);
    AddParameter(&mUseScale, "Use Performance Scale", Use(shared.boolNonModulatable), Int(0));
    // Matches the Off default of "Use Performance Scale"; HandleChildValueChanged switches both on
    // and off together from then on.
    mScaleList.SetEnabled(false);
    mScale.SetEnabled(false);
    AddChildObject(&mScaleList);
    AddChildObject(&mScale);
    AddParameter(&mHold, "Hold", Use(shared.boolNonModulatable), Int(0));

    // From here on, a track or bus added or removed calls back into this object, so the destructor
    // must unregister before it empties the lists.
    mTracks.AddSignalListListener(this);
    mBuses.AddSignalListListener(this);
    // Gives the total a valid value before the first edit: with both own shifts at 0 it is just
    // the system's key shift.
    UpdateTranspose();
}

Performance::~Performance()
{
    // A dying object is deleted by its loader, which has no load of it left.
    if (DynamicObjectPoolBase* pool = GetPool(); pool != nullptr && !IsDying())
        pool->GetManager().GetLoader().CancelLoad(this, false);
    // The reference is a member of this object, so a parent that has adopted it must drop it from
    // its child list before its memory goes away. The search stops at the first match because
    // removing it changes the indices being walked.
    if (Object* parent = mProgressReference.GetParent()) {
        auto* server = static_cast<ServerObject*>(parent);
        for (int i = 0; i < server->GetNumChildren(); ++i) {
            if (server->GetChildObject(i) == &mProgressReference) {
                server->RemoveChildObjects(i, 1, false);
                break;
            }
        }
    }
    // Unregistering comes before ClearContent, so that deleting the tracks and buses does not call
    // the listener methods of an object under destruction.
    mTracks.RemoveSignalListListener(this);
    mBuses.RemoveSignalListListener(this);
    WatchSystemKeyShift(false);
    ClearContent();
    DeleteAllChildren(mMacros);
    StopWatchingAll();
    SetProgressItem(nullptr);
    SetModulationMatrix(nullptr);
}

// ----- Object interface -----

const int* Performance::GetDatabaseTypes()
{
    return kPerformanceDataTypes;
}

// Tries the defaults file first. If there is no manager, no file, or the file fails to recall, the
// built-in default takes over, which is why the result is true on both paths.
bool Performance::RecallDefaultSettings()
{
    DefaultsManager* defaults = DefaultsManager::GetInstance();
    if (defaults != nullptr && defaults->HasDefaultSettings(*this) && defaults->RecallDefaultSettings(*this))
        return true;
    BuildBuiltInDefault();
    return true;
}

// Works down from track to program to patch, each step needing the object made by the one before.
// If a step yields nothing it returns early and leaves what has been built so far in place.
void Performance::BuildBuiltInDefault()
{
    DeleteAllChildren(mTracks);
    if (mTracks.CreateChildObject(-1, 1, DIRECT) < 1)
        return;
    DynamicTrack* track = mTracks.GetTrack(0);
    if (track == nullptr)
        return;
    // The type has to be set before GetTrack is asked for the instrument track: the dynamic track
    // holds its concrete track according to this parameter.
    track->GetTypeParameter()->SetValue(Int(static_cast<int>(TrackType::Instrument)), DIRECT);
    auto* instrument = dynamic_cast<InstrumentTrack*>(track->GetTrack());
    if (instrument == nullptr)
        return;
    Program::PatchList& patches = instrument->GetProgramContainer().GetProgram().GetPatches();
    if (patches.CreateChildObject(-1, 1, DIRECT) < 1)
        return;
    // Takes the last slot, the one just appended, since the new program may already hold patches.
    DynamicProgramPatch* patch = patches.GetSlot(patches.GetNumChildren() - 1);
    if (patch == nullptr)
        return;
    // Without a manager the index stays 0, the "Off" entry. With one, an index of 0 means that the
    // wanted model was not found; the count includes "Off", so a count of 3 allows the fallback to
    // 1, while a count of 1 leaves the patch off.
    auto* models = ServerObject::GetContext().GetComponent<VoiceModelManager>();
    int model = models != nullptr ? models->FindVoiceModelIndex(kDefaultVoiceModelType) : 0;
    // A product without that model plays its own first one rather than a
    // silent "Off" patch.
    if (model == 0 && models != nullptr && models->GetVoiceModelCount() > 1)
        model = 1;
    patch->GetTypeParameter().SetValue(Int(model), DIRECT);
}

bool Performance::IsPerformanceActive()
{
    return GetState() != SstStateMachine::Inactive;
}

bool Performance::CanModifyDirectly()
{
    // The two cases in which the sub-rate pass is not working on this object: it does not sound,
    // or its processing is already paused.
    if (GetState() == SstStateMachine::Inactive || mPauseCount.load(std::memory_order_acquire) != 0)
        return true;
    Context& context = ServerObject::GetContext();
    return context.IsOnSubrateThread() || context.IsOnAudioThread();
}

void Performance::AdjustSubratePauseCount(int delta)
{
    // The add is atomic, so nested raises and lowers from several callers keep their balance. This
    // depth is separate from mPauseCount, the counter that CanModifyDirectly tests.
    mPauseDepth.fetch_add(delta, std::memory_order_relaxed);
}

// ----- Database object -----

void Performance::FillObjectInfo(ObjectInfo& info)
{
    if (ProgramProduct* product = ProgramProduct::Find(ServerObject::GetContext()))
        info.set_product(product->GetProductName());
}

void Performance::DatabaseRowIdChanged(std::int64_t oldRowId, std::int64_t newRowId)
{
    DynamicObjectPoolBase* pool = GetPool();
    if (pool == nullptr)
        return;
    // The re-keying comes first; otherwise the test below would still find this object under the
    // old id. Going from row 5 to row 9 moves this object to 9 and then queues a new one for 5,
    // while going from 0 to 9 only re-keys.
    pool->ChangeId(this, oldRowId, newRowId);
    // The old record keeps an object of its own in the pool, loaded anew.
    if (oldRowId != 0 && !pool->Contains(oldRowId))
        pool->Preload(oldRowId);
}

int Performance::DoBackgroundLoad(std::atomic<bool>*)
{
    // The task writes this local by reference, which relies on the task having finished when the
    // pausing call returns. Falling back to the defaults leaves it at LOADED, so only a record
    // that cannot be read reports FAILED.
    int status = LOADED;
    PauseSubrateWhileRunningTask([this, &status] {
        const std::int64_t id = PoolObject::GetId();
        if (id > 0)
            status = RecallFromDatabase(id, true) ? LOADED : FAILED;
        else
            RecallDefaultSettings();
    });
    return status;
}

// ----- Storage -----

void Performance::Store(Message& message) const
{
    // The parameters' and children's writers change nothing; most are not
    // declared const.
    Performance& self = const_cast<Performance&>(*this);
    // A value that is not a string is stored as an empty name.
    const ParameterValue name = self.mName.GetValueForStorage();
    message.set_name(name.IsString() ? std::string(name.GetString()) : std::string());

    // Repeated fields are appended to, so each is cleared first; a message used a second time
    // would otherwise keep its former entries ahead of the new ones.
    message.clear_track();
    for (int i = 0; i < self.mTracks.GetSignalCount(); ++i)
        if (DynamicTrack* track = self.mTracks.GetSignal(i))
            track->Store(*message.add_track());
    message.clear_bus();
    for (int i = 0; i < self.mBuses.GetSignalCount(); ++i)
        if (Bus* bus = self.mBuses.GetSignal(i))
            bus->Store(*message.add_bus());

    message.clear_audio_input_channel();
    mAudioInputs.Store(*message.mutable_audio_input_channel());
    message.clear_audio_output_channel();
    mAudioOutputs.Store(*message.mutable_audio_output_channel());

    message.clear_modulator();
    self.GetModulators().WriteToMessage(*message.mutable_modulator());
    message.clear_common_fx_lfo();
    for (int i = 0; i < CommonFxLfoGroup::kSize; ++i)
        mCommonFxLfos.GetItem(i)->Store(*message.add_common_fx_lfo());

    // Taking the mutable field marks it as present, which is what Recall checks before it reads
    // the envelope and the physics.
    mVectorEG.Store(*message.mutable_vector_eg());
    mPhysics.Store(*message.mutable_gryze_physics());

    self.mTempo.StoreValue(*message.mutable_tempo());
    self.mOctaveShift.StoreValue(*message.mutable_octave_shift());
    self.mTranspose.StoreValue(*message.mutable_transpose());
    self.mRandomPitchRange.StoreValue(*message.mutable_random_pitch_range());

    message.clear_assignable_macro_modifier();
    mMacros.Store(*message.mutable_assignable_macro_modifier());

    self.mUseScale.StoreValue(*message.mutable_use_scale_selector());
    self.mScale.StoreValue(*message.mutable_scale_selection());
    self.mHold.StoreValue(*message.mutable_hold_notes());
    mChordProcessor.Store(*message.mutable_chord_processor());

    message.clear_scale_and_key();
    for (int i = 0; i < self.mScaleList.GetNumChildren(); ++i)
        if (const ScaleAndKey* scale = mScaleList.GetEntry(i))
            scale->Store(*message.add_scale_and_key());

    // With a product that has a front panel: its model code and the panel's
    // state (the panel's current one while this is its performance).
    message.clear_panel_state();
    ProgramProduct* product = ProgramProduct::Find(self.ServerObject::GetContext());
    // An empty id stands for a product without a front panel; the panel field then stays cleared.
    const std::string productId = product != nullptr ? product->GetPanelStateProductId() : std::string();
    if (!productId.empty()) {
        std::string state;
        if (!product->GetCurrentPanelState(*this, state))
            state = mPanelState;
        auto& panel = *message.mutable_panel_state();
        panel.set_product_id(productId);
        panel.set_state_data(state);
        self.mPanelStateChanged = false;
    }
}

// Macro modifiers and scales are not part of this: the destructor deletes the macros itself, and
// Recall replaces macros and scales on its own.
void Performance::ClearContent()
{
    DeleteAllChildren(GetModulators());
    DeleteAllChildren(mTracks);
    DeleteAllChildren(mBuses);
}

// Replaces the content in place, and the order matters: old content out, tracks and buses created,
// their entries read, then the remaining settings, with the product's adjustment at the end. It
// does not pause the sub-rate side itself; DoBackgroundLoad wraps it in the pause.
void Performance::Recall(const Message& message)
{
    // Taking the sounding data off the tracks comes with the tracks' sounding.
    ClearContent();
    // The output racks' insert effects go too before the tracks read theirs:
    // the limit of 14 insert effects counts only what is recalled.
    mAudioOutputs.ResetChannels();

    mName.SetValueFromStorage(ParameterValue(message.name()));
    mMacros.Recall(message.assignable_macro_modifier());
    GetModulators().ReadFromMessage(message.modulator());

    // Every track gets its kind and every bus its name before any track reads
    // its entry, so that outputs and sends find the buses and tracks they
    // feed.
    const int tracks = std::min(message.track_size(), kMaxTracks);
    // Uses the number of tracks really made, not the number asked for, as the bound of both track
    // loops. A message with six tracks asks for four, and if fewer are made the surplus entries
    // are skipped.
    const int madeTracks = tracks > 0 ? mTracks.CreateChildObject(-1, tracks, DIRECT) : 0;
    for (int i = 0; i < madeTracks; ++i)
        if (DynamicTrack* track = mTracks.GetTrack(i))
            track->GetTypeParameter()->SetValue(
                Int(static_cast<int>(DynamicTrack::TypeOfCase(message.track(i).track_type_case()))), DIRECT);
    const int buses = std::min(message.bus_size(), kMaxBuses);
    const int madeBuses = buses > 0 ? mBuses.CreateChildObject(-1, buses, DIRECT) : 0;
    // A bus is read completely in this pass, since the tracks read afterwards look for it by the
    // name it gets here.
    for (int i = 0; i < madeBuses; ++i)
        if (Bus* bus = mBuses.GetSignal(i))
            bus->Recall(message.bus(i));
    // The second pass over the same tracks: their types are set and the buses are named, so a
    // route to a later track or to a bus can be resolved.
    for (int i = 0; i < madeTracks; ++i)
        if (DynamicTrack* track = mTracks.GetTrack(i))
            track->Recall(message.track(i));

    mAudioInputs.Recall(message.audio_input_channel());
    mAudioOutputs.Recall(message.audio_output_channel());

    // The group has a fixed size, so nothing is created. A record with one entry fills the first
    // LFO and resets the second, which would otherwise keep the settings of the performance
    // before; entries beyond the group are ignored.
    for (int i = 0; i < CommonFxLfoGroup::kSize; ++i) {
        CommonFxLfo* lfo = mCommonFxLfos.GetItem(i);
        if (i < message.common_fx_lfo_size())
            lfo->Recall(message.common_fx_lfo(i));
        else
            lfo->SetDefaultValues();
    }

    if (message.has_vector_eg())
        mVectorEG.Recall(message.vector_eg());
    if (message.has_gryze_physics())
        mPhysics.Recall(message.gryze_physics());

    mTempo.RecallValue(message.tempo());
    mOctaveShift.RecallValue(message.octave_shift());
    mTranspose.RecallValue(message.transpose());
    mRandomPitchRange.RecallValue(message.random_pitch_range());
    mUseScale.RecallValue(message.use_scale_selector());

    // The old scales go first, so that entry i of the message lands at index i of the list.
    DeleteAllChildren(mScaleList);
    const int scales = message.scale_and_key_size();
    const int madeScales = scales > 0 ? mScaleList.CreateChildObject(-1, scales, DIRECT) : 0;
    for (int i = 0; i < madeScales; ++i)
        if (auto* scale = dynamic_cast<ScaleAndKey*>(mScaleList.GetChildObject(i)))
            scale->Recall(message.scale_and_key(i));
    // The selection is an index into the list, so it is recalled after the list has its new
    // entries.
    mScale.RecallValue(message.scale_selection());

    mHold.RecallValue(message.hold_notes());
    mChordProcessor.Recall(message.chord_processor());

    // The stored panel state is kept only for the product that wrote it,
    // and only when this product has a front panel.
    mPanelState.clear();
    // A state with another product's code leaves mPanelState empty, as does a record without one.
    if (ProgramProduct* product = ProgramProduct::Find(ServerObject::GetContext())) {
        const std::string productId = product->GetPanelStateProductId();
        if (!productId.empty() && message.has_panel_state() && message.panel_state().product_id() == productId)
            mPanelState = message.panel_state().state_data();
    }
    // The performance now equals its record, so IsModified must not report a panel change left
    // from before.
    mPanelStateChanged = false;

    // Last: the product bends the recalled performance into the shape it
    // plays.
    RecallConformance::AfterPerformanceRecall(ServerObject::GetContext(), *this);
}

// ----- Modulation context -----

ModulationSource* Performance::FindModulationSource(int id) const
{
    // The tested ranges do not overlap: up to twelve macros take 256 to 267, the common modulators
    // 311 to 438, the envelope 439 to 442 and the physics 443 to 446.
    if (id >= kFirstVectorEGSourceId && id <= kLastVectorEGSourceId)
        return FourOutputSource<ModulationSourcePerformanceVectorEG>(id);
    if (id >= kFirstPhysicsSourceId && id <= kLastPhysicsSourceId)
        return FourOutputSource<ModulationSourcePerformanceGryzePhysics>(id);
    auto& macros = const_cast<MacroList&>(mMacros);
    // The upper bound is the current number of macros, not the maximum. With three macros 258
    // finds the one at index 2, while 259 falls through to the lookup of the base.
    if (id >= kFirstMacroSourceId && id - kFirstMacroSourceId < macros.GetNumChildren()) {
        PerformanceAssignableMacroParameterModulation* macro = macros.GetMacro(id - kFirstMacroSourceId);
        return macro != nullptr ? static_cast<MacroModulationSource*>(macro) : nullptr;
    }
    return DynamicModulatorOwner<CommonModulatorList>::FindModulationSource(id);
}

// ----- Signal-list listener -----

void Performance::ChildrenAdded(int, int)
{
    ListMembershipChanged();
}

void Performance::ChildrenRemoved(int, int)
{
    ListMembershipChanged();
}

// Entry i holds the new index of the child formerly at i. {0, 1, 2} changes nothing and leaves the
// order clean; {1, 0, 2} differs at the first entry, and one difference is enough to mark it
// dirty.
void Performance::ChildrenRearranged(const std::vector<int>& oldToNew)
{
    for (std::size_t i = 0; i < oldToNew.size(); ++i) {
        if (oldToNew[i] != static_cast<int>(i)) {
            ListMembershipChanged();
            return;
        }
    }
}

// ----- MixerPerformance -----

void Performance::AddTrackListListener(PerformanceSignalListListener* listener)
{
    mTracks.AddSignalListListener(listener);
}

void Performance::RemoveTrackListListener(PerformanceSignalListListener* listener)
{
    mTracks.RemoveSignalListListener(listener);
}

void Performance::AddBusListListener(PerformanceSignalListListener* listener)
{
    mBuses.AddSignalListListener(listener);
}

void Performance::RemoveBusListListener(PerformanceSignalListListener* listener)
{
    mBuses.RemoveSignalListListener(listener);
}

int Performance::GetInsertEffectCount()
{
    // Adds the tracks' total to the racks before and after the fader of each output: 3 in the
    // tracks and one output with 2 and 1 make 6. Buses and audio inputs are not counted here.
    int count = mTracks.GetTotalInsertEffects();
    for (int i = 0; i < mAudioOutputs.GetNumChildren(); ++i) {
        if (AudioOutputChannel* channel = mAudioOutputs.GetChannel(i))
            count += channel->GetPreFaderEffects().GetInsertEffects().GetNumChildren() +
                     channel->GetPostFaderEffects().GetInsertEffects().GetNumChildren();
    }
    return count;
}

bool Performance::ReportActivationFailure(Object* owner, const char*)
{
    // Climbs from the failing object to the nearest track and posts the switching-off to the
    // track's task queue instead of doing it on the spot. The result is then whatever the queue
    // reports for the post. With a null owner, or no track below this performance, nothing is
    // posted and the result is true.
    for (Object* object = owner; object != nullptr && object != this; object = object->GetParent()) {
        if (auto* track = dynamic_cast<Track*>(object))
            return track->GetContext().GetSubrateTaskQueue().PostFromAudio(track->GetID(),
                                                                    [track] { Track::SwitchOffAsEdit(*track); });
    }
    return true;
}

int Performance::GetGlobalMidiChannel()
{
    // While it sounds, the preferences found at activation, or none (the
    // sub-rate side never searches the tree).
    SystemPreferences* preferences = mPreferencesFound.load(std::memory_order_acquire)
                                         ? mWatchedPreferences
                                         : FindSystemPreferences(ServerObject::GetContext());
    // 0 stands for having no preferences to ask.
    return preferences != nullptr ? preferences->GetGlobalMidiChannel() : 0;
}

int Performance::GetMasterTuneCents()
{
    // Unlike GetGlobalMidiChannel this does not fall back to a tree search, so the result is 0
    // while the performance does not sound.
    SystemPreferences* preferences =
        mPreferencesFound.load(std::memory_order_acquire) ? mWatchedPreferences : nullptr;
    return preferences != nullptr ? preferences->GetMasterTuneCents() : 0;
}

TrackPerformance::KeyShifts Performance::GetKeyShifts()
{
    KeyShifts shifts;
    // Octaves count as 12 semitones: "Transpose" -3 with "Octave Shift" 1 gives 9. The system's
    // shift stays in fields of its own, which keep their defaults when no preferences were found.
    shifts.performanceTranspose = mTranspose.GetIntValue() + 12 * mOctaveShift.GetIntValue();
    const SystemPreferences* preferences =
        mPreferencesFound.load(std::memory_order_acquire) ? mWatchedPreferences : nullptr;
    if (preferences != nullptr) {
        shifts.globalOctave = preferences->GetOctaveShift();
        shifts.globalTranspose = preferences->GetTransposeSemitones();
        shifts.layerTransposesMoveScale = preferences->IsScaleMovedByLayerTransposes();
    }
    return shifts;
}

TrackPerformance::PerformanceScale Performance::GetPerformanceScale()
{
    if (!mUseScale.IsOn())
        return {};
    return {&mScaleList, &mScale};
}

// ----- Performance -----

void Performance::UpdateTranspose()
{
    // Stays 0 without preferences, so the total is then the performance's own shift alone.
    int system = 0;
    SystemPreferences* preferences = mPreferencesFound.load(std::memory_order_acquire)
                                         ? mWatchedPreferences
                                         : FindSystemPreferences(ServerObject::GetContext());
    if (preferences != nullptr)
        system = preferences->GetTransposeSemitones() + 12 * preferences->GetOctaveShift();
    // The finished sum is stored in one step, so a reader on another thread never sees part of it.
    // System transpose 2 and octave -1 give -10; own transpose 3 and octave 1 add 15, for a total
    // of 5.
    mTotalTranspose.store(system + mTranspose.GetIntValue() + 12 * mOctaveShift.GetIntValue(),
                          std::memory_order_relaxed);
}

std::int64_t Performance::WriteToDatabase(std::int64_t rowId, const Uuid* uuid)
{
    const std::int64_t written = PerformanceStoredBase::WriteToDatabase(rowId, uuid);
    // 0 means that nothing was written; the kept panel state then stays as it was.
    if (written == 0)
        return 0;
    // The record carries the panel's current state (Store); the performance
    // keeps that state from now on.
    Context& context = ServerObject::GetContext();
    // Taken after the record is written, so the lock is held here just for updating the panel
    // state.
    ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
    if (ProgramProduct* product = ProgramProduct::Find(context)) {
        std::string state;
        // When the product has no current panel state for this performance, the state kept earlier
        // stays.
        if (!product->GetPanelStateProductId().empty() && product->GetCurrentPanelState(*this, state)) {
            mPanelState = state;
            mPanelStateChanged = false;
        }
    }
    return written;
}

bool Performance::IsModified()
{
    return mUndoManager.IsDirty() || mPanelStateChanged;
}

void Performance::HandleChildValueChanged(Object* child, ChangeType changeType)
{
    // The base handles the change first; what follows are the effects particular to this
    // performance.
    PerformanceStoredBase::HandleChildValueChanged(child, changeType);
    if (child == &mUseScale) {
        mScaleList.SetEnabled(mUseScale.IsOn());
        mScale.SetEnabled(mUseScale.IsOn());
    } else if (child == &mTranspose || child == &mOctaveShift) {
        UpdateTranspose();
    } else if (child == &mHold && !mHold.IsOn() && GetState() != SstStateMachine::Inactive) {
        // What the hold kept back goes out; with no key down every note of
        // the instrument tracks ends and their held keys are forgotten.
        SubrateTransactionFifo& fifo = ServerObject::GetContext().GetSubrateTransactionFifo();
        // The lambda fills this local by reference, which is valid because ExecuteAndWait returns
        // after it has run.
        bool keysDown = false;
        // The order inside matters: the flush sends the held-back events on through
        // RouteMidiMessage, which updates the channel values, so asking for held keys before it
        // would judge by a state without those events. The countdown is stopped along with it, as
        // nothing is left to wait for.
        fifo.ExecuteAndWait([this, &keysDown] {
            FlushSuppressedEvents();
            mChannelValues0.GetSuppressedMidiEventList().countdownRunning = false;
            keysDown = mChannelValues0.AreKeysHeld();
        });
        // With a key still down the notes go on and end with their own releases. Otherwise a
        // second transaction releases them all; its argument true also empties the held-key lists.
        if (!keysDown)
            fifo.ExecuteAndWait([this] { ReleaseAllNotes(true); });
    }
}

} // namespace Quorvane
