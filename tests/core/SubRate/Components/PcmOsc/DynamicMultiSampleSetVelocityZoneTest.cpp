/*
 * Checks the slot that holds one velocity zone of a multisample set and can swap it between a
 * multisample zone and a wave-sequence zone. The fixture installs the slot list before each test,
 * so the children a set creates are slots, which the tests fetch by index. Changes come in through
 * the type parameter or a recalled protobuf message, and go out through Store, undo or the pause
 * calls the set receives. The undo tests also share a process-wide object finder, set after the
 * tree is built and cleared before its local root goes. The last test hands the written bytes to
 * protoc, so the format is checked apart from the code's own reader.
 */
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZone.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

#include "Bank/PCM/MultiSampleBase.h"
#include "Database/MultiSampleSet.h"
#include "Parameter/Catalogue/VelocityZoneDescriptors.h"
#include "SubRate/Components/PcmOsc/DynamicMultiSampleSetVelocityZoneList.h"
#include "SubRate/Components/PcmOsc/MultiSampleSetVelocityZone.h"
#include "SubRate/Components/PcmOsc/WaveSequenceVelocityZone.h"
#include "Storage/UndoManager.h"
#include "Storage/UndoableAction.h"
#include "TestSupport/ProtocDecode.h"
#include "TestSupport/ToolRun.h"
#include "VelocityZoneBankFixture.h"
#include "core/Storage/ObjectTestSupport.h"

