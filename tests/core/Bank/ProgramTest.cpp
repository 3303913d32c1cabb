/*
 * Checks a program apart from block rendering: its tree and defaults, its limits, its stored form,
 * and the voice request it builds for a note. The fixture fills a context with the voice pools, a
 * plain and a scripted voice model, a product and a fixed seed reader, so that results can be
 * compared exactly. Storage tests write a filled program to a message, alter or reread it, and
 * look at the program that comes out. Voice request tests set patches, chord and unison on a
 * program and inspect the resulting list of initial voice states. The seed reader is global, so
 * the fixture has to take it back when it ends.
 */
#include "Bank/Program.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "Bank/ProgramProduct.h"
#include "Bank/ProgramSeedSource.h"
#include "Bank/ProgramSoundingData.h"
#include "Bank/ProgramTrack.h"
#include "Bank/ScaleAndKey.h"
#include "Bank/UnisonSide.h"
#include "Engine/Voice/VoiceRequest.h"
#include "Parameter/Catalogue/TrackProgramDescriptors.h"
#include "SubRate/Components/PanOutput/UnisonDetuneCurve.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerNoteOwner.h"
#include "SubRate/Components/WaveSequencer/WaveSequencerSubRateParamsPool.h"
#include "SubRate/Modulation/AssignableMacroParameterModulation.h"
#include "TestSupport/AllocationCounter.h"
#include "TestSupport/ProtocDecode.h"
#include "core/SubRate/VoiceModels/VoiceModelTestFixture.h"

namespace Quorvane::Testing {
namespace ProgramTests {

using Message = ZarnProtocolMessage::Program;

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// The settings' deprecated field, reached through reflection.
const google::protobuf::FieldDescriptor* DeprecatedField()
{
    // The field is found by name at run time. If it were renamed in the schema, this would still
    // compile but return null.
    return ZarnProtocolMessage::VoiceAssignmentSettings::descriptor()->FindFieldByName("deprecated_field");
}

bool HasDeprecatedField(const Message& message)
{
    const auto& settings = message.voice_assignment_settings();
    // Asks for presence and not for a value, so a field that is stored with its default still
    // counts as written.
    return settings.GetReflection()->HasField(settings, DeprecatedField());
}

// The product's answers as a test sets them.
class TestProduct final : public ProgramProduct {
public:
    bool HasAmpEGMacroModifiers() const override { return envelope; }
    bool HasFilterMacroModifiers() const override { return false; }
    bool HasPitchLfoMacroModifiers() const override { return false; }
    int GetFixedMacroModifierCount() const override { return 0; }
    const char* GetProductName() const override { return "Test Product"; }
    // Set it before a program is constructed; the macro node of a program built afterwards then
    // offers the envelope sources as well.
    bool envelope = false;
};

// The sounding track data as the voice request reads it.
class TestSoundingData final : public ProgramSoundingData {
public:
    const ModulationSourceData* GetVoiceVector() override { return nullptr; }
    int GetDamperValue() override { return damper; }
    int GetSoundingSlot() override { return 0; }
    int GetChannelIndex() override { return 0; }
    TimbreVoiceAllocator* GetVoiceAllocator() override
    {
        // Returning null leaves the program without voices to stop, so the count is the only trace
        // that it tried to stop them.
        ++allocatorAsked;
        return nullptr;
    }
    void BindVectorEnvelope(VoicePatch& patch, VoiceInitialState& voice) override
    {
        // All voices bound through the data get this one address, so a test can tell them from
        // voices that the patch bound itself.
        voice.vectorEnvelopeState = &boundState;
        ++bound;
    }
    int damper = 0;
    int allocatorAsked = 0;
    int bound = 0;
    int boundState = 0;
};

// A generator of wave-sequence notes that does nothing with them.
class QuietGenerator final : public WaveSequencerNoteOwner {
public:
    bool IsSyncAllNotesOn() const override { return false; }
    bool IsNoteTimingInTempoMode() const override { return false; }
    void RunNoteBlock(WaveSequencerSubRateParams&) override {}
    void NoteOff(WaveSequencerSubRateParams&) override {}
    int SnapshotNoteLanes(RhythmicStepGeneratorLaneSnapshot*, int, const ModulationSourceData*, int,
                          WaveSequencerSubRateParams&) override
    {
        // No lanes are reported, so the snapshot array stays untouched.
        return 0;
    }
};

// A patch of the test model that may refuse unison or chords, and whose
// templates may refer to a vector-envelope state or, as a wave-sequence
// patch's, share one per-note state as its two holders.
class ScriptedPatch final : public TestPatch {
public:
    using TestPatch::TestPatch;
    bool RefusesUnison() override { return refusesUnison; }
    bool RefusesChords() override { return refusesChords; }
    void StartNote(const MidiMessage& message, VoiceInitialStateList& voices) override
    {
        if (generator == nullptr) {
            // Without a generator the patch starts notes as the plain test model does; with one it
            // plays the part of a wave-sequence patch.
            TestPatch::StartNote(message, voices);
        } else {
            WaveSequencerSubRateParamsPool* pool = WaveSequencerSubRateParamsPool::Find(GetContext());
            WaveSequencerSubRateParams* note = pool->Acquire(0, generator);
            // A known seed, so the values derived for copies of this note can be calculated in the
            // test.
            note->RandomSeed() = 777u;
            // The two voices acquired here are the templates of the note. Every unison or chord
            // copy repeats both, which doubles the voice totals in the tests that set a generator.
            ASSERT_EQ(AcquireVoiceStates(message, 2, 1, voices), 2);
            // Both voices refer to the same note state, as holder 0 and holder 1. The copying test
            // checks that a copy's pair keeps this numbering.
            pool->AttachHolder(*note, *voices.GetFirst(), 0);
            pool->AttachHolder(*note, *VoiceInitialStateList::GetNext(voices.GetFirst()), 1);
        }
        // Every template gets the same pointer. Left null, it marks the template as unbound, and
        // the program then binds it through the sounding data.
        for (VoiceInitialState* s = voices.GetFirst(); s; s = VoiceInitialStateList::GetNext(s))
            s->vectorEnvelopeState = vectorEnvelope;
    }
    bool refusesUnison = false;
    bool refusesChords = false;
    void* vectorEnvelope = nullptr;
    WaveSequencerNoteOwner* generator = nullptr;
};

// Registered second in the fixture, so patch slots select it as type 2.
class ScriptedModel final : public TestVoiceModel {
public:
    ScriptedModel() : TestVoiceModel(12, "Scripted Model") {}
    std::unique_ptr<ProgramPatchBase> CreatePatch(ProgramPatchOwner* owner) override
    {
        return std::make_unique<ScriptedPatch>(*this, owner);
    }
};

// Ignores its argument and gives every program the same start value, which makes the random draws
// of two programs equal.
std::uint32_t FixedSeed(const void*)
{
    return 1234u;
}

// The helpers are public and static because Fill, which is no member, uses them too.
class ProgramTest : public testing::Test {
public:
    ProgramTest()
    {
        manager = &mContext.GetComponents().Emplace<VoiceModelManager>();
        mContext.GetComponents().Emplace<PatchSlotManager>();
        states = &mContext.GetComponents().Emplace<VoiceInitialStatePool>(64);
        // The voice pool holds a reference to the state pool, which therefore has to be emplaced
        // first.
        pool = &mContext.GetComponents().Emplace<VoicePool>(mContext.GetSubrateBlockCount(), *states, 16);
        // The order of registration fixes the type numbers that AddPatch takes: 1 for the plain
        // model and 2 for the scripted one.
        manager->RegisterVoiceModel(std::make_unique<TestVoiceModel>());
        manager->RegisterVoiceModel(std::make_unique<ScriptedModel>());
        manager->AllocateVectorStorage(*pool);
        ProgramProduct::Install(mContext, &product);
        ProgramSeedSource::SetReader(&FixedSeed);
    }
    ~ProgramTest() override
    {
        // The reader is set for the whole process and not per context, so a later test would
        // inherit the fixed seed if it were not reset.
        ProgramSeedSource::SetReader(nullptr);
        // The product is a member declared after the context and is destroyed before it, so the
        // context must drop its pointer here.
        ProgramProduct::Install(mContext, nullptr);
    }

