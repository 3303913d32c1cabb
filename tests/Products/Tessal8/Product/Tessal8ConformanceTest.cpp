/*
 * Checks how recalled programs and performances are brought into the product's fixed shape: one
 * patch of its voice model, set modulators and modulation sources, three effect slots by family,
 * four layers and two master inserts. A typical test writes the factory presets, conforms once to
 * get a fitting object, disturbs one part of it and conforms again. The returned bool tells
 * whether anything had to change, so a test can only tie it to its own disturbance after that
 * first pass. Programs are mostly conformed by direct calls, while performance recalls reach the
 * conformance through the one the rig installed in the context.
 */
#include "Products/Tessal8/Product/Tessal8Conformance.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "Products/Tessal8/Product/Tessal8ConformanceRig.h"
#include "SubRate/Components/Modulator/VoiceModulatorList.h"

namespace Quorvane::Testing {
namespace {

class Tessal8ConformanceTest : public Tessal8ConformanceRig {
protected:
    // The program's patch slot and its voice object.
    static DynamicProgramPatch& PatchSlotOf(Program& program)
    {
        // Needs a program that already has a patch slot; a new Program has none, so tests create
        // one or conform first.
        return *dynamic_cast<DynamicProgramPatch*>(program.GetPatches().GetChildObject(0));
    }
    static Object& VoiceOf(Program& program)
    {
        // Looks the voice up through the patch at each call. Tests also keep references below it
        // across a second pass, which relies on a patch that already has the right model staying
        // in place.
        return *PatchSlotOf(program).GetPatch()->FindObjectByPath("Voice");
    }
    static int EffectTypeOf(InsertEffectGroup& group, int slot) { return group.GetSlot(slot)->GetType(); }

