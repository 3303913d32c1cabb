/*
 * Runs a program through activation, block processing and deactivation against a fake sounding
 * track, with a patch and a DSP that record what reaches them. The fixture builds the voice pools,
 * registry, effect managers and mixer in a context, and RunBlock drives the program and its voice
 * allocator through one block in a fixed order. Notes enter through the allocator, the DSP adds a
 * constant per active lane to the track's bus slot, and BusLevel reads the sum back. The patch
 * hooks report through one global probe, which must point at the fixture's probe while a patch can
 * be activated, processed or deactivated.
 */
#include <gtest/gtest.h>

#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "SubRate/Modulation/ChannelValues.h"
#include "Bank/Program.h"
#include "Bank/ProgramSoundingData.h"
#include "Bank/ProgramTrack.h"
#include "Engine/Context/FixedCostMutex.h"
#include "Engine/Voice/TimbreVoiceAllocator.h"
#include "Engine/Voice/Voice.h"
#include "Engine/VoiceOutputBuses.h"
#include "MIDI/MidiMessage.h"
#include "SubRate/Fx/EffectAlgorithmManager.h"
#include "SubRate/Fx/EffectSlotManager.h"
#include "SubRate/Mixer/Mixer.h"
#include "TestSupport/AllocationCounter.h"
#include "core/SubRate/VoiceModels/VoiceModelTestFixture.h"

namespace Quorvane::Testing {
namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// What the patches of the recording model saw, in order.
struct Probe {
    std::vector<std::string> log;
    // Off: nothing is logged (the log itself allocates).
    bool recording = true;
    // The activation hooks read the effect rack of this program, so it has to name the program
    // under test before one of its patches is switched on or off.
    Program* program = nullptr;
    // Unlike the log, the counters go on counting while recording is off, because raising an int
    // allocates nothing.
    int releasedSampleData = 0;
    int retakenSampleData = 0;
    int postSteps = 0;
    int endUpdates = 0;
    int closedBlocks = 0;
    int subRateSteps = 0;
};
// The model registry creates the patches, so a test cannot hand them a probe; they reach it
// through this pointer. The fixture sets it in its constructor and clears it in its destructor.
Probe* gProbe = nullptr;

void Log(const std::string& entry)
{
    // The caller has built the entry before this check runs, so switching recording off stops the
    // vector from growing, not the building of the string.
    if (gProbe != nullptr && gProbe->recording)
        gProbe->log.push_back(entry);
}

// A DSP that adds 0.25 per active lane to the track's output bus slot.
struct BusDsp final : VoiceDspBase {
    // The DSP keeps no state per lane, so there is nothing to copy when a voice changes lanes.
    void CopyLane(int, int, const VoiceDspBase&) override {}
    void ProcessBlock(SoundingVoiceVector& vector, const VoiceRenderTarget& target) override
    {
        // Without buses there is no place to write to, and the block adds nothing.
        if (target.buses == nullptr)
            return;
        for (int lane = 0; lane < SoundingVoiceVector::kLaneCount; ++lane) {
            Voice* voice = vector.GetVoice(lane);
            // A lane counts only if it holds a voice and its bit is set in the active mask. With
            // mask 0b0101 only lanes 0 and 2 can add their 0.25.
            if (voice == nullptr || (vector.GetActiveMask() & (1u << lane)) == 0)
                continue;
            auto* patch = static_cast<ProgramPatchBase*>(voice->GetPatch());
            // The bus number comes from the patch's owner and the slot from the thread that
            // renders, so each thread writes to its own slot of the same bus.
            VoiceOutputBuses::Slot& slot = target.buses->Get(target.threadIndex, patch->GetOwner()->GetOutputBus());
            // The frames are not zeroed between blocks, only the written flag is cleared. The
            // first lane of a block therefore replaces what the slot held (0 + 0.25) and later
            // ones add to it: 0.25 + 0.25 = 0.5 for two lanes.
            for (float& frame : slot.frames)
                frame = (slot.written ? frame : 0.0f) + 0.25f;
            // The flag is raised after the whole loop; raised inside it, the frames after the
            // first would add to stale values of an earlier block.
            slot.written = true;
        }
    }
};

// A test patch that records its activation steps and per-block hooks.
class RecordingPatch final : public TestPatch {
public:
    using TestPatch::TestPatch;
    // The rack's state at this moment goes into the entry, so the log shows the order of patch and
    // rack and not just that both were activated.
    void OnActivated() override
    {
        Log(std::string("patch on, rack ") + (gProbe->program->GetEffectRack().IsActive() ? "active" : "inactive"));
    }
    void OnDeactivating() override
    {
        Log(std::string("patch off, rack ") + (gProbe->program->GetEffectRack().IsActive() ? "active" : "inactive"));
    }
    // This runs for a list of voice vectors, so a patch without a voice is not counted here, while
    // the two hooks below count blocks even when nothing sounds.
    void ProcessSubRate(VoiceVectorList& vectors) override { ++gProbe->subRateSteps; }
    void ProcessPostSubRate() override { ++gProbe->postSteps; }
    void EndSubRateUpdate() override { ++gProbe->endUpdates; }
    void CloseBlock() override { ++gProbe->closedBlocks; }
    void OnReleaseSampleData() override { ++gProbe->releasedSampleData; }
    void OnRetakeSampleData() override { ++gProbe->retakenSampleData; }
};

class RecordingModel final : public TestVoiceModel {
public:
    // The fixture registers this model first and alone, which makes it type 1 for the patch slots;
    // 13 is the model's own number and not the type.
    RecordingModel() : TestVoiceModel(13, "Recording Model") {}
    std::unique_ptr<ProgramPatchBase> CreatePatch(ProgramPatchOwner* owner) override
    {
        return std::make_unique<RecordingPatch>(*this, owner);
    }
    // The DSP is constructed in the storage the caller passes, so this call allocates nothing.
    VoiceDspBase* CreateDsp(void* storage) override { return new (storage) BusDsp; }
};

// The sounding instrument track data as the program reads it.
class TestSoundingData final : public ProgramSoundingData {
public:
    // The allocator works on both pools, so they must outlive this object.
    TestSoundingData(VoicePool& pool, VoiceInitialStatePool& states) : allocator(pool, states) {}

