/*
 * Runs the voices of one patch, four lanes to a vector, from note start to release. StartNote asks
 * for voices, by way of a pooled note record when the first zone holds a wave sequence;
 * PrepareLane, BeginLane and StartLanes then set up a lane in that order, ProcessSubRate advances
 * the sounding vectors block by block, and the release, silence and free methods end lanes. Voice
 * state sits in each vector's sub-rate and audio-rate blocks, indexed by lane, and is touched only
 * if this patch's model built them. The last part reports the sequencer's lanes for display.
 */
#include "Products/Tessal8/MainLib/ProgramPatchTessal8.h"

#include <algorithm>

#include "Engine/Context/Context.h"
#include "Engine/Context/LaneMask.h"
#include "Engine/Context/SubrateTransactionFifo.h"
#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoiceInitialState.h"
#include "Engine/Voice/VoicePool.h"
#include "Parameter/Catalogue/ModulatorEnvelopeDescriptors.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/WaveSequenceVelocityZone.h"
#include "SubRate/Components/PitchMod/PitchRange.h"
#include "SubRate/Components/RhythmicStepGenerator/RhythmicStepGeneratorStepListMapPool.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControl.h"
#include "SubRate/Components/RhythmicStepGenerator/SequenceControlStepIndex.h"
#include "SubRate/Components/WaveSequencer/QX5WaveSequencer.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerZoneContent.h"
#include "SubRate/Modulation/ProcessWideModulationSources.h"
#include "SubRate/VoiceModels/ProgramPatchOwner.h"
#include "SubRate/VoiceModels/VoiceModelBase.h"

