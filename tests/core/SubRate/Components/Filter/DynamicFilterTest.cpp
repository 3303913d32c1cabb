/*
 * Tests a filter slot whose "Type" parameter replaces its model object, from both of its sides.
 * The first tests edit parameters and check the carried settings, the undo steps and the stored
 * message form. The later ones play notes through a SlotVector: the slot fills an audio-rate
 * record in its sub-rate pass, and the voice DSP then renders from that record, so an edit is
 * heard only after an update followed by a render. Expected audio comes from a DSP started fresh
 * on the same record and input, and is compared for exact equality.
 */
#include "SubRate/Components/Filter/DynamicFilter.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <typeinfo>
#include <unistd.h>
#include <vector>

#include "Engine/Context/Context.h"
#include "FilterAllocationCounter.h"
#include "FilterDspHarness.h"
#include "FilterModelTestVoices.h"
#include "FilterVoiceDriver.h"
#include "Parameter/Descriptors/FixedStringListParameterDescriptor.h"
#include "Storage/UndoManager.h"
#include "Storage/UndoableAction.h"
#include "SubRate/Components/Filter/BypassFilter.h"
#include "SubRate/Components/Filter/FilterDspHolder.h"
#include "TestSupport/ProtocDecode.h"

namespace Quorvane::FilterTest {
namespace {

ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// The root of an active performance whose sub-rate side runs: edits are
// undoable and a slot's type change pauses its sub-rate work.
class TestRoot : public ServerObject {
public:
    using ServerObject::ServerObject;
    UndoManagerBase* GetUndoManager() override { return manager; }
    bool IsPerformanceActive() override { return true; }
    bool CanModifyDirectly() override { return false; }
    // Borrowed, and null until the fixture's constructor sets it, so no undoable edit may be made
    // before that.
    UndoManagerBase* manager = nullptr;
};

// Holds one slot under a root with an undo manager. The member order matters: the context is
// installed before the manager, root and slot are built, and is removed only after they are gone.
class DynamicFilterTest : public testing::Test {
protected:
    DynamicFilterTest()
    {
        root.manager = &manager;
        root.AddChildObject(&slot);
        // The finder is set through a static function and outlives the fixture, so the destructor
        // has to clear it. Otherwise it would keep pointing at a destroyed root.
        UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&root));
    }
    ~DynamicFilterTest() override
    {
        UndoableAction::SetObjectFinder(nullptr);
        // The slot is a member of the fixture and not the tree's to delete. It is detached here
        // because members are destroyed in reverse order, which takes the slot away before the
        // root.
        root.RemoveChildObjects(0, root.GetNumChildren(), false);
    }

    // Looks the model up on every call because a type change replaces the object. A reference kept
    // across such a change would dangle.
    FilterBase& Model() { return *slot.GetObject(); }
    // The child must exist in the current model, since the result of the lookup is dereferenced
    // unchecked. Tests for an absent child call FindChildByName themselves.
    int ValueOf(const char* child) { return Model().FindChildByName(child)->GetValue().GetAsInt(); }
    void Set(Object& object, int value) { object.SetValue(Int(value), Object::DIRECT); }
    void Set(const char* child, int value) { Set(*Model().FindChildByName(child), value); }
    // The built-in frequency modulations Off, as the measurements want them.
    void ModulationsOff()
    {
        Set(Model().GetKeyTrackModulation().GetSource(), 0);
        Set(Model().GetLfoModulation().GetSource(), 0);
        Set(Model().GetEgModulation().GetSource(), 0);
    }
    // A user edit of "Type" in a transaction of its own.
    void EditType(int type)
    {
        // One transaction for each edit makes one Undo() take back exactly one type change, which
        // the undo test counts on.
        manager.BeginNewTransaction("type");
        slot.GetTypeParameter().SetValue(Int(type), Object::EDIT);
    }

    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    UndoManager manager{1000, 0};
    TestRoot root{""};
    DynamicFilter slot{"Filter"};
};