namespace Quorvane {
namespace DynamicMultiSampleSetVelocityZoneTests {

using Entry = MultiSampleSetZone::Entry;
using Slot = DynamicMultiSampleSetVelocityZone;

// ParameterValue is also built from strings and UUIDs in these tests, so numbers are given an
// exact 32-bit type here.
ParameterValue Int(int value)
{
    return ParameterValue(std::int32_t{value});
}

// Puts the slot list on top of the bank fixture, so a set's velocity layers are made of slots
// while a test runs.
class DynamicMultiSampleSetVelocityZoneTest : public Testing::VelocityZoneBankFixture {
protected:
    void SetUp() override
    {
        // The base goes first here and last in TearDown, so the list is installed and uninstalled
        // while the bank fixture is up.
        Testing::VelocityZoneBankFixture::SetUp();
        DynamicMultiSampleSetVelocityZoneList::Install();
    }
    void TearDown() override
    {
        DynamicMultiSampleSetVelocityZoneList::Uninstall();
        Testing::VelocityZoneBankFixture::TearDown();
    }
    // The assertion compares the returned count with the one asked for. On a failure it leaves
    // only this helper, not the calling test, which then stops at its own null checks.
    static void AddZones(MultiSampleSet& set, int count)
    {
        ASSERT_EQ(set.GetVelocityLayers().CreateChildObject(-1, count, Object::DIRECT), count);
    }
    // Reads the Name parameter, the text a user sees. It differs from GetName(), the object name,
    // which for a slot in a set is its index such as "1".
    static std::string NameOf(Slot& slot) { return slot.GetNameParameter().GetRawValue(); }
};

// The slot here stands alone without a set, which shows that its default zone needs no parent.
TEST_F(DynamicMultiSampleSetVelocityZoneTest, ANewSlotIsAMultiSampleZoneNamedByItsPrefix)
{
    Slot slot;
    EXPECT_EQ(slot.GetType(), Slot::kMultiSampleType);
    ASSERT_NE(dynamic_cast<MultiSampleSetVelocityZone*>(slot.GetZone()), nullptr);
    // The inner zone's object name is fixed and doubles as its child name in the slot; the
    // readable name lives in the slot's Name parameter, trailing space included.
    EXPECT_STREQ(slot.GetZone()->GetName(), "Object");
    EXPECT_EQ(NameOf(slot), "MultiSample Zone ");
    const char* children[] = {"Name", "Type", "Object"};
    // An assertion rather than an expectation, because the loop below dereferences three children
    // by index.
    ASSERT_EQ(slot.GetNumChildren(), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_STREQ(slot.GetChildObject(i)->GetName(), children[i]);
    // A new zone starts at level 100, while an entry recalled without a level gets 0.
    EXPECT_EQ(slot.GetZone()->GetLevel(), 100);
    EXPECT_STREQ(slot.GetZone()->GetStorageTypeName(), "ZarnProtocolMessage.MultiSampleSet.VelocityZone");
}

// The converters are not a plain round trip: a stored 0 or 5 reads as type 0, and type 0 is
// written as 1.
TEST_F(DynamicMultiSampleSetVelocityZoneTest, TypeAndChannelConvertersMapTheStoredNumbers)
{
    // The same row layout serves both tables. Reading feeds `stored` and expects `value`; writing
    // feeds `value` and expects `stored`.
    struct Case {
        const ParameterDescriptor* descriptor;
        int stored;
        int value;
    };
    const VelocityZoneDescriptors& d = GetVelocityZoneDescriptors();
    // Reading: a wave-sequencer case is type 1, anything else type 0; a
    // channel outside the three reads as "Stereo".
    const Case reads[] = {{&d.zoneType, 12, 1}, {&d.zoneType, 1, 0}, {&d.zoneType, 0, 0}, {&d.zoneType, 5, 0},
                          {&d.channelSelect, 0, 0}, {&d.channelSelect, 1, 1}, {&d.channelSelect, 2, 2},
                          {&d.channelSelect, 3, 0}, {&d.channelSelect, -1, 0}};
    for (const Case& c : reads)
        EXPECT_EQ(c.descriptor->ConvertValueFromStorage(Int(c.stored)).GetAsInt(), c.value)
            << c.descriptor->GetName() << " " << c.stored;
    // Type 0 is written as 1 and type 1 as 12, while a channel keeps its number.
    const Case writes[] = {{&d.zoneType, 1, 0}, {&d.zoneType, 12, 1}, {&d.channelSelect, 2, 2}};
    for (const Case& c : writes)
        EXPECT_EQ(c.descriptor->ConvertValueToStorage(Int(c.value)).GetAsInt(), c.stored)
            << c.descriptor->GetName() << " " << c.value;
    Entry none;
    Entry wave;
    // Asking for the mutable member is enough to select the oneof case, even though the sequencer
    // message stays empty.
    wave.mutable_wave_sequencer();
    EXPECT_EQ(Slot::TypeOfEntry(none), Slot::kMultiSampleType);
    EXPECT_EQ(Slot::TypeOfEntry(wave), Slot::kWaveSequenceType);
}

// Only the zone inside the slot is replaced on a type change; the slot object, its index and its
// object name must survive.
TEST_F(DynamicMultiSampleSetVelocityZoneTest, TypeChangesKeepThePlaceAndFollowTheNameUntilTheUserNamesIt)
{
    MultiSampleSet set("Set");
    AddZones(set, 3);
    // The middle of three slots is used, so a slip to either neighbour would show.
    Slot* slot = DynamicMultiSampleSetVelocityZoneList::GetZone(set, 1);
    ASSERT_NE(slot, nullptr);
    // With three zones the valid indexes are 0 to 2, and an index on either side yields null
    // instead of a slot.
    EXPECT_EQ(DynamicMultiSampleSetVelocityZoneList::GetZone(set, -1), nullptr);
    EXPECT_EQ(DynamicMultiSampleSetVelocityZoneList::GetZone(set, 3), nullptr);
    struct Step {
        int type;
        const char* name;
    };
    // A new slot is type 0, so each step is a real change. The last one leaves a wave sequence for
    // the checks after the loop.
    const Step steps[] = {{1, "Wave Sequence Zone "}, {0, "MultiSample Zone "}, {1, "Wave Sequence Zone "}};
    for (const Step& step : steps) {
        slot->GetTypeParameter().SetValue(Int(step.type), Object::EDIT);
        EXPECT_EQ(slot->GetType(), step.type);
        EXPECT_EQ(DynamicMultiSampleSetVelocityZoneList::GetZone(set, 1), slot) << "the slot stays in place";
        EXPECT_STREQ(slot->GetName(), "1");
        EXPECT_EQ(NameOf(*slot), step.name);
        // The replacement zone must go back in as the third child, after Name and Type.
        EXPECT_EQ(slot->GetChildIndex(slot->GetZone()), 2);
        const MultiSampleSetVelocityZoneBase* zone = slot->GetZone();
        // For type 0 both sides are null, for type 1 both are the same object, so one comparison
        // covers both kinds.
        EXPECT_EQ(zone->AsWaveSequenceZone(), dynamic_cast<const WaveSequenceVelocityZone*>(zone))
            << "the zone tells its kind";
    }
    auto* wave = dynamic_cast<WaveSequenceVelocityZone*>(slot->GetZone());
    ASSERT_NE(wave, nullptr);
    EXPECT_EQ(wave->GetIndex(), 1) << "the wave sequence knows its lane";
    // A wave-sequence zone takes a velocity without having a multisample, whereas a multisample
    // zone without one refuses it.
    EXPECT_TRUE(wave->AcceptsVelocity(64));
    EXPECT_EQ(wave->GetMultiSample(), nullptr);
    EXPECT_TRUE(wave->IsStereo());
    EXPECT_FALSE(wave->UsesLoadableCaches());

    // Setting the name marks it as edited even with DIRECT. From then on a type change must leave
    // it alone instead of writing the default name of the new kind.
    slot->GetNameParameter().SetValue(ParameterValue("Soft layer"), Object::DIRECT);
    slot->GetTypeParameter().SetValue(Int(0), Object::EDIT);
    EXPECT_EQ(slot->GetType(), 0);
    EXPECT_EQ(NameOf(*slot), "Soft layer") << "a name the user gave stays";
    EXPECT_TRUE(slot->IsNameEdited());
}

// Object names are capped: slot 2999 is the last with its own number, and slot 3000 is called
// ">2999". Lookup by index still tells such slots apart.
TEST_F(DynamicMultiSampleSetVelocityZoneTest, ZonesAreNamedByIndexUpToTheLastNamedOne)
{
    MultiSampleSet set("Set");
    // 3001 zones give indexes 0 to 3000, just one past the last numbered name.
    AddZones(set, 3001);
    const std::pair<int, const char*> names[] = {{0, "0"}, {4, "4"}, {2999, "2999"}, {3000, ">2999"}};
    for (const auto& [index, name] : names) {
        Slot* slot = DynamicMultiSampleSetVelocityZoneList::GetZone(set, index);
        ASSERT_NE(slot, nullptr) << index;
        EXPECT_STREQ(slot->GetName(), name);
    }
    EXPECT_EQ(DynamicMultiSampleSetVelocityZoneList::GetZone(set, 3001), nullptr);
}

// Covers both directions for a mixed set, including entries that do not come back exactly as they
// went in.
TEST_F(DynamicMultiSampleSetVelocityZoneTest, ASetOfBothKindsIsStoredAndRecalledWithItsTypes)
{
    ZarnProtocolMessage::MultiSampleSet message;
    message.set_name("Layers");
    Entry* multi = message.add_velocity_zone();
    multi->mutable_multisample_reference()->set_uuid(MultiSampleUuid(kOffsets).ToBuffer());
    multi->set_level_percent(60.0f);
    // A stored 2 means loop only, which the zone holds as choice 8 and writes back as 2.
    multi->set_sample_start_offset(2);
    Entry* wave = message.add_velocity_zone();
    wave->mutable_wave_sequencer()->set_name("Steps");
    wave->set_level_percent(10.0f);  // not a field of a wave-sequence zone
    message.add_velocity_zone();     // no oneof member: a multisample zone without a multisample
    Entry* multi2 = message.add_velocity_zone();
    multi2->mutable_multisample_reference()->set_uuid(MultiSampleUuid(kStereo).ToBuffer());
    message.add_velocity_zone()->mutable_wave_sequencer();

    MultiSampleSet set("Set");
    // The set starts without zones, so Recall has to create the five slots and give each the type
    // of its entry.
    set.Recall(message);
    ASSERT_EQ(set.GetVelocityLayers().GetNumChildren(), 5);
    const int types[] = {0, 1, 0, 0, 1};
    for (int i = 0; i < 5; ++i) {
        Slot* slot = DynamicMultiSampleSetVelocityZoneList::GetZone(set, i);
        ASSERT_NE(slot, nullptr);
        EXPECT_STREQ(slot->GetName(), std::to_string(i).c_str());
        EXPECT_EQ(slot->GetType(), types[i]) << i;
    }
    MultiSampleSetVelocityZoneBase* first = DynamicMultiSampleSetVelocityZoneList::GetZone(set, 0)->GetZone();
    ASSERT_NE(first->GetMultiSample(), nullptr);
    EXPECT_EQ(first->GetStartOffset(), 8);
    EXPECT_TRUE(first->AcceptsVelocity(64));
    // This zone came from an empty entry, so it has neither a multisample nor a level above 0.
    EXPECT_FALSE(DynamicMultiSampleSetVelocityZoneList::GetZone(set, 2)->GetZone()->AcceptsVelocity(64));

    ZarnProtocolMessage::MultiSampleSet written;
    set.Store(written);
    ASSERT_EQ(written.velocity_zone_size(), 5);
    EXPECT_EQ(written.velocity_zone(0).sample_start_offset(), 2);
    EXPECT_EQ(written.velocity_zone(0).level_percent(), 60.0f);
    EXPECT_EQ(written.velocity_zone(1).wave_sequencer().name(), "Steps") << "the stored sequencer is kept";
    // The 10 percent put into this entry is dropped, because a wave-sequence zone does not store a
    // level.
    EXPECT_EQ(written.velocity_zone(1).level_percent(), 0.0f);
    // The entry had no oneof member when read, but is written with an explicit multisample
    // reference.
    EXPECT_EQ(written.velocity_zone(2).zone_multisample_type_case(), Entry::kMultisampleReference);
    EXPECT_EQ(written.velocity_zone(4).zone_multisample_type_case(), Entry::kWaveSequencer);

    // A plain multisample loaded into the set: one multisample zone.
    Slot* turned = DynamicMultiSampleSetVelocityZoneList::GetZone(set, 1);
    // Slot 1 held the wave sequence "Steps". Giving it a multisample must switch its type as well,
    // without a separate change of the type parameter.
    turned->SetZoneMultiSample(MultiSampleUuid(kStereo));
    EXPECT_EQ(turned->GetType(), 0);
    ASSERT_NE(turned->GetZone()->GetMultiSample(), nullptr);
    EXPECT_EQ(turned->GetZone()->GetMultiSample()->GetName(), "Stereo");
}

// Undo has to restore more than the type: the replaced zone's multisample and level must come back
// too.
TEST_F(DynamicMultiSampleSetVelocityZoneTest, AnEditedTypeChangeIsUndoneWithTheOldZonesSettings)
{
    UndoManager manager{1000, 0};
    Testing::FakePerformance root{""};
    root.mUndoManager = &manager;
    MultiSampleSet set("Set");
    root.AddChildObject(&set);
    // The finder lets undo actions locate objects below this root. It is global and refers to a
    // local, so it is cleared before the test ends.
    UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&root));
    AddZones(set, 2);
    Slot* slot = DynamicMultiSampleSetVelocityZoneList::GetZone(set, 1);
    auto* zone = dynamic_cast<MultiSampleSetVelocityZone*>(slot->GetZone());
    ASSERT_NE(zone, nullptr);
    zone->GetMultiSampleParameter().SetValue(ParameterValue(MultiSampleUuid(kOffsets)), Object::DIRECT);
    // 60 differs from the 100 of a new zone, so a zone merely rebuilt with defaults would be
    // noticed after the undo.
    zone->GetLevelParameter().SetValue(Int(60), Object::DIRECT);

