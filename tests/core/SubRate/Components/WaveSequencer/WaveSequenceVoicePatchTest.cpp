// The tests' wave-sequence track and voice chain (WaveSequenceVoiceTrack,
// WaveSequenceVoiceOscillator) with a stand-in for the wave sequence: a note
// takes two voices that hold one per-note state, the state goes back to the
// pool when both voices have ended, and the per-voice blocks reach the
// amplifier, the pitch and the oscillator of the chain.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"
#include "Bank/PCM/StreamingManager.h"
#include "Engine/Context/Context.h"
#include "Engine/VoiceOutputBuses.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoader.h"
#include "Storage/Uuid.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "System/FileSystem.h"
#include "TestSupport/AllocationCounter.h"
#include "core/SubRate/Components/WaveSequenceVoiceTrack.h"

namespace Quorvane::Testing {
namespace {

using NoteState = WaveSequencerSubRateParams;
using EntryState = NoteState::EntryState;

constexpr std::int32_t kSemitone = 65536;

// Stands in for the wave sequencer as the zone's content: it attaches the
// voices of a note as the wave sequencer does (the first one plays the
// current step at crossfade level 1, the second one waits silent at 0), hands
// the first voice the step it is given and the second a skipped step,
// gives the note's state back on a failed attach and counts the per-note
// steps it is asked for.
class StandInWaveSequence : public WaveSequenceZoneContent, public WaveSequencerNoteOwner {
public:
    StandInWaveSequence() : mObject("Wave Sequencer") { sLast = this; }
    ~StandInWaveSequence() override
    {
        if (sLast == this)
            sLast = nullptr;
    }
    static WaveSequenceZoneContent* Make(const char*, int) { return new StandInWaveSequence(); }
    static StandInWaveSequence* Last() { return sLast; }

    // ----- WaveSequenceZoneContent. -----
    ServerObject& GetObject() override { return mObject; }
    void Store(ZarnProtocolMessage::WaveSequencer&) const override {}
    void Recall(const ZarnProtocolMessage::WaveSequencer&) override {}
    bool AttachVoice(Voice& voice) override
    {
        NoteState* note = NoteOf(voice);
        if (note == nullptr)
            return true;
        if (refuseAttach || note->entryState != EntryState::kWaitingForVoices)
            return false;
        if (note->attachedVoiceCount >= 2) {
            ++note->attachedVoiceCount;
            return true;
        }
        const bool first = note->attachedVoiceCount == 0;
        note->voices[note->attachedVoiceCount] = &voice;
        if (WaveSequenceVoiceBlocks* blocks = voice.GetPatch()->GetWaveSequenceVoiceBlocks()) {
            if (float* crossfade = blocks->GetCrossfadeLevel(voice))
                *crossfade = first ? 1.0f : 0.0f;
            if (std::uint32_t* marker = blocks->GetStepMarker(voice))
                *marker = 0xFFFFFFFFu;
        }
        if (++note->attachedVoiceCount == 2)
            note->entryState = EntryState::kActive;
        return true;
    }
    bool GetCurrentSampleStep(Voice& voice, PcmOscInitOverrides& overrides) override
    {
        NoteState* note = NoteOf(voice);
        overrides = step;
        overrides.skip = note != nullptr && note->voices[0] != &voice ? 1 : 0;
        return true;
    }
    void ReleaseNoteState(Voice& voice) override
    {
        if (NoteState* note = NoteOf(voice))
            WaveSequencerSubRateParamsPool::Find(mObject.GetContext())->FreeAndDetach(
                static_cast<int>(note->soundingSlot), *note);
    }
    bool HasReverseSample() const override { return false; }
    bool UsesLoadableCaches() const override { return false; }
    void AcquireStartCaches(PoolObject::LoadStatusListener*, bool) override {}
    void ReleaseStartCaches() override {}

    // ----- WaveSequencerNoteOwner. -----
    bool IsSyncAllNotesOn() const override { return false; }
    bool IsNoteTimingInTempoMode() const override { return false; }
    void RunNoteBlock(NoteState&) override { ++noteBlocks; }
    void NoteOff(NoteState&) override {}
    int SnapshotNoteLanes(RhythmicStepGeneratorLaneSnapshot*, int, const ModulationSourceData*, int,
                          NoteState&) override
    {
        return 0;
    }

