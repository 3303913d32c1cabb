/*
 * Tests how a voice context turns source ids into modulators, in what order modulators start with
 * a voice, how each voice vector keeps and steps its modulator blocks, and where the per-slot
 * records lie in memory. The fixture builds a patch context, a voice context that falls back to
 * it, and a patch object that holds the modulator list and a selector. Tests add slots, point
 * selectors at their ids so that the slots have listeners, then allocate voices and attach records
 * to the voice's vector before running anything. Order is observed through a shared log, the rest
 * through model counters and output lanes.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "SubRate/Components/Modulator/ModulationProcessor.h"
#include "SubRate/Components/Modulator/VoiceModelSources.h"
#include "SubRate/Components/Modulator/VoiceModulatorRecord.h"
#include "SubRate/Components/Modulator/VoiceModulators.h"
#include "SubRate/Modulation/ProcessWideModulationSources.h"
#include "core/Engine/Voice/FakeVoicePatch.h"
#include "core/SubRate/Components/Modulator/ModulatorTestSupport.h"
#include "TestSupport/AllocationCounter.h"

namespace Quorvane {
namespace VoiceModulatorsTests {

using Testing::AllocationCountingScope;
using Testing::ContextHolder;
using Testing::Int;
using Testing::LanesOf4;
using Testing::SettableSource;
using Testing::TestModel;
using Testing::TestModelsInstalled;
using Testing::VoiceFixture;

// Type numbers as the slot's type parameter takes them; the same numbers come back in a record's
// builtType once a block is built.
constexpr int kLFO = 1;
constexpr int kProcessor = 8;
constexpr int kVectorEG = 9;

// Voice components with `count` sources; source 1 has no outputs.
class FakeVoiceComponents : public VoiceModelSources {
public:
    explicit FakeVoiceComponents(int count) : mCount(count) {}
    int GetVoiceModelSourceCount() const override { return mCount; }
    ModulationSource* GetVoiceModelSource(int index) const override
    {
        // Source 1 stands for a component without outputs: its four ids stay reserved, so source 2
        // still begins at 839, but a lookup of 835 gives null.
        if (index == 1)
            return ModulationSourceOff::Find();
        // The mask keeps the index inside the four-element array. The cast is needed because this
        // const method must return a mutable source.
        return const_cast<SettableSource*>(&sources[index & 3]);
    }
    std::array<SettableSource, 4> sources;

private:
    int mCount;
};

// A source of the patch's own context that logs its reads.
class LoggingSource : public SettableSource {
public:
    Float4 GetValue(const ModulationSourceData& data, int output) const override
    {
        // Reads are recorded only while a test has installed a log, so lookups and setup outside
        // that window leave no entries.
        if (TestModel::sLog != nullptr)
            TestModel::sLog->push_back("patch source");
        return SettableSource::GetValue(data, output);
    }
};

class PatchContext : public ModulationContext {
public:
    PatchContext() : ModulationContext(nullptr, "Modulation Source Patch", "Modulation Target Patch") {}
    ModulationSource* FindModulationSource(int id) const override
    {
        // Only id 575 is known here; null for the rest lets a test tell a fallback hit from a
        // miss.
        return id == 575 ? const_cast<LoggingSource*>(&source) : nullptr;
    }
    LoggingSource source;
};

class VoiceModulatorsTest : public testing::Test {
protected:
    VoiceModulatorsTest()
    {
        // The list and the selector become children of one patch whose context is the voice, so
        // ids chosen in the selector resolve against this voice's slots.
        patch.AddChildObject(&voice.GetModulators());
        patch.context = &voice;
        patch.AddChildObject(&selector);
    }
    // The children are members of this fixture, so they are detached here, before member
    // destruction starts.
    ~VoiceModulatorsTest() override { patch.RemoveChildObjects(0, patch.GetNumChildren(), false); }

    VoiceModulatorList& List() { return voice.GetModulators(); }
    DynamicVoiceModulator& Slot(int index) { return *List().GetTypedSlot(index); }
    // Appends one slot and then sets its type; the new slot is reached as the last one, so slot
    // numbers follow the order of the calls.
    void AddSlot(int type)
    {
        List().CreateChildObject(-1, 1, Object::DIRECT);
        Slot(List().GetSlotCount() - 1).GetTypeParameter().SetValue(Int(type), Object::DIRECT);
    }

    // Declaration order matters from here on: the context is installed before the models and the
    // voice are built, and patchContext and components exist before voice takes their addresses.
    // Destruction runs in reverse.
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    TestModelsInstalled mModels;
    PatchContext patchContext;
    FakeVoiceComponents components{3};
    VoiceModulators voice{&patchContext, 7, &components};
    ContextHolder patch{"Patch"};
    ModulationSourceSelector selector{"Route", &voice, -1};
};

TEST_F(VoiceModulatorsTest, TheContextAndItsIds)
{
    EXPECT_TRUE(voice.IsVoiceContext());
    EXPECT_EQ(voice.GetFallbackContext(), &patchContext);
    EXPECT_EQ(voice.GetSetting(), 7);
    // Voice-model ids follow the list's 128 ids, four per source: 703 + 128 = 831 is the first,
    // and 831 + 3 * 4 - 1 = 842 the last.
    EXPECT_EQ(voice.GetLastSourceId(), 842);
    EXPECT_EQ(List().GetFirstId(), 703);
    EXPECT_EQ(List().GetIdCapacity(), 128);
    EXPECT_STREQ(List().GetName(), "Modulators");

    AddSlot(0);
    AddSlot(kVectorEG);
    struct Case {
        int id;
        ModulationSource* expected;
    };
    // Each slot owns four consecutive ids whatever its type, so slot 1 covers 703 + 4 = 707 to
    // 710, and the Off slot before it still uses up 703 to 706.
    const Case cases[] = {
        {703, nullptr},                   // an Off slot offers nothing
        {708, &Slot(1)},                  // slot 1, output 2
        {710, &Slot(1)},
        {711, nullptr},                   // no slot 2
        {831, &components.sources[0]},    // voice-model source 0, output 0
        {832, nullptr},                   // that source has output 0 only
        {835, nullptr},                   // source 1 has no outputs
        {839, &components.sources[2]},
        {843, nullptr},                   // past the last id
        {310, PatchVoiceCount::Find()},
    };
    for (const Case& c : cases)
        EXPECT_EQ(voice.FindModulationSource(c.id), c.expected) << c.id;
    EXPECT_NE(PatchVoiceCount::Find(), nullptr);
    // The voice has no source 575 of its own, so the lookup has to go on to the fallback context.
    EXPECT_EQ(GetModulationSource(&voice, 575), &patchContext.source);
}

TEST_F(VoiceModulatorsTest, OnePatchVoiceCountForAllPatches)
{
    VoiceModulators other(nullptr, 0, nullptr);
    EXPECT_EQ(other.FindModulationSource(310), voice.FindModulationSource(310));
    // Without components the ids end with the list: 703 + 128 - 1 = 830, which is why 831 finds
    // nothing.
    EXPECT_EQ(other.GetLastSourceId(), 830);
    EXPECT_EQ(other.FindModulationSource(831), nullptr);
}

TEST_F(VoiceModulatorsTest, ProcessorsReadingOnlyCommonSourcesStartFirst)
{
    AddSlot(kProcessor);  // reads slot 2: a voice source
    AddSlot(kVectorEG);
    AddSlot(kVectorEG);
    AddSlot(kProcessor);  // reads the patch's source 575: common
    // Id 711 is 703 + 2 * 4, the first output of slot 2. It is chosen after all the slots are
    // added because the id resolves to nothing while slot 2 is absent.
    static_cast<ModulationProcessor*>(Slot(0).GetObject())->GetSource().SetValue(Int(711), Object::DIRECT);
    static_cast<ModulationProcessor*>(Slot(3).GetObject())->GetSource().SetValue(Int(575), Object::DIRECT);
    EXPECT_TRUE(static_cast<ModulationProcessor*>(Slot(0).GetObject())->UsesVoiceSource());
    EXPECT_FALSE(static_cast<ModulationProcessor*>(Slot(3).GetObject())->UsesVoiceSource());
    // Every slot needs a listener to run.
    selector.SetValue(Int(703), Object::DIRECT);
    ModulationSourceSelector second{"Second", &voice, -1};
    ModulationSourceSelector third{"Third", &voice, -1};
    ModulationSourceSelector fourth{"Fourth", &voice, -1};
    patch.AddChildObject(&second);
    patch.AddChildObject(&third);
    patch.AddChildObject(&fourth);
    // With 703 on the fixture's selector, ids 707, 711 and 715 give slots 1, 2 and 3 one listener
    // each.
    second.SetValue(Int(707), Object::DIRECT);
    third.SetValue(Int(711), Object::DIRECT);
    fourth.SetValue(Int(715), Object::DIRECT);

    VoiceFixture fixture(8);
    VoiceInitialState* state = fixture.initialStates.Acquire(&fixture.patch, MidiMessage(0x90, 60, 100));
    Voice* started = fixture.pool.AllocateVoice(state, nullptr, nullptr);
    ASSERT_NE(started, nullptr);
    VoiceModulatorRecords records;
    // This vector has no sub-rate storage set up, so the modulators find their records directly in
    // the block given here.
    started->GetVector()->SetBlocks(&records, nullptr, -1);

    std::vector<std::string> log;
    // The log is installed only around the start call, so earlier reads do not count, and the
    // static pointer is cleared before the local vector goes away.
    TestModel::sLog = &log;
    voice.StartVoiceModulators(*started);
    TestModel::sLog = nullptr;
    // Slot 3 (common source) first, then slots 0, 1, 2 in order: slot 0
    // reads nothing that logs; the vector envelopes log their restarts.
    EXPECT_EQ(log, (std::vector<std::string>{"patch source", "Vector EG", "Vector EG"}));
    // The three extra selectors are locals and die before the fixture's destructor runs, so they
    // must leave the patch now. They are the last of five children, starting at index 2.
    patch.RemoveChildObjects(patch.GetNumChildren() - 3, 3, false);
}

TEST_F(VoiceModulatorsTest, VectorsKeepOneBlockPerSlotAndStepTheirActiveLanes)
{
    AddSlot(kLFO);
    AddSlot(kVectorEG);
    selector.SetValue(Int(703), Object::DIRECT);  // only slot 0 is listened to

    VoiceFixture fixture(8);
    // Both voices must share one vector, since the records below are attached to a single one; the
    // assertion on the second voice's vector confirms it.
    fixture.patch.singleList = true;
    std::vector<Voice*> voices;
    for (int note = 60; note < 62; ++note) {
        VoiceInitialState* state = fixture.initialStates.Acquire(&fixture.patch, MidiMessage(0x90, note, 100));
        voices.push_back(fixture.pool.AllocateVoice(state, nullptr, nullptr));
        ASSERT_NE(voices.back(), nullptr);
        ASSERT_TRUE(voices.back()->Start(1));
    }
    SoundingVoiceVector& vector = *voices[0]->GetVector();
    ASSERT_EQ(voices[1]->GetVector(), &vector);
    VoiceModulatorRecords records;
    vector.SetBlocks(&records, nullptr, -1);
    const VoiceVectorList& list = fixture.patch.GetVoiceList(vector.GetListIndex());

    {
        // Covers the first step of the vector, in which the blocks for both slots are built, so
        // building a block must not allocate either.
        AllocationCountingScope count;
        List().ProcessVoiceVectors(list);
        EXPECT_EQ(count.GetCount(), 0u);
    }
    auto& lfo = *static_cast<TestModel*>(Slot(0).GetObject());
    auto& eg = *static_cast<TestModel*>(Slot(1).GetObject());
    EXPECT_EQ(records.records[0].builtType, kLFO);
    EXPECT_EQ(records.records[1].builtType, kVectorEG);
    EXPECT_EQ(lfo.restarts, 2);  // the two sounding lanes of the new block
    // A step serves the whole vector: two sounding lanes cause two restarts but a single step.
    EXPECT_EQ(lfo.steps, 1);
    EXPECT_EQ(eg.steps, 0);      // no listener: output 0 zeroed, no step
    const std::uint32_t mask = vector.GetActiveMask();
    auto lanes = LanesOf4(selector.GetValue(vector));
    // Only lanes in the active mask carry the model's value. With lanes 0 and 1 sounding, mask
    // 0b0011 expects 1, 1, 0, 0.
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(lanes[lane], (mask >> lane) & 1u ? 1.0f : 0.0f) << lane;
    EXPECT_EQ(Slot(0).GetParamsFor(vector), records.records[0].block);
    ChannelValues channel;
    // Channel values are not a voice vector and own no record, so there is no block to return.
    EXPECT_EQ(Slot(0).GetParamsFor(channel), nullptr);

    // Enable off: output 0 reads 0 and the model does not step.
    Slot(0).GetEnable().SetValue(Int(0), Object::DIRECT);
    List().ProcessVoiceVectors(list);
    EXPECT_EQ(lfo.steps, 1);
    EXPECT_EQ(LanesOf4(selector.GetValue(vector)), (std::array<float, 4>{0, 0, 0, 0}));

    // A new voice while Enable is off starts at 0.
    VoiceInitialState* state = fixture.initialStates.Acquire(&fixture.patch, MidiMessage(0x90, 64, 100));
    Voice* third = fixture.pool.AllocateVoice(state, nullptr, nullptr);
    ASSERT_NE(third, nullptr);
    // The pool may place the third voice in another vector, which has no records attached here, so
    // the check runs only when it joined this one.
    if (third->GetVector() == &vector) {
        Slot(0).StartVoice(*third);
        EXPECT_EQ(records.records[0].block->outputs[0].value[third->GetVectorLane()], 0.0f);
    }

    // A type change rebuilds each vector's block at its next step.
    Slot(0).GetEnable().SetValue(Int(1), Object::DIRECT);
    Slot(0).GetTypeParameter().SetValue(Int(kVectorEG), Object::DIRECT);
    // Changing the type must not reset selectors that point at the slot, as long as the chosen
    // output still exists.
    EXPECT_EQ(selector.GetSourceId(), 703);  // output 0 exists on the new model
    List().ProcessVoiceVectors(list);
    EXPECT_EQ(records.records[0].builtType, kVectorEG);
}

// The records sit at the start of the vector's sub-rate storage, ahead of
// the voice model's block: writing every record leaves the block intact.
// A bare vector (no storage) holds them in its block; storage too small for
// them gives none.
TEST(VoiceModulatorRecordsTest, RecordsPrecedeTheModelBlockInTheVectorStorage)
{
    alignas(16) static unsigned char storage[kVoiceModelSubRateBlockOffset + 64];
    unsigned char* block = storage + kVoiceModelSubRateBlockOffset;
    // A non-zero pattern, because the records are later filled with zeros: a record reaching into
    // the block would change these bytes.
    std::memset(block, 0x5A, 64);
    SoundingVoiceVector vector;
    vector.GetStorage().subRate = storage;
    vector.GetStorage().subRateSize = sizeof storage;
    EXPECT_EQ(GetVoiceModulatorRecords(vector), nullptr) << "no records while the vector has no block";
    vector.SetBlocks(block, nullptr, 0);
    // Once a block is set, the records are found at the start of the storage, not at the block's
    // own address.
    ASSERT_EQ(static_cast<void*>(GetVoiceModulatorRecords(vector)), static_cast<void*>(storage));
    for (int slot = 0; slot < VoiceModulatorRecords::kSlotCount; ++slot) {
        VoiceModulatorRecord* record = GetVoiceModulatorRecord(vector, slot);
        ASSERT_NE(record, nullptr);
        // Clears the full size of each record, so the last slot's final byte is also tested
        // against the block's start.
        std::memset(static_cast<void*>(record), 0, sizeof *record);
    }
    for (int i = 0; i < 64; ++i)
        ASSERT_EQ(block[i], 0x5A) << "byte " << i << " of the model block";

    // Sixteen bytes short of the block's offset, the storage is refused as a whole: even slot 0
    // gets no record.
    vector.GetStorage().subRateSize = kVoiceModelSubRateBlockOffset - 16;
    EXPECT_EQ(GetVoiceModulatorRecord(vector, 0), nullptr);

    VoiceModulatorRecords bare;
    SoundingVoiceVector plain;
    plain.SetBlocks(&bare, nullptr, 0);
    // With no storage set, the block itself is taken as the record array, so slot 3 is its fourth
    // element.
    EXPECT_EQ(GetVoiceModulatorRecord(plain, 3), &bare.records[3]);
}

} // namespace VoiceModulatorsTests
} // namespace Quorvane