TEST_F(DynamicFilterTest, StartsAsAnEnabledBypassAndMakesEveryType)
{
    ASSERT_EQ(slot.GetNumChildren(), 3);
    EXPECT_STREQ(slot.GetChildObject(0)->GetName(), "Enable");
    EXPECT_STREQ(slot.GetChildObject(1)->GetName(), "Type");
    EXPECT_STREQ(slot.GetChildObject(2)->GetName(), "Object");
    EXPECT_TRUE(slot.GetEnable().IsOn());
    EXPECT_EQ(slot.GetType(), DynamicFilterType::Bypass);
    EXPECT_NE(dynamic_cast<BypassFilter*>(slot.GetObject()), nullptr);
    EXPECT_EQ(Model().GetNumChildren(), 0);

    // One row for each type value. A null storageType marks the rows that must give a
    // BypassFilter, and for these the storage name is not compared.
    struct ModelCase {
        int type;
        int fixedCost;
        bool resonance;
        const char* storageType;
    };
    // The last two rows, 16 and -3, lie outside the types and must fall back to the bypass instead
    // of returning null. A fixed cost of 0 does not identify the bypass: types 7 and 15 report 0
    // too and still have resonance.
    const ModelCase cases[] = {
        {0, 0, false, nullptr},
        {1, 3000, false, "TwoPoleLowPassFilter"},
        {2, 3500, false, "FourPoleLowPassFilter"},
        {3, 5100, true, "MultiModeFilter"},
        {4, 7300, true, "FourPoleResonantFilter"},
        {5, 15800, true, "ZR90Filter"},
        {6, 10000, true, "DravnikFilter"},
        {7, 0, true, "VantrelFilter"},
        {8, 4000, true, "MultiModeFilter"},
        {9, 8300, true, "FourPoleResonantFilter"},
        {10, 15700, true, "ZR90Filter"},
        {11, 4100, true, "MultiModeFilter"},
        {12, 8200, true, "FourPoleResonantFilter"},
        {13, 4900, true, "MultiModeFilter"},
        {14, 7400, true, "FourPoleResonantFilter"},
        {15, 0, true, "TwoPoleMultiFilter"},
        {16, 0, false, nullptr},
        {-3, 0, false, nullptr},
    };
    for (const ModelCase& c : cases) {
        // CreateObject hands over a new model without putting it into the slot, so the test has to
        // own it.
        std::unique_ptr<FilterBase> model(slot.CreateObject(c.type));
        ASSERT_NE(model, nullptr) << c.type;
        EXPECT_EQ(model->GetFixedCost(), c.fixedCost) << c.type;
        EXPECT_EQ(model->HasResonance() && model->HasParameters(), c.resonance) << c.type;
        if (c.storageType == nullptr) {
            EXPECT_NE(dynamic_cast<BypassFilter*>(model.get()), nullptr) << c.type;
            continue;
        }
        EXPECT_STREQ(model->GetStorageTypeName(), c.storageType) << c.type;
    }
}