    const ModulationSourceData* GetVoiceVector() override { return &voices; }
    int GetDamperValue() override { return 0; }
    int GetSoundingSlot() override
    {
        // The rack asks for the slot when it takes the data, so this entry marks the rack's turn
        // in the log. The answer 1 comes back as the performance slot of the insert effects.
        Log("sounding slot");
        return 1;
    }
    int GetChannelIndex() override { return 2; }
    TimbreVoiceAllocator* GetVoiceAllocator() override { return &allocator; }
    void BindVectorEnvelope(VoicePatch&, VoiceInitialState&) override {}
    void SetMacroModifiers(ProgramMacroModifiers* modifiers) override
    {
        // The pointer refers to the program's own macro node and is not owned; a test compares its
        // address to see which data was served.
        Log("macro modifiers");
        macros = modifiers;
    }
    void StoreUnisonValues(const UnisonValues& values) override
    {
        // The values are copied, and the count tells a test how many blocks have delivered them.
        unison = values;
        ++unisonStores;
    }
    VoiceOutputBuses* GetVoiceOutputBuses() override { return &buses; }
    // BusLevel reads this same bus number 5; changing one without the other would make every
    // rendered block look silent.
    std::uint8_t GetOutputBus() override { return 5; }
    int GetMixerChannel() override { return 4; }