    // Checks the shape every conformed program has.
    void ExpectConformed(Program& program)
    {
        // An ASSERT here leaves only this helper, not the test that called it, so a failing shape
        // is reported and the caller's later checks still run.
        ASSERT_EQ(program.GetPatches().GetNumChildren(), 1);
        DynamicProgramPatch& slot = PatchSlotOf(program);
        // The slot's type is an index into the registered voice models, not the model's own
        // number, so 11 has to be translated before the comparison.
        EXPECT_EQ(slot.GetType(), context.GetComponent<VoiceModelManager>()->FindVoiceModelIndex(11));
        ASSERT_NE(slot.GetPatch(), nullptr);
        VoiceModulatorList* modulators = slot.GetPatch()->GetVoiceModulators();
        ASSERT_NE(modulators, nullptr);
        // Collecting the types in list order lets one vector comparison cover count, order and
        // type together; a modulator without a "Type" would show up as -1.
        std::vector<int> types;
        for (int i = 0; i < modulators->GetNumChildren(); ++i)
            types.push_back(IntAt(*modulators->GetChildObject(i), "Type"));
        EXPECT_EQ(types, Tessal8::Tessal8Conformance::GetVoiceModulatorTypes());
        // One insert effect for each of the slot families in rows 0 to 2; row 3 belongs to the
        // master reverb.
        EXPECT_EQ(program.GetEffectRack().GetInsertEffects().GetNumChildren(), 3);
        Object& voice = VoiceOf(program);
        EXPECT_EQ(CountAt(voice, "Oscillator|MultiSample Set|Velocity Layers"), 1);
        // Only the first pan modulation is prescribed. Further entries may stay, hence a lower
        // bound here instead of an exact count.
        EXPECT_GE(CountAt(voice, "Output|Pan"), 1);
        EXPECT_EQ(IntAt(voice, "Output|Pan|0|Source"), 731);
    }
};

// ----- Programs -----

TEST_F(Tessal8ConformanceTest, AProgramOfAnotherVoiceModelGetsTheProductModelThenItsFilterAndModulators)
{
    // The presets have to be in the database before the first pass. Without them the effect slots
    // keep foreign effects, each pass reports a change, and the final EXPECT_FALSE would fail.
    WriteFamilyPresets();
    Program program;
    // One patch of the "Off" model.
    ASSERT_EQ(program.GetPatches().CreateChildObject(-1, 1, Object::DIRECT), 1);
    // Type 0 is the "Off" model, so the pass has to switch the voice model before there is a
    // product voice whose filter and modulators it can set.
    ASSERT_EQ(PatchSlotOf(program).GetType(), 0);
    EXPECT_TRUE(conformance.ConformRecalledProgram(program));
    ExpectConformed(program);
    EXPECT_EQ(IntAt(VoiceOf(program), "Filter|Type"), 6);
    // Conformed once, a second pass finds nothing to change.
    EXPECT_FALSE(conformance.ConformRecalledProgram(program));
}

TEST_F(Tessal8ConformanceTest, FiltersOutsideTheAllowedSetBecomeTheReplacement)
{
    WriteFamilyPresets();
    Program program;
    // Brings everything else into shape first, so that in the loop the filter type alone decides
    // the returned bool.
    conformance.ConformRecalledProgram(program);
    Object& filterType = *VoiceOf(program).FindObjectByPath("Filter|Type");
    struct Case {
        int type;
        int conformed;
    };
    // Types 10, 15, 3 and 6 are allowed and stay; 1, 7 and 2 turn into 6. For {7, 6} the pass must
    // return true and leave 6, for {15, 15} it must return false and leave 15. The cases share one
    // program, and each starts from the conformed state the one before it left.
    for (const Case c : {Case{10, 10}, Case{15, 15}, Case{3, 3}, Case{6, 6}, Case{1, 6}, Case{7, 6}, Case{2, 6}}) {
        filterType.SetValue(Int(c.type), Object::DIRECT);
        // Reads through a fresh look-up to make sure the value arrived, as a rejected type would
        // let the next two checks pass or fail for the wrong reason.
        ASSERT_EQ(IntAt(VoiceOf(program), "Filter|Type"), c.type);
        EXPECT_EQ(conformance.ConformRecalledProgram(program), c.type != c.conformed) << c.type;
        EXPECT_EQ(IntAt(VoiceOf(program), "Filter|Type"), c.conformed) << c.type;
    }
}

TEST_F(Tessal8ConformanceTest, ModulatorListOfAnotherLayoutIsResizedAndRetyped)
{
    WriteFamilyPresets();
    Program program;
    conformance.ConformRecalledProgram(program);
    // This reference is used again after the pass, so the list has to be resized in place. The
    // conformed length is 10: deleting two from index 8 leaves 8, the pass restores 10, and two
    // appended entries make the 12 asserted below.
    VoiceModulatorList& modulators = *PatchSlotOf(program).GetPatch()->GetVoiceModulators();
    // Two entries fewer, one of another type.
    modulators.DeleteChildObject(8, 2, Object::DIRECT);
    // A wrong type at index 0, which the shortened list still contains, shows that existing
    // entries are retyped and not just missing ones added.
    modulators.GetChildObject(0)->FindChildByName("Type")->SetValue(Int(8), Object::DIRECT);
    EXPECT_TRUE(conformance.ConformRecalledProgram(program));
    ExpectConformed(program);
    // Two entries too many.
    modulators.CreateChildObject(-1, 2, Object::DIRECT);
    ASSERT_EQ(modulators.GetNumChildren(), 12);
    EXPECT_TRUE(conformance.ConformRecalledProgram(program));
    ExpectConformed(program);
}

TEST_F(Tessal8ConformanceTest, OnlyTheFirstVelocityLayerStays)
{
    WriteFamilyPresets();
    Program program;
    conformance.ConformRecalledProgram(program);
    Object& layers = *VoiceOf(program).FindObjectByPath("Oscillator|MultiSample Set|Velocity Layers");
    layers.CreateChildObject(-1, 3, Object::DIRECT);
    ASSERT_EQ(layers.GetNumChildren(), 4);
    // The pointer tells the original first layer from a new one: a pass that cleared the list and
    // created a single layer would satisfy the count but not this identity.
    Object* first = layers.GetChildObject(0);
    EXPECT_TRUE(conformance.ConformRecalledProgram(program));
    EXPECT_EQ(layers.GetNumChildren(), 1);
    EXPECT_EQ(layers.GetChildObject(0), first);
}

TEST_F(Tessal8ConformanceTest, PanModulationsKeepFurtherEntriesAndAnEmptyListGetsOne)
{
    WriteFamilyPresets();
    Program program;
    conformance.ConformRecalledProgram(program);
    Object& pan = *VoiceOf(program).FindObjectByPath("Output|Pan");

    // Tops the list up to exactly three, whatever number the first pass left in it.
    pan.CreateChildObject(-1, 3 - pan.GetNumChildren(), Object::DIRECT);
    ASSERT_EQ(pan.GetNumChildren(), 3);
    // Only the first entry gets a wrong source. The pass must put 731 back there without
    // shortening the list.
    pan.FindObjectByPath("0|Source")->SetValue(Int(0), Object::DIRECT);
    EXPECT_TRUE(conformance.ConformRecalledProgram(program));
    EXPECT_EQ(pan.GetNumChildren(), 3);
    EXPECT_EQ(IntAt(pan, "0|Source"), 731);

    // With no entry left there is nothing to correct, so the pass has to create the modulation
    // before it can set its source.
    pan.DeleteChildObject(0, pan.GetNumChildren(), Object::DIRECT);
    ASSERT_EQ(pan.GetNumChildren(), 0);
    EXPECT_TRUE(conformance.ConformRecalledProgram(program));
    EXPECT_EQ(pan.GetNumChildren(), 1);
    EXPECT_EQ(IntAt(pan, "0|Source"), 731);
}

TEST_F(Tessal8ConformanceTest, TheMainModulationsComeFromTheirFixedSources)
{
    WriteFamilyPresets();
    Program program;
    conformance.ConformRecalledProgram(program);
    Object& voice = VoiceOf(program);
    // A stored program with other routings: two intensities on the LFO, none
    // on the envelope.
    voice.FindObjectByPath("Pitch|Tune LFO Modulation|Source")->SetValue(Int(1), Object::DIRECT);
    // The conformed list is empty here, so these two entries must be removed again, while the
    // deletion that follows takes away an entry that must be recreated with its source.
    voice.FindObjectByPath("Pitch|Tune LFO Modulation|Intensity Modulations")->CreateChildObject(-1, 2, Object::DIRECT);
    voice.FindObjectByPath("Filter|Object|Frequency EG Modulation|Intensity Modulations")
        ->DeleteChildObject(0, 1, Object::DIRECT);
    EXPECT_TRUE(conformance.ConformRecalledProgram(program));

    // The intensity source is compared only where one intensity is expected; in the other rows its
    // 0 is a filler.
    struct Case {
        const char* modulation;
        int source;
        int intensities;
        int intensitySource;
    };
    const Case cases[] = {
        {"Pitch|Tune LFO Modulation", 727, 0, 0},
        {"Pitch|Tune EG Modulation", 715, 1, 253},
        {"Filter|Object|Frequency LFO Modulation", 719, 0, 0},
        {"Filter|Object|Frequency EG Modulation", 711, 1, 253},
        {"Filter|Object|Frequency Key Track Modulation", 703, 0, 0},
        {"Amp|Level LFO Modulation", 723, 0, 0},
        {"Amp|Level Key Track Modulation", 707, 0, 0},
    };
    // Goes through all seven modulations, not just the two disturbed ones, so a pass that repairs
    // one at the cost of another is noticed.
    for (const Case& c : cases) {
        const std::string path = c.modulation;
        EXPECT_EQ(IntAt(voice, path + "|Source"), c.source) << path;
        EXPECT_EQ(CountAt(voice, path + "|Intensity Modulations"), c.intensities) << path;
        if (c.intensities == 1) {
            EXPECT_EQ(IntAt(voice, path + "|Intensity Modulations|0|Source"), c.intensitySource) << path;
        }
    }
}

// ----- Effect slots -----

TEST_F(Tessal8ConformanceTest, AForeignEffectGetsItsFamilysPresetAndAMemberStays)
{
    WriteFamilyPresets();
    Program program;
    conformance.ConformRecalledProgram(program);
    InsertEffectGroup& effects = program.GetEffectRack().GetInsertEffects();
    // The table is called directly first, which tests the rule for a single slot apart from the
    // pass over a whole program.
    const EffectSlotTable& table = EffectSlotTable::GetInstance();
    // A delay in the modulation slot is a foreign effect.
    effects.GetSlot(1)->GetTypeParameter().SetValue(Int(kTapeEcho), Object::DIRECT);
    EXPECT_TRUE(table.ConformEffectSlot(*effects.GetSlot(1), EffectSlotTable::kModulationRow));
    EXPECT_EQ(EffectTypeOf(effects, 1), kModernChorus);
    // A member of the family is left alone.
    EXPECT_FALSE(table.ConformEffectSlot(*effects.GetSlot(1), EffectSlotTable::kModulationRow));
    EXPECT_EQ(EffectTypeOf(effects, 1), kModernChorus);
    // Every slot of a program follows its own row.
    for (int slot = 0; slot < 3; ++slot)
        effects.GetSlot(slot)->GetTypeParameter().SetValue(Int(kUmbrel), Object::DIRECT);
    // Umbrel is the master reverb's preset and foreign to all three program rows, so each slot
    // must fall back to the preset of its own row.
    EXPECT_TRUE(conformance.ConformRecalledProgram(program));
    EXPECT_EQ(EffectTypeOf(effects, 0), kTremolo);
    EXPECT_EQ(EffectTypeOf(effects, 1), kModernChorus);
    EXPECT_EQ(EffectTypeOf(effects, 2), kLCRDelay);
}

TEST_F(Tessal8ConformanceTest, AMissingPresetKeepsTheForeignEffectButCountsAsAChange)
{
    // No presets in the database.
    Program program;
    conformance.ConformRecalledProgram(program);
    InsertEffectGroup& effects = program.GetEffectRack().GetInsertEffects();
    effects.GetSlot(1)->GetTypeParameter().SetValue(Int(kTapeEcho), Object::DIRECT);
    // True means that the slot held a foreign effect, not that it was replaced: with no preset to
    // load, the tape echo is still there afterwards. A caller cannot repeat the pass until it
    // returns false.
    EXPECT_TRUE(EffectSlotTable::GetInstance().ConformEffectSlot(*effects.GetSlot(1), EffectSlotTable::kModulationRow));
    EXPECT_EQ(EffectTypeOf(effects, 1), kTapeEcho);
    // The bypass is no member of any family either: with no presets every
    // conformance of this program reports a change.
    EXPECT_TRUE(conformance.ConformRecalledProgram(program));
}

TEST_F(Tessal8ConformanceTest, ARowOutsideTheTableIsAnError)
{
    Program program;
    // A new program's effect rack is empty; this pass creates the slot that is handed to the
    // table.
    conformance.ConformRecalledProgram(program);
    DynamicInsertEffect& slot = *program.GetEffectRack().GetInsertEffects().GetSlot(0);
    // The rows run from 0 to 3, so 4 and -1 are the nearest values outside on either side.
    EXPECT_THROW(EffectSlotTable::GetInstance().ConformEffectSlot(slot, 4), std::out_of_range);
    EXPECT_THROW(EffectSlotTable::GetInstance().ConformEffectSlot(slot, -1), std::out_of_range);
}

// ----- Performances -----

TEST_F(Tessal8ConformanceTest, ARecalledPerformanceWithTwoLayersGainsTwoConformedLayers)
{
    WriteFamilyPresets();
    Performance::Message message;
    {
        // The source is built and stored with no conformance installed, so the message holds just
        // the two layers made here. It must be back in place before the recall below, which would
        // otherwise leave two tracks.
        RecallConformance::Install(context, nullptr);
        Performance source("");
        AddInstrumentTracks(source, 2);
        source.Store(message);
        RecallConformance::Install(context, &conformance);
    }
    ASSERT_EQ(message.track_size(), 2);
    Performance performance("");
    // The recall ends with the conformance.
    performance.Recall(message);
    ASSERT_EQ(performance.GetTracks().GetNumChildren(), 4);
    for (int layer = 0; layer < 4; ++layer) {
        SCOPED_TRACE(layer);
        DynamicTrack* track = performance.GetTracks().GetTrack(layer);
        EXPECT_EQ(IntAt(*track, "Type"), static_cast<int>(TrackType::Instrument));
        ExpectConformed(ProgramOf(performance, layer));
    }
}

TEST_F(Tessal8ConformanceTest, LayersBeyondTheCountGoAndFurtherLayersAreAuxTracks)
{
    WriteFamilyPresets();
    Performance performance("");
    AddInstrumentTracks(performance, 4);
    // Remembers the first layer's program, to show that shrinking the track list takes tracks from
    // the end and does not rebuild the ones that stay.
    Program* kept = &ProgramOf(performance, 0);
    // Asks for two instrument layers and one aux track with voice model 11. Of the four tracks,
    // the first two stay instruments (type 1), the third becomes an aux track (type 2) and the
    // fourth goes, which leaves 3.
    EXPECT_TRUE(conformance.ConformPerformanceTracks(performance, 2, 1, 11,
                                                     Tessal8::Tessal8Conformance::GetVoiceModulatorTypes()));
    ASSERT_EQ(performance.GetTracks().GetNumChildren(), 3);
    EXPECT_EQ(IntAt(*performance.GetTracks().GetTrack(0), "Type"), 1);
    EXPECT_EQ(IntAt(*performance.GetTracks().GetTrack(1), "Type"), 1);
    EXPECT_EQ(IntAt(*performance.GetTracks().GetTrack(2), "Type"), 2);
    EXPECT_EQ(&ProgramOf(performance, 0), kept);
    ExpectConformed(ProgramOf(performance, 0));
    ExpectConformed(ProgramOf(performance, 1));

    // A stored performance with six layers reads as four (the track limit
    // of a performance), which the conformance keeps.
    Performance::Message message;
    performance.Store(message);
    // The message starts with two instrument tracks and the aux track, then gets three copies of
    // the first. As type 1 is expected for all four layers, an aux track that was read must have
    // been turned into an instrument.
    while (message.track_size() < 6)
        *message.add_track() = message.track(0);
    Performance six("");
    six.Recall(message);
    EXPECT_EQ(six.GetTracks().GetNumChildren(), 4);
    for (int layer = 0; layer < 4; ++layer)
        EXPECT_EQ(IntAt(*six.GetTracks().GetTrack(layer), "Type"), 1) << layer;
}

TEST_F(Tessal8ConformanceTest, MasterInsertsHoldTheReverbFamilyAndTheParametricEQ)
{
    WriteFamilyPresets();
    Performance performance("");
    AddInstrumentTracks(performance, 4);
    InsertEffectGroup& master = MasterInserts(performance);
    // Three master inserts: a delay where the reverb goes, a chorus where the
    // equalizer goes, one more.
    master.CreateChildObject(-1, 3 - master.GetNumChildren(), Object::DIRECT);
    ASSERT_EQ(master.GetNumChildren(), 3);
    master.GetSlot(0)->GetTypeParameter().SetValue(Int(kTapeEcho), Object::DIRECT);
    master.GetSlot(1)->GetTypeParameter().SetValue(Int(kModernChorus), Object::DIRECT);
    conformance.ConformRecalledPerformance(performance);
    // The third insert is cut, the first takes the reverb preset of row 3, and the second becomes
    // the equalizer.
    ASSERT_EQ(master.GetNumChildren(), 2);
    EXPECT_EQ(EffectTypeOf(master, 0), kUmbrel);
    EXPECT_EQ(EffectTypeOf(master, 1), kParametricEQ);

    // A reverb of the family stays where it is.
    master.GetSlot(0)->GetTypeParameter().SetValue(Int(kEarlyReflections), Object::DIRECT);
    conformance.ConformRecalledPerformance(performance);
    // Early Reflections differs from the preset's Umbrel, so its staying shows that membership in
    // the family counts, not equality with the preset.
    EXPECT_EQ(EffectTypeOf(master, 0), kEarlyReflections);
}

// A performance at its limit of 14 insert effects with one in the master's
// post-fader rack: the layers still get their three each, as the other
// output racks make room.
TEST_F(Tessal8ConformanceTest, APerformanceAtTheInsertLimitIsConformedWithinIt)
{
    WriteFamilyPresets();
    Performance performance("");
    AddInstrumentTracks(performance, 4);
    AudioOutputChannel& main = *performance.GetAudioOutputs().GetChannel(0);
    InsertEffectGroup& post = main.GetPostFaderEffects().GetInsertEffects();
    ASSERT_EQ(post.CreateChildObject(-1, 1, Object::DIRECT), 1);
    ASSERT_EQ(MasterInserts(performance).CreateChildObject(-1, 3, Object::DIRECT), 3);
    // Together 10, which with one post-fader and three master inserts gives the limit of 14. Layer
    // 0 lacks two effects, and they fit only once the post-fader insert and the third master
    // insert are gone.
    const int counts[] = {1, 3, 3, 3};
    for (int layer = 0; layer < 4; ++layer) {
        InsertEffectGroup& rack = ProgramOf(performance, layer).GetEffectRack().GetInsertEffects();
        ASSERT_EQ(rack.CreateChildObject(-1, counts[layer], Object::DIRECT), counts[layer]) << layer;
    }
    ASSERT_EQ(performance.GetInsertEffectCount(), 14);

    conformance.ConformRecalledPerformance(performance);
    EXPECT_EQ(post.GetNumChildren(), 0);
    EXPECT_EQ(MasterInserts(performance).GetNumChildren(), 2);
    for (int layer = 0; layer < 4; ++layer)
        ExpectConformed(ProgramOf(performance, layer));
    // Again 14, now made up of two master inserts and four layers with three each.
    EXPECT_EQ(performance.GetInsertEffectCount(), 14);
}

TEST_F(Tessal8ConformanceTest, EachLayerDrivesItsVectorEnvelopeVolumeOutput)
{
    WriteFamilyPresets();
    Performance performance("");
    AddInstrumentTracks(performance, 3);
    conformance.ConformRecalledPerformance(performance);
    // The output value does not follow the layer number: layers 0 and 1 give 1 and 2, layer 2
    // gives 0 and layer 3 gives 3. Layer 3 is the one the conformance adds to the three created
    // above.
    const int expected[] = {1, 2, 0, 3};
    for (int layer = 0; layer < 4; ++layer) {
        auto* track = dynamic_cast<InstrumentTrack*>(performance.GetTracks().GetTrack(layer)->GetTrack());
        ASSERT_NE(track, nullptr);
        EXPECT_EQ(track->GetVectorEGVolumeControlOutput().GetIntValue(), expected[layer]) << layer;
    }
}

TEST_F(Tessal8ConformanceTest, WithoutAConformanceARecallKeepsWhatItRead)
{
    Performance::Message message;
    Performance source("");
    // Stays uninstalled for the rest of the test, so both the store and the recall run without it.
    RecallConformance::Install(context, nullptr);
    AddInstrumentTracks(source, 2);
    source.Store(message);
    Performance performance("");
    performance.Recall(message);
    EXPECT_EQ(performance.GetTracks().GetNumChildren(), 2);
    Program program;
    // With nothing installed the hook reports no change, and the program keeps its empty patch
    // list where the conformance would have given it a patch.
    EXPECT_FALSE(RecallConformance::AfterProgramRecall(context, program));
    EXPECT_EQ(program.GetPatches().GetNumChildren(), 0);
}

} // namespace
} // namespace Quorvane::Testing