// Same-named settings carry over, each limited by the new model's own
// descriptor; undo brings the old model back with everything it had.
TEST_F(DynamicFilterTest, TypeChangeCarriesSettingsAndUndoRestoresTheOldModel)
{
    // This setup uses direct writes, so it leaves no undo step. The undo history starts with the
    // first EditType below, with type 4 as the oldest state that can be reached.
    slot.GetTypeParameter().SetValue(Int(4), Object::DIRECT);  // "LPF 4-pole"
    Set(Model().GetFrequency(), 13700);
    Set(Model().GetResonance(), 4000);
    Set(Model().GetInputTrim(), 5000);
    Set(Model().GetOutputLevel(), 7000);
    Set(Model().GetMacroControl(), 0);
    Set(Model().GetLfoModulation().GetSource(), 0);
    Set("Resonance Type", 1);
    Set("Resonance Bass", 1);

    // The high pass has a "Resonance Bass" but no "Resonance Type", so the first carries over and
    // the second has nowhere to go.
    EditType(8);  // "HPF 2-pole"
    ASSERT_EQ(slot.GetType(), static_cast<DynamicFilterType>(8));
    EXPECT_EQ(Model().GetFrequency().GetIntValue(), 13700);
    EXPECT_EQ(Model().GetResonance().GetIntValue(), 4000);
    EXPECT_EQ(Model().GetInputTrim().GetIntValue(), 5000);
    EXPECT_EQ(Model().GetOutputLevel().GetIntValue(), 7000);
    EXPECT_FALSE(Model().GetMacroControl().IsOn());
    EXPECT_EQ(ValueOf("Resonance Bass"), 1);
    EXPECT_EQ(Model().FindChildByName("Resonance Type"), nullptr);

    // The stored integers are hundredths of a semitone, so this model's upper bound is 13600 and
    // the carried 13700 is limited to it.
    EditType(5);  // "LPF ZR-90": 8 .. 136 semitones
    EXPECT_EQ(Model().GetFrequency().GetIntValue(), 13600);
    EXPECT_EQ(Model().GetResonance().GetIntValue(), 4000);
    EXPECT_EQ(Model().FindChildByName("Resonance Bass"), nullptr);

    // Settings carry over only from the model directly before. Type 1 has no resonance to pass on,
    // so the 4000 is lost on the way to type 3, while the input trim survives because both models
    // have it.
    EditType(1);  // "LPF Simple 2-pole": no resonance
    EditType(3);  // "LPF 2-pole": resonance back at its default
    EXPECT_EQ(Model().GetResonance().GetIntValue(), 0);
    EXPECT_EQ(Model().GetInputTrim().GetIntValue(), 5000);

    // The history is 4, 8, 5, 1, 3. Three undos lead from 3 through 1 and 5 back to 8, and the
    // fourth leads to 4.
    ASSERT_TRUE(manager.Undo());
    ASSERT_TRUE(manager.Undo());
    ASSERT_TRUE(manager.Undo());
    EXPECT_EQ(slot.GetType(), static_cast<DynamicFilterType>(8));
    ASSERT_TRUE(manager.Undo());
    ASSERT_EQ(slot.GetType(), static_cast<DynamicFilterType>(4));
    // These values show that the old model itself came back. Carrying settings backwards would
    // have left the frequency at the 13600 of type 5 and could not have recovered "Resonance
    // Type", which none of the later models was checked to hold.
    EXPECT_EQ(ValueOf("Resonance Type"), 1);
    EXPECT_EQ(ValueOf("Resonance Bass"), 1);
    EXPECT_EQ(Model().GetFrequency().GetIntValue(), 13700);
    EXPECT_EQ(Model().GetResonance().GetIntValue(), 4000);
    EXPECT_FALSE(Model().GetMacroControl().IsOn());
    EXPECT_EQ(slot.GetNumChildren(), 3);
}

// ----- The type-change action and defaults -----

// A component that counts the defaults recalls it receives.
class CountingComponent : public ServerObject {
public:
    using ServerObject::ServerObject;
    // Counts the call and reports success without passing it on to the base class.
    bool RecallDefaultSettings() override
    {
        ++recalls;
        return true;
    }
    // Belongs to one component, so after a type change it counts only what the new object
    // received.
    int recalls = 0;
};

// A two-type slot whose answer to KeepsSettingsOnTypeChange is fixed by the template argument. Two
// instances that differ in nothing else show that this answer decides whether defaults are
// recalled.
template <bool Keeps>
class CountingSlot : public DynamicTypedObject<CountingComponent>, public SettingsKeepingTypedObject {
public:
    explicit CountingSlot(const char* name) : DynamicTypedObject(name)
    {
        // Static because the slot is given only a pointer to the descriptor, which therefore has
        // to outlive it. Slots of the same template argument share one.
        static const FixedStringListParameterDescriptor kTypes("Counting Types", kTexts, 2, nullptr, false, 0);
        Initialize(&kTypes, Int(0));
    }
    // Ignores the type. A new component for each change is enough, because its counter starts at
    // 0.
    CountingComponent* CreateObject(int type) override { return new CountingComponent(""); }
    bool KeepsSettingsOnTypeChange() override { return Keeps; }

private:
    static constexpr const char* kTexts[2] = {"A", "B"};
};

TEST_F(DynamicFilterTest, ATypeChangeOfASettingsKeepingSlotRecallsNoDefaults)
{
    CountingSlot<true> keeping("Keeping");
    CountingSlot<false> plain("Plain");
    root.AddChildObject(&keeping);
    root.AddChildObject(&plain);
    // The two slots are different classes, so both pointers are cast to their common base for the
    // list.
    for (ServerObject* typed : {static_cast<ServerObject*>(&keeping), static_cast<ServerObject*>(&plain)}) {
        manager.BeginNewTransaction("type");
        // The edit goes through the undoable action, which finds its object from the root. That is
        // why both slots were added to the tree first.
        typed->FindChildByName("Type")->SetValue(Int(1), Object::EDIT);
    }
    EXPECT_EQ(keeping.GetObject()->recalls, 0);
    EXPECT_EQ(plain.GetObject()->recalls, 1);
    // The two slots are locals that end before the root does. They sit at indices 1 and 2, behind
    // the fixture's own slot at 0.
    root.RemoveChildObjects(1, 2, false);
}