    PcmOscInitOverrides step;
    bool refuseAttach = false;
    int noteBlocks = 0;

private:
    static NoteState* NoteOf(const Voice& voice)
    {
        const VoiceInitialState* state = voice.GetInitialState();
        return state != nullptr ? static_cast<NoteState*>(state->waveSequencerState) : nullptr;
    }

    static inline StandInWaveSequence* sLast = nullptr;
    ServerObject mObject;
};

// A user bank with a looped sine (its whole data in its start cache), the
// oscillator's one velocity zone a wave sequence of the stand-in, and the
// track playing it; blocks are run by hand (sub-rate pass and synthesis on
// the test's thread).
class WaveSequenceVoicePatchTest : public testing::Test {
protected:
    static constexpr std::size_t kVoices = 8;
    static constexpr std::uint8_t kOwner = 2;
    static constexpr std::uint16_t kBank = 11;

    void SetUp() override
    {
        char pattern[] = "/tmp/wave-sequence-patch-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mFolder = pattern;
        FileSystem::GetInstance()->SetRootPath(mFolder);
        ASSERT_GT(PcmDynamicHeap::GetInstance()->CreatePool(1 << 20), 0);

        QuorvaneTools::BankContent design;
        design.owner = kOwner;
        design.bankNumber = kBank;
        QuorvaneTools::SampleContent sine;
        sine.frames = 4800;
        sine.loopStart = 1200;
        sine.startCacheBytes = 16384;
        design.samples = {sine};
        design.multisamples = {{"Sine", {QuorvaneTools::KeyZoneContent{0}}, 0}};
        QuorvaneTools::WrittenBank written;
        std::string error;
        ASSERT_TRUE(QuorvaneTools::WriteBank(mFolder, design, QuorvaneTools::Damage::None, &written, &error)) << error;
        ASSERT_TRUE(SampleBankManager::GetInstance()->LoadBank(written.indexPath));
        mSine = MultiSampleSetVelocityZone::ResolveMultiSample(
            Uuid(QuorvaneTools::BankIdentifier(kOwner, kBank, 2, 0)));
        ASSERT_NE(mSine, nullptr);
        SampleBase* sample = mSine->GetKeyZone(0)->GetSample();
        ASSERT_TRUE(sample->GetDataSource()->AcquireStartCache(sample->GetStartOffset(0), false, 2, nullptr));
        mCacheHeld = true;

        DynamicMultiSampleSetVelocityZoneList::Install();
        WaveSequenceZoneContent::SetMaker(&StandInWaveSequence::Make);
        MultiSampleSet& set = pcmOsc.GetMultiSampleSet();
        ASSERT_EQ(set.GetVelocityLayers().CreateChildObject(-1, 1, Object::DIRECT), 1);
        DynamicMultiSampleSetVelocityZoneList::GetZone(set, 0)->GetTypeParameter().SetValue(
            ParameterValue(std::int32_t{DynamicMultiSampleSetVelocityZone::kWaveSequenceType}), Object::DIRECT);
        WaveSequenceZoneContent::SetMaker(nullptr);
        sequence = StandInWaveSequence::Last();
        ASSERT_NE(sequence, nullptr);
        sequence->step.multiSample = mSine;
        pcmOsc.SetMultiSampleSetInUse(true);

        track = std::make_unique<WaveSequenceVoiceTrack>(mContext, kVoices, oscillator, pitch, amp, output);
        track->SetBuses(buses);
        track->waveProgram.SetWaveSequence(WaveSequenceVoiceProgram::FindWaveSequence(pcmOsc));
        ASSERT_EQ(track->waveProgram.GetWaveSequence(), static_cast<WaveSequencerNoteOwner*>(sequence));
        mFreeNotes = track->notes.GetFreeCount();
    }
    void TearDown() override
    {
        track.reset();
        pcmOsc.SetMultiSampleSetInUse(false);
        pcmOsc.GetMultiSampleSet().GetVelocityLayers().RemoveChildObjects(
            0, pcmOsc.GetMultiSampleSet().GetVelocityLayers().GetNumChildren(), false);
        DynamicMultiSampleSetVelocityZoneList::Uninstall();
        if (mCacheHeld) {
            SampleBase* sample = mSine->GetKeyZone(0)->GetSample();
            sample->GetDataSource()->ReleaseStartCache(sample->GetStartOffset(0), false);
        }
        SampleBankManager::GetInstance()->DeleteBank(GetSampleBankKey(kOwner, kBank), {});
        FileSystem::GetInstance()->SetRootPath("");
        std::filesystem::remove_all(mFolder);
    }