    // EDIT is what records an undoable action; the setup above uses DIRECT.
    slot->GetTypeParameter().SetValue(Int(Slot::kWaveSequenceType), Object::EDIT);
    EXPECT_EQ(slot->GetType(), Slot::kWaveSequenceType);
    ASSERT_TRUE(manager.CanUndo());
    ASSERT_TRUE(manager.Undo());

    // The slot is fetched again, since the test does not rely on undo keeping the same slot
    // object.
    slot = DynamicMultiSampleSetVelocityZoneList::GetZone(set, 1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->GetType(), Slot::kMultiSampleType);
    EXPECT_EQ(NameOf(*slot), "MultiSample Zone ");
    ASSERT_NE(slot->GetZone()->GetMultiSample(), nullptr);
    EXPECT_EQ(slot->GetZone()->GetMultiSample()->GetName(), "Offsets");
    EXPECT_EQ(slot->GetZone()->GetLevel(), 60);
    UndoableAction::SetObjectFinder(nullptr);
    // The set is declared after root and so is destroyed first. It is taken out beforehand, so
    // that root does not still list a child that has gone.
    root.RemoveChildObjects(0, 1, false);
}

// The set's answer is derived from its zones and must follow each way a zone can change: its
// multisample, its type, or a recall of the whole set.
TEST_F(DynamicMultiSampleSetVelocityZoneTest, TheSetKnowsWhetherAnyZoneLoadsItsCaches)
{
    MultiSampleSet set("Set");
    EXPECT_FALSE(set.UsesLoadableCaches()) << "no zones";
    AddZones(set, 2);
    EXPECT_FALSE(set.UsesLoadableCaches()) << "no multisamples";
    Slot* slot = DynamicMultiSampleSetVelocityZoneList::GetZone(set, 1);
    auto* zone = dynamic_cast<MultiSampleSetVelocityZone*>(slot->GetZone());
    ASSERT_NE(zone, nullptr);
    zone->GetMultiSampleParameter().SetValue(ParameterValue(MultiSampleUuid(kOffsets)), Object::DIRECT);
    EXPECT_TRUE(set.UsesLoadableCaches());
    // The UUID is well formed but names a bank that is not loaded, so there is no multisample and
    // there are no caches to load.
    zone->GetMultiSampleParameter().SetValue(ParameterValue(MultiSampleUuid(0, kBank + 1)), Object::DIRECT);
    EXPECT_FALSE(set.UsesLoadableCaches()) << "a bank that is not loaded";
    zone->GetMultiSampleParameter().SetValue(ParameterValue(MultiSampleUuid(kStereo)), Object::DIRECT);
    EXPECT_TRUE(set.UsesLoadableCaches());
    slot->GetTypeParameter().SetValue(Int(Slot::kWaveSequenceType), Object::DIRECT);
    EXPECT_FALSE(set.UsesLoadableCaches()) << "the zone became a wave sequence";

    ZarnProtocolMessage::MultiSampleSet message;
    // The wave sequence comes first on purpose: the set must look past a zone that says no to find
    // the second one.
    message.add_velocity_zone()->mutable_wave_sequencer();
    message.add_velocity_zone()->mutable_multisample_reference()->set_uuid(MultiSampleUuid(kOffsets).ToBuffer());
    set.Recall(message);
    EXPECT_TRUE(set.UsesLoadableCaches());
    // Only the wave-sequence entry remains, so the second recall must also drop the surplus zone
    // left by the first.
    message.mutable_velocity_zone()->RemoveLast();
    set.Recall(message);
    EXPECT_FALSE(set.UsesLoadableCaches());
}

// A set whose patch sounds: it cannot be modified directly and has `busy`
// voices in use, each release step ending one. It notes what held when the
// paused task ran.
class SoundingSet final : public MultiSampleSet {
public:
    explicit SoundingSet(int busy) : MultiSampleSet("Set"), mBusy(busy) {}
    // Refusing direct changes makes the slot take the paused path when it replaces its zone.
    bool CanModifyDirectly() override { return false; }
    // Sums the deltas, so paired pauses and resumes bring the count back to 0.
    void AdjustSubratePauseCount(int delta) override { pauseCount += delta; }
    bool HasVoicesInUse() override { return mBusy > 0; }
    // With two busy voices, two calls are needed before HasVoicesInUse() turns false.
    void ReleaseVoicesInUse() override
    {
        ++releases;
        --mBusy;
    }
    // Wraps the real implementation and passes it a probe, which runs at the moment the task
    // would. It sees the pause count and the releases as they stand just before the zone is
    // replaced.
    void PauseSubrateWhileRunningTask(const std::function<void()>& task) override
    {
        ++pauses;
        MultiSampleSet::PauseSubrateWhileRunningTask([&] {
            pauseSeen = pauseCount;
            releasesSeen = releases;
            if (watched != nullptr)
                watchedPausing = watched->IsPausing() && watched->CanModifyDirectly();
            // An empty std::function throws when called, so a pause without a task is let through.
            if (task)
                task();
        });
    }