// ----- Stored form -----

std::string Bytes(const google::protobuf::Message& message)
{
    return message.SerializeAsString();
}

TEST_F(DynamicFilterTest, ReadsTheStoredCasesOfTheSlot)
{
    using ZarnProtocolMessage::Filter;
    // Stored bytes with the type and "Enable" state that reading them must give.
    struct StoredCase {
        const char* what;
        std::string bytes;
        int type;
        bool enable;
    };
    Filter bypass;
    // Calling the mutable accessor is enough to select this member of the oneof, even though
    // nothing inside it is set.
    bypass.mutable_bypass_filter();
    Filter zr90High;
    zr90High.mutable_zr90_high_pass_filter();
    Filter zr90Low;
    zr90Low.mutable_zr90_low_pass_filter()->mutable_common();
    Filter off;
    // "Enable" is stored as a message of its own, so a stored false can be told from an absent
    // value. The absent one must read as on, as the "no enable" case checks.
    off.mutable_enable()->set_value(false);
    off.mutable_dravnik_filter();
    Filter noEnable;
    noEnable.mutable_vantrel_rev_3_filter();
    // Field 30, length-delimited and empty: a member this schema lacks.
    const std::string unknown("\xf2\x01\x00", 3);
    // The unknown member is built with an explicit length of 3 because its last byte is zero, and
    // a plain C string would stop before it. Its type must read as the bypass, like that of an
    // empty buffer.
    const StoredCase cases[] = {
        {"empty", "", 0, true},
        {"bypass member", Bytes(bypass), 0, true},
        {"HPF ZR-90", Bytes(zr90High), 10, true},
        {"LPF ZR-90", Bytes(zr90Low), 5, true},
        {"enable false", Bytes(off), 6, false},
        {"no enable", Bytes(noEnable), 7, true},
        {"unknown member", unknown, 0, true},
    };
    for (const StoredCase& c : cases) {
        // From a slot of another type with "Enable" off.
        slot.GetTypeParameter().SetValue(Int(3), Object::DIRECT);
        // "Enable" starts off so that the cases expecting true prove that the read switched it on,
        // and did not just leave it as it was.
        Set(slot.GetEnable(), 0);
        ASSERT_TRUE(slot.ReadFromBuffer(c.bytes)) << c.what;
        EXPECT_EQ(static_cast<int>(slot.GetType()), c.type) << c.what;
        EXPECT_EQ(slot.GetEnable().IsOn(), c.enable) << c.what;
    }

    // A buffer that cannot be parsed must be refused before anything changes: type 4 and the
    // frequency 5000 set here have to survive the failed read.
    slot.GetTypeParameter().SetValue(Int(4), Object::DIRECT);
    Set(Model().GetFrequency(), 5000);
    EXPECT_FALSE(slot.ReadFromBuffer("\x0a\x05garbage"));
    EXPECT_EQ(static_cast<int>(slot.GetType()), 4);
    EXPECT_EQ(Model().GetFrequency().GetIntValue(), 5000);

    // A model without resonance ignores a stored resonance.
    Filter resonant;
    // Stores 50 % in the message of the simple two-pole model, which has no resonance of its own,
    // so its unused parameter must stay at 0.
    resonant.mutable_two_pole_low_pass_filter()->mutable_common()->mutable_resonance_percent()->set_value(50.0f);
    ASSERT_TRUE(slot.ReadFromBuffer(Bytes(resonant)));
    EXPECT_EQ(static_cast<int>(slot.GetType()), 1);
    EXPECT_EQ(Model().GetResonance().GetIntValue(), 0);

    // A member without input trim reads as 0 %, not the 100 % of a new model.
    Filter noTrim;
    // Touching only the frequency makes the common part present while the trim stays absent.
    // Absent fields are read as stored zeros, so the new model's own defaults must not show
    // through.
    noTrim.mutable_two_pole_resonant_low_pass_filter()->mutable_common()->mutable_frequency_semitones();
    ASSERT_TRUE(slot.ReadFromBuffer(Bytes(noTrim)));
    EXPECT_EQ(static_cast<int>(slot.GetType()), 3);
    EXPECT_EQ(Model().GetInputTrim().GetIntValue(), 0);
}

