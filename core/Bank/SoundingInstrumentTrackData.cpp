#include "Bank/SoundingInstrumentTrackData.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "Bank/InstrumentTrack.h"
#include "Bank/Program.h"
#include "Bank/ProgramProduct.h"
#include "Bank/Track.h"
#include "Bank/TrackPerformance.h"
#include "Bank/VectorEGPool.h"
#include "Bank/VoiceAssignmentSettings.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/FixedCostMutex.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/EngineBlockSchedule.h"
#include "Engine/Voice/VoiceInitialStatePool.h"
#include "Engine/Voice/VoicePool.h"
#include "MIDI/MidiMessage.h"
#include "SubRate/Mixer/FixedCostTriple.h"
#include "SubRate/VoiceModels/DynamicProgramPatch.h"
#include "SubRate/VoiceModels/ProgramPatchBase.h"

namespace Quorvane {

namespace {

std::unique_ptr<TimbreVoiceAllocator> MakeAllocator(Context& context)
{
    VoicePool* pool = context.GetComponent<VoicePool>();
    VoiceInitialStatePool* initialStates = context.GetComponent<VoiceInitialStatePool>();
    if (pool == nullptr || initialStates == nullptr)
        return nullptr;
    return std::make_unique<TimbreVoiceAllocator>(*pool, *initialStates);
}

// The shared reference of the program the instrument track's "Program"
// holds when it is `program`; else one that does not own it.
std::shared_ptr<Program> ReferenceOf(Track& track, Program& program)
{
    if (auto* instrument = dynamic_cast<InstrumentTrack*>(&track)) {
        const std::shared_ptr<Program>& current = instrument->GetProgramContainer().GetProgramReference();
        if (current.get() == &program)
            return current;
    }
    return std::shared_ptr<Program>(std::shared_ptr<Program>(), &program);
}

VoiceOutputBuses* FindVoiceOutputBuses(Context& context)
{
    EngineBlockSchedule* schedule = context.GetComponent<EngineBlockSchedule>();
    return schedule != nullptr ? &schedule->GetVoiceOutputBuses() : nullptr;
}

// Whether the allocator is to see `message`: the damper and the sostenuto
// reach it only while the data's set receives them, so that a track with
// "Enable Damper" (or "Enable Other Controllers") off does not sustain.
bool PassesPedalFilter(const ChannelValuesBase& values, const MidiMessage& message)
{
    if ((message.GetStatus() & 0xF0) != 0xB0)
        return true;
    const int controller = message.GetData1();
    if (controller == ChannelValuesBase::kDamperController)
        return values.ReceivesDamper();
    if (controller == SoundingTrackData::kSostenutoController)
        return values.ReceivesOtherControllers();
    return true;
}

bool IsScaleMovedByGlobalTranspose(Context& context)
{
    const ProgramProduct* product = ProgramProduct::Find(context);
    return product != nullptr && product->IsScaleMovedByGlobalTranspose();
}

// The transposes the program's patches add to the notes they play, on top
// of the program's "Transpose".
int PatchTransposes(Program& program)
{
    int transpose = 0;
    for (int i = 0; i < Program::kMaxPatches; ++i) {
        const DynamicProgramPatch* slot = program.GetPatches().GetSlot(i);
        if (ProgramPatchBase* patch = slot != nullptr ? slot->GetAudioPatch() : nullptr)
            transpose += patch->GetTranspose().GetIntValue();
    }
    return transpose;
}

} // namespace

// ----- Channel values -----

SoundingInstrumentTrackData::SoundingInstrumentTrackDataChannelValues::SoundingInstrumentTrackDataChannelValues(
    SoundingInstrumentTrackData& owner, Track& track, const ChannelValuesBase* trackValues, std::uint8_t setIndex)
    : SoundingTrackDataChannelValuesBase(track, trackValues, setIndex), mOwner(owner)
{
}

int SoundingInstrumentTrackData::SoundingInstrumentTrackDataChannelValues::GetChannelVoiceCount() const
{
    return mOwner.GetActiveVoiceClusterCount();
}

// ----- Construction -----

SoundingInstrumentTrackData::SoundingInstrumentTrackData(Track& track, Program& program, bool active,
                                                         const ChannelValuesBase* trackValues)
    : SoundingInstrumentTrackData(track, ReferenceOf(track, program), active, trackValues)
{
}

SoundingInstrumentTrackData::SoundingInstrumentTrackData(Track& track, std::shared_ptr<Program> program, bool active,
                                                         const ChannelValuesBase* trackValues)
    : SoundingInstrumentTrackDataProgramReference(std::move(program)),
      SoundingTrackData(track, &programReference->GetEffectRack(), active),
      mCurrentValues(*this, track, trackValues, 0),
      mPreviousValues(*this, track, trackValues, 1),
      mProgram(*programReference),
      mInstrumentTrack(dynamic_cast<InstrumentTrack*>(&track)),
      mVoiceAllocator(MakeAllocator(track.GetContext())),
      mVoiceOutputBuses(FindVoiceOutputBuses(track.GetContext())),
      mScale(track.GetContext(), mProgram),
      mScaleMovedByGlobalTranspose(IsScaleMovedByGlobalTranspose(track.GetContext()))
{
    mProgram.PoolObject::AddReference();
    if (mVoiceAllocator) {
        // What the voices' modulation sources read through their vectors:
        // the data's current channel values and, through them, the
        // performance.
        VoiceVectorOwner& owner = mVoiceAllocator->GetVectorOwner();
        owner.channelValues = &mCurrentValues;
        owner.ownerData = mCurrentValues.owner;
        // The voice components read the track's tune, transposes, bend and
        // unison through the view.
        RefreshTrackView();
        owner.trackView = &mTrackView;
        mVoiceAllocator->SetProgram(&mProgram);
        mVoiceAllocator->SetListener(this);
        RefreshAllocatorSettings();
    }
}

SoundingInstrumentTrackData::~SoundingInstrumentTrackData()
{
    // The allocator lets go of the program's patches and the pool reference
    // is dropped under the object-tree write lock (recursive); the shared
    // reference goes last, with the data's first base.
    ObjectTreeLock::WriteGuard lock(GetDataContext().GetObjectTreeLock());
    if (mVoiceAllocator) {
        mVoiceAllocator->SetListener(nullptr);
        mVoiceAllocator->SetProgram(nullptr);
    }
    // Only while the program still sounds for this data: a newer data of the
    // track may play it now.
    if (mProgramActive)
        mProgram.Deactivate(*this);
    mVoiceAllocator.reset();
    mProgram.PoolObject::Release();
}

// ----- SstStateMachine -----

int SoundingInstrumentTrackData::StealVoices(const VoiceStealRequest& request)
{
    return mVoiceAllocator ? mVoiceAllocator->StealVoices(request) : 0;
}

SstHeldCosts SoundingInstrumentTrackData::GetHeldCosts() const
{
    // The program's cycle amounts (its patches, its common modulators and
    // its rack); the effect slots are counted by GetHeldEffectSlots.
    SstHeldCosts costs = SoundingTrackData::GetHeldCosts();
    const FixedCostTriple program = mProgram.GetFixedCost();
    costs.synthesis[0] += static_cast<int>(program.synthesisCost);
    costs.mixer += static_cast<int>(program.mixerCost);
    return costs;
}

int SoundingInstrumentTrackData::GetHeldPatchSlots() const
{
    int held = 0;
    for (int i = 0; i < Program::kMaxPatches; ++i) {
        DynamicProgramPatch* slot = mProgram.GetPatches().GetSlot(i);
        const ProgramPatchBase* patch = slot != nullptr ? slot->GetPatch() : nullptr;
        if (patch != nullptr && patch->GetSlot() != ProgramPatchBase::kNoSlot)
            ++held;
    }
    return held;
}

bool SoundingInstrumentTrackData::IsReleased() const
{
    return GetActiveVoiceClusterCount() == 0 || ArePedalsAndKeysUp(mCurrentValues);
}

bool SoundingInstrumentTrackData::HasStartedNotes() const
{
    return mVoiceAllocator && mVoiceAllocator->HasStartedNote();
}

// ----- Activation -----

void SoundingInstrumentTrackData::Activate(int argument)
{
    if (mVoiceAllocator) {
        // The voices' tempo clocks follow the performance's slot.
        mVoiceAllocator->GetVectorOwner().tempoIndex = GetPerformanceSlot();
        mVoiceAllocator->Ready();
    }
    SoundingTrackData::Activate(argument);
}

void SoundingInstrumentTrackData::Deactivate()
{
    mProgramActivationPending = false;
    if (mVoiceAllocator)
        mVoiceAllocator->StopAllVoices();
    if (mProgramActive) {
        mProgramActive = false;
        mProgram.Deactivate(*this);
    }
    SoundingTrackData::Deactivate();
}

void SoundingInstrumentTrackData::CompleteActivation()
{
    SoundingTrackData::CompleteActivation();
    ActivateProgram();
}

void SoundingInstrumentTrackData::ActivateProgram()
{
    // The program's patches and modulators reserve their costs and slots
    // under the fixed-cost mutex. The sub-rate pass takes it with a try and
    // holds it across the whole activation, so that nothing inside waits
    // (the mutex is recursive); while the control side holds it, the
    // program is activated in a later block.
    std::unique_lock<std::recursive_mutex> costs(FixedCostMutex(), std::try_to_lock);
    if (!costs.owns_lock()) {
        mProgramActivationPending = true;
        return;
    }
    mProgramActivationPending = false;
    // The program plays for this data from now on (a refused modulator cost
    // is reported by the modulators themselves).
    mProgram.Activate(*this, GetActivationArgument() != 0);
    mProgramActive = true;
    if (mVoiceAllocator) {
        mVoiceAllocator->SetProgram(&mProgram);
        RefreshAllocatorSettings();
    }
}

void SoundingInstrumentTrackData::RefreshAllocatorSettings()
{
    TimbreVoiceAllocator::Settings settings;
    mProgram.GetVoiceAssign().FillAllocatorSettings(settings);
    mVoiceAllocator->Refresh(settings);
}

// ----- Per block and MIDI -----

void SoundingInstrumentTrackData::ProcessSubRate()
{
    SoundingTrackData::ProcessSubRate();
    mCurrentValues.UpdateBlock();
    RefreshTrackView();
    if (!IsRunning())
        return;
    if (mProgramActivationPending)
        ActivateProgram();
    if (PlaysProgram())
        mProgram.ProcessSubRateBlock();
    if (mVoiceAllocator)
        mVoiceAllocator->ProcessBlock();
}

void SoundingInstrumentTrackData::ProcessSubRateLate()
{
    if (IsRunning() && PlaysProgram())
        mProgram.ProcessEffects();
}

bool SoundingInstrumentTrackData::PlaysProgram() const
{
    // An older data that rings out while a newer data of the track plays the
    // same program leaves the program's block to the newer one.
    return mProgramActive && mProgram.GetSoundingData() == this;
}

void SoundingInstrumentTrackData::HandleMidiMessage(int source, const MidiMessage& message)
{
    mCurrentValues.ProcessMidiMessage(message);
    CountNotes(message);
    SoundingTrackData::HandleMidiMessage(source, message);
    if (mVoiceAllocator && GetActivationState() != OFF && PassesPedalFilter(mCurrentValues, message))
        mVoiceAllocator->HandleMidiMessage(message);
}

void SoundingInstrumentTrackData::RefreshChannelValues()
{
    // Only what a changed switch selects is taken again: the held keys stay,
    // so that a data whose notes still sound is not taken for released.
    mCurrentValues.UpdateFilters();
    mPreviousValues.UpdateFilters();
    if (IsRunning() && mVoiceAllocator)
        RefreshAllocatorSettings();
}

void SoundingInstrumentTrackData::LatchChannelValues()
{
    mPreviousValues.LatchFrom(mCurrentValues);
}

int SoundingInstrumentTrackData::GetActiveVoiceClusterCount() const
{
    return mVoiceAllocator ? mVoiceAllocator->GetActiveVoiceClusterCount() : 0;
}

void SoundingInstrumentTrackData::CountNotes(const MidiMessage& message)
{
    std::uint32_t* counters = mTrackView.noteCounters;
    if (message.IsNoteOn())
        ++counters[0];
    else if (!message.IsNoteOff())
        return;
    counters[1] = counters[0] - static_cast<std::uint32_t>(mCurrentValues.heldNoteCount);
}

void SoundingInstrumentTrackData::ResetChannelValues()
{
    mCurrentValues.ResetToDefaults();
    mPreviousValues.ResetToDefaults();
    // No key counts as held any more.
    mTrackView.noteCounters[1] = mTrackView.noteCounters[0];
    if (IsRunning() && mVoiceAllocator) {
        mVoiceAllocator->ReleaseAllNotes();
        RefreshAllocatorSettings();
    }
}

void SoundingInstrumentTrackData::ReleaseAllNotes()
{
    if (IsRunning() && mVoiceAllocator)
        mVoiceAllocator->ReleaseAllNotes();
}

MixerMidiControl& SoundingInstrumentTrackData::GetMixerMidiControl()
{
    return mProgram.GetMixerMidiControl();
}

float SoundingInstrumentTrackData::GetVolumeFactor() const
{
    return VolumeFactorOf(mProgram.GetVolume().GetIntValue());
}

float SoundingInstrumentTrackData::VolumeFactorOf(int volume)
{
    if (volume <= kSilentVolume)
        return 0.0f;
    return static_cast<float>(std::pow(10.0, volume / 200.0));
}

// ----- ProgramSoundingData -----

int SoundingInstrumentTrackData::GetDamperValue()
{
    return mCurrentValues.GetController(ChannelValuesBase::kDamperController);
}

void SoundingInstrumentTrackData::BindVectorEnvelope(VoicePatch&, VoiceInitialState& voice)
{
    VectorEGPool* pool = VectorEGPool::Find(GetDataContext());
    if (pool == nullptr)
        return;
    VectorEGPatchTrack track;
    track.soundingSlot = GetPerformanceSlot();
    track.mono = mVoiceAllocator && mVoiceAllocator->GetSettings().mode == TimbreVoiceAllocator::Settings::MODE_MONO;
    if (mInstrumentTrack != nullptr) {
        track.arpeggiatorRunning = mInstrumentTrack->GetArpeggiator().IsArpeggiatorEnabled();
        track.volumeSelection = InstrumentTrack::StoredOfVectorEGSelection(
            mInstrumentTrack->GetVectorEGVolumeControlOutput().GetIntValue());
    }
    pool->BindVoiceForPatch(track, voice);
}

void SoundingInstrumentTrackData::SetMacroModifiers(ProgramMacroModifiers* modifiers)
{
    mCurrentValues.macroModifiers = modifiers;
    mPreviousValues.macroModifiers = modifiers;
    if (mVoiceAllocator)
        mVoiceAllocator->GetVectorOwner().macroModifiers = modifiers;
}

void SoundingInstrumentTrackData::RefreshTrackView()
{
    Track& track = GetTrack();
    TrackPerformance* performance = track.GetTrackPerformanceInterface();
    VoiceTrackView& view = mTrackView;
    view.masterTuneCents = performance != nullptr ? performance->GetMasterTuneCents() : 0;
    view.trackOn = track.GetEnable().IsOn();
    view.pitchOffset = track.GetTuneOffset();
    // The note numbers already carry the transposes: the performance puts
    // the system key shift and its own into the notes it sends the track
    // (with the track's "Octave Shift"), the patch adds its own and the
    // program's "Transpose". The view keeps each amount once, for the scale's
    // key that is to be taken before them.
    const TrackPerformance::KeyShifts shifts =
        performance != nullptr ? performance->GetKeyShifts() : TrackPerformance::KeyShifts{};
    view.globalOctave = shifts.globalOctave;
    view.globalTranspose = shifts.globalTranspose;
    view.removeGlobalTranspose = mScaleMovedByGlobalTranspose;
    view.performanceTranspose = shifts.performanceTranspose;
    view.trackTranspose = track.GetTransposeSemitones() + mProgram.GetTranspose() + PatchTransposes(mProgram);
    view.removeTrackTransposes = shifts.layerTransposesMoveScale;
    const TrackPerformance::PerformanceScale scale =
        performance != nullptr ? performance->GetPerformanceScale() : TrackPerformance::PerformanceScale{};
    view.scale = mScale.Choose(scale.list, scale.selection) ? &mScale : nullptr;
    RefreshTrackViewUnison();
    view.outputBus = GetOutputBus();
    view.pitchBend = std::clamp(static_cast<double>(mCurrentValues.pitchBend), -1.0, 1.0);
}

void SoundingInstrumentTrackData::RefreshTrackViewUnison()
{
    mTrackView.unison.detuneCents = mUnisonValues.detune;
    mTrackView.unison.curvePosition = std::clamp(mUnisonValues.thickness, 0.0f, 1.0f);
    mTrackView.unison.panSpread = std::clamp(mUnisonValues.stereoSpread, 0.0f, 1.0f);
}

void SoundingInstrumentTrackData::StoreUnisonValues(const UnisonValues& values)
{
    mUnisonValues = values;
    RefreshTrackViewUnison();
}

std::uint8_t SoundingInstrumentTrackData::GetOutputBus()
{
    const int slot = GetTrackSlot();
    return slot != kNoTrackSlot ? static_cast<std::uint8_t>(slot) : std::uint8_t{0};
}

void SoundingInstrumentTrackData::OnVoicesEnded(TimbreVoiceAllocator&)
{
    VoicesEnded();
}

} // namespace Quorvane