    ChannelValues voices;
    TimbreVoiceAllocator allocator;
    VoiceOutputBuses buses;
    ProgramMacroModifiers* macros = nullptr;
    UnisonValues unison;
    int unisonStores = 0;
};

// A node above the program that cannot be changed directly, as an active
// performance answers, so that pausing the assignable macros pauses.
class SoundingOwner final : public ServerObject {
public:
    SoundingOwner() : ServerObject("Track") {}
    bool CanModifyDirectly() override { return false; }
};

// Members are built in declaration order and destroyed in reverse: the context comes first because
// the pools live in it, and the data comes last because its allocator refers to them.
class ProgramSoundingTest : public testing::Test {
public:
    ProgramSoundingTest()
    {
        manager = &mContext.GetComponents().Emplace<VoiceModelManager>();
        mContext.GetComponents().Emplace<PatchSlotManager>();
        states = &mContext.GetComponents().Emplace<VoiceInitialStatePool>(64);
        // The state pool has to exist before this line, since the voice pool is constructed with a
        // reference to it.
        pool = &mContext.GetComponents().Emplace<VoicePool>(mContext.GetSubrateBlockCount(), *states, 16);
        manager->RegisterVoiceModel(std::make_unique<RecordingModel>());
        manager->AllocateVectorStorage(*pool);
        EffectAlgorithmManager::Install(mContext);
        EffectSlotManager::Install(mContext);
        mixer = &Mixer::Install(mContext);
        {
            // The budgets are set with the fixed-cost mutex held. A patch commits its cost when it
            // is activated, and a budget of 1000000 of each kind leaves room for the test patch.
            std::lock_guard<std::recursive_mutex> lock(FixedCostMutex());
            mContext.GetSystemCost().SetBudgetSize(FixedCostKind::SYNTHESIS, 1000000);
            mContext.GetSystemCost().SetBudgetSize(FixedCostKind::MIXER, 1000000);
        }
        probe.program = &program;
        gProbe = &probe;
        // The data can only be created here and not as a plain member, because the pools it refers
        // to are emplaced in this constructor's body.
        data = std::make_unique<TestSoundingData>(*pool, *states);
        data->allocator.SetProgram(&program);
    }
    ~ProgramSoundingTest() override
    {
        // A test may end early on a failed assertion with the program still active. It is
        // deactivated first, while the data, the pools and the probe that the hooks use still
        // exist.
        if (program.IsActive())
            program.Deactivate();
        data.reset();
        // Cleared last, since deactivation above still runs hooks that follow this pointer.
        gProbe = nullptr;
    }

    // Creates the program's patch slot and gives it type 1. The cast holds only because the
    // recording model is the registered type 1; the slot keeps ownership of the patch.
    RecordingPatch& AddPatch()
    {
        EXPECT_EQ(program.GetPatches().CreateChildObject(-1, 1, Object::DIRECT), 1);
        DynamicProgramPatch* slot = program.GetPatches().GetSlot(0);
        slot->GetTypeParameter().SetValue(Int(1), Object::DIRECT);
        return *static_cast<RecordingPatch*>(slot->GetPatch());
    }

    // One block as the sounding-track manager runs it for the program.
    void RunBlock()
    {
        // The block count advances first, so every step below belongs to the new block. Finished
        // voices are handled before the allocator runs, and the sub-rate values are ready before
        // synthesis reads them.
        mContext.GetSubrateBlockCount().Advance();
        program.ProcessPatchesBeforeEvents();
        data->allocator.ProcessBlock();
        program.ProcessSubRateBlock();
        program.ProcessEffects();
        program.ProcessPatchesAfterSubRate();
        // The flags of the last block must be down before synthesis, or the DSP would add to that
        // block's frames and the level would grow from block to block.
        data->buses.ClearWrittenFlags();
        // Every thread index completes a phase before any begins the next. The loop runs on the
        // test's own thread; the index only selects the work and the bus slot.
        for (int phase = 1; phase <= 3; ++phase)
            for (int thread = 0; thread < VoiceOutputBuses::kThreadCount; ++thread) {
                if (phase == 1)
                    program.RunSynthesisPhase1(thread);
                else if (phase == 2)
                    program.RunSynthesisPhase2(thread);
                else
                    program.RunSynthesisPhase3(thread);
            }
    }

    // What the threads wrote into the track's bus slot this block (first
    // frame, summed over the threads).
    float BusLevel() const
    {
        float level = 0.0f;
        for (int thread = 0; thread < VoiceOutputBuses::kThreadCount; ++thread) {
            const VoiceOutputBuses::Slot& slot = data->buses.Get(thread, 5);
            // A slot that was not written this block may still hold old frames, so it is skipped.
            // In a block without voices the sum is therefore 0 and not the last level.
            if (slot.written)
                level += slot.frames[0];
        }
        return level;
    }