    // One block as the engine runs it, with `messages` as its events.
    void RunBlock(const std::vector<MidiMessage>& messages = {})
    {
        mContext.GetSubrateBlockCount().Advance();
        track->ProcessPreSubRate();
        track->ProcessPatchesBeforeEvents();
        for (const MidiMessage& message : messages)
            track->HandleMidiMessage(MidiMessageContext{}, message);
        track->ProcessSubRate();
        track->ProcessPatchesAfterSubRate();
        float output[AudioBlock::kSamples] = {};
        track->PrepareBlock(nullptr, output);
        for (int list = 0; list < VoicePatch::kListCount; ++list)
            track->ProcessSynthesisPhase(2, list);
        track->ProcessBlock();
        AllocationCounter::MarkCurrentThread(false);
    }

    // The started voices, in vector and lane order.
    std::vector<Voice*> SoundingVoices()
    {
        std::vector<Voice*> voices;
        for (int list = 0; list < VoicePatch::kListCount; ++list) {
            for (SoundingVoiceVector* vector = track->patch.GetVoiceList(list).GetFirst(); vector != nullptr;
                 vector = VoiceVectorList::GetNext(vector)) {
                for (int lane = 0; lane < 4; ++lane) {
                    Voice* voice = vector->GetVoice(lane);
                    if (voice != nullptr && voice->HasStarted())
                        voices.push_back(voice);
                }
            }
        }
        return voices;
    }
    OscillatorVoiceBlocks& BlocksOf(const Voice& voice) { return track->patch.GetBlocks(*voice.GetVector()); }
    static NoteState* NoteOf(const Voice& voice)
    {
        return static_cast<NoteState*>(voice.GetInitialState()->waveSequencerState);
    }