TEST_F(DynamicFilterTest, WritesTheTypesMemberAndReadsBackIntoAnotherType)
{
    ZarnProtocolMessage::Filter written;
    slot.Store(written);
    EXPECT_TRUE(written.has_enable());
    // The bypass is written as the absence of a member, which agrees with the read test where an
    // empty message gives type 0. "Enable" is written all the same.
    EXPECT_EQ(written.filter_type_case(), ZarnProtocolMessage::Filter::FILTER_TYPE_NOT_SET);

    slot.GetTypeParameter().SetValue(Int(1), Object::DIRECT);
    // The message is used again, so it is cleared to make sure that what the checks find came from
    // this Store.
    written.Clear();
    slot.Store(written);
    ASSERT_TRUE(written.has_two_pole_low_pass_filter());
    // The trim is still at its default of 100 % and is written nevertheless. Leaving it out would
    // make it read back as 0 %.
    EXPECT_TRUE(written.two_pole_low_pass_filter().common().has_input_trim_percent());
    EXPECT_FALSE(written.two_pole_low_pass_filter().common().has_resonance_percent());

    slot.GetTypeParameter().SetValue(Int(12), Object::DIRECT);
    Set(Model().GetFrequency(), 6000);
    Set(Model().GetResonance(), 2500);
    Set(slot.GetEnable(), 0);
    std::string bytes;
    ASSERT_TRUE(slot.WriteToBuffer(bytes));

    // Starts as another type with "Enable" on, so both have to be changed by the read for the
    // checks to hold.
    DynamicFilter other("Other");
    other.GetTypeParameter().SetValue(Int(6), Object::DIRECT);
    ASSERT_TRUE(other.ReadFromBuffer(bytes));
    EXPECT_EQ(static_cast<int>(other.GetType()), 12);
    EXPECT_FALSE(other.GetEnable().IsOn());
    EXPECT_EQ(other.GetObject()->GetFrequency().GetIntValue(), 6000);
    EXPECT_EQ(other.GetObject()->GetResonance().GetIntValue(), 2500);
    std::string again;
    ASSERT_TRUE(other.WriteToBuffer(again));
    // Writing the read slot again must give identical bytes, which also covers the settings not
    // compared one by one above.
    EXPECT_EQ(again, bytes);
}