    // Set by the test after the zones are made. Inside the pause this slot must allow direct
    // changes, although the set itself still refuses them.
    Slot* watched = nullptr;
    int pauses = 0;
    int pauseCount = 0;
    // -1 means that no paused task has run yet, which a count of 0 could not tell.
    int pauseSeen = -1;
    int releases = 0;
    int releasesSeen = -1;
    bool watchedPausing = false;

private:
    int mBusy;
};

// The type change is complete when SetValue returns: voices released, zone replaced under pause,
// and pauses undone.
TEST_F(DynamicMultiSampleSetVelocityZoneTest, ATypeChangeWaitsForTheSetsVoicesAndRunsPaused)
{
    UndoManager manager{1000, 0};
    Testing::FakePerformance root{""};
    root.mUndoManager = &manager;
    SoundingSet set(2);
    root.AddChildObject(&set);
    UndoableAction::SetObjectFinder(UndoableAction::MakeTreeFinder(&root));
    AddZones(set, 3);
    Slot* slot = DynamicMultiSampleSetVelocityZoneList::GetZone(set, 1);
    ASSERT_NE(slot, nullptr);
    EXPECT_FALSE(slot->CanModifyDirectly()) << "the set sounds";
    set.watched = slot;

    slot->GetTypeParameter().SetValue(Int(Slot::kWaveSequenceType), Object::EDIT);
    EXPECT_EQ(slot->GetType(), Slot::kWaveSequenceType);
    EXPECT_GE(set.pauses, 1);
    // The count is taken inside the task, so 2 proves the order: both releases came before the
    // replacement, not just at some time during the edit.
    EXPECT_EQ(set.releasesSeen, 2) << "both voices were released before the replacement";
    EXPECT_EQ(set.pauseSeen, 2) << "the set's own pause and the slot's, handed up";
    EXPECT_TRUE(set.watchedPausing) << "the slot counts as paused meanwhile";
    // Two pauses were open during the task, and both must be closed again by now.
    EXPECT_EQ(set.pauseCount, 0);
    EXPECT_FALSE(slot->IsPausing());
    EXPECT_EQ(DynamicMultiSampleSetVelocityZoneList::GetZone(set, 1), slot);

    // Undoing it is paused the same way; no voice sounds any more.
    const int pauses = set.pauses;
    // Reset so that the check after the undo can only pass if a new paused task has run.
    set.pauseSeen = -1;
    ASSERT_TRUE(manager.Undo());
    slot = DynamicMultiSampleSetVelocityZoneList::GetZone(set, 1);
    ASSERT_NE(slot, nullptr);
    EXPECT_EQ(slot->GetType(), Slot::kMultiSampleType);
    EXPECT_GT(set.pauses, pauses);
    EXPECT_GE(set.pauseSeen, 1);
    // The busy count reached 0 in the first change, so undo finds no voice to release and the
    // total stays at 2.
    EXPECT_EQ(set.releases, 2);
    EXPECT_EQ(set.pauseCount, 0);
    UndoableAction::SetObjectFinder(nullptr);
    root.RemoveChildObjects(0, 1, false);
}

// A sequence with a text, a 16-byte UUID, a wrapped flag and an empty submessage. The last carries
// nothing but its presence, which a field-by-field copy could easily lose.
ZarnProtocolMessage::WaveSequencer StoredSequence()
{
    ZarnProtocolMessage::WaveSequencer sequence;
    sequence.set_name("Steps");
    sequence.set_copied_from_uuid(std::string("SequenceOfSteps!"));
    sequence.mutable_sync_all_notes()->set_value(true);
    sequence.mutable_rhythmic_step_generator();
    return sequence;
}

// The zone must keep the sequence message whole, so equality is checked on serialized bytes rather
// than on single fields.
TEST_F(DynamicMultiSampleSetVelocityZoneTest, AWaveSequenceZoneWritesBackTheSequenceItRead)
{
    const ZarnProtocolMessage::WaveSequencer sequence = StoredSequence();
    ZarnProtocolMessage::MultiSampleSet message;
    *message.add_velocity_zone()->mutable_wave_sequencer() = sequence;
    message.add_velocity_zone()->mutable_wave_sequencer();

    MultiSampleSet set("Set");
    set.Recall(message);
    ZarnProtocolMessage::MultiSampleSet written;
    set.Store(written);
    ASSERT_EQ(written.velocity_zone_size(), 2);
    EXPECT_EQ(written.velocity_zone(0).wave_sequencer().SerializeAsString(), sequence.SerializeAsString());
    // The entire entry matches too, because a wave-sequence zone adds no fields of its own beside
    // the sequencer.
    EXPECT_EQ(written.velocity_zone(0).SerializeAsString(), message.velocity_zone(0).SerializeAsString());
    EXPECT_EQ(written.velocity_zone(1).zone_multisample_type_case(), Entry::kWaveSequencer);
    // An empty sequence stays empty: the oneof case is kept, but no defaults are filled in.
    EXPECT_EQ(written.velocity_zone(1).wave_sequencer().ByteSizeLong(), 0u);

    // Read again as the other kind and back: the default sequence.
    Slot* slot = DynamicMultiSampleSetVelocityZoneList::GetZone(set, 0);
    Entry multi;
    multi.mutable_multisample_reference();
    // Recalling the other kind replaces the zone, and the sequence it held goes with it.
    slot->RecallZone(multi);
    EXPECT_EQ(slot->GetType(), Slot::kMultiSampleType);
    Entry waveOnly;
    waveOnly.mutable_wave_sequencer();
    slot->RecallZone(waveOnly);
    auto* wave = dynamic_cast<WaveSequenceVelocityZone*>(slot->GetZone());
    ASSERT_NE(wave, nullptr);
    // "Steps" must not reappear from the earlier zone; the new one holds just what the last entry
    // gave it.
    EXPECT_EQ(wave->GetWaveSequencerMessage().ByteSizeLong(), 0u);
}

// The schema folders of the source tree, beside the tests.
using TestSupport::SourceRoot;

// Decoding with protoc checks field names, order and bytes against the schema itself, which a
// Store and Recall round trip cannot do.
TEST_F(DynamicMultiSampleSetVelocityZoneTest, AWrittenSetDecodesWithTheSchemaTool)
{
    MultiSampleSet set("Set");
    set.GetNameParameter().SetValue(ParameterValue("Layers"), Object::DIRECT);
    AddZones(set, 3);
    auto* multi =
        dynamic_cast<MultiSampleSetVelocityZone*>(DynamicMultiSampleSetVelocityZoneList::GetZone(set, 0)->GetZone());
    ASSERT_NE(multi, nullptr);
    multi->GetMultiSampleParameter().SetValue(ParameterValue(MultiSampleUuid(kOffsets)), Object::DIRECT);
    // Choices and stored numbers differ: choice 2 is written as 11, and choice 8, loop only, as 2.
    multi->GetStartOffsetParameter().SetValue(Int(2), Object::DIRECT);
    multi->GetAlternateStartOffsetParameter().SetValue(Int(8), Object::DIRECT);
    multi->GetDetuneParameter().SetValue(Int(-5), Object::DIRECT);
    Entry wave;
    *wave.mutable_wave_sequencer() = StoredSequence();
    DynamicMultiSampleSetVelocityZoneList::GetZone(set, 1)->RecallZone(wave);
    // Zone 2 stays a new multisample zone without a multisample.

    ZarnProtocolMessage::MultiSampleSet message;
    set.Store(message);
    const std::filesystem::path file = std::filesystem::path(mRoot) / "set.bin";
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before the tool opens it. Binary mode keeps the bytes unchanged.
    std::ofstream(file, std::ios::binary) << message.SerializeAsString();
    const std::string decoded =
        TestSupport::RunTool({"protoc", "--proto_path=" + (SourceRoot() / "core").string(),
                              "--proto_path=" + (SourceRoot() / "Modules").string(),
                              "--decode=ZarnProtocolMessage.MultiSampleSet", "Bank/PCM/MultiSampleSet.proto"},
                             file.string(), false)
            .Transcript();
    EXPECT_EQ(decoded.find("failed"), std::string::npos) << decoded;
    // The name, then the multisample zone: its reference, the second
    // additional start (11) and loop only (2), in the schema's order.
    const std::string head = "name: \"Layers\"\n"
                             "velocity_zone {\n"
                             "  multisample_reference {\n"
                             "    uuid: \"Zarn\\002\\000\\000\\000\\000\\002\\007\\000\\000\\000\\000\\000\"\n"
                             "  }\n"
                             "  sample_start_offset: 11\n"
                             "  level_percent: 100\n"
                             "  detune_cents: -5\n"
                             "  alternate_sample_start_offset: 2\n"
                             "  velocity_zone {\n";
    // Only the start is compared, up to the opening of the zone's velocity range.
    EXPECT_EQ(decoded.substr(0, head.size()), head) << decoded;
    // The wave-sequence zone carries its sequence and nothing else.
    const std::string waveText = "velocity_zone {\n"
                             "  wave_sequencer {\n"
                             "    name: \"Steps\"\n"
                             "    sync_all_notes {\n"
                             "      value: true\n"
                             "    }\n"
                             "    rhythmic_step_generator {\n"
                             "    }\n"
                             "    copied_from_uuid: \"SequenceOfSteps!\"\n"
                             "  }\n"
                             "}\n"
                             "velocity_zone {\n";
    // The closing brace in front and the next zone's opening at the end pin the wave-sequence zone
    // on both sides, so an extra field in it would break the match.
    EXPECT_NE(decoded.find("}\n" + waveText), std::string::npos) << decoded;
    // The zone without a multisample writes the null UUID's 16 bytes.
    std::string nulls;
    // protoc prints a zero byte as a backslash and three zeros, so sixteen bytes become 64
    // characters of text.
    for (int i = 0; i < 16; ++i)
        nulls += "\\000";
    // Starting with the wave-sequence text ties this match to the third zone. Its start offsets
    // and detune are at 0 and so are not printed.
    const std::string third = waveText + "  multisample_reference {\n"
                                     "    uuid: \"" + nulls + "\"\n"
                                     "  }\n"
                                     "  level_percent: 100\n"
                                     "  velocity_zone {\n";
    EXPECT_NE(decoded.find(third), std::string::npos) << decoded;
    // The search starts behind the third zone's head, because the sequence in the second zone has
    // a field of the same name that is expected.
    EXPECT_EQ(decoded.find("copied_from_uuid", decoded.find(third) + third.size()), std::string::npos)
        << "a set without an origin writes none";
}

} // namespace DynamicMultiSampleSetVelocityZoneTests
} // namespace Quorvane