    std::string mFolder;
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    SynchronousPoolObjectLoader mLoader;
    DynamicObjectPoolManager& mPoolManager =
        mContext.GetComponents().Emplace<DynamicObjectPoolManager>(mContext.GetObjectTreeLock(), mLoader);
    StreamingManager& mStreaming = mContext.GetComponents().Emplace<StreamingManager>();
    const MultiSampleBase* mSine = nullptr;
    bool mCacheHeld = false;
    VoicePortamentoPitchMod pitch{"Pitch"};
    VoiceAmp amp{"Amp", true, 100.0f};
    PanOutput output{"Output", true};
    PcmOsc pcmOsc{"Oscillator"};
    WaveSequenceVoiceOscillator oscillator{pcmOsc, kVoices};
    VoiceOutputBuses buses;
    StandInWaveSequence* sequence = nullptr;
    std::unique_ptr<WaveSequenceVoiceTrack> track;
    std::size_t mFreeNotes = 0;
};

// A note-on takes two voices whose initial states are holders 0 and 1 of one
// per-note state, waiting for voices in the program's sounding slot until
// both have attached. The first plays the step at full level; the second,
// at crossfade level 0, is silent from its first frame. The performance
// pass runs the note's step once per block.
TEST_F(WaveSequenceVoicePatchTest, ANoteTakesTwoVoicesHoldingOnePerNoteState)
{
    RunBlock({MidiMessage(0x90, 60, 100)});
    const std::vector<Voice*> voices = SoundingVoices();
    ASSERT_EQ(voices.size(), 2u);
    NoteState* note = NoteOf(*voices[0]);
    ASSERT_NE(note, nullptr);
    EXPECT_EQ(NoteOf(*voices[1]), note);
    EXPECT_EQ(track->notes.GetFreeCount(), mFreeNotes - 1);
    ASSERT_EQ(track->notes.GetSlotList(0).GetCount(), 1u);
    EXPECT_EQ(track->notes.GetSlotList(0).GetFirst(), note);
    EXPECT_EQ(note->generator, static_cast<WaveSequencerNoteOwner*>(sequence));
    EXPECT_EQ(note->soundingSlot, 0u);
    EXPECT_EQ(note->holders[0], voices[0]->GetInitialState());
    EXPECT_EQ(note->holders[1], voices[1]->GetInitialState());
    EXPECT_EQ(note->voices[0], voices[0]);
    EXPECT_EQ(note->voices[1], voices[1]);
    EXPECT_EQ(note->entryState, EntryState::kActive);
    EXPECT_EQ(sequence->noteBlocks, 1);

    // The two voices may sound in different vectors.
    const int first = voices[0]->GetVectorLane();
    const int second = voices[1]->GetVectorLane();
    const OscillatorVoiceBlocks& firstBlocks = BlocksOf(*voices[0]);
    const OscillatorVoiceBlocks& secondBlocks = BlocksOf(*voices[1]);
    EXPECT_NE(firstBlocks.osc.sampleData[first], nullptr);
    EXPECT_EQ(secondBlocks.osc.sampleData[second], nullptr) << "the second voice's step is skipped";
    EXPECT_EQ(firstBlocks.osc.keepVoiceAtEnd[first], 1);
    EXPECT_EQ(firstBlocks.amp.secondGainTarget[first], 1.0f);
    EXPECT_EQ(secondBlocks.amp.secondGainTarget[second], 0.0f);
    EXPECT_EQ(secondBlocks.ampDsp.gainB.GetLane(second), 0.0f) << "taken at once, not ramped from 1";
    // The new-step marker is the amplifier's snap mask: the block took it.
    EXPECT_EQ(*oscillator.GetStepMarker(*voices[0]), 0u);
    EXPECT_EQ(firstBlocks.amp.secondGainSnapMask[first], 0xFFFFFFFFu);

    RunBlock();
    RunBlock();
    EXPECT_EQ(sequence->noteBlocks, 3);
}

// The state goes back to the pool when the note's second voice ends: the
// first end leaves it releasing. A voice that cannot join its note gives the
// state back at its start; its voices then end without it.
TEST_F(WaveSequenceVoicePatchTest, ThePerNoteStateGoesBackWhenBothVoicesHaveEnded)
{
    RunBlock({MidiMessage(0x90, 60, 100)});
    std::vector<Voice*> voices = SoundingVoices();
    ASSERT_EQ(voices.size(), 2u);
    NoteState* note = NoteOf(*voices[0]);
    ASSERT_NE(note, nullptr);
    track->pool.FreeVoice(*voices[0]);
    EXPECT_EQ(note->entryState, EntryState::kReleasing);
    EXPECT_EQ(note->holders[0], nullptr);
    EXPECT_EQ(note->holders[1], voices[1]->GetInitialState());
    EXPECT_EQ(track->notes.GetFreeCount(), mFreeNotes - 1);
    RunBlock({MidiMessage(0x80, 60, 64)});
    for (int block = 0; block < 4; ++block)
        RunBlock();
    EXPECT_TRUE(SoundingVoices().empty());
    EXPECT_EQ(note->entryState, EntryState::kFree);
    EXPECT_EQ(track->notes.GetFreeCount(), mFreeNotes);
    EXPECT_EQ(track->notes.GetSlotList(0).GetCount(), 0u);

    sequence->refuseAttach = true;
    RunBlock({MidiMessage(0x90, 62, 100)});
    voices = SoundingVoices();
    ASSERT_EQ(voices.size(), 2u);
    EXPECT_EQ(NoteOf(*voices[0]), nullptr);
    EXPECT_EQ(NoteOf(*voices[1]), nullptr);
    EXPECT_EQ(track->notes.GetFreeCount(), mFreeNotes);
    EXPECT_EQ(BlocksOf(*voices[0]).osc.sampleData[voices[0]->GetVectorLane()], nullptr);
    RunBlock({MidiMessage(0x80, 62, 64)});
    for (int block = 0; block < 4; ++block)
        RunBlock();
    EXPECT_TRUE(SoundingVoices().empty());
    EXPECT_EQ(track->notes.GetFreeCount(), mFreeNotes);
}

// Without a wave sequence a note takes one voice and no per-note state.
TEST_F(WaveSequenceVoicePatchTest, WithoutAWaveSequenceANoteTakesOneVoice)
{
    track->waveProgram.SetWaveSequence(nullptr);
    RunBlock({MidiMessage(0x90, 60, 100)});
    const std::vector<Voice*> voices = SoundingVoices();
    ASSERT_EQ(voices.size(), 1u);
    EXPECT_EQ(NoteOf(*voices[0]), nullptr);
    EXPECT_EQ(track->notes.GetFreeCount(), mFreeNotes);
    EXPECT_EQ(sequence->noteBlocks, 0);
}

// The per-voice blocks the wave sequence reaches: the step level and the
// crossfade level multiply the voice's amplifier gain; the pitch-lane term
// moves the voice pitch at once and stays added block after block; a step
// start plays the step on the voice's key with the step's pitch shift, its
// lane restarted by the DSP; a running sample change sets the new gain.
TEST_F(WaveSequenceVoicePatchTest, TheBlocksReachTheAmplifierThePitchAndTheOscillator)
{
    RunBlock({MidiMessage(0x90, 64, 100)});
    const std::vector<Voice*> voices = SoundingVoices();
    ASSERT_EQ(voices.size(), 2u);
    Voice& first = *voices[0];
    Voice& second = *voices[1];
    WaveSequenceVoiceBlocks* chain = first.GetPatch()->GetWaveSequenceVoiceBlocks();
    ASSERT_EQ(chain, static_cast<WaveSequenceVoiceBlocks*>(&oscillator));
    // The two voices may sound in different vectors.
    OscillatorVoiceBlocks& firstBlocks = BlocksOf(first);
    OscillatorVoiceBlocks& secondBlocks = BlocksOf(second);
    const int lane = first.GetVectorLane();
    const int other = second.GetVectorLane();

    *chain->GetStepLevel(first) = 0.5f;
    *chain->GetCrossfadeLevel(first) = 0.5f;
    *chain->GetStepLevel(second) = 0.8f;
    *chain->GetCrossfadeLevel(second) = 1.0f;
    RunBlock();
    EXPECT_FLOAT_EQ(firstBlocks.amp.secondGainTarget[lane], 0.25f);
    EXPECT_FLOAT_EQ(secondBlocks.amp.secondGainTarget[other], 0.8f);

    EXPECT_EQ(chain->GetKey(first), 64);
    const std::int32_t before = firstBlocks.pitch.voicePitch[lane];
    EXPECT_EQ(before, (64 - 69) * kSemitone);
    *chain->GetPitchLaneOffset(first) = 12 * kSemitone;
    chain->RestartPitchWithLaneOffset(first);
    EXPECT_EQ(firstBlocks.pitch.voicePitch[lane], before + 12 * kSemitone);
    RunBlock();
    RunBlock();
    EXPECT_EQ(firstBlocks.pitch.voicePitch[lane], before + 12 * kSemitone);
    EXPECT_EQ(secondBlocks.pitch.voicePitch[other], before);

    PcmOscInitOverrides step;
    step.multiSample = mSine;
    step.octave = 1.0f;
    step.semitones = -5.0f;
    step.cents = 50.0f;
    step.gain = 0.5f;
    ASSERT_EQ(secondBlocks.osc.sampleData[other], nullptr);
    EXPECT_TRUE(chain->StartOscillatorStep(second, 491520, step));
    EXPECT_NE(secondBlocks.osc.sampleData[other], nullptr);
    EXPECT_EQ(oscillator.GetSubRate(*second.GetVector()).stepPitch[other], 491520);
    EXPECT_FLOAT_EQ(secondBlocks.osc.gainLeft[other], 0.5f);
    EXPECT_NE(secondBlocks.startMask & (1u << other), 0u);
    chain->UpdateOscillatorSample(second, mSine, 0.25f);
    EXPECT_FLOAT_EQ(secondBlocks.osc.gainLeft[other], 0.25f);
    RunBlock();
    EXPECT_EQ(secondBlocks.startMask, 0u);
    EXPECT_GT(secondBlocks.oscDsp.GetFramesConsumed(other), 0u);

    step.skip = 1;
    EXPECT_FALSE(chain->StartOscillatorStep(second, 491520, step));
    EXPECT_EQ(secondBlocks.osc.sampleData[other], nullptr);

    EXPECT_NE(chain->GetAudioStepMarker(first), nullptr);
    EXPECT_NE(chain->GetAudioStepMarker(first), chain->GetAudioStepMarker(second));
    chain->UpdateFilterWithoutModulation(first);
}

} // namespace
} // namespace Quorvane::Testing