TEST_F(DynamicFilterTest, ProtocDecodesAWrittenSlot)
{
    slot.GetTypeParameter().SetValue(Int(10), Object::DIRECT);
    std::string bytes;
    ASSERT_TRUE(slot.WriteToBuffer(bytes));
    // Decodes the bytes with the schema file instead of the classes that wrote them, so a member
    // that did not match the schema would not appear under its name. The decoded text is added to
    // each failure message.
    const std::string decoded = TestSupport::DecodeWithProtoc(bytes, "ZarnProtocolMessage.Filter",
                                                              "SubRate/Components/Filter/Filter.proto");
    EXPECT_NE(decoded.find("enable {"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("zr90_high_pass_filter {"), std::string::npos) << decoded;
    EXPECT_NE(decoded.find("frequency_semitones {"), std::string::npos) << decoded;
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
}

// ----- Sub-rate side -----

// One voice vector playing the slot: its record, its filter sub-rate
// storage and the filter part of its voice DSP.
class SlotVector {
public:
    // Gives one note for each lane from lane 0 on. With fewer than four notes the remaining lanes
    // start without one.
    explicit SlotVector(std::initializer_list<int> notes) : mVoices(notes) {}

    SoundingVoiceVector& Vector() { return mVoices.GetVector(); }
    FilterSubRateStorage& Storage() { return mVoices.GetStorage(); }

    // A note starts in `lane`: sub-rate side, then the voice DSP.
    void Start(DynamicFilter& slot, int lane)
    {
        // This order is needed: the slot first writes the lane's values to the record, and the DSP
        // then starts the lane from them. The mask has one bit for each lane, so lane 3 is 0x8.
        slot.StartVoiceLane(Vector(), lane, Storage(), record);
        driver.StartLanes(record, FilterLanes::MaskFromBits(1u << lane));
    }
    // Brings parameter edits into the record. Without it, Render would go on using the values of
    // the last pass.
    void Update(DynamicFilter& slot) { slot.UpdateSubRateLanes(Vector(), Storage(), record); }
    // One stereo block of `input` (channel 1 at half level) through the DSP.
    void Render(const Float4* input, Float4* frames)
    {
        // The DSP works in place on `frames`, so the input is copied first and stays usable for a
        // comparison render.
        Fill(input, frames);
        driver.RenderBlock(record, frames, true);
    }
    // Interleaves the channels: frame f goes to indices 2f and 2f + 1, so `frames` must hold
    // kFrames * 2 values. The half level keeps the channels different, so swapping them would be
    // noticed.
    static void Fill(const Float4* input, Float4* frames)
    {
        for (int f = 0; f < kFrames; ++f) {
            frames[2 * f] = input[f];
            frames[2 * f + 1] = input[f] * Float4(0.5f);
        }
    }

    FilterAudioRateRecord record;
    FilterVoiceDriver driver;

private:
    FilterModelTestVoices mVoices;
};

// What a fresh DSP of class `Dsp`, started from the record's block, makes of
// `input`: the vector's DSP after a restart must equal it exactly.
template <class Dsp>
void ExpectFreshStart(const FilterAudioRateRecord& record, const Float4* input, const Float4* rendered)
{
    // A failing ASSERT returns from this helper only. The calling test goes on and is still marked
    // as failed.
    ASSERT_NE(record.GetBlock(), nullptr);
    FilterDspHarness<Dsp> fresh;
    fresh.Start(*record.GetBlock());
    Float4 frames[kFrames * 2];
    SlotVector::Fill(input, frames);
    // Uses the record's current block, so this has to be called after the update and render under
    // test and before the next update.
    fresh.RenderBlock(*record.GetBlock(), frames, true);
    for (int i = 0; i < kFrames * 2; ++i)
        for (int lane = 0; lane < 4; ++lane)
            ASSERT_EQ(rendered[i].GetLane(lane), frames[i].GetLane(lane)) << "sample " << i << " lane " << lane;
}

// "Enable" off stops filtering from the next block; on again, and a type
// change, start every lane at once from the values of that sub-rate pass,
// with nothing of the old state.
TEST_F(DynamicFilterTest, EnableAndTypeChangesWhileLanesRun)
{
    slot.GetTypeParameter().SetValue(Int(3), Object::DIRECT);
    ModulationsOff();
    SlotVector vector({60, 64, 67, 72});
    for (int lane = 0; lane < 4; ++lane)
        vector.Start(slot, lane);
    const std::vector<Float4> noise = WhiteNoise(kFrames * 12, 3u);
    Float4 frames[kFrames * 2];
    int block = 0;
    // Hands out consecutive blocks of noise so that each render gets new input. The test takes 8
    // of the 12 blocks; more than 12 calls would run past the buffer.
    auto next = [&] { return &noise[kFrames * block++]; };
    // Moves the cutoff through 9000, 10000 and 11000 so that the DSP holds state from earlier
    // audio. Leftovers of it would then show up after the restarts below.
    for (int i = 0; i < 3; ++i) {
        Set(Model().GetFrequency(), 9000 + 1000 * i);
        vector.Update(slot);
        vector.Render(next(), frames);
    }
    EXPECT_EQ(vector.driver.holder.GetType(), 3);

    Set(slot.GetEnable(), 0);
    vector.Update(slot);
    // The record gives up its type in the sub-rate pass, and after the next render the holder has
    // no DSP. The samples then come through unchanged, as lane 2 of the first channel shows.
    EXPECT_EQ(vector.record.GetType(), 0);
    const Float4* input = next();
    vector.Render(input, frames);
    EXPECT_EQ(vector.driver.holder.GetDsp(), nullptr);
    for (int f = 0; f < kFrames; ++f)
        ASSERT_EQ(frames[2 * f].GetLane(2), input[f].GetLane(2));

    Set(slot.GetEnable(), 1);
    // The cutoff changes together with the restart, so a start from the old values would differ
    // from the fresh reference.
    Set(Model().GetFrequency(), 7000);
    vector.Update(slot);
    input = next();
    vector.Render(input, frames);
    ExpectFreshStart<TwoPoleResonantFilterDsp>(vector.record, input, frames);

    EditType(9);  // "HPF 4-pole", through the undoable action and its pause
    vector.Update(slot);
    EXPECT_EQ(vector.record.GetType(), 9);
    input = next();
    vector.Render(input, frames);
    EXPECT_EQ(vector.driver.holder.GetType(), 9);
    ExpectFreshStart<FourPoleResonantFilterDsp>(vector.record, input, frames);

    // The sub-rate operations and the DSP allocate nothing.
    Set(slot.GetEnable(), 0);
    {
        // The parameter edit stays outside the counted scope, because only the update and the
        // render are claimed not to allocate. Stop() ends the count before the test framework
        // reports anything.
        AllocationCount allocations;
        vector.Update(slot);
        vector.Render(next(), frames);
        EXPECT_EQ(allocations.Stop(), 0u);
    }
    Set(slot.GetEnable(), 1);
    {
        AllocationCount allocations;
        vector.Update(slot);
        // This scope covers the way back from no DSP to a running one, and a note start in lane 1
        // on top of it.
        vector.Start(slot, 1);
        vector.Render(next(), frames);
        EXPECT_EQ(allocations.Stop(), 0u);
    }
}

// While the slot's sub-rate work is paused neither the per-block update nor
// a starting lane touches the record or the model; the first update after
// the pause rebuilds the block and starts every lane.
TEST_F(DynamicFilterTest, ThePauseLeavesRecordAndModelAlone)
{
    // Only three of the four lanes play at first, so lane 3 is free for the note that starts
    // during the pause.
    slot.GetTypeParameter().SetValue(Int(3), Object::DIRECT);
    ModulationsOff();
    SlotVector vector({60, 64, 67});
    for (int lane = 0; lane < 3; ++lane)
        vector.Start(slot, lane);
    vector.Update(slot);
    const std::vector<Float4> noise = WhiteNoise(kFrames * 4, 11u);
    Float4 frames[kFrames * 2];
    vector.Render(&noise[0], frames);

    // What happens inside one pause and the type expected after it. The cases build on each other:
    // the second sets no type and therefore expects the 6 left by the first.
    struct PauseCase {
        const char* what;
        int typeSetInPause;  // -1: none
        int typeAfter;
    };
    const PauseCase cases[] = {
        {"type change and a note start", 6, 6},
        {"a note start alone", -1, 6},
    };
    int block = 1;
    for (const PauseCase& c : cases) {
        const std::uint32_t generation = vector.record.GetGeneration();
        const std::int32_t type = vector.record.GetType();
        std::vector<unsigned char> before(kFilterBlockStorageSize);
        // Keeps the raw bytes of the whole block storage, so a write to any field of the block
        // would be seen, whatever its type.
        std::memcpy(before.data(), vector.record.GetStorage(), before.size());
        bool ran = false;
        // The expectations inside would pass unnoticed if the task were never run, so `ran`
        // records that it was.
        slot.PauseSubrateWhileRunningTask([&] {
            ran = true;
            EXPECT_TRUE(slot.IsSubratePaused());
            Set(Model().GetFrequency(), 3000);
            // The cutoff has just been set to 3000. This update must not carry it into the record,
            // neither with the old type nor by rebuilding the block.
            vector.Update(slot);
            if (c.typeSetInPause >= 0)
                slot.GetTypeParameter().SetValue(Int(c.typeSetInPause), Object::DIRECT);
            slot.StartVoiceLane(vector.Vector(), 3, vector.Storage(), vector.record);
            // Returns false while paused, and true for the same operation once the pause is over
            // and an update has rebuilt the block.
            EXPECT_FALSE(slot.StartVoiceLanesWithoutCommon(vector.Vector(), FilterLanes::AllLanes(), vector.Storage(),
                                                           vector.record));
            EXPECT_EQ(vector.record.GetGeneration(), generation) << c.what;
            EXPECT_EQ(vector.record.GetType(), type) << c.what;
            EXPECT_EQ(std::memcmp(before.data(), vector.record.GetStorage(), before.size()), 0) << c.what;
        });
        ASSERT_TRUE(ran);
        EXPECT_FALSE(slot.IsSubratePaused());
        vector.Update(slot);
        // In the second case the type stays 6, so only the new generation shows that the block was
        // built again and that the lanes have to restart.
        EXPECT_NE(vector.record.GetGeneration(), generation) << c.what;
        EXPECT_EQ(vector.record.GetType(), c.typeAfter) << c.what;
        EXPECT_TRUE(slot.StartVoiceLanesWithoutCommon(vector.Vector(), FilterLanes::MaskFromBits(0x1u),
                                                      vector.Storage(), vector.record));
        // Block 0 was used before the loop, so the two cases take blocks 1 and 2 of the four.
        const Float4* input = &noise[kFrames * block++];
        vector.Render(input, frames);
        // Both cases end with type 6, so the reference uses the same DSP class each time.
        ExpectFreshStart<DravnikFilterDsp>(vector.record, input, frames);
    }
}

// A Dravnik lane moved into another vector in the middle of a note, with its
// block lane, its DSP lane and its slewed note memory, continues sample for
// sample like the uninterrupted render; without the note memory it does not.
TEST_F(DynamicFilterTest, ALaneCopiedIntoAnotherVectorContinues)
{
    slot.GetTypeParameter().SetValue(Int(6), Object::DIRECT);
    ModulationsOff();
    Set(Model().GetResonance(), 3000);
    for (const bool withNoteMemory : {true, false}) {
        // Set back at the start of each pass, because the one before left the cutoff at 4000.
        Set(Model().GetFrequency(), 12000);
        SlotVector source({60, 62, 64, 65});
        SlotVector destination({70, 72, 74, 76});
        const std::vector<Float4> noise = WhiteNoise(kFrames * 24, 5u);
        Float4 a[kFrames * 2];
        Float4 b[kFrames * 2];
        for (int lane = 0; lane < 4; ++lane)
            source.Start(slot, lane);
        bool differs = false;
        for (int block = 0; block < 24; ++block) {
            // The copy at block 8 falls two blocks after the cutoff step, while the source is
            // still slewing. Had the slew already ended, the pass without note memory could not
            // differ.
            if (block == 6) {
                // The cutoff falls; the source slews down from 120 semitones
                // while the destination's lanes start at the new cutoff.
                Set(Model().GetFrequency(), 4000);
                for (int lane = 0; lane < 4; ++lane)
                    destination.Start(slot, lane);
            }
            if (block == 8) {
                // Copies lane 0 of the source into lane 2 of the destination. It happens before
                // either update of block 8, so both vectors then run that sub-rate pass from the
                // same state.
                ASSERT_TRUE(destination.record.CopyLane(2, 0, source.record));
                if (withNoteMemory) {
                    ASSERT_TRUE(slot.CopySubRateLane(destination.Storage(), 2, destination.record, source.Storage(), 0,
                                                     source.record));
                }
                // The DSP state is moved last and is given the destination's record, whose lane 2
                // already holds the copied values.
                destination.driver.holder.CopyLane(2, 0, source.driver.holder, destination.record);
            }
            source.Update(slot);
            if (block >= 6)
                destination.Update(slot);
            source.Render(&noise[kFrames * block], a);
            if (block < 6)
                continue;
            // Lane 2 of the destination hears what lane 0 of the source hears.
            Float4 input[kFrames];
            // Replaces lane 2 only, so the other lanes keep their own noise and the two renders
            // differ everywhere except in the compared lane.
            for (int f = 0; f < kFrames; ++f)
                input[f] = FilterLanes::WithLane(noise[kFrames * block + f], 2, noise[kFrames * block + f].GetLane(0));
            destination.Render(input, b);
            // Blocks 6 and 7 are rendered to give the destination a running state of its own, but
            // nothing has been copied yet that could be compared.
            if (block < 8)
                continue;
            for (int i = 0; i < kFrames * 2; ++i) {
                if (withNoteMemory) {
                    ASSERT_EQ(b[i].GetLane(2), a[i].GetLane(0)) << "block " << block << " sample " << i;
                }
                differs |= b[i].GetLane(2) != a[i].GetLane(0);
            }
        }
        // The pass without note memory has to differ. This proves that the scenario depends on the
        // slew and that the equality in the other pass means something.
        EXPECT_EQ(differs, !withNoteMemory);
    }
}

} // namespace
} // namespace Quorvane::FilterTest