    // A patch of registry entry `type` (1: the test model, 2: the scripted
    // one), running.
    static ProgramPatchBase& AddPatch(Program& program, int type = 1)
    {
        EXPECT_EQ(program.GetPatches().CreateChildObject(-1, 1, Object::DIRECT), 1);
        DynamicProgramPatch* slot = program.GetPatches().GetSlot(0);
        slot->GetTypeParameter().SetValue(Int(type), Object::DIRECT);
        ProgramPatchBase* patch = slot->GetPatch();
        // The state is set by hand instead of through activation, so the patch counts as running
        // but holds no patch slot and has committed no cost. The cost test relies on that.
        patch->SetActivationState(DelayedActivationBase::RUNNING);
        return *patch;
    }
    static void SetChord(Program& program, const std::vector<int>& offsets)
    {
        Chord& chord = program.GetVoiceAssign().GetChord();
        // The entries must exist before their values can be set, and the call returns how many
        // were created; a chord that does not fit ends the helper here.
        ASSERT_EQ(chord.CreateChildObject(-1, static_cast<int>(offsets.size()), Object::DIRECT),
                  static_cast<int>(offsets.size()));
        for (std::size_t i = 0; i < offsets.size(); ++i) {
            auto* note = static_cast<RelativeNote*>(chord.GetChildObject(static_cast<int>(i)));
            note->GetNoteOffset().SetValue(Int(offsets[i]), Object::DIRECT);
            // The entries get 50, 51, 52 and so on, read back as scales 0.50, 0.51, 0.52, so each
            // voice shows which chord entry it came from.
            note->GetVelocityScale().SetValue(Int(50 + static_cast<int>(i)), Object::DIRECT);
        }
        // The chord has no effect on a note until this mode is on.
        program.GetVoiceAssign().GetChordMode().SetValue(Int(1), Object::DIRECT);
    }
    // The pointers refer to states that the request owns, so they must not be used after the
    // request is cleared or destroyed. The list order is kept, and the tests depend on it.
    static std::vector<VoiceInitialState*> Voices(VoiceRequest& request, int group = 0)
    {
        std::vector<VoiceInitialState*> voices;
        for (VoiceInitialState* s = request.groups[group].states.GetFirst(); s; s = VoiceInitialStateList::GetNext(s))
            voices.push_back(s);
        return voices;
    }
    // The serialized bytes serve as a fingerprint: two programs with equal bytes store the same
    // content.
    static std::string Stored(Program& program)
    {
        std::string bytes;
        EXPECT_TRUE(program.WriteToBuffer(bytes));
        return bytes;
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    VoiceModelManager* manager = nullptr;
    VoiceInitialStatePool* states = nullptr;
    VoicePool* pool = nullptr;
    TestProduct product;
    // Key 60 at velocity 100; tests that check note offsets against the MIDI range build their own
    // message.
    const MidiMessage noteOn{0x90, 60, 100};
};

// ----- Tree -----

TEST_F(ProgramTest, ANewProgramHasItsChildrenInOrderWithTheirDefaults)
{
    Program program;
    const char* names[] = {"Name",        "Voice Assign", "Macro Modifiers", "Patches",
                           "Modulators",  "Modulation Matrix", "Effect Rack", "Scale List",
                           "Scale",       "Transpose",    "Random Pitch Range", "Volume",
                           "Mixer MIDI Control"};
    ASSERT_EQ(program.GetNumChildren(), static_cast<int>(std::size(names)));
    // Position and name are checked together, so inserting or moving a child fails here even when
    // all names are still present.
    for (int i = 0; i < program.GetNumChildren(); ++i)
        EXPECT_STREQ(program.GetChildObject(i)->GetName(), names[i]) << i;

    EXPECT_EQ(program.GetNameParameter().GetValue().GetString(), std::string("Test Name"));
    EXPECT_EQ(program.GetPatches().GetNumChildren(), 0);
    EXPECT_EQ(program.GetModulators().GetNumChildren(), 0);
    EXPECT_EQ(program.GetScaleList().GetNumChildren(), 0);
    EXPECT_EQ(program.GetEffectRack().GetInsertEffects().GetNumChildren(), 0);
    // The cast gives all entries of the braced list one type, without which the list could not be
    // deduced.
    for (IntParameter* parameter : {static_cast<IntParameter*>(&program.GetScale()), &program.GetTransposeParameter(),
                                    &program.GetRandomPitchRange(), &program.GetVolume()})
        EXPECT_EQ(parameter->GetIntValue(), 0) << parameter->GetName();

    const TrackProgramDescriptors& descriptors = GetTrackProgramDescriptors();
    EXPECT_EQ(program.GetTransposeParameter().GetParameterDescriptor(), &descriptors.pitchTranspose);
    EXPECT_EQ(program.GetRandomPitchRange().GetParameterDescriptor(), &descriptors.programRandomPitch);
    EXPECT_EQ(program.GetVolume().GetParameterDescriptor(), &descriptors.programVolume);
    EXPECT_STREQ(program.GetNameParameter().GetParameterDescriptor()->GetName(), "Name String");
    EXPECT_TRUE(program.GetMixerMidiControl().HasPanSwitch());
    EXPECT_TRUE(program.GetMixerMidiControl().IsVolumeControlOn());
    EXPECT_TRUE(program.GetMixerMidiControl().IsPanControlOn());
    EXPECT_TRUE(program.GetMixerMidiControl().IsExpressionControlOn());
    // On this kind of product the macro node shows only "Assignable".
    EXPECT_EQ(program.GetMacroModifiers().GetNumChildren(), 1);
    EXPECT_EQ(program.GetModulationMatrix(), &program.GetMatrix());
    EXPECT_EQ(program.GetModulationContext(), static_cast<ModulationContext*>(&program));
    EXPECT_EQ(program.GetFirstId(), 447);
    EXPECT_EQ(program.GetLastSourceId(), 574);

    EXPECT_STREQ(program.GetStorageTypeName(), "Program");
    EXPECT_EQ(program.GetStorageVersion(), 2);
    const int* types = program.GetDatabaseTypes();
    EXPECT_EQ(types[0], ZarnProtocolMessage::SoundDatabase::DATA_TYPE_PROGRAM);
    EXPECT_EQ(types[1], ZarnProtocolMessage::SoundDatabase::DATA_TYPE_PERFORMANCE);
    // The third entry is 0, after the program and performance types.
    EXPECT_EQ(types[2], 0);
}

// The limit shows in two ways: the query answers no, and a further create call returns 0 objects
// without disturbing the patch already there.
TEST_F(ProgramTest, TheProgramHoldsOnePatchAtMostNamedByItsIndex)
{
    Program program;
    AddPatch(program);
    EXPECT_STREQ(program.GetPatches().GetChildObject(0)->GetName(), "0");
    EXPECT_EQ(program.GetPatches().GetSlot(0)->GetPosition(), 0);
    EXPECT_FALSE(program.GetPatches().CanCreateChildObject());
    EXPECT_EQ(program.GetPatches().CreateChildObject(-1, 1, Object::DIRECT), 0);
    EXPECT_EQ(program.GetPatchCount(), 1);
    EXPECT_EQ(program.GetPatch(0), program.GetPatches().GetSlot(0)->GetPatch());
}

// Which source ids exist depends on the product and on the number of macros. The first assignable
// macro answers to 277 and the second would answer to 278.
TEST_F(ProgramTest, MacroSourcesFollowTheProductAndTheAssignableMacros)
{
    {
        Program program;
        EXPECT_EQ(program.FindModulationSource(270), nullptr);
        EXPECT_EQ(program.FindModulationSource(277), nullptr);
        // One macro makes 277 available and leaves 278 unknown, so an id is valid only while its
        // macro exists.
        ASSERT_EQ(program.GetMacroModifiers().GetAssignable().CreateChildObject(-1, 1, Object::DIRECT), 1);
        EXPECT_NE(program.FindModulationSource(277), nullptr);
        EXPECT_EQ(program.FindModulationSource(278), nullptr);
    }
    // The flag is changed before the next program is constructed; it opens id 270, while 272 stays
    // unknown because the product still offers nothing else.
    product.envelope = true;
    Program withEnvelope;
    EXPECT_NE(withEnvelope.FindModulationSource(270), nullptr);
    EXPECT_EQ(withEnvelope.FindModulationSource(272), nullptr);
    ProgramProduct::Install(mContext, nullptr);
    Program withoutProduct;
    ASSERT_EQ(withoutProduct.GetMacroModifiers().GetAssignable().CreateChildObject(-1, 1, Object::DIRECT), 1);
    // With no product installed even an existing assignable macro is not found as a source.
    EXPECT_EQ(withoutProduct.FindModulationSource(277), nullptr);
}

// The track a program belongs to, with the patches of its performance.
class TestTrack final : public ProgramTrack {
public:
    std::uint64_t GetProgramContainerId() override { return 4242; }
    int CountPerformancePatches() override { return patches; }
    MixerPerformance* GetProgramTrackPerformance() override { return nullptr; }
    int patches = 0;
};

// The limit of four counts the patches of the whole performance. With 3 in use the program may
// still create its one patch; with 4 or more it gets none.
TEST_F(ProgramTest, OnATrackThePerformanceKeepsAtMostFourPatches)
{
    struct Case {
        int performancePatches;
        int created;
    };
    const Case cases[] = {{0, 1}, {3, 1}, {4, 0}, {6, 0}};
    for (const Case& c : cases) {
        TestTrack track;
        track.patches = c.performancePatches;
        Program program("Program", &track);
        EXPECT_EQ(program.GetPatches().CreateChildObject(-1, 1, Object::DIRECT), c.created) << c.performancePatches;
        // On a track the id comes from the track's container, here 4242; a program without a track
        // does not report that id.
        EXPECT_EQ(program.GetID(), 4242u);
    }
    Program pooled;
    EXPECT_NE(pooled.GetID(), 4242u);
}

// A change asks the data for its voice allocator only when it must free voices. The rows show that
// mode and trigger changes do, hold only when it is switched off, and the hold range only while
// hold is on. Without a track nothing is freed.
TEST_F(ProgramTest, VoiceAssignmentChangesThatFreeTheVoicesOfATrack)
{
    struct Case {
        const char* path;
        int holdBefore;
        int value;
        bool onTrack;
        bool frees;
    };
    const Case cases[] = {
        {"Voice Assign|Voice Assign Mode", 0, 1, true, true},
        {"Voice Assign|Single Trigger", 0, 1, true, true},
        {"Voice Assign|Hold", 0, 1, true, false},
        {"Voice Assign|Hold", 1, 0, true, true},
        {"Voice Assign|Hold Range|Bottom Key", 0, 12, true, false},
        {"Voice Assign|Hold Range|Top Key", 1, 100, true, true},
        {"Voice Assign|Stealing Priority", 0, 1, true, false},
        {"Voice Assign|Voice Assign Mode", 0, 1, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        TestTrack track;
        Program program("Program", c.onTrack ? &track : nullptr);
        // Hold is prepared before the data is attached, so this change cannot add to the count
        // under test.
        program.GetVoiceAssign().GetHold().SetValue(Int(c.holdBefore), Object::DIRECT);
        TestSoundingData data;
        program.SetSoundingData(&data);
        Object* object = program.FindObjectByPath(c.path);
        ASSERT_NE(object, nullptr);
        object->SetValue(Int(c.value), Object::DIRECT);
        EXPECT_EQ(data.allocatorAsked, c.frees ? 1 : 0);
        // The data is declared after the program and destroyed before it, so the program must stop
        // pointing to it first. Other tests that attach data detach it for the same reason.
        program.SetSoundingData(nullptr);
    }
}

// With data attached the allocator is asked once, to end the voices that still use the patch; a
// program without data has no voices to end.
TEST_F(ProgramTest, RemovingAPatchOfAnActiveProgramStopsTheTrackFirst)
{
    for (const bool active : {false, true}) {
        Program program;
        TestSoundingData data;
        AddPatch(program);
        if (active)
            program.SetSoundingData(&data);
        ASSERT_TRUE(program.GetPatches().DeleteChildObject(0, 1, Object::DIRECT));
        EXPECT_EQ(data.allocatorAsked, active ? 1 : 0);
        EXPECT_EQ(program.GetPatchCount(), 0);
        program.SetSoundingData(nullptr);
    }
}

TEST_F(ProgramTest, ActivePatchesAndTheirCommittedCosts)
{
    Program program;
    std::uint64_t reservation = 0;
    // With no patches there is nothing to commit, so this succeeds without touching the
    // reservation.
    EXPECT_TRUE(program.CommitPatchCosts(reservation));
    EXPECT_EQ(program.CountActivePatches(), 0);
    EXPECT_TRUE(program.ArePatchesReady());

    ProgramPatchBase& patch = AddPatch(program);
    // Running without a patch slot: counted, but its cost cannot be
    // committed.
    EXPECT_EQ(program.CountActivePatches(), 1);
    // A failed commit must leave the reservation at 0, so that a caller does not give back a cost
    // that was never taken.
    EXPECT_FALSE(program.CommitPatchCosts(reservation));
    EXPECT_EQ(reservation, 0u);
    patch.SetActivationState(DelayedActivationBase::OFF);
    // A patch that is off is neither counted nor committed, which is why the commit succeeds again
    // although the patch still exists.
    EXPECT_EQ(program.CountActivePatches(), 0);
    EXPECT_TRUE(program.CommitPatchCosts(reservation));
    // The program's fixed cost includes the patch even while it is off: it states what the patch
    // would need, not what is in use.
    EXPECT_EQ(program.GetFixedCost().synthesisCost, patch.GetTotalFixedCost().second);
}

// The load ends with the failed status and not with a partly filled program; the name still has
// its default.
TEST_F(ProgramTest, ABackgroundLoadWithoutItsRowFails)
{
    Program program;
    program.SetId(17);
    EXPECT_EQ(program.DoBackgroundLoad(nullptr), PoolObject::FAILED);
    EXPECT_EQ(program.GetNameParameter().GetValue().GetString(), std::string("Test Name"));
}

TEST_F(ProgramTest, TheStoredMetadataNamesTheProduct)
{
    Program program;
    ZarnProtocolMessage::ObjectInfo info;
    program.FillObjectInfo(info);
    EXPECT_EQ(info.product(), "Test Product");
}

// ----- Storage -----

// A program with a patch, modulators, insert effects, assignable macros, a
// chord and scale entries.
void Fill(Program& program)
{
    // The values differ from the defaults, so a part that is lost in storage shows up on reading.
    // The patch is left to the caller, because creating it needs a choice of model.
    program.GetNameParameter().SetValue(ParameterValue("Warm Pad"), Object::DIRECT);
    ProgramTest::SetChord(program, {4, 7});
    program.GetVoiceAssign().GetNumUnisonVoices().SetValue(Int(3), Object::DIRECT);
    ASSERT_EQ(program.GetModulators().CreateChildObject(-1, 2, Object::DIRECT), 2);
    ASSERT_EQ(program.GetEffectRack().GetInsertEffects().CreateChildObject(-1, 2, Object::DIRECT), 2);
    ASSERT_EQ(program.GetMacroModifiers().GetAssignable().CreateChildObject(-1, 2, Object::DIRECT), 2);
    ASSERT_EQ(program.GetScaleList().CreateChildObject(-1, 2, Object::DIRECT), 2);
    // The second entry is marked and then selected below, so a swapped order or a lost selection
    // would change the stored bytes.
    program.GetScaleList().GetChildObject(1)->FindChildByName("Base Key")->SetValue(Int(5), Object::DIRECT);
    program.GetScale().SetValue(Int(1), Object::DIRECT);
    program.GetTransposeParameter().SetValue(Int(-12), Object::DIRECT);
    // The parameter holds tenths, so 125 stands for 12.5 cents here and -60 for -6.0 dB in the
    // volume below.
    program.GetRandomPitchRange().SetValue(Int(125), Object::DIRECT);
    program.GetVolume().SetValue(Int(-60), Object::DIRECT);
    program.GetMixerMidiControl().GetPanSwitch().SetValue(Int(0), Object::DIRECT);
}

// Equal bytes alone would not reveal a part that is dropped on both writes, so the copy's values
// are also checked one by one.
TEST_F(ProgramTest, StoreRecallStoreGivesTheSameMessage)
{
    Program original;
    AddPatch(original).GetTranspose().SetValue(Int(7), Object::DIRECT);
    Fill(original);
    const std::string first = Stored(original);
    Message message;
    original.Store(message);
    // Tenths of a cent and of a dB are stored as cents and dB.
    EXPECT_FLOAT_EQ(message.random_pitch_range().value(), 12.5f);
    EXPECT_FLOAT_EQ(message.volume_db().value(), -6.0f);
    EXPECT_EQ(message.transpose_semitones().value(), -12);

    Program copy;
    // The new program has no patch of its own; reading creates the patch, its model and the other
    // children from the message.
    ASSERT_TRUE(copy.ReadFromBuffer(first));
    EXPECT_EQ(Stored(copy), first);
    EXPECT_EQ(copy.GetPatches().GetNumChildren(), 1);
    EXPECT_EQ(copy.GetPatches().GetSlot(0)->GetPatch()->GetTranspose().GetIntValue(), 7);
    EXPECT_EQ(copy.GetModulators().GetNumChildren(), 2);
    EXPECT_EQ(copy.GetEffectRack().GetInsertEffects().GetNumChildren(), 2);
    EXPECT_EQ(copy.GetMacroModifiers().GetAssignable().GetNumChildren(), 2);
    EXPECT_EQ(copy.GetVoiceAssign().GetChord().GetNumChildren(), 2);
    EXPECT_EQ(copy.GetScaleList().GetNumChildren(), 2);
    EXPECT_EQ(copy.GetScale().GetIntValue(), 1);
    EXPECT_EQ(copy.GetRandomPitchRange().GetIntValue(), 125);
    EXPECT_EQ(copy.GetVolume().GetIntValue(), -60);
    EXPECT_FALSE(copy.GetMixerMidiControl().IsPanControlOn());
}

TEST_F(ProgramTest, TheStoredMessageWritesEveryPartAndDecodesWithProtoc)
{
    Program program;
    Message message;
    // The program is untouched, so this shows that parts holding only defaults are written too. A
    // reader can then tell a stored default from an absent field.
    program.Store(message);
    EXPECT_TRUE(message.has_effect_rack());
    EXPECT_TRUE(message.has_voice_assignment_settings());
    EXPECT_TRUE(message.has_macro_modifiers());
    EXPECT_TRUE(message.has_scale_selection());
    EXPECT_TRUE(message.has_transpose_semitones());
    EXPECT_TRUE(message.has_random_pitch_range());
    EXPECT_TRUE(message.has_volume_db());
    EXPECT_TRUE(message.has_mixer_midi_control());
    EXPECT_TRUE(message.copied_from_uuid().empty());
    EXPECT_FALSE(HasDeprecatedField(message));

    // The bytes are decoded by the separate protoc tool from the schema file, so a mistake shared
    // by the program's writing and reading cannot hide itself.
    const std::string decoded = TestSupport::DecodeWithProtoc(Stored(program), "ZarnProtocolMessage.Program",
                                                              "Bank/Program.proto");
    // The helper reports a failure inside the returned text, so that marker is looked for before
    // the content.
    EXPECT_EQ(decoded.find("(the tool failed)"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("name: \"Test Name\""), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("mixer_midi_control {"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("volume_db {"), std::string::npos) << decoded;
}

// Each case changes one thing in a copy of a filled message, reads it into a new program and
// checks the outcome. Starting from a filled message shows that an absent part gives its fallback
// and not a leftover value.
TEST_F(ProgramTest, TheReadRulesOfAStoredProgram)
{
    struct Case {
        const char* what;
        std::function<void(Message&)> edit;
        std::function<void(Program&)> check;
    };
    // Two cases capture this lambda by reference, so it has to be declared before the table and
    // live as long as it.
    const auto assignable = [](Program& p) { return p.GetMacroModifiers().GetAssignable().GetNumChildren(); };
    const Case cases[] = {
        {"an absent name reads as empty", [](Message& m) { m.clear_name(); },
         [](Program& p) { EXPECT_EQ(p.GetNameParameter().GetValue().GetString(), std::string()); }},
        {"an absent effect rack has no insert effects",
         [](Message& m) { m.clear_effect_rack(); },
         [](Program& p) { EXPECT_EQ(p.GetEffectRack().GetInsertEffects().GetNumChildren(), 0); }},
        {"absent voice settings: mono priority last, hold over every key",
         [](Message& m) { m.clear_voice_assignment_settings(); },
         [](Program& p) {
             // The fallback for the priority is 2 and not 0, so an absent setting is not the same
             // as a stored zero.
             EXPECT_EQ(p.GetVoiceAssign().GetMonoPriority().GetIntValue(), 2);
             EXPECT_EQ(p.GetVoiceAssign().GetNumUnisonVoices().GetIntValue(), 1);
             EXPECT_EQ(p.GetVoiceAssign().GetHoldRange().FindChildByName("Bottom Key")->GetValue().GetAsInt(), 0);
             EXPECT_EQ(p.GetVoiceAssign().GetHoldRange().FindChildByName("Top Key")->GetValue().GetAsInt(), 127);
         }},
        {"absent macro modifiers leave no macro", [](Message& m) { m.clear_macro_modifiers(); },
         [&](Program& p) { EXPECT_EQ(assignable(p), 0); }},
        {"absent mixer MIDI control turns every switch on", [](Message& m) { m.clear_mixer_midi_control(); },
         [](Program& p) { EXPECT_TRUE(p.GetMixerMidiControl().IsPanControlOn()); }},
        {"absent wrappers give the defaults",
         [](Message& m) {
             m.clear_transpose_semitones();
             m.clear_random_pitch_range();
             m.clear_volume_db();
             m.clear_scale_selection();
         },
         [](Program& p) {
             EXPECT_EQ(p.GetTransposeParameter().GetIntValue(), 0);
             EXPECT_EQ(p.GetRandomPitchRange().GetIntValue(), 0);
             EXPECT_EQ(p.GetVolume().GetIntValue(), 0);
             EXPECT_EQ(p.GetScale().GetIntValue(), 0);
         }},
        {"stored enum numbers outside their lists",
         [](Message& m) {
             // The three numbers are out of range but do not fall back alike: the mode becomes 0,
             // the mono priority 2 and the macro type 0. None of them makes the read fail.
             m.mutable_voice_assignment_settings()->mutable_mode()->set_value(5);
             m.mutable_voice_assignment_settings()->mutable_mono_priority()->set_value(7);
             m.mutable_macro_modifiers()->mutable_assignable(0)->mutable_type()->set_value(9);
         },
         [](Program& p) {
             EXPECT_EQ(p.GetVoiceAssign().GetMode().GetIntValue(), 0);
             EXPECT_EQ(p.GetVoiceAssign().GetMonoPriority().GetIntValue(), 2);
             Message stored;
             p.Store(stored);
             EXPECT_EQ(stored.macro_modifiers().assignable(0).type().value(), 0);
         }},
        {"a second patch entry is not read",
         [](Message& m) { m.add_patch()->CopyFrom(m.patch(0)); },
         [](Program& p) { EXPECT_EQ(p.GetPatches().GetNumChildren(), 1); }},
        {"more than 32 modulators and macros give 32",
         [](Message& m) {
             // The first entry is copied until there are 40, which needs at least one entry to
             // start from; Fill supplies two. Reading stops at 32, and the last 8 are dropped
             // without an error.
             while (m.modulator_size() < 40)
                 m.add_modulator()->CopyFrom(m.modulator(0));
             while (m.macro_modifiers().assignable_size() < 40)
                 m.mutable_macro_modifiers()->add_assignable()->CopyFrom(m.macro_modifiers().assignable(0));
         },
         [&](Program& p) {
             EXPECT_EQ(p.GetModulators().GetNumChildren(), 32);
             EXPECT_EQ(assignable(p), 32);
         }},
        {"a copied-from UUID of another length is no origin",
         [](Message& m) { m.set_copied_from_uuid(std::string(15, '\x11')); },
         [](Program& p) {
             // A UUID has 16 bytes and this one has 15. It is treated as absent, so it is not
             // written back either.
             EXPECT_EQ(p.GetCopiedFromDatabaseRowId(), 0);
             Message stored;
             p.Store(stored);
             EXPECT_TRUE(stored.copied_from_uuid().empty());
         }},
        {"the deprecated field is ignored and never written",
         [](Message& m) {
             auto* settings = m.mutable_voice_assignment_settings();
             static_cast<ZarnProtocolMessage::IntParameter*>(
                 settings->GetReflection()->MutableMessage(settings, DeprecatedField()))
                 ->set_value(3);
             // Confirms that the edit really set the field; otherwise the check after reading
             // would pass without having tested anything.
             ASSERT_TRUE(HasDeprecatedField(m));
         },
         [](Program& p) {
             Message stored;
             p.Store(stored);
             EXPECT_FALSE(HasDeprecatedField(stored));
         }},
    };

    Program source;
    AddPatch(source);
    Fill(source);
    Message base;
    source.Store(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Every case gets its own copy, so the edits do not add up from one case to the next.
        Message message(base);
        c.edit(message);
        Program program;
        ASSERT_TRUE(program.ReadFromBuffer(message.SerializeAsString()));
        c.check(program);
    }
}

// A program message stored under the storage version `version`.
class VersionedProgram final : public TypedStorableObjectBase<Message, ServerObject> {
public:
    // The version is a constructor argument, so one class can write files that the real program
    // accepts and files that it must refuse.
    explicit VersionedProgram(int version) : TypedStorableObjectBase("Program"), mVersion(version) {}
    int GetStorageVersion() override { return mVersion; }
    void Store(Message& message) const override { message.set_name("Stored"); }
    // Only the writing side is used, so there is nothing to read back.
    void Recall(const Message&) override {}

private:
    const int mVersion;
};

TEST_F(ProgramTest, AStoredFileOfAnotherVersionIsRefused)
{
    // The process id in the name keeps test processes that run at the same time from overwriting
    // each other's file.
    const std::filesystem::path path =
        std::filesystem::temp_directory_path() / ("program-version-" + std::to_string(::getpid()) + ".bin");
    struct Case {
        int version;
        bool read;
    };
    // Only the program's own version 2 is read. Older versions are refused like the newer one;
    // there is no conversion.
    for (const Case c : {Case{2, true}, Case{0, false}, Case{1, false}, Case{3, false}}) {
        SCOPED_TRACE(c.version);
        VersionedProgram stored(c.version);
        ASSERT_TRUE(stored.WriteToFile(path.string(), nullptr));
        Program program;
        EXPECT_EQ(program.ReadFromFile(path.string(), nullptr), c.read);
        // A refused file must not have touched the program, so the name is still the default.
        EXPECT_EQ(program.GetNameParameter().GetValue().GetString(), std::string(c.read ? "Stored" : "Test Name"));
    }
    std::filesystem::remove(path);
}

TEST_F(ProgramTest, ABufferThatDoesNotParseLeavesTheProgramAsItWas)
{
    Program program;
    AddPatch(program);
    Fill(program);
    const std::string before = Stored(program);
    // A truncated message, and a name that is not UTF-8.
    for (const std::string& bad : {before.substr(0, before.size() - 3), std::string("\x0a\x02\xc3\x28", 4)}) {
        // The message has to be parsed completely before the program is changed. If it were
        // applied while being parsed, the truncated one would leave the program half replaced, and
        // the bytes would differ.
        EXPECT_FALSE(program.ReadFromBuffer(bad));
        EXPECT_EQ(Stored(program), before);
    }
}

// ----- Voice request -----

TEST_F(ProgramTest, UnisonSidesAndFurtherUnisonCounts)
{
    struct Case {
        int count;
        std::vector<int> sides;
    };
    const Case cases[] = {{1, {0}}, {2, {-1, 1}}, {3, {-1, 0, 1}}, {4, {-1, 1, -1, 1}}, {5, {-1, 1, 0, -1, 1}}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        Program program;
        AddPatch(program);
        program.GetVoiceAssign().GetNumUnisonVoices().SetValue(Int(c.count), Object::DIRECT);
        VoiceRequest request(*states);
        ASSERT_TRUE(program.BuildVoiceRequest(noteOn, request));
        EXPECT_EQ(request.voiceTotal, c.count);
        EXPECT_EQ(request.secondTotal, 1);
        const auto voices = Voices(request);
        ASSERT_EQ(voices.size(), c.sides.size());
        for (int u = 0; u < c.count; ++u) {
            EXPECT_EQ(voices[u]->unisonSide, c.sides[u]) << u;
            EXPECT_EQ(GetUnisonSide(u, c.count), c.sides[u]) << u;
            // Only the first voice of a note carries the number of voices that follow it, so with
            // 5 voices it holds 4 and the others hold 0.
            EXPECT_EQ(voices[u]->furtherUnisonCount, u == 0 ? c.count - 1 : 0) << u;
            EXPECT_EQ(voices[u]->unisonLayout, u);
            EXPECT_EQ(voices[u]->unisonDetuneCurve, UnisonDetuneCurve(u, c.count));
            EXPECT_EQ(voices[u]->noteEvent.GetData1(), 60);
        }
    }
}

// Without an entry of offset 0 the played note is added in front at full scale, so {4, 7} gives
// three notes. With such an entry the played note takes that entry's scale, 0.50, and is not added
// twice.
TEST_F(ProgramTest, ChordNotesWithAndWithoutARootEntry)
{
    struct Case {
        int key;
        std::vector<int> chord;
        std::vector<int> offsets;
        std::vector<float> scales;
    };
    const Case cases[] = {
        {60, {4, 7}, {0, 4, 7}, {1.0f, 0.50f, 0.51f}},
        {60, {0, 4, 7}, {0, 4, 7}, {0.50f, 0.51f, 0.52f}},
        // Notes beyond the MIDI range fold by octaves (110 + 30 = 140 -> 116,
        // 10 - 36 = -26 -> 10).
        {110, {30}, {0, 6}, {1.0f, 0.50f}},
        {10, {-36}, {0, 0}, {1.0f, 0.50f}},
    };
    for (const Case& c : cases) {
        Program program;
        AddPatch(program);
        SetChord(program, c.chord);
        program.GetVoiceAssign().GetNumUnisonVoices().SetValue(Int(2), Object::DIRECT);
        VoiceRequest request(*states);
        ASSERT_TRUE(program.BuildVoiceRequest(MidiMessage(0x90, static_cast<std::uint8_t>(c.key), 100), request));
        const auto voices = Voices(request);
        // The chord notes are the outer order and the unison voices the inner one: with two voices
        // per note, voices 2 and 3 both belong to note 1, hence the index v / 2.
        ASSERT_EQ(voices.size(), c.offsets.size() * 2);
        EXPECT_EQ(request.voiceTotal, static_cast<int>(voices.size()));
        for (std::size_t v = 0; v < voices.size(); ++v) {
            SCOPED_TRACE(v);
            EXPECT_EQ(voices[v]->noteOffset, c.offsets[v / 2]);
            EXPECT_FLOAT_EQ(voices[v]->velocityScale, c.scales[v / 2]);
            EXPECT_EQ(voices[v]->unisonSide, v % 2 == 0 ? -1 : 1);
        }
    }
}

TEST_F(ProgramTest, TheVoiceRequestAllocatesNothing)
{
    // The pool has to exist before the counted part, since the scripted patch takes its note
    // states from it.
    WaveSequencerSubRateParamsPool::Install(mContext);
    QuietGenerator generator;
    Program program;
    TestSoundingData data;
    program.SetSoundingData(&data);
    int vectorEnvelope = 0;
    // The scripted patch with both a generator and an envelope makes the request take its
    // costliest path: note states, bound envelopes and copies of each.
    auto& patch = static_cast<ScriptedPatch&>(AddPatch(program, 2));
    patch.generator = &generator;
    patch.vectorEnvelope = &vectorEnvelope;
    SetChord(program, {4, 7});
    program.GetVoiceAssign().GetNumUnisonVoices().SetValue(Int(4), Object::DIRECT);
    VoiceRequest request(*states);
    std::uint64_t allocations = 0;
    {
        AllocationCountingScope counting;
        EXPECT_TRUE(program.BuildVoiceRequest(noteOn, request));
        // The count is read inside the scope and checked outside it, so that allocations of the
        // reporting macros are not included.
        allocations = counting.GetCount();
    }
    EXPECT_EQ(allocations, 0u);
    // Two template voices, four unison voices and three notes, the played one plus two chord
    // entries: 2 x 4 x 3 = 24, which fits the pool of 64 states.
    EXPECT_EQ(request.voiceTotal, 2 * 4 * 3);
    // The voices and their note states go back while the program, the data and the pool are still
    // in place.
    request.Clear();
    program.SetSoundingData(nullptr);
}

// Refusing one feature leaves the other working. Without unison the three chord notes get one
// voice each, 3 in all; without chords the played note keeps its four unison voices.
TEST_F(ProgramTest, APatchThatRefusesUnisonOrChordsPlaysOneVoiceOfThePlayedNote)
{
    for (const bool unison : {true, false}) {
        Program program;
        auto& patch = static_cast<ScriptedPatch&>(AddPatch(program, 2));
        patch.refusesUnison = unison;
        patch.refusesChords = !unison;
        SetChord(program, {4, 7});
        program.GetVoiceAssign().GetNumUnisonVoices().SetValue(Int(4), Object::DIRECT);
        VoiceRequest request(*states);
        ASSERT_TRUE(program.BuildVoiceRequest(noteOn, request));
        EXPECT_EQ(request.voiceTotal, unison ? 3 : 4);
        // With unison refused every voice stands alone in the centre. With chords refused none
        // does, since four unison voices all lie on a side.
        for (VoiceInitialState* voice : Voices(request))
            EXPECT_EQ(voice->furtherUnisonCount == 0 && voice->unisonSide == 0, unison);
    }
}

// The pedal counts as down from 80 upwards: 79 plays nothing and 80 plays. A patch without damper
// control ignores the value.
TEST_F(ProgramTest, DamperControlPlaysThePatchOnlyWithTheDamperDown)
{
    struct Case {
        bool damperControl;
        int damper;
        bool plays;
    };
    const Case cases[] = {{false, 0, true}, {true, 79, false}, {true, 80, true}, {true, 127, true}};
    for (const Case& c : cases) {
        Program program;
        TestSoundingData data;
        data.damper = c.damper;
        program.SetSoundingData(&data);
        AddPatch(program).GetDamperControl().SetValue(Int(c.damperControl ? 1 : 0), Object::DIRECT);
        VoiceRequest request(*states);
        EXPECT_EQ(program.BuildVoiceRequest(noteOn, request), c.plays) << c.damper;
        // A patch that does not play leaves no empty group behind, so the group count is 0.
        EXPECT_EQ(request.groupCount, c.plays ? 1 : 0);
        program.SetSoundingData(nullptr);
    }
}

TEST_F(ProgramTest, NoPatchOrAnInactivePatchRequestsNoVoice)
{
    Program program;
    VoiceRequest empty(*states);
    EXPECT_FALSE(program.BuildVoiceRequest(noteOn, empty));
    AddPatch(program).SetActivationState(DelayedActivationBase::OFF);
    VoiceRequest request(*states);
    EXPECT_FALSE(program.BuildVoiceRequest(noteOn, request));
    // Neither refused request may keep a state, or the pool would shrink with every note that
    // plays nothing.
    EXPECT_EQ(states->GetUsedCount(), 0u);
}

TEST_F(ProgramTest, RandomValuesAndSeedsAreReproducibleThroughTheSeam)
{
    // Builds the same request on a new program each time. Both programs start from the fixed seed,
    // so equal results show that nothing outside the program enters the draws.
    const auto run = [&](std::vector<float>& randoms, std::uint32_t& seed) {
        Program program;
        AddPatch(program);
        SetChord(program, {4, 7});
        program.GetVoiceAssign().GetNumUnisonVoices().SetValue(Int(2), Object::DIRECT);
        EXPECT_EQ(program.GetRandomState(), 1234u);
        VoiceRequest request(*states);
        EXPECT_TRUE(program.BuildVoiceRequest(noteOn, request));
        for (VoiceInitialState* voice : Voices(request))
            randoms.push_back(voice->randomValue);
        seed = Voices(request)[0]->randomSeed;
    };
    std::vector<float> first, second;
    std::uint32_t firstSeed = 0, secondSeed = 0;
    run(first, firstSeed);
    run(second, secondSeed);
    EXPECT_EQ(first, second);
    EXPECT_EQ(firstSeed, secondSeed);
    // The first voice's seed is one step on from the program's start value, not the start value
    // itself.
    EXPECT_EQ(firstSeed, ProgramSeedSource::NextSeed(1234u));

    // One draw per note, shared by its unison voices.
    std::uint32_t x = 1234u;
    for (int note = 0; note < 3; ++note) {
        // The product wraps modulo 2^32. Read as a signed number and divided by 2^31, it lies from
        // -1 up to but not including 1. For the first note x becomes 2641144549, which is
        // -1653822747 when signed and gives about -0.7701.
        x = x * 196314165u + 907633515u;
        const float expected = static_cast<float>(static_cast<std::int32_t>(x)) / 2147483648.0f;
        // Six values were collected, two per note, so note 2 owns indexes 4 and 5. A draw per
        // voice instead of per note would make the second of each pair differ.
        EXPECT_FLOAT_EQ(first[note * 2], expected) << note;
        EXPECT_FLOAT_EQ(first[note * 2 + 1], expected) << note;
    }
}

// The patch has bound the first voice itself and that binding is kept. The two unison copies must
// not share it, so each is bound through the data, which gives 2 calls.
TEST_F(ProgramTest, CopiesBindTheirOwnVectorEnvelopeState)
{
    Program program;
    TestSoundingData data;
    program.SetSoundingData(&data);
    int templateState = 0;
    static_cast<ScriptedPatch&>(AddPatch(program, 2)).vectorEnvelope = &templateState;
    program.GetVoiceAssign().GetNumUnisonVoices().SetValue(Int(3), Object::DIRECT);
    VoiceRequest request(*states);
    ASSERT_TRUE(program.BuildVoiceRequest(noteOn, request));
    const auto voices = Voices(request);
    ASSERT_EQ(voices.size(), 3u);
    EXPECT_EQ(voices[0]->vectorEnvelopeState, &templateState);
    EXPECT_EQ(voices[1]->vectorEnvelopeState, &data.boundState);
    EXPECT_EQ(voices[2]->vectorEnvelopeState, &data.boundState);
    EXPECT_EQ(data.bound, 2);
    program.SetSoundingData(nullptr);
}

// Here the scripted patch leaves the pointer null, so the template needs binding as well as its
// two copies: 3 calls instead of 2.
TEST_F(ProgramTest, ATemplateItsPatchLeftUnboundIsBoundThroughTheData)
{
    Program program;
    TestSoundingData data;
    program.SetSoundingData(&data);
    AddPatch(program, 2);
    program.GetVoiceAssign().GetNumUnisonVoices().SetValue(Int(3), Object::DIRECT);
    VoiceRequest request(*states);
    ASSERT_TRUE(program.BuildVoiceRequest(noteOn, request));
    const auto voices = Voices(request);
    ASSERT_EQ(voices.size(), 3u);
    for (const VoiceInitialState* voice : voices)
        EXPECT_EQ(voice->vectorEnvelopeState, &data.boundState);
    EXPECT_EQ(data.bound, 3);
    program.SetSoundingData(nullptr);
}

TEST_F(ProgramTest, AWaveSequenceTemplateCopyTakesItsOwnNoteStateWithTwoHolders)
{
    WaveSequencerSubRateParamsPool& pool = WaveSequencerSubRateParamsPool::Install(mContext);
    QuietGenerator generator;
    Program program;
    static_cast<ScriptedPatch&>(AddPatch(program, 2)).generator = &generator;
    program.GetVoiceAssign().GetNumUnisonVoices().SetValue(Int(2), Object::DIRECT);
    // Taken before the request, so the notes it uses can be counted and their return checked
    // afterwards.
    const std::size_t freeBefore = pool.GetFreeCount();
    {
        VoiceRequest request(*states);
        ASSERT_TRUE(program.BuildVoiceRequest(noteOn, request));
        // Two template voices and one copy of the pair. The list holds the templates at 0 and 1
        // and their copies at 2 and 3.
        EXPECT_EQ(request.voiceTotal, 4);
        const auto voices = Voices(request);
        ASSERT_EQ(voices.size(), 4u);
        auto* templateNote = static_cast<WaveSequencerSubRateParams*>(voices[0]->waveSequencerState);
        auto* copyNote = static_cast<WaveSequencerSubRateParams*>(voices[2]->waveSequencerState);
        ASSERT_NE(templateNote, nullptr);
        ASSERT_NE(copyNote, nullptr);
        // A shared state would be advanced by both pairs, so the copy needs its own, again with
        // two holders in the same order.
        EXPECT_NE(copyNote, templateNote);
        EXPECT_EQ(voices[1]->waveSequencerState, templateNote);
        EXPECT_EQ(voices[3]->waveSequencerState, copyNote);
        EXPECT_EQ(copyNote->holders[0], voices[2]);
        EXPECT_EQ(copyNote->holders[1], voices[3]);
        EXPECT_EQ(copyNote->generator, &generator);
        // The seed is the template note's; the copy's four offsets follow it.
        const std::uint32_t s = 777u;
        EXPECT_EQ(voices[0]->randomSeed, s);
        EXPECT_EQ(copyNote->seeds[0], s);
        // Each seed is -5 times the one before, minus 1, modulo 2^32. From 777 this gives -3886,
        // then 25 x 777 + 4 = 19429, then -97146. The signed 64-bit product keeps the negative
        // steps exact until the cast wraps them.
        EXPECT_EQ(copyNote->seeds[1], static_cast<std::uint32_t>(-1 - 5 * static_cast<std::int64_t>(s)));
        EXPECT_EQ(copyNote->seeds[2], 25 * s + 4);
        EXPECT_EQ(copyNote->seeds[3], static_cast<std::uint32_t>(-21 - 125 * static_cast<std::int64_t>(s)));
        // One state belongs to the template pair and one to its copy, so exactly two have left the
        // pool although four voices refer to them.
        EXPECT_EQ(pool.GetFreeCount(), freeBefore - 2);
    }
    // The request gave its voices back: both notes are free again.
    EXPECT_EQ(pool.GetFreeCount(), freeBefore);
}

} // namespace ProgramTests
} // namespace Quorvane::Testing