namespace Quorvane {

namespace {

constexpr std::uint32_t kAllOnes = 0xFFFFFFFFu;

// The vector's block when the model at `modelIndex` built it.
template <class Block, class Base>
Block* ModelBlock(void* block, int modelIndex)
{
    // A block's base record holds the index of the model that built it, and the downcast is made
    // only when that index matches. A block of another model gives null, which the callers take as
    // nothing to do.
    auto* base = static_cast<Base*>(block);
    return base != nullptr && base->GetModelIndex() == modelIndex ? static_cast<Block*>(base) : nullptr;
}

ModulationContext* VoiceContextOf(ProgramPatchWithVoiceComponentsBase& patch)
{
    return patch.GetVoiceObject().GetModulationContext();
}

// All ones in the lanes whose running flag is set, built in registers.
Float4 RunningLaneMask(const SoundingVoiceVector& vector)
{
    // The comparison marks the lanes that do not run and AndNot inverts it: flags {1, 0, 1, 0}
    // compare as {0, -1, 0, -1} and come out as {-1, 0, -1, 0}.
    return AndNot(CompareEqual(Int4::Load(vector.GetRunningFlags()), Int4(0)), Int4(-1)).AsFloat4();
}

// One record of the display from a lane's sequence control: the step
// count and the four positions, each kept below the count.
ProgramPatchTessal8::WaveSequenceLaneState MakeLaneState(int stepCount, int start, int end, int loopStart,
                                                         int loopEnd)
{
    ProgramPatchTessal8::WaveSequenceLaneState state;
    state.stepCount = stepCount;
    // A lane without steps gets 0 as its last step, which keeps the clamp's range valid. With 8
    // steps the last is 7, so an end of 12 is stored as 7 and a start of -1 as 0.
    const int last = std::max(stepCount - 1, 0);
    const int positions[4] = {start, end, loopStart, loopEnd};
    for (int i = 0; i < 4; ++i)
        state.positions[i] = std::clamp(positions[i], 0, last);
    return state;
}

ProgramPatchTessal8::WaveSequenceLaneState MakeLaneState(SequenceControl& control, const ModulationSourceData* voices)
{
    const SequenceControlStepIndex* startIndex = control.GetStartStepIndex();
    // The loop start also serves as the start when the control has no start index or a null one,
    // so it is read first.
    const int loopStart = control.GetLoopStart(voices, 0);
    const int start = startIndex != nullptr && !startIndex->IsNull() ? startIndex->GetIntValue() : loopStart;
    return MakeLaneState(control.GetStepCount(), start, control.GetEndStep(voices, 0), loopStart,
                         control.GetLoopEnd(voices, 0));
}

} // namespace

// The components take their modulation context from the voice object, which is reached through the
// base; the base is constructed before these members, so it can be used in their initialisers.
ProgramPatchTessal8::ProgramPatchTessal8(VoiceModelBase& model, ProgramPatchOwner* owner)
    : TypedStorableObjectBase(model, owner, true, this)
    , mAmp("Amp", true, 100.0f, VoiceContextOf(*this))
    , mPitch("Pitch", 1, 69 * PitchRange::kSemitone, VoiceContextOf(*this))
    , mAmpEG("Amp EG", VoiceContextOf(*this), owner)
{
    InitializeParameters();
    VoiceComponents& voice = GetVoiceObject();
    voice.AddChildObject(&mOscillator);
    voice.AddChildObject(&mPitch);
    voice.AddChildObject(&mFilter);
    voice.AddChildObject(&mAmp);
    voice.AddChildObject(&mAmpEG);
    voice.AddChildObject(&GetOutput());
}

ProgramPatchTessal8::~ProgramPatchTessal8()
{
    // The voices end while the components still exist.
    if (VoicePool* pool = GetVoicePool()) {
        // Freeing voices changes the list while it is being emptied, so the loop takes the first
        // vector anew each time instead of stepping to a next one.
        for (int list = 0; list < kListCount; ++list) {
            VoiceVectorList& vectors = GetVoiceList(list);
            while (SoundingVoiceVector* vector = vectors.GetFirst()) {
                for (int lane = 0; lane < SoundingVoiceVector::kLaneCount; ++lane)
                    if (Voice* voice = vector->GetVoice(lane))
                        pool->FreeVoice(*voice);
                // If freeing the voices has left the vector at the head of the list, it is removed
                // here, since the loop ends only when the list is empty.
                if (vectors.GetFirst() == vector)
                    vectors.Remove(vector);
            }
        }
    }
    // The voice modulator slots go while this patch's own sources (a base
    // destroyed before the voice object) and components still exist.
    GetVoiceObject().DeleteModulators();
}

// ----- Blocks -----

int ProgramPatchTessal8::GetModelIndex() const
{
    return std::max(GetVoiceModel().GetRegistryIndex(), 0);
}

Tessal8VoiceSubRateParams* ProgramPatchTessal8::GetSubRate(const SoundingVoiceVector& vector) const
{
    return ModelBlock<Tessal8VoiceSubRateParams, VoiceSubRateParamsBase>(vector.GetSubRateBlock(), GetModelIndex());
}

Tessal8VoiceAudioRateParams* ProgramPatchTessal8::GetAudioRate(const SoundingVoiceVector& vector) const
{
    return ModelBlock<Tessal8VoiceAudioRateParams, VoiceAudioRateParamsBase>(vector.GetAudioRateBlock(),
                                                                             GetModelIndex());
}

// Null covers two cases: the voice has no vector, or the vector's block was built by another
// model. Callers need a single test for both.
Tessal8VoiceSubRateParams* ProgramPatchTessal8::SubRateOf(const Voice& voice) const
{
    const SoundingVoiceVector* vector = voice.GetVector();
    return vector != nullptr ? GetSubRate(*vector) : nullptr;
}

Tessal8VoiceAudioRateParams* ProgramPatchTessal8::AudioRateOf(const Voice& voice) const
{
    const SoundingVoiceVector* vector = voice.GetVector();
    return vector != nullptr ? GetAudioRate(*vector) : nullptr;
}

// Unlike the block getters, this checks no model index before it casts. Callers must first have
// found the vector's blocks to be this model's, as GetFinishedLanes and ProcessSubRate do.
Tessal8VoiceDsp* ProgramPatchTessal8::GetDsp(const SoundingVoiceVector& vector)
{
    return static_cast<Tessal8VoiceDsp*>(static_cast<VoiceDspBase*>(vector.GetDspHolder().dsp));
}

std::uint32_t ProgramPatchTessal8::GetBlockCount() const
{
    return GetContext().GetBlockCount();
}

bool ProgramPatchTessal8::IsActive() const
{
    // A patch whose deactivation is pending still counts as active, so the status readers go on
    // looking for its playing notes until the state changes.
    const ActivationState state = GetActivationState();
    return state == RUNNING || state == DEACTIVATION_PENDING;
}

// ----- VoicePatch -----

float ProgramPatchTessal8::GetLaneOutputGain(const Voice& voice)
{
    const Tessal8VoiceSubRateParams* subRate = SubRateOf(voice);
    // The lane is masked to 0 to 3 because the block's arrays hold one entry for each of the four
    // lanes. A voice without a block of this model reports a gain of 0.
    return subRate != nullptr ? subRate->pan.gatedGain[voice.GetVectorLane() & 3] : 0.0f;
}

void ProgramPatchTessal8::CopyLane(SoundingVoiceVector& target, int targetLane, SoundingVoiceVector& source,
                                   int sourceLane)
{
    // The base copies its part even if the blocks checked below are missing; in that case the
    // filter is not copied and the source's oscillator lane is not detached.
    ProgramPatchWithVoiceComponentsBase::CopyLane(target, targetLane, source, sourceLane);
    Tessal8VoiceSubRateParams* toSubRate = GetSubRate(target);
    Tessal8VoiceSubRateParams* fromSubRate = GetSubRate(source);
    Tessal8VoiceAudioRateParams* toAudioRate = GetAudioRate(target);
    Tessal8VoiceAudioRateParams* fromAudioRate = GetAudioRate(source);
    if (toSubRate == nullptr || fromSubRate == nullptr || toAudioRate == nullptr || fromAudioRate == nullptr)
        return;
    mFilter.CopySubRateLane(toSubRate->filter, targetLane, toAudioRate->filter, fromSubRate->filter, sourceLane,
                            fromAudioRate->filter);
    // Comes last, because the copying above has to find the source lane unchanged.
    PcmOsc::DetachLane(fromSubRate->oscillator, fromAudioRate->oscillator, sourceLane);
}

// ----- Answers -----

void ProgramPatchTessal8::ResetPortamento()
{
    mPitch.ResetLastPitch(kResetPortamentoPitch, false);
}

void ProgramPatchTessal8::PrepareForActivation(void* trackData, bool force)
{
    // The set is marked as in use before start caches are acquired; CleanUpAfterDeactivation goes
    // through the two steps in reverse, so the caches are held only while the mark is set.
    mOscillator.SetMultiSampleSetInUse(true);
    mOscillator.AcquireStartCaches(nullptr, force);
}

void ProgramPatchTessal8::CleanUpAfterDeactivation()
{
    mOscillator.ReleaseStartCaches();
    mOscillator.SetMultiSampleSetInUse(false);
}

// ----- Lane operations -----

bool ProgramPatchTessal8::IsLaneFinished(const Voice& voice)
{
    // Asks the test for the whole vector about one lane: lane 2 sends the bit 4 and shifts the
    // answer down by 2 again. A voice without a vector counts as finished.
    const SoundingVoiceVector* vector = voice.GetVector();
    if (vector == nullptr)
        return true;
    const int lane = voice.GetVectorLane() & 3;
    return ((GetFinishedLanes(*vector, 1u << lane) >> lane) & 1u) != 0;
}

std::uint32_t ProgramPatchTessal8::GetFinishedLanes(const SoundingVoiceVector& vector, std::uint32_t laneBits)
{
    const int modelIndex = GetModelIndex();
    const auto* subRate =
        ModelBlock<Tessal8VoiceSubRateParams, VoiceSubRateParamsBase>(vector.GetSubRateBlock(), modelIndex);
    const auto* audioRate =
        ModelBlock<Tessal8VoiceAudioRateParams, VoiceAudioRateParamsBase>(vector.GetAudioRateBlock(), modelIndex);
    // Without blocks of this model there is nothing left to play here, so all the lanes asked
    // about are reported as finished.
    if (subRate == nullptr || audioRate == nullptr)
        return laneBits;
    const Tessal8VoiceDsp* dsp = GetDsp(vector);
    const std::uint32_t block = GetBlockCount();
    // The oscillator past its one-shot end, the envelope at its end, or the
    // fade past its end block; all four lanes at once.
    const VoiceAmpSubRateParams& amp = subRate->amp;
    // A factor of 0 of either sign has no bit but the sign set.
    const Int4 faded =
        CompareEqual(Int4::BitsOf(Float4::Load(amp.fadeFactor)) & Int4(0x7FFFFFFF), Int4(0)) &
        CompareGreater(Int4(static_cast<std::int32_t>(block)) - Int4::Load(amp.fadeEndBlock), Int4(0));
    // The fade test uses the signed difference of block numbers, so it still works when the
    // counter wraps: an end block of 0xFFFFFFFE and a current block of 1 give 3, which is greater
    // than 0. In the end block itself the difference is 0 and the lane is not finished yet, which
    // leaves one block for the gain to reach 0.
    std::uint32_t finished = (faded.SignBits() | mAmpEG.GetFinishedLanes(subRate->ampEnvelope, 0xFu)) & laneBits;
    // The oscillator is asked only about the lanes that neither the fade nor the envelope has
    // ended. Without a DSP, those two alone decide.
    if (dsp != nullptr)
        finished |= PcmOsc::GetFinishedLanes(audioRate->oscillator, dsp->GetOscillator(), laneBits & ~finished);
    return finished;
}

void ProgramPatchTessal8::SetUpVector(SoundingVoiceVector& vector)
{
    Tessal8VoiceAudioRateParams* audioRate = GetAudioRate(vector);
    if (audioRate == nullptr)
        return;
    ProgramPatchOwner* owner = GetOwner();
    // The owner's output bus has priority; the bus of the vector's track is used only when the
    // patch has no owner.
    audioRate->pan.outputBus = owner != nullptr ? owner->GetOutputBus() : PanOutput::GetOutputBus(vector.GetTrackView());
}

void ProgramPatchTessal8::PrepareLane(Voice& voice)
{
    // Clears what an earlier voice may have left in the lane. This has to happen before the
    // oscillator starts, because StartLanes reads the pitch lane term afterwards, and an old value
    // would shift the pitch of a note that has no Pitch lane.
    Tessal8VoiceSubRateParams* subRate = SubRateOf(voice);
    if (subRate == nullptr)
        return;
    const int lane = voice.GetVectorLane() & 3;
    subRate->oscillator.velocityZoneIndex[lane] = 0;
    subRate->oscillator.laneVelocity[lane] = static_cast<std::int8_t>(voice.GetVelocity());
    // A wave sequence's Pitch lane sets its term while the oscillator starts.
    subRate->pitchLaneOffset[lane] = 0;
}

// Starts a single voice through the same two phases as a group: BeginLane for the voice's own
// state, then StartLanes with an array of one.
void ProgramPatchTessal8::StartLane(Voice& voice)
{
    Voice* one = &voice;
    BeginLane(voice);
    StartLanes(&one, 1);
}

// Tells whether several lanes may share one StartLanes call. A wave sequence in the first zone
// rules that out; a patch without a first zone is treated like one with plain multisamples.
bool ProgramPatchTessal8::StartsLanesTogether()
{
    const MultiSampleSetVelocityZoneBase* zone = GetFirstZone();
    return zone == nullptr || zone->AsWaveSequenceZone() == nullptr;
}

// The first phase of a start, done voice by voice. It restarts the envelope and begins the pitch,
// which StartLanes then completes for all starting lanes together, so it must have run for each
// voice that is passed there.
void ProgramPatchTessal8::BeginLane(Voice& voice)
{
    Tessal8VoiceSubRateParams* subRate = SubRateOf(voice);
    Tessal8VoiceAudioRateParams* audioRate = AudioRateOf(voice);
    if (subRate == nullptr || audioRate == nullptr)
        return;
    const int lane = voice.GetVectorLane() & 3;
    // The DSP's lane start restarts the oscillator and the filter.
    audioRate->startMask[lane] = 0;
    mAmpEG.RestartLane(*voice.GetVector(), subRate->ampEnvelope, lane);
    mPitch.BeginLane(voice, subRate->pitch);
}

// The second phase of a start. All voices must belong to the vector of the first one, since that
// vector's blocks are used for the whole group. A count of 0 does nothing.
void ProgramPatchTessal8::StartLanes(Voice* const* voices, int count)
{
    SoundingVoiceVector* vector = count > 0 ? voices[0]->GetVector() : nullptr;
    Tessal8VoiceSubRateParams* subRate = vector != nullptr ? GetSubRate(*vector) : nullptr;
    Tessal8VoiceAudioRateParams* audioRate = vector != nullptr ? GetAudioRate(*vector) : nullptr;
    if (subRate == nullptr || audioRate == nullptr)
        return;
    // Every lane's values come from its own lane only: the stages that
    // compute all four lanes run once for the starting lanes.
    PitchOutputRecord& pitch = subRate->pitch;
    // One bit for each starting lane: voices in lanes 0 and 2 give 1 | 4 = 5.
    std::uint32_t lanes = 0;
    for (int i = 0; i < count; ++i)
        lanes |= 1u << (voices[i]->GetVectorLane() & 3);
    // The oscillator's increment follows the lanes' pitch.
    mPitch.FinishLanes(*vector, pitch, lanes);
    // The oscillator reads what the lanes share once; each lane's start
    // reads and writes only its own lane.
    mOscillator.StartVoices(voices, count, subRate->oscillator, audioRate->oscillator, pitch.transposedKeyPitch,
                            Float4(1.0f));
    // Runs after the oscillator has started, because a wave sequence sets its pitch lane term
    // during that start; read earlier, the term would still be the 0 from PrepareLane.
    for (int i = 0; i < count; ++i) {
        const int lane = voices[i]->GetVectorLane() & 3;
        // The Pitch lane's term, which the pitch adds every block from now on.
        pitch.extraOffset[lane] = subRate->pitchLaneOffset[lane];
        // The sum is formed in 64 bits, so it cannot overflow before the clamp brings it back into
        // the pitch range.
        pitch.voicePitch[lane] = PitchRange::Clamp(
            static_cast<std::int64_t>(pitch.voicePitch[lane]) + pitch.extraOffset[lane], PitchRange::kDefaultMaximum);
    }
    mAmp.StartLanes(*vector, voices, count, subRate->amp, audioRate->amp);
    // Whether a lane is stereo is known only once its oscillator has started. The bits are
    // collected here for the output stage, which is therefore started last; a single stereo voice
    // in lane 1 gives 2.
    std::uint32_t stereoLanes = 0;
    for (int i = 0; i < count; ++i) {
        const int lane = voices[i]->GetVectorLane() & 3;
        mFilter.StartVoiceLane(*vector, lane, subRate->filter, audioRate->filter);
        stereoLanes |= static_cast<std::uint32_t>(audioRate->oscillator.stereo[lane] != 0) << lane;
    }
    ProgramPatchOwner* owner = GetOwner();
    GetOutput().StartLanes(*vector, voices, count, subRate->pan, audioRate->pan, stereoLanes,
                           owner != nullptr && owner->IsAnySoloActive());
}

// Updates the pitch of a sounding lane and nothing else. Envelope, amp, filter and oscillator run
// on, so the sound continues instead of beginning again.
void ProgramPatchTessal8::RestartLane(Voice& voice)
{
    if (Tessal8VoiceSubRateParams* subRate = SubRateOf(voice))
        mPitch.UpdateLane(voice, subRate->pitch);
}

void ProgramPatchTessal8::ReleaseLane(Voice& voice)
{
    Tessal8VoiceSubRateParams* subRate = SubRateOf(voice);
    if (subRate == nullptr)
        return;
    const int lane = voice.GetVectorLane() & 3;
    // A source trigger releases the envelope itself.
    if (mAmpEG.IsAtNoteOnEffective())
        mAmpEG.BeginRelease(*voice.GetVector(), subRate->ampEnvelope, lane);
    // Checked outside the condition above, so it also applies when a source trigger had already
    // put the envelope into its release. A lane in release with its zeroTime flag set is silenced
    // now and does not wait for the envelope's next pass.
    const EGSubRateParams& envelope = subRate->ampEnvelope;
    if (envelope.stage[lane] == EGBase::kRelease && envelope.zeroTime[lane] != 0)
        SilenceLane(voice);
}

void ProgramPatchTessal8::QuickReleaseLane(Voice& voice)
{
    Tessal8VoiceSubRateParams* subRate = SubRateOf(voice);
    if (subRate == nullptr)
        return;
    const int lane = voice.GetVectorLane() & 3;
    VoiceAmpSubRateParams& amp = subRate->amp;
    // A floor above 0 is lowered to 0 so that the fade can reach silence; a floor already below 0
    // stays as it is.
    amp.fadeFloor[lane] = std::min(amp.fadeFloor[lane], 0.0f);
    // The step is a share of the distance from the present factor to the floor: a factor of 0.8, a
    // floor of 0 and a quickReleaseFactor of 0.25 give 0.2, unless the minimum is larger. The
    // minimum keeps a lane that is almost silent from getting a step near 0 and never arriving.
    amp.fadeStep[lane] = std::max((amp.fadeFactor[lane] - amp.fadeFloor[lane]) * subRate->quickReleaseFactor,
                                  kMinimumQuickReleaseStep);
}

// Ends the lane without a fade: factor, floor and step all become 0, so nothing can raise or lower
// the level afterwards.
void ProgramPatchTessal8::SilenceLane(Voice& voice)
{
    Tessal8VoiceSubRateParams* subRate = SubRateOf(voice);
    Tessal8VoiceAudioRateParams* audioRate = AudioRateOf(voice);
    if (subRate == nullptr || audioRate == nullptr)
        return;
    const int lane = voice.GetVectorLane() & 3;
    VoiceAmpSubRateParams& amp = subRate->amp;
    amp.fadeFloor[lane] = 0.0f;
    amp.fadeFactor[lane] = 0.0f;
    amp.fadeStep[lane] = 0.0f;
    // With the current block as the end, GetFinishedLanes reports the lane from the following
    // block on: silenced in block 100, the difference is 0 in block 100 and 1 in block 101. The
    // DSP has that time to ramp down, which avoids a hard cut.
    amp.fadeEndBlock[lane] = GetBlockCount();
    // The DSP ramps gain A to 0 within the next block.
    audioRate->amp.levelTarget[lane] = 0.0f;
    audioRate->amp.zeroMask[lane] = kAllOnes;
}

// Gives back the lane's oscillator state. It needs both blocks; if either is missing or was built
// by another model, nothing is done.
void ProgramPatchTessal8::FreeLane(Voice& voice)
{
    Tessal8VoiceSubRateParams* subRate = SubRateOf(voice);
    Tessal8VoiceAudioRateParams* audioRate = AudioRateOf(voice);
    if (subRate != nullptr && audioRate != nullptr)
        mOscillator.Free(subRate->oscillator, audioRate->oscillator, voice.GetVectorLane() & 3);
}

// ----- Notes -----

MultiSampleSetVelocityZoneBase* ProgramPatchTessal8::GetFirstZone()
{
    // Only the zone in slot 0 is looked at. Note start, the choice of lane start and the sequencer
    // displays all go by it, so they agree on whether this patch plays a wave sequence.
    DynamicMultiSampleSetVelocityZone* slot = DynamicMultiSampleSetVelocityZoneList::GetZone(
        mOscillator.GetMultiSampleSet(), 0);
    return slot != nullptr ? slot->GetZone() : nullptr;
}

QX5WaveSequencer* ProgramPatchTessal8::GetWaveSequencer(const MultiSampleSetVelocityZoneBase* zone)
{
    // Two tests in a row: the zone must be a wave sequence zone, and its content must really hold
    // a sequencer. A null zone passes through as null, so callers can hand over the result of
    // GetFirstZone untested.
    const WaveSequenceVelocityZone* waveZone = zone != nullptr ? zone->AsWaveSequenceZone() : nullptr;
    auto* content = waveZone != nullptr ? dynamic_cast<WaveSequencerZoneContent*>(waveZone->GetContent()) : nullptr;
    return content != nullptr ? &content->GetSequencer() : nullptr;
}

bool ProgramPatchTessal8::IsLegatoAssignment() const
{
    ProgramPatchOwner* owner = GetOwner();
    const TimbreVoiceAllocator* allocator = owner != nullptr ? owner->GetVoiceAllocator() : nullptr;
    if (allocator == nullptr)
        return false;
    // Legato needs both the mono mode and the legato setting; the setting alone has no effect in
    // another mode.
    const TimbreVoiceAllocator::Settings& settings = allocator->GetSettings();
    return settings.mode == TimbreVoiceAllocator::Settings::MODE_MONO && settings.monoLegato;
}

int ProgramPatchTessal8::GetSoundingSlot() const
{
    ProgramPatchOwner* owner = GetOwner();
    return owner != nullptr ? owner->GetSoundingSlot() : 0;
}

void ProgramPatchTessal8::StartNote(const MidiMessage& message, VoiceInitialStateList& voices)
{
    const std::uint8_t command = message.GetCommand();
    // A note-on with a velocity of 0 is played as 64. A note-off keeps its own value, which may be
    // 0, and any other command counts as 0. The zone then accepts or refuses the result, and a
    // refusal starts nothing.
    int velocity = 0;
    if (command == MidiMessage::kNoteOn)
        velocity = message.GetData2() != 0 ? message.GetData2() : 64;
    else if (command == MidiMessage::kNoteOff)
        velocity = message.GetData2();
    MultiSampleSetVelocityZoneBase* zone = GetFirstZone();
    if (zone == nullptr || !zone->AcceptsVelocity(velocity))
        return;
    if (zone->AsWaveSequenceZone() != nullptr) {
        // A wave-sequence zone without its sequencer plays nothing.
        if (QX5WaveSequencer* sequencer = GetWaveSequencer(zone))
            StartWaveSequenceNote(message, *sequencer, voices);
        return;
    }
    AcquireVoiceStates(message, 1, zone->IsStereo() ? 2 : 1, voices);
}

// Reserves a note record first and voices second, then ties the two together. The record waits in
// the kWaitingForVoices state.
void ProgramPatchTessal8::StartWaveSequenceNote(const MidiMessage& message, QX5WaveSequencer& sequencer,
                                                VoiceInitialStateList& voices)
{
    WaveSequencerSubRateParamsPool* pool = WaveSequencerSubRateParamsPool::Find(GetContext());
    if (pool == nullptr)
        return;
    const int slot = GetSoundingSlot();
    // The lanes of the note still sounding are saved before a new record is acquired for the slot,
    // so the new, empty record cannot be taken for the one to continue from.
    if (IsLegatoAssignment())
        pool->TransferLegato(this, slot, mLegatoSnapshot, kWaveSequenceLaneCount, true, &mLegatoSnapshotCount);
    WaveSequencerSubRateParams* note = pool->Acquire(slot, &sequencer);
    if (note == nullptr)
        return;
    note->entryState = WaveSequencerSubRateParams::EntryState::kWaitingForVoices;
    note->soundingSlot = static_cast<std::uint32_t>(slot);
    // Remembers the end of the list, because it may already hold states of other notes. The loop
    // further down begins after this entry and so meets only the states added here; if the list
    // was empty, it begins at the first entry.
    VoiceInitialState* last = voices.GetLast();
    if (AcquireVoiceStates(message, 2, 2, voices) != 2) {
        // Without both voices the note is not played.
        pool->FreeAndDetach(slot, *note);
        return;
    }
    int holder = 0;
    for (VoiceInitialState* state = last != nullptr ? VoiceInitialStateList::GetNext(last) : voices.GetFirst();
         state != nullptr && holder < 2; state = VoiceInitialStateList::GetNext(state)) {
        // Each of the two new states stands for one voice and becomes a holder of the same note,
        // numbered 0 and 1 in list order. The limit on `holder` keeps the loop to that pair.
        state->voiceCount = 1;
        pool->AttachHolder(*note, *state, holder++);
    }
}

// ----- Sub-rate stages -----

void ProgramPatchTessal8::ProcessSubRate(VoiceVectorList& vectors)
{
    // Owner, newest voice, solo state and block number are read once before the loop, so all
    // vectors in this pass work with the same values.
    ProgramPatchOwner* owner = GetOwner();
    const TimbreVoiceAllocator* allocator = owner != nullptr ? owner->GetVoiceAllocator() : nullptr;
    const Voice* newest =
        allocator != nullptr ? allocator->GetMostRecentStartedVoice(this, GetListIndex(vectors)) : nullptr;
    const bool anySolo = owner != nullptr && owner->IsAnySoloActive();
    const std::uint32_t block = GetBlockCount();
    const int modelIndex = GetModelIndex();
    PanOutput& output = GetOutput();

    // Each stage of a vector reads only that vector's blocks and what the
    // earlier stages wrote there, so a vector runs all six stages while its
    // blocks are in the cache; every component still sees the vectors in
    // list order.
    for (SoundingVoiceVector* vector = vectors.GetFirst(); vector != nullptr;
         vector = VoiceVectorList::GetNext(vector)) {
        if (!vector->IsSounding())
            continue;
        auto* subRate =
            ModelBlock<Tessal8VoiceSubRateParams, VoiceSubRateParamsBase>(vector->GetSubRateBlock(), modelIndex);
        auto* audioRate =
            ModelBlock<Tessal8VoiceAudioRateParams, VoiceAudioRateParamsBase>(vector->GetAudioRateBlock(), modelIndex);
        if (subRate == nullptr || audioRate == nullptr)
            continue;

        // The envelope advances only in the lanes whose running flag is set, which is what the
        // mask selects.
        mAmpEG.ProcessSubRate(*vector, subRate->ampEnvelope, RunningLaneMask(*vector));

        const std::uint32_t active = vector->GetActiveMask();
        // The Pitch lane's term goes into every block's pitch.
        Int4::Load(subRate->pitchLaneOffset).Store(subRate->pitch.extraOffset);
        // Must follow the copy of the pitch lane term above, since the pitch adds that term, and
        // must precede the oscillator, whose increment follows the pitch.
        mPitch.UpdateAndProcessBlock(*vector, subRate->pitch, newest, active);

        // A vector without a DSP skips just the oscillator stage, which needs the DSP's oscillator
        // state; its filter, amp and output are still updated.
        if (const Tessal8VoiceDsp* dsp = GetDsp(*vector))
            mOscillator.ProcessSubRate(*vector, subRate->oscillator, audioRate->oscillator, dsp->GetOscillator(),
                                       SoundingVoiceVector::kAllLanes);
        mFilter.UpdateSubRateLanes(*vector, subRate->filter, audioRate->filter);
        mAmp.ProcessSubRate(*vector, subRate->amp, audioRate->amp, block);
        output.ProcessSubRate(*vector, subRate->pan, audioRate->pan, anySolo, audioRate->GetStereoLanes());
    }
}

// ----- Own sources -----

ModulationSource* ProgramPatchTessal8::GetVoiceModelSource(int index) const
{
    // Indices 0 to 2 name this model's own sources. Null for any other index marks the end of
    // them, and GetOwnModulationSource turns it into the "off" source, so its callers always get
    // an object.
    switch (index) {
    case 0:
        // The envelope's descriptor is shared and const, while the interface hands out pointers
        // that are not; the cast bridges only that difference.
        return const_cast<ModulationSourceTessal8AmpEG*>(&GetModulatorEnvelopeDescriptors().ampEG);
    case 1:
        return &mWaveSequencerSource;
    case 2:
        return &mWaveSequencerStepPulseSource;
    default:
        return nullptr;
    }
}

ModulationSource* ProgramPatchTessal8::GetOwnModulationSource(int index) const
{
    ModulationSource* source = GetVoiceModelSource(index);
    return source != nullptr ? source : &ModulationSourceOff::GetInstance();
}

int ProgramPatchTessal8::GetWaveSequenceLaneStates(WaveSequenceLaneState* out, int capacity)
{
    // Fills at most `capacity` records and returns how many were written. It tries a sounding note
    // first and falls back to the stored lanes when the patch is not active, has no pool or has no
    // such note.
    if (out == nullptr || capacity <= 0)
        return 0;
    const bool active = IsActive();
    if (active) {
        if (WaveSequencerSubRateParamsPool* pool = WaveSequencerSubRateParamsPool::Find(GetContext())) {
            RhythmicStepGeneratorLaneSnapshot lanes[kWaveSequenceLaneCount];
            int written = 0;
            bool found = false;
            // The notes' states belong to the sub-rate pass: they are read
            // between two blocks (at once when the pass is not running, or
            // when this runs on the pass itself).
            GetContext().GetSubrateTransactionFifo().ExecuteAndWait([&] {
                // The same call that saves the lanes for legato fills the local array here.
                // Capturing the locals by reference is possible because ExecuteAndWait does not
                // return before the task has run.
                found = pool->TransferLegato(this, GetSoundingSlot(), lanes, kWaveSequenceLaneCount, true, &written);
            });
            if (found) {
                const int count = std::min(written, capacity);
                for (int i = 0; i < count; ++i)
                    out[i] = MakeLaneState(lanes[i].stepCount, lanes[i].startStep, lanes[i].endStep,
                                           lanes[i].loopStart, lanes[i].loopEnd);
                return count;
            }
        }
    }
    QX5WaveSequencer* sequencer = GetWaveSequencer(GetFirstZone());
    if (sequencer == nullptr)
        return 0;
    ProgramPatchOwner* owner = GetOwner();
    // Channel data is used only while the patch is active; otherwise the positions are read with a
    // null source pointer.
    const ModulationSourceData* voices = active && owner != nullptr ? owner->GetChannelData() : nullptr;
    int written = 0;
    // The value lanes come first, then the master, then the timing lane, as far as there is room.
    // With three value lanes and a capacity of 4, the master still fits, the timing lane is left
    // out and 4 is returned.
    sequencer->ForEachLaneObject([&](RhythmicStepGeneratorLaneBase& lane) {
        if (written < capacity && written < RhythmicStepGeneratorSubRateParams::kValueLaneRecordCount)
            out[written++] = MakeLaneState(lane.GetSequenceControl(), voices);
    });
    written = std::min(written, RhythmicStepGeneratorSubRateParams::kValueLaneRecordCount);
    if (written < capacity)
        out[written++] = MakeLaneState(sequencer->GetMasterControlObject().GetSequenceControl(), voices);
    if (written < capacity)
        out[written++] = MakeLaneState(sequencer->GetTimingLane().GetSequenceControl(), voices);
    return written;
}

// ----- WaveSequenceVoiceBlocks -----

float* ProgramPatchTessal8::GetStepLevel(Voice& voice)
{
    // This and the four methods below return a pointer to the lane's entry in the vector's block,
    // through which the wave sequencer writes directly. The pointer belongs to the voice's present
    // vector and lane, so it must not be kept once the voice has moved, as it does through
    // CopyLane.
    Tessal8VoiceSubRateParams* subRate = SubRateOf(voice);
    return subRate != nullptr ? &subRate->GetStepLevels()[voice.GetVectorLane() & 3] : nullptr;
}

float* ProgramPatchTessal8::GetCrossfadeLevel(Voice& voice)
{
    Tessal8VoiceSubRateParams* subRate = SubRateOf(voice);
    return subRate != nullptr ? &subRate->GetCrossfadeLevels()[voice.GetVectorLane() & 3] : nullptr;
}

std::uint32_t* ProgramPatchTessal8::GetStepMarker(Voice& voice)
{
    Tessal8VoiceSubRateParams* subRate = SubRateOf(voice);
    return subRate != nullptr ? &subRate->GetStepMarkers()[voice.GetVectorLane() & 3] : nullptr;
}

std::uint32_t* ProgramPatchTessal8::GetAudioStepMarker(Voice& voice)
{
    Tessal8VoiceAudioRateParams* audioRate = AudioRateOf(voice);
    return audioRate != nullptr ? &audioRate->GetStepMarkers()[voice.GetVectorLane() & 3] : nullptr;
}

std::int32_t* ProgramPatchTessal8::GetPitchLaneOffset(Voice& voice)
{
    // A value written here is not heard by itself: ProcessSubRate copies it into the pitch at the
    // next block, or RestartPitchWithLaneOffset applies it at once.
    Tessal8VoiceSubRateParams* subRate = SubRateOf(voice);
    return subRate != nullptr ? &subRate->GetPitchLaneOffsets()[voice.GetVectorLane() & 3] : nullptr;
}

void ProgramPatchTessal8::RestartPitchWithLaneOffset(Voice& voice)
{
    Tessal8VoiceSubRateParams* subRate = SubRateOf(voice);
    if (subRate == nullptr)
        return;
    // The new term replaces the one the voice pitch holds, at once, so that a
    // step started in the same pass plays its pitch from its first frame.
    const int lane = voice.GetVectorLane() & 3;
    PitchOutputRecord& pitch = subRate->pitch;
    // Takes the old term out and puts the new one in: a voice pitch of 6000 that contains a term
    // of 100 becomes 6200 when the new term is 300. Adding the new term alone would pile up the
    // terms from step to step.
    pitch.voicePitch[lane] = PitchRange::Clamp(static_cast<std::int64_t>(pitch.voicePitch[lane]) -
                                                   pitch.extraOffset[lane] + subRate->pitchLaneOffset[lane],
                                               PitchRange::kDefaultMaximum);
    // Written after the sum, which still needs the old term. It records what the voice pitch now
    // contains, so the next call subtracts the right amount.
    pitch.extraOffset[lane] = subRate->pitchLaneOffset[lane];
}

void ProgramPatchTessal8::UpdateFilterWithoutModulation(Voice& voice)
{
    Tessal8VoiceSubRateParams* subRate = SubRateOf(voice);
    Tessal8VoiceAudioRateParams* audioRate = AudioRateOf(voice);
    if (subRate == nullptr || audioRate == nullptr || !mFilter.GetEnable().IsOn())
        return;
    // Restarts the filter for this voice's lane only, as the mask holds a single lane; the other
    // lanes of the vector are left alone. With the filter switched off, the method has already
    // returned.
    mFilter.StartVoiceLanesWithoutCommon(*voice.GetVector(), LaneMaskOfLane(voice.GetVectorLane()), subRate->filter,
                                         audioRate->filter);
}

// Starts the next step's sample in a lane that is already sounding. The envelope, amp and filter
// are not restarted here, and the unnamed argument is not used.
bool ProgramPatchTessal8::StartOscillatorStep(Voice& voice, std::int32_t, const PcmOscInitOverrides& overrides)
{
    Tessal8VoiceSubRateParams* subRate = SubRateOf(voice);
    Tessal8VoiceAudioRateParams* audioRate = AudioRateOf(voice);
    if (subRate == nullptr || audioRate == nullptr)
        return false;
    // The overrides carry the step's own pitch shift, which PcmOsc takes.
    const int lane = voice.GetVectorLane() & 3;
    const bool started = mOscillator.StartWithOverrides(voice, subRate->oscillator, audioRate->oscillator,
                                                        subRate->pitch.transposedKeyPitch[lane], overrides);
    // The opposite of the 0 that BeginLane writes to make the DSP restart oscillator and filter.
    // It is set whether or not the oscillator could start; the result tells the caller about that.
    audioRate->startMask[lane] = kAllOnes;
    return started;
}

void ProgramPatchTessal8::UpdateOscillatorSample(Voice& voice, const MultiSampleBase* multiSample, float gain)
{
    Tessal8VoiceSubRateParams* subRate = SubRateOf(voice);
    Tessal8VoiceAudioRateParams* audioRate = AudioRateOf(voice);
    if (subRate == nullptr || audioRate == nullptr)
        return;
    // Changes the gains of a lane while it plays, using the key pitch the lane has now, so no new
    // start of the oscillator is needed.
    mOscillator.UpdateGains(voice, subRate->oscillator, audioRate->oscillator,
                            subRate->pitch.transposedKeyPitch[voice.GetVectorLane() & 3], multiSample, gain);
}

// ----- Storage -----

void ProgramPatchTessal8::WriteToMessage(ZarnProtocolMessage::Tessal8Model& message)
{
    // Each component writes its own sub-message, and ReadFromMessage hands the same parts back to
    // the same components. A component added to one of the two methods has to be added to the
    // other, or its settings are lost between storing and recalling.
    WriteCommonToMessage(*message.mutable_common());
    mAmpEG.WriteToMessage(*message.mutable_amp_eg());
    mPitch.WriteToMessage(*message.mutable_pitch());
    mOscillator.WriteToMessage(*message.mutable_osc());
    mFilter.WriteToMessage(*message.mutable_filter());
    mAmp.WriteToMessage(*message.mutable_amp());
}

void ProgramPatchTessal8::ReadFromMessage(const ZarnProtocolMessage::Tessal8Model& message)
{
    // A part that the message lacks arrives as its default instance, so a component is read in any
    // case and does not keep values from what was loaded before.
    ReadCommonFromMessage(message.common());
    mAmpEG.ReadFromMessage(message.amp_eg());
    mPitch.ReadFromMessage(message.pitch());
    mOscillator.ReadFromMessage(message.osc());
    mFilter.ReadFromMessage(message.filter());
    mAmp.ReadFromMessage(message.amp());
}

void ProgramPatchTessal8::Store(ZarnProtocolMessage::Tessal8Model& message) const
{
    // Store is const for its callers while WriteToMessage is not; the cast only joins the two.
    const_cast<ProgramPatchTessal8*>(this)->WriteToMessage(message);
}

void ProgramPatchTessal8::Recall(const ZarnProtocolMessage::Tessal8Model& message)
{
    ReadFromMessage(message);
}

// ----- Sequencer status -----

namespace {

using SequencerLaneStatus = ProgramPatchTessal8::SequencerLaneStatus;
using NoteStateParams = RhythmicStepGeneratorSubRateParams;

// In `slot`'s list, newest or oldest first, the first active note whose
// first voice is `patch`'s and which `generator` runs; null for none.
WaveSequencerSubRateParams* FindPlayingNote(const WaveSequencerSubRateParamsPool& pool, int slot,
                                            const VoicePatch* patch, const WaveSequencerNoteOwner* generator,
                                            bool newestFirst)
{
    using List = WaveSequencerSubRateParamsPool::RecordList;
    const List& list = pool.GetSlotList(slot);
    for (WaveSequencerSubRateParams* note = newestFirst ? list.GetLast() : list.GetFirst(); note != nullptr;
         note = newestFirst ? List::GetPrevious(note) : List::GetNext(note)) {
        // The slot's list can hold notes of other patches and of other sequencers, so both are
        // compared. A record still waiting for its voices has no first voice and is passed over,
        // which is why the caller may use GetFirstVoice without a test.
        const Voice* first = note->GetFirstVoice();
        if (note->IsActive() && first != nullptr && first->GetPatch() == patch && note->generator == generator)
            return note;
    }
    return nullptr;
}

// The record's step as the voice plays it, after the step map, read
// without touching the map: the lane's own mapping takes or refills an
// entry and draws from the note's seed, and a read must not change what
// the note plays. The solo step while one is set; with randomization on,
// the entry of the state's shared-map state (once that has started) or
// else the record's own; an entry not handed out and a step outside the
// entry's range give the step itself.
int ReadMappedStep(const SequenceControl& control, const SequenceRecord& record, const ModulationSourceData* voices,
                   int lane, const NoteStateParams& state)
{
    if (control.GetSoloStepIndex() != -1)
        return control.ApplySoloStep(record.step);
    const RhythmicStepGeneratorStepListMapPool* pool = state.mapPool;
    // Without a map pool, or with randomization off for this voice lane, the recorded step is
    // already the one that plays.
    if (pool == nullptr || !control.IsRandomized(voices, lane))
        return record.step;
    const int index = control.GetStateIndex();
    const NoteStateParams* shared = state.sharedMapState;
    const std::int32_t entryIndex = shared != nullptr && shared->started != 0 && index >= 0 &&
                                            index < NoteStateParams::kRecordCount
                                        ? shared->records[index].mapEntry
                                        : record.mapEntry;
    if (!pool->IsInUse(entryIndex))
        return record.step;
    const RhythmicStepGeneratorStepListMapPool::Entry* entry = pool->GetEntry(entryIndex);
    // The entry lists the steps in playing order, counted from its start: with a start of 2 and an
    // order of {4, 2, 3}, step 3 has offset 1 and plays step 2. Step 6 has offset 4, lies outside
    // the three entries and plays as 6.
    const int offset = record.step - entry->start;
    if (offset < 0 || offset >= static_cast<int>(entry->order.size()))
        return record.step;
    return entry->order[static_cast<std::size_t>(offset)];
}

// A step of a lane with `stepCount` steps, or -1 when the lane has no such
// step.
int StepOrNone(int step, int stepCount)
{
    return step >= 0 && step < stepCount ? step : -1;
}

void SetPositions(SequencerLaneStatus& out, const ProgramPatchTessal8::WaveSequenceLaneState& state)
{
    // The array has the order MakeLaneState gives it: start, end, loop start, loop end. The two
    // current steps are not touched, so they keep their earlier values when no note plays.
    out.stepCount = state.stepCount;
    out.startStep = state.positions[0];
    out.endStep = state.positions[1];
    out.loopStart = state.positions[2];
    out.loopEnd = state.positions[3];
}

// One lane of a playing note: the positions for the note's voice lane
// (the start as the note's sequence begins it) and both current steps.
// `playing` is the step the voice plays; a lane without a step list (the
// master) counts its steps from its start to its end and takes the steps
// as they are.
void SetNoteLane(SequencerLaneStatus& out, SequenceControl& control, int stepCount, bool hasStepList,
                 int playing, const ModulationSourceData* voices, int lane, NoteStateParams& state)
{
    // Stays 0 if GetInitialStep does not write a start.
    int start = 0;
    control.GetInitialStep(voices, lane, state, nullptr, true, &start);
    SetPositions(out, MakeLaneState(stepCount, start, control.GetEndStep(voices, lane),
                                    control.GetLoopStart(voices, lane), control.GetLoopEnd(voices, lane)));
    // The step the sequence control has counted to, before the random step map; `playing` is the
    // step after it. In a randomized lane the two can differ, for example counted 3 and playing 5.
    // The mask keeps the index from 0 to 7.
    const int counted = state.records[control.GetStateIndex() & 7].step;
    // In a lane with a step list, a step outside the list is reported as -1: with 4 steps, a
    // playing step of 5 gives -1. The master has no such list, so its steps pass through
    // unchanged.
    out.currentStep = hasStepList ? StepOrNone(playing, stepCount) : playing;
    out.currentSeqControlStep = hasStepList ? StepOrNone(counted, stepCount) : counted;
}

} // namespace

// `lanes` must have room for one status per lane record, as the records are written by index.
// `masterDurationComplete` is written only when a playing note is found, so the caller has to set
// it beforehand.
void ProgramPatchTessal8::GetSequencerStatus(bool findNewest, SequencerLaneStatus* lanes,
                                             float& masterDurationComplete)
{
    if (lanes == nullptr)
        return;
    QX5WaveSequencer* sequencer = GetWaveSequencer(GetFirstZone());
    if (sequencer == nullptr)
        return;
    const bool active = IsActive();
    WaveSequencerSubRateParamsPool* pool = active ? WaveSequencerSubRateParamsPool::Find(GetContext()) : nullptr;
    // Without an active patch or a pool the result is null, and the stored positions are shown
    // below instead of a note's.
    WaveSequencerSubRateParams* note =
        pool != nullptr ? FindPlayingNote(*pool, GetSoundingSlot(), this, sequencer, findNewest) : nullptr;
    // Gives -1 for a lane whose index lies outside the value records; such a lane is left out, so
    // it cannot overwrite an entry that belongs to another lane.
    const auto valueLaneRecord = [](const RhythmicStepGeneratorLaneBase& lane) {
        const int index = lane.GetStateIndex();
        return index >= 0 && index < RhythmicStepGeneratorSubRateParams::kValueLaneRecordCount ? index : -1;
    };
    RhythmicStepGeneratorMasterControl& master = sequencer->GetMasterControlObject();
    RhythmicStepGeneratorLaneBase& timing = sequencer->GetTimingLane();

    if (note == nullptr) {
        // The stored lanes, read with the track's channel data while active.
        ProgramPatchOwner* owner = GetOwner();
        const ModulationSourceData* voices = active && owner != nullptr ? owner->GetChannelData() : nullptr;
        sequencer->ForEachLaneObject([&](RhythmicStepGeneratorLaneBase& lane) {
            if (const int record = valueLaneRecord(lane); record >= 0)
                SetPositions(lanes[record], MakeLaneState(lane.GetSequenceControl(), voices));
        });
        SetPositions(lanes[RhythmicStepGeneratorSubRateParams::kMasterRecord],
                     MakeLaneState(master.GetSequenceControl(), voices));
        SetPositions(lanes[RhythmicStepGeneratorSubRateParams::kTimingRecord],
                     MakeLaneState(timing.GetSequenceControl(), voices));
        return;
    }

    const Voice& first = *note->GetFirstVoice();
    // The positions are read with the modulation of the note's first voice and its lane, so a
    // modulated loop point is shown as that note has it.
    const ModulationSourceData* voices = first.GetVector();
    const int lane = first.GetVectorLane() & 3;
    sequencer->ForEachLaneObject([&](RhythmicStepGeneratorLaneBase& valueLane) {
        const int record = valueLaneRecord(valueLane);
        if (record < 0)
            return;
        SequenceControl& control = valueLane.GetSequenceControl();
        // Reads the step through the map without changing the map, then passes it on as the
        // playing step; the counted step is taken from the record inside SetNoteLane.
        const int playing = ReadMappedStep(control, note->records[record], voices, lane, *note);
        SetNoteLane(lanes[record], control, valueLane.GetStepCount(), true, playing, voices, lane, *note);
    });
    SequenceControl& masterControl = master.GetSequenceControl();
    SetNoteLane(lanes[RhythmicStepGeneratorSubRateParams::kMasterRecord], masterControl,
                masterControl.GetStepCount(), false,
                ReadMappedStep(masterControl, note->records[RhythmicStepGeneratorSubRateParams::kMasterRecord],
                               voices, lane, *note),
                voices, lane, *note);
    // The timing lane plays the step it last made current.
    SetNoteLane(lanes[RhythmicStepGeneratorSubRateParams::kTimingRecord], timing.GetSequenceControl(),
                timing.GetStepCount(), true, note->timing.soundingStep, voices, lane, *note);

    const double length = note->timing.masterLength;
    // The part of the master's duration that has passed: a length of 4 with 1 left gives 0.75. A
    // length of 0 gives 0 and avoids the division, and the clamp covers a countdown that is above
    // the length or below 0.
    masterDurationComplete =
        length > 0.0 ? static_cast<float>(std::clamp(1.0 - note->timing.masterCountdown / length, 0.0, 1.0)) : 0.0f;
}

bool ProgramPatchTessal8::FillStepState(PatchStepState& state)
{
    static_assert(PatchStepState::kRecordCount == kWaveSequenceLaneCount, "one step per lane record");
    static_assert(PatchStepState::kMasterRecord == RhythmicStepGeneratorSubRateParams::kMasterRecord &&
                      PatchStepState::kTimingRecord == RhythmicStepGeneratorSubRateParams::kTimingRecord,
                  "the panel's records are the sequencer's");
    SequencerLaneStatus lanes[kWaveSequenceLaneCount];
    // Needed as an argument only; the panel's state has no use for the value here.
    float complete = 0.0f;
    GetSequencerStatus(true, lanes, complete);
    bool playing = false;
    // Copies the newest note's current steps and returns whether any lane has one, a step of 0 or
    // more. The loop does not stop at the first hit, because all the records have to be copied.
    for (int i = 0; i < kWaveSequenceLaneCount; ++i) {
        const int step = lanes[i].currentStep;
        state.currentStep[static_cast<std::size_t>(i)] = step;
        playing = playing || step >= 0;
    }
    return playing;
}

} // namespace Quorvane