    int CountVoices(VoiceState state, ProgramPatchBase& patch) const
    {
        int count = 0;
        // A voice can sit in any of the patch's lists and in any lane of a vector, so all are
        // walked; empty lanes give a null voice and are passed over.
        for (int list = 0; list < VoicePatch::kListCount; ++list)
            for (SoundingVoiceVector* v = patch.GetVoiceList(list).GetFirst(); v; v = VoiceVectorList::GetNext(v))
                for (int lane = 0; lane < SoundingVoiceVector::kLaneCount; ++lane)
                    if (Voice* voice = v->GetVoice(lane); voice != nullptr && voice->GetState() == state)
                        ++count;
        return count;
    }

    Context mContext;
    // Installed right after the context is built, so that the program below is constructed with it
    // in place, and removed before the context is destroyed.
    Context::ScopedInstall mInstall{&mContext};
    VoiceModelManager* manager = nullptr;
    VoiceInitialStatePool* states = nullptr;
    VoicePool* pool = nullptr;
    Mixer* mixer = nullptr;
    Probe probe;
    Program program;
    std::unique_ptr<TestSoundingData> data;
};

// The order is read from the log: the macros are handed over, the patch starts while the rack is
// still inactive, and the rack then asks for its slot. On deactivation the patch goes first, with
// the rack still active.
TEST_F(ProgramSoundingTest, ActivationGivesTheMacrosThenActivatesThePatchesThenTheRack)
{
    RecordingPatch& patch = AddPatch();
    EXPECT_TRUE(program.Activate(*data, false));
    EXPECT_TRUE(program.IsActive());
    EXPECT_EQ(program.GetSoundingData(), data.get());
    EXPECT_EQ(data->macros, &program.GetMacroModifiers());
    EXPECT_EQ(patch.GetActivationState(), DelayedActivationBase::RUNNING);
    EXPECT_TRUE(program.GetEffectRack().IsActive());
    EXPECT_EQ(program.GetEffectRack().GetSoundingData(), data.get());
    EXPECT_EQ(program.GetEffectRack().GetInsertEffects().GetPerformanceSlot(), 1);
    const std::vector<std::string> on = {"macro modifiers", "patch on, rack inactive", "sounding slot"};
    EXPECT_EQ(probe.log, on);

    probe.log.clear();
    program.Deactivate();
    EXPECT_FALSE(program.IsActive());
    EXPECT_EQ(patch.GetActivationState(), DelayedActivationBase::OFF);
    EXPECT_FALSE(program.GetEffectRack().IsActive());
    EXPECT_EQ(program.GetEffectRack().GetInsertEffects().GetPerformanceSlot(), InsertEffectGroup::kInactive);
    EXPECT_EQ(probe.log, std::vector<std::string>{"patch off, rack active"});
    // The patch gave its slot and cost back.
    EXPECT_EQ(program.CountActivePatches(), 0);
}

// Activating a sounding program with other data moves the program, its macros and its rack to that
// data, without restarting the patch.
TEST_F(ProgramSoundingTest, ANewerDataTakesTheSoundingProgramOverAndTheOlderOneLeavesItSounding)
{
    RecordingPatch& patch = AddPatch();
    ASSERT_TRUE(program.Activate(*data, false));
    TestSoundingData newer(*pool, *states);
    // Local to the test, so the program must have let go of it before the test ends; the last
    // deactivation below does that.
    newer.allocator.SetProgram(&program);
    probe.log.clear();
    EXPECT_TRUE(program.Activate(newer, false));
    EXPECT_EQ(program.GetSoundingData(), &newer);
    EXPECT_EQ(newer.macros, &program.GetMacroModifiers());
    EXPECT_EQ(program.GetEffectRack().GetSoundingData(), &newer);
    // The patch was not activated a second time.
    EXPECT_EQ(probe.log, (std::vector<std::string>{"macro modifiers", "sounding slot"}));
    EXPECT_EQ(patch.GetActivationState(), DelayedActivationBase::RUNNING);

    // The older data ends: the program sounds on for the newer one.
    program.Deactivate(*data);
    // Ending with data that is no longer the current one changes nothing. Otherwise the late end
    // of the older track would silence the newer one.
    EXPECT_EQ(program.GetSoundingData(), &newer);
    EXPECT_EQ(patch.GetActivationState(), DelayedActivationBase::RUNNING);
    EXPECT_TRUE(program.GetEffectRack().IsActive());
    program.Deactivate(newer);
    EXPECT_FALSE(program.IsActive());
    EXPECT_EQ(patch.GetActivationState(), DelayedActivationBase::OFF);
}

// Here the patch arrives after activation, so choosing its type has to bring it to the running
// state without another call to Activate.
TEST_F(ProgramSoundingTest, APatchAddedToASoundingProgramIsActivated)
{
    ASSERT_TRUE(program.Activate(*data, false));
    RecordingPatch& patch = AddPatch();
    EXPECT_TRUE(program.GetPatches().GetSlot(0)->IsActive());
    EXPECT_EQ(patch.GetActivationState(), DelayedActivationBase::RUNNING);
    EXPECT_EQ(program.CountActivePatches(), 1);
    program.Deactivate();
    EXPECT_EQ(patch.GetActivationState(), DelayedActivationBase::OFF);
}

TEST_F(ProgramSoundingTest, ANoteRendersIntoTheTracksVoiceOutputBusThroughThePhases)
{
    RecordingPatch& patch = AddPatch();
    ASSERT_TRUE(program.Activate(*data, false));
    RunBlock();
    // No note has been played, so no lane is active and no slot is written.
    EXPECT_EQ(BusLevel(), 0.0f);

    data->allocator.HandleMidiMessage(MidiMessage(0x90, 69, 100));
    RunBlock();
    EXPECT_EQ(CountVoices(VoiceState::STARTED, patch), 1);
    EXPECT_FLOAT_EQ(BusLevel(), 0.25f);
    // Phases 1 and 3 ran once per block on the patch's thread, phase 2 on
    // the list that holds the voice.
    EXPECT_EQ(probe.endUpdates, 2);
    EXPECT_EQ(probe.closedBlocks, 2);
    EXPECT_EQ(probe.postSteps, 2);
    // Two blocks have run, but only the second had a voice, hence one step here against two for
    // the hooks above.
    EXPECT_EQ(probe.subRateSteps, 1);

    // Two unison voices: two voices render.
    program.GetVoiceAssign().GetNumUnisonVoices().SetValue(Int(2), Object::DIRECT);
    data->allocator.HandleMidiMessage(MidiMessage(0x90, 72, 100));
    RunBlock();
    // The first note still sounds with its single voice and the second adds two: 3 x 0.25 = 0.75.
    EXPECT_FLOAT_EQ(BusLevel(), 0.75f);

    // The key goes up, the lane finishes: the pre-event step frees it.
    data->allocator.HandleMidiMessage(MidiMessage(0x80, 69, 0));
    data->allocator.HandleMidiMessage(MidiMessage(0x80, 72, 0));
    patch.finished = true;
    RunBlock();
    RunBlock();
    // BusLevel covers the last block only, so it is the second of the two blocks that must be
    // silent.
    EXPECT_EQ(BusLevel(), 0.0f);
    EXPECT_EQ(CountVoices(VoiceState::RELEASED, patch), 0);
}

TEST_F(ProgramSoundingTest, TheBlockSetsThePanFlagAndHandsTheUnisonValuesToTheData)
{
    RecordingPatch& patch = AddPatch();
    ASSERT_TRUE(program.Activate(*data, false));
    VoiceAssignmentSettings& assign = program.GetVoiceAssign();
    assign.GetUnisonDetune().SetValue(Int(17), Object::DIRECT);
    assign.GetUnisonThickness().SetValue(Int(40), Object::DIRECT);
    assign.GetUnisonStereoSpread().SetValue(Int(20), Object::DIRECT);
    // Both values must differ from zero, or the comparisons below would also pass if the block had
    // stored nothing but defaults.
    ASSERT_NE(assign.GetUnisonThickness().GetClampedModulatedValue(nullptr).GetLane(0), 0.0f);
    ASSERT_NE(assign.GetUnisonStereoSpread().GetClampedModulatedValue(nullptr).GetLane(0), 0.0f);
    RunBlock();
    EXPECT_EQ(data->unisonStores, 1);
    EXPECT_EQ(data->unison.detune, 17);
    EXPECT_FLOAT_EQ(data->unison.thickness,
                    assign.GetUnisonThickness().GetClampedModulatedValue(nullptr).GetLane(0));
    EXPECT_FLOAT_EQ(data->unison.stereoSpread,
                    assign.GetUnisonStereoSpread().GetClampedModulatedValue(nullptr).GetLane(0));
    EXPECT_FALSE(program.GetPanFlag());
    EXPECT_FALSE(program.IsAnySoloActive());

    // The solo switch does not reach the pan flag by itself; the next block works it out, which is
    // why a block runs before each check, in both directions.
    patch.GetOutput().GetSolo().SetValue(Int(1), Object::DIRECT);
    RunBlock();
    EXPECT_TRUE(program.GetPanFlag());
    EXPECT_TRUE(program.IsAnySoloActive());
    patch.GetOutput().GetSolo().SetValue(Int(0), Object::DIRECT);
    RunBlock();
    EXPECT_FALSE(program.GetPanFlag());
}

TEST_F(ProgramSoundingTest, AssignableMacrosStandStillWhileTheirListIsPaused)
{
    SoundingOwner owner;
    // The owner refuses direct changes, and with it above the program the pause really takes
    // effect, as the check inside the task confirms.
    owner.AddChildObject(&program);
    ProgramMacroModifiers::AssignableList& macros = program.GetMacroModifiers().GetAssignable();
    ASSERT_EQ(macros.CreateChildObject(-1, 1, Object::DIRECT), 1);
    AssignableMacroParameterModulation* macro = macros.GetMacro(0);
    ASSERT_TRUE(program.Activate(*data, false));

    macro->GetValueParameter().SetValue(Int(300), Object::DIRECT);
    RunBlock();
    // The parameter counts in thousandths: 300 gives a current value of 0.3.
    EXPECT_FLOAT_EQ(macro->GetCurrentValue(), 0.3f);

    macros.PauseSubrateWhileRunningTask([&] {
        // A failed ASSERT in this lambda leaves the lambda only; the test goes on after the pause.
        ASSERT_TRUE(macros.IsPausing());
        macro->GetValueParameter().SetValue(Int(600), Object::DIRECT);
        RunBlock();
        // The parameter already says 600, but the block run during the pause leaves the current
        // value at 0.3. The first block after the pause takes it to 0.6.
        EXPECT_FLOAT_EQ(macro->GetCurrentValue(), 0.3f);
    });
    RunBlock();
    EXPECT_FLOAT_EQ(macro->GetCurrentValue(), 0.6f);
    program.Deactivate();
    // The program belongs to the fixture and outlives the owner, so it is taken out before the
    // owner is destroyed at the end of the test.
    owner.RemoveChildObjects(owner.GetChildIndex(&program), 1, false);
}

TEST_F(ProgramSoundingTest, AVoiceAssignmentChangeEndsEveryVoiceOfTheSoundingProgram)
{
    struct Case {
        const char* path;
        int value;
        bool ends;
    };
    // The last case is the counter-check: a limit of three notes with three notes held ends none
    // of them.
    const Case cases[] = {
        {"Voice Assign|Voice Assign Mode", 1, true},
        {"Voice Assign|Single Trigger", 1, true},
        {"Voice Assign|Max # of Notes", 3, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Only a program on a track reacts.
        struct Track final : ProgramTrack {
            std::uint64_t GetProgramContainerId() override { return 1; }
            int CountPerformancePatches() override { return 0; }
            MixerPerformance* GetProgramTrackPerformance() override { return nullptr; }
        } track;
        Program program("Program", &track);
        // This program hides the fixture's member of the same name, so the probe is turned to it
        // for the hooks and turned back at the end of the pass, before it is destroyed.
        probe.program = &program;
        ASSERT_EQ(program.GetPatches().CreateChildObject(-1, 1, Object::DIRECT), 1);
        program.GetPatches().GetSlot(0)->GetTypeParameter().SetValue(Int(1), Object::DIRECT);
        auto& patch = *static_cast<RecordingPatch*>(program.GetPatches().GetSlot(0)->GetPatch());
        TestSoundingData sounding(*pool, *states);
        sounding.allocator.SetProgram(&program);
        ASSERT_TRUE(program.Activate(sounding, false));

        // One voice playing, one releasing, one waiting for its delay.
        sounding.allocator.HandleMidiMessage(MidiMessage(0x90, 60, 100));
        sounding.allocator.HandleMidiMessage(MidiMessage(0x90, 62, 100));
        // RunBlock drives the fixture's program and not this one, so only the two steps that start
        // the waiting voices are made here.
        mContext.GetSubrateBlockCount().Advance();
        sounding.allocator.ProcessBlock();
        sounding.allocator.HandleMidiMessage(MidiMessage(0x80, 62, 0));
        // The delay is set after the first two notes have started, so only the third one has to
        // wait and stays allocated.
        patch.GetDelay().SetValue(Int(50), Object::DIRECT);
        sounding.allocator.HandleMidiMessage(MidiMessage(0x90, 64, 100));
        ASSERT_EQ(CountVoices(VoiceState::STARTED, patch), 1);
        ASSERT_EQ(CountVoices(VoiceState::RELEASED, patch), 1);
        ASSERT_EQ(CountVoices(VoiceState::ALLOCATED, patch), 1);

        Object* object = program.FindObjectByPath(c.path);
        ASSERT_NE(object, nullptr);
        object->SetValue(Int(c.value), Object::DIRECT);
        if (c.ends) {
            // Each voice moves on one stage: the started one is released, the released one is
            // silenced, and the waiting one disappears without having sounded.
            EXPECT_EQ(CountVoices(VoiceState::STARTED, patch), 0);
            EXPECT_EQ(CountVoices(VoiceState::RELEASED, patch), 1);  // the playing one, now releasing
            EXPECT_EQ(CountVoices(VoiceState::SILENCED, patch), 1);  // the releasing one, finished
            EXPECT_EQ(CountVoices(VoiceState::ALLOCATED, patch), 0);
        } else {
            EXPECT_EQ(CountVoices(VoiceState::STARTED, patch), 1);
            EXPECT_EQ(CountVoices(VoiceState::ALLOCATED, patch), 1);
        }
        // The voices end before the program and its data, which both belong to this pass, are
        // destroyed.
        sounding.allocator.StopAllVoices();
        program.Deactivate();
        probe.program = &this->program;
    }
}

TEST_F(ProgramSoundingTest, PatchesReleaseAndRetakeTheirSampleDataOnce)
{
    RecordingPatch& patch = AddPatch();
    ASSERT_TRUE(program.Activate(*data, false));
    data->allocator.HandleMidiMessage(MidiMessage(0x90, 69, 100));
    RunBlock();
    ASSERT_EQ(probe.subRateSteps, 1);

    program.ReleasePatchSampleData();
    // The second call must find the data already released and not run the patch's hook again,
    // hence a count of 1. Retaking below follows the same rule.
    program.ReleasePatchSampleData();
    EXPECT_TRUE(patch.IsSampleDataReleased());
    EXPECT_EQ(probe.releasedSampleData, 1);
    // While released the patch's voice lists get no sub-rate step.
    RunBlock();
    // The note is still held, yet the count stays at 1 from the block before the release; after
    // the retake the next block brings it to 2.
    EXPECT_EQ(probe.subRateSteps, 1);

    program.RetakePatchSampleData();
    program.RetakePatchSampleData();
    EXPECT_FALSE(patch.IsSampleDataReleased());
    EXPECT_EQ(probe.retakenSampleData, 1);
    RunBlock();
    EXPECT_EQ(probe.subRateSteps, 2);
}

TEST_F(ProgramSoundingTest, TheSoundingBlockAllocatesNothing)
{
    AddPatch();
    ASSERT_TRUE(program.Activate(*data, false));
    program.GetVoiceAssign().GetNumUnisonVoices().SetValue(Int(4), Object::DIRECT);
    // One block runs before counting starts, so that one-time allocations of a first block are not
    // charged to the steady state.
    RunBlock();
    probe.recording = false;
    AllocationCountingScope scope;
    // Keys 60 to 67 are played one per block with four unison voices each, 32 voices in all. The
    // note-on and note-off handling lies inside the counted range as well as the block.
    for (int block = 0; block < 8; ++block) {
        data->allocator.HandleMidiMessage(MidiMessage(0x90, static_cast<std::uint8_t>(60 + block), 100));
        RunBlock();
        data->allocator.HandleMidiMessage(MidiMessage(0x80, static_cast<std::uint8_t>(60 + block), 0));
    }
    EXPECT_EQ(scope.GetCount(), 0u);
}

} // namespace
} // namespace Quorvane::Testing
