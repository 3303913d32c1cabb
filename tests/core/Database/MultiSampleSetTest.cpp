/*
 * Tests a multisample set: its default state, storing and recalling its velocity zones, reading
 * its file and database forms, and pausing audio work while a task changes it. Zones are made by a
 * factory installed for all sets, so the fixture installs a simple test zone and some tests clear
 * the factory to see what a set does without one. Most tests fill a set through AddZones, pass it
 * through a message, buffer, file image or database row, and compare the zones, the name and the
 * copied-from row. The last test replaces the voice and pause hooks with counters instead.
 */
#include "Database/MultiSampleSet.h"

#include "Database/SoundDatabase.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/Context.h"
#include "MultiSampleSetTestZone.h"
#include "SoundLibraryFixture.h"
#include "Storage/ObjectInfo.pb.h"
#include "Storage/StoredFile.h"
#include "Storage/StoredObjectFile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace Quorvane {
namespace {

namespace Db = ZarnProtocolMessage::SoundDatabase;
using Message = ZarnProtocolMessage::MultiSampleSet;

// The parameter type accepts a literal of exactly 16 characters plus its terminator, so a text of
// another length does not compile. The terminator is left out of the buffer.
Uuid TextUuid(const char (&text)[17])
{
    return Uuid::FromBuffer(std::string(text, 16));
}

class MultiSampleSetTest : public SoundLibraryFixture {
protected:
    void SetUp() override
    {
        SoundLibraryFixture::SetUp();
        // An ASSERT failure in SetUp keeps the test body from running, so the tests can rely on an
        // open database.
        ASSERT_TRUE(Library().OpenDatabase());
    }

    // Zones of the set, each with its multisample and level.
    void AddZones(MultiSampleSet& set, const std::vector<std::pair<Uuid, float>>& zones)
    {
        for (const auto& [uuid, level] : zones) {
            // Taken before the child is created: position -1 appends, so the old count is the new
            // zone's index.
            const int index = set.GetVelocityLayers().GetNumChildren();
            // The return value is the number of children created, 1 here and 0 when no factory is
            // set. ASSERT leaves just this helper, not the calling test, so a test has to check
            // the zone count itself where it matters.
            ASSERT_EQ(set.GetVelocityLayers().CreateChildObject(-1, 1, Object::DIRECT), 1);
            MultiSampleSetTestZone* zone = GetTestZone(set, index);
            ASSERT_NE(zone, nullptr);
            zone->multisample = uuid;
            zone->level = level;
        }
    }
    static Message Stored(MultiSampleSet& set)
    {
        Message message;
        set.Store(message);
        return message;
    }

    // Installs the factory again for each test, since every test gets its own fixture object. A
    // test may therefore clear the factory without affecting the next one.
    MultiSampleSetTestZoneFactory mZones;
    Context mContext;
    // Holds a pointer to mContext and so has to be declared after it: members are destroyed in
    // reverse order, which ends the installation while the context still exists.
    Context::ScopedInstall mInstall{&mContext};
};

TEST_F(MultiSampleSetTest, ANewSetIsUnnamedWithoutZonesAtVersionOne)
{
    MultiSampleSet set("Set");
    // The child order is part of what is checked: index 0 is the name and index 1 the zone list,
    // which is the same object that GetVelocityLayers returns.
    ASSERT_EQ(set.GetNumChildren(), 2);
    EXPECT_STREQ(set.GetChildObject(0)->GetName(), "Name");
    EXPECT_STREQ(set.GetChildObject(1)->GetName(), "Velocity Layers");
    EXPECT_EQ(set.GetChildObject(1), &set.GetVelocityLayers());
    EXPECT_EQ(set.GetNameParameter().GetRawValue(), "Unnamed");
    EXPECT_EQ(set.GetVelocityLayers().GetNumChildren(), 0);
    EXPECT_STREQ(set.GetStorageTypeName(), "MultiSampleSet");
    EXPECT_EQ(set.GetStorageVersion(), 1);
    EXPECT_TRUE(set.IsStorable());
    // The list ends with 0. It names the plain multisample type as well, because a set can also be
    // filled from such a row, as the CopyFromDatabase test shows.
    EXPECT_EQ(set.GetDatabaseTypes()[0], Db::DATA_TYPE_MULTISAMPLE_SET);
    EXPECT_EQ(set.GetDatabaseTypes()[1], Db::DATA_TYPE_MULTISAMPLE);
    EXPECT_EQ(set.GetDatabaseTypes()[2], 0);
    EXPECT_STREQ(set.GetVelocityLayers().GetChildStorageTypeName(), "VelocityZone");
    EXPECT_TRUE(set.GetVelocityLayers().CanCreateChildObject());
    // Asking for a zone past the end gives null, which GetTestZone passes on through its
    // dynamic_cast.
    EXPECT_EQ(set.GetVelocityLayers().GetZone(0), nullptr);
}

TEST_F(MultiSampleSetTest, ZonesAreWrittenAndReadInChildOrderReplacingTheOldOnes)
{
    const Uuid a = TextUuid("AAAAAAAAAAAAAAAA");
    const Uuid b = TextUuid("BBBBBBBBBBBBBBBB");
    const Uuid c = TextUuid("CCCCCCCCCCCCCCCC");
    MultiSampleSet set("Set");
    set.GetNameParameter().SetValue(ParameterValue("Layers"), Object::DIRECT);
    // Three different UUIDs and levels, so a swapped, lost or doubled zone would show. Level 0 is
    // included to tell a stored zero from the test zone's default of 100.
    AddZones(set, {{a, 100.0f}, {b, 50.0f}, {c, 0.0f}});

    const Message message = Stored(set);
    EXPECT_EQ(message.name(), "Layers");
    ASSERT_EQ(message.velocity_zone_size(), 3);
    EXPECT_EQ(message.velocity_zone(0).multisample_reference().uuid(), a.ToBuffer());
    EXPECT_EQ(message.velocity_zone(1).multisample_reference().uuid(), b.ToBuffer());
    EXPECT_EQ(message.velocity_zone(2).multisample_reference().uuid(), c.ToBuffer());
    EXPECT_EQ(message.velocity_zone(1).level_percent(), 50.0f);
    // The set was not loaded from a row, so there is no origin to write.
    EXPECT_TRUE(message.copied_from_uuid().empty());

    // A set with other zones takes exactly the three, in order.
    std::string buffer;
    ASSERT_TRUE(set.WriteToBuffer(buffer));
    MultiSampleSet read("Read");
    // Two zones with other contents are in place beforehand. Appending would give five zones and
    // reusing without refilling would keep c, so the checks below tell both from a real
    // replacement.
    AddZones(read, {{c, 10.0f}, {c, 20.0f}});
    ASSERT_TRUE(read.ReadFromBuffer(buffer));
    EXPECT_EQ(read.GetNameParameter().GetRawValue(), "Layers");
    ASSERT_EQ(read.GetVelocityLayers().GetNumChildren(), 3);
    const Uuid expected[] = {a, b, c};
    const float levels[] = {100.0f, 50.0f, 0.0f};
    for (int i = 0; i < 3; ++i) {
        MultiSampleSetTestZone* zone = GetTestZone(read, i);
        ASSERT_NE(zone, nullptr) << i;
        // Names follow the position, so zones made while reading are called "0", "1" and "2" like
        // those added by hand.
        EXPECT_STREQ(zone->GetName(), GetDynamicChildName(i));
        EXPECT_EQ(zone->multisample, expected[i]) << i;
        EXPECT_EQ(zone->level, levels[i]) << i;
    }
    // Comparing the serialized bytes covers the fields that the checks above do not look at.
    EXPECT_EQ(Stored(read).SerializeAsString(), message.SerializeAsString());

    // Five entries give five zones "0" to "4".
    Message five;
    for (int i = 0; i < 5; ++i)
        five.add_velocity_zone()->set_level_percent(static_cast<float>(i));
    read.Recall(five);
    ASSERT_EQ(read.GetVelocityLayers().GetNumChildren(), 5);
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(read.GetVelocityLayers().GetChildObject(i)->GetName(), GetDynamicChildName(i));
        EXPECT_EQ(GetTestZone(read, i)->level, static_cast<float>(i));
        // The entry has no multisample reference, so its UUID reads as an empty string. RecallZone
        // resets the member first, so no value from an earlier recall could remain.
        EXPECT_TRUE(GetTestZone(read, i)->multisample.IsNull()) << "an entry without a member has no multisample";
    }
    // The message has no name, and its empty default replaces "Layers". "Unnamed" is the name of a
    // new set, not a substitute for an empty one.
    EXPECT_EQ(read.GetNameParameter().GetRawValue(), "");
}


TEST_F(MultiSampleSetTest, ASetWithoutZonesWritesNoEntriesAndReadsBackEmpty)
{
    MultiSampleSet empty("Empty");
    const Message message = Stored(empty);
    EXPECT_EQ(message.name(), "Unnamed");
    EXPECT_EQ(message.velocity_zone_size(), 0);
    EXPECT_TRUE(message.copied_from_uuid().empty());

    MultiSampleSet set("Set");
    // Gives the set something to lose: recalling a message without entries has to remove this
    // zone.
    AddZones(set, {{TextUuid("AAAAAAAAAAAAAAAA"), 100.0f}});
    set.Recall(message);
    EXPECT_EQ(set.GetVelocityLayers().GetNumChildren(), 0);
    EXPECT_EQ(set.GetNameParameter().GetRawValue(), "Unnamed");
}

TEST_F(MultiSampleSetTest, OnlySixteenBytesOfARowGiveACopiedFromRecord)
{
    const Uuid origin = TextUuid("OriginOfTheSet!!");
    const long originRow = AddRecord(Db::DATA_TYPE_MULTISAMPLE_SET, "Origin", origin);
    struct Case {
        const char* what;
        std::string bytes;
        std::int64_t rowId;
        std::string written;
    };
    const std::string unknown = TextUuid("NoRowHoldsThis!!").ToBuffer();
    // A row is found by a full 16-byte UUID that exists in the table. Otherwise the row id is 0
    // and nothing is written back, so a 16-byte UUID without a row is dropped as well as one of 15
    // or 17 bytes.
    const Case cases[] = {
        {"the row's UUID", origin.ToBuffer(), originRow, origin.ToBuffer()},
        {"a UUID no row holds", unknown, 0, ""},
        {"empty", "", 0, ""},
        {"15 bytes", origin.ToBuffer().substr(0, 15), 0, ""},
        {"17 bytes", origin.ToBuffer() + "x", 0, ""},
    };
    for (const Case& c : cases) {
        MultiSampleSet set("Set");
        Message message;
        message.set_copied_from_uuid(origin.ToBuffer());
        // Starts each case from a set that has an origin. Without this, an expected row id of 0
        // could just be the initial value instead of proof that the second recall clears it.
        set.Recall(message);
        ASSERT_EQ(set.GetCopiedFromDatabaseRowId(), originRow) << c.what;

        message.set_copied_from_uuid(c.bytes);
        set.Recall(message);
        EXPECT_EQ(set.GetCopiedFromDatabaseRowId(), c.rowId) << c.what;
        EXPECT_EQ(Stored(set).copied_from_uuid(), c.written) << c.what;
    }
}

TEST_F(MultiSampleSetTest, TheStoredFileReaderAcceptsVersionOneOnly)
{
    Message message;
    message.set_name("Old");
    message.add_velocity_zone()->set_level_percent(30.0f);
    ZarnProtocolMessage::ObjectInfo info;
    info.set_name("Old");
    // The version is passed to the serializer directly, which gives images on both sides of 1 that
    // are otherwise the same. Version 1 comes last and shows that the payload itself is readable.
    for (const int version : {0, 2, 1}) {
        std::string image;
        ASSERT_TRUE(StoredFile::Serialize(image, "MultiSampleSet", version, message, &info));
        MultiSampleSet set("Set");
        ZarnProtocolMessage::ObjectInfo read;
        const bool accepted = set.ReadFromFileImage(image, &read);
        EXPECT_EQ(accepted, version == 1) << version;
        // A refused image leaves the new set as it was, still "Unnamed" and without zones, not
        // half filled.
        EXPECT_EQ(set.GetNameParameter().GetRawValue(), version == 1 ? "Old" : "Unnamed") << version;
        EXPECT_EQ(set.GetVelocityLayers().GetNumChildren(), version == 1 ? 1 : 0) << version;
    }

    // The set writes its files as version 1.
    MultiSampleSet set("Set");
    std::string image;
    ASSERT_TRUE(StoredObjectFile::Serialize(set, image, &info));
    MultiSampleSet read("Read");
    // The object info is optional for the reader; null means that the caller does not want it.
    EXPECT_TRUE(read.ReadFromFileImage(image, nullptr));
}

TEST_F(MultiSampleSetTest, WithoutAZoneFactoryTheZonesAreSkippedAndTheRestIsRead)
{
    const Uuid origin = TextUuid("OriginOfTheSet!!");
    const long originRow = AddRecord(Db::DATA_TYPE_MULTISAMPLE_SET, "Origin", origin);
    MultiSampleSet set("Set");
    AddZones(set, {{origin, 100.0f}});
    // Has to come after AddZones, which needs the factory to create its zone.
    MultiSampleSet::SetZoneFactory({});
    EXPECT_FALSE(MultiSampleSet::HasZoneFactory());
    EXPECT_FALSE(set.GetVelocityLayers().CanCreateChildObject());
    EXPECT_EQ(set.GetVelocityLayers().CreateChildObject(-1, 1, Object::DIRECT), 0);

    Message message;
    message.set_name("Solo");
    message.add_velocity_zone();
    message.add_velocity_zone();
    message.set_copied_from_uuid(origin.ToBuffer());
    // The capture has to be ended by GetCapturedStderr before another can start, so it encloses
    // just the recall.
    testing::internal::CaptureStderr();
    set.Recall(message);
    const std::string errors = testing::internal::GetCapturedStderr();

    EXPECT_EQ(set.GetNameParameter().GetRawValue(), "Solo");
    // The old zone is gone although no new ones could be made: the zones are cleared even when the
    // entries are skipped.
    EXPECT_EQ(set.GetVelocityLayers().GetNumChildren(), 0);
    EXPECT_EQ(set.GetCopiedFromDatabaseRowId(), originRow);
    // The output has to start with the prefix, must not contain it a second time, and has one line
    // break. Two skipped entries thus give one message, not one per zone.
    EXPECT_EQ(errors.rfind("ERROR: ", 0), 0u) << errors;
    EXPECT_EQ(errors.find("ERROR: ", 1), std::string::npos) << errors;
    EXPECT_EQ(std::count(errors.begin(), errors.end(), '\n'), 1) << errors;
}

TEST_F(MultiSampleSetTest, CopyFromDatabaseFollowsTheRowsDataType)
{
    const Uuid sine = TextUuid("MultiSampleSine!");
    const long multisampleRow = AddRecord(Db::DATA_TYPE_MULTISAMPLE, "Sine", sine);
    const long sampleRow = AddRecord(Db::DATA_TYPE_SAMPLE, "Raw", TextUuid("SampleOfTheBank!"));
    const long programRow = AddRecord(Db::DATA_TYPE_PROGRAM, "Piano", TextUuid("ProgramOfAPiano!"));
    const Uuid other = TextUuid("AAAAAAAAAAAAAAAA");

    struct Case {
        const char* what;
        std::int64_t rowId;
        Object::ChangeType changeType;
        bool answer;
        bool becomesTheMultisample;
    };
    // The type stored in the row decides: a multisample is turned into a set with a single zone,
    // while a sample, a program and a missing row answer false.
    const Case cases[] = {
        {"a multisample", multisampleRow, Object::DIRECT, true, true},
        {"a multisample, edited without undo history", multisampleRow, Object::EDIT, true, true},
        {"a sample", sampleRow, Object::DIRECT, false, false},
        {"a program", programRow, Object::DIRECT, false, false},
        {"a missing row", 99999, Object::DIRECT, false, false},
    };
    for (const Case& c : cases) {
        MultiSampleSet set("Set");
        set.GetNameParameter().SetValue(ParameterValue("Three"), Object::DIRECT);
        // Three zones with different levels, so the success case shows that they are replaced by
        // one and the others that they are left alone.
        AddZones(set, {{other, 10.0f}, {other, 20.0f}, {other, 30.0f}});
        EXPECT_EQ(set.CopyFromDatabase(c.rowId, c.changeType), c.answer) << c.what;
        if (c.becomesTheMultisample) {
            ASSERT_EQ(set.GetVelocityLayers().GetNumChildren(), 1) << c.what;
            EXPECT_STREQ(set.GetVelocityLayers().GetChildObject(0)->GetName(), "0");
            EXPECT_EQ(GetTestZone(set, 0)->multisample, sine) << c.what;
            EXPECT_EQ(set.GetNameParameter().GetRawValue(), "Sine") << c.what;
            // The origin is the multisample's own row, although that row is not of the set type.
            // Its UUID is what a later store writes as copied_from_uuid.
            EXPECT_EQ(set.GetCopiedFromDatabaseRowId(), multisampleRow) << c.what;
            EXPECT_EQ(set.GetCopiedFromDatabaseUuid(), sine) << c.what;
            EXPECT_EQ(Stored(set).copied_from_uuid(), sine.ToBuffer()) << c.what;
        } else {
            // After a refusal the zones, the name and the origin are all unchanged, so the row has
            // to be judged before anything is cleared.
            EXPECT_EQ(set.GetVelocityLayers().GetNumChildren(), 3) << c.what;
            EXPECT_EQ(GetTestZone(set, 2)->level, 30.0f) << c.what;
            EXPECT_EQ(set.GetNameParameter().GetRawValue(), "Three") << c.what;
            EXPECT_EQ(set.GetCopiedFromDatabaseRowId(), 0) << c.what;
        }
    }

    // Without a zone factory a multisample cannot become a set: nothing changes.
    MultiSampleSet set("Set");
    AddZones(set, {{other, 10.0f}});
    MultiSampleSet::SetZoneFactory({});
    testing::internal::CaptureStderr();
    EXPECT_FALSE(set.CopyFromDatabase(multisampleRow, Object::DIRECT));
    const std::string errors = testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors.rfind("ERROR: ", 0), 0u) << errors;
    // Unlike Recall, which drops the zones and reads the rest when no factory is set, this call
    // keeps the old zone and reports failure.
    EXPECT_EQ(set.GetVelocityLayers().GetNumChildren(), 1);
    EXPECT_EQ(set.GetNameParameter().GetRawValue(), "Unnamed");
    EXPECT_EQ(set.GetCopiedFromDatabaseRowId(), 0);
}

TEST_F(MultiSampleSetTest, AWrittenSetIsRecalledFromItsRowWithItsZones)
{
    const Uuid a = TextUuid("AAAAAAAAAAAAAAAA");
    const Uuid b = TextUuid("BBBBBBBBBBBBBBBB");
    MultiSampleSet set("Set");
    set.GetNameParameter().SetValue(ParameterValue("Layers"), Object::DIRECT);
    AddZones(set, {{a, 100.0f}, {b, 40.0f}});
    const std::int64_t row = set.WriteToDatabase(0, nullptr);
    ASSERT_NE(row, 0);
    Db::Record record;
    ASSERT_TRUE(Database().SelectRecordsWhere(Db::COLUMN_ID, row, record));
    EXPECT_EQ(record.data_type(), Db::DATA_TYPE_MULTISAMPLE_SET);
    EXPECT_EQ(record.info().name(), "Layers");
    // Writing makes the new row the origin of the set in memory, the same state that a set loaded
    // from that row has below.
    EXPECT_EQ(set.GetCopiedFromDatabaseRowId(), row);

    MultiSampleSet loaded("Loaded");
    ASSERT_TRUE(loaded.CopyFromDatabase(row, Object::DIRECT));
    EXPECT_EQ(loaded.GetNameParameter().GetRawValue(), "Layers");
    ASSERT_EQ(loaded.GetVelocityLayers().GetNumChildren(), 2);
    EXPECT_EQ(GetTestZone(loaded, 0)->multisample, a);
    EXPECT_EQ(GetTestZone(loaded, 1)->multisample, b);
    EXPECT_EQ(GetTestZone(loaded, 1)->level, 40.0f);
    EXPECT_EQ(loaded.GetCopiedFromDatabaseRowId(), row);
    // The UUID is compared with the one in the row, so loading takes the origin from the row it
    // read.
    EXPECT_EQ(Stored(loaded).copied_from_uuid(), record.info().uuid());
}

TEST_F(MultiSampleSetTest, APooledSetLoadsItsRowAndFailsWithoutOne)
{
    MultiSampleSet set("Set");
    set.GetNameParameter().SetValue(ParameterValue("Pooled"), Object::DIRECT);
    AddZones(set, {{TextUuid("AAAAAAAAAAAAAAAA"), 70.0f}});
    const std::int64_t row = set.WriteToDatabase(0, nullptr);
    ASSERT_NE(row, 0);

    struct Case {
        const char* what;
        std::int64_t id;
        int status;
    };
    const Case cases[] = {{"its row", row, PoolObject::LOADED}, {"a missing row", 99999, PoolObject::FAILED}};
    for (const Case& c : cases) {
        MultiSampleSet loaded("Loaded");
        // The id is the row that the background load reads, so it has to be set before
        // DoBackgroundLoad.
        loaded.SetId(c.id);
        EXPECT_EQ(loaded.GetLoadWeight(), 0);
        EXPECT_EQ(loaded.DoBackgroundLoad(nullptr), c.status) << c.what;
        // A failed load has no contents to compare.
        if (c.status != PoolObject::LOADED)
            continue;
        EXPECT_EQ(loaded.GetNameParameter().GetRawValue(), "Pooled");
        ASSERT_EQ(loaded.GetVelocityLayers().GetNumChildren(), 1);
        EXPECT_EQ(GetTestZone(loaded, 0)->level, 70.0f);
        // This is the set's own row id, not the copied-from id that the tests above check.
        EXPECT_EQ(loaded.GetDatabaseRowId(), row) << "the load takes the row's identity";
    }
}

// A set whose patch has `busy` voices in use; each release step ends one.
class BusySet final : public MultiSampleSet {
public:
    BusySet(int busy, bool direct) : MultiSampleSet("Busy"), mBusy(busy), mDirect(direct) {}
    bool HasVoicesInUse() override { return mBusy > 0; }
    void ReleaseVoicesInUse() override
    {
        // Ends one voice for each call, so a set built with 2 goes 2, 1, 0 and HasVoicesInUse
        // turns false after the second release.
        ++releases;
        --mBusy;
    }
    bool CanModifyDirectly() override { return mDirect; }
    // Adds up the changes, so the count returns to 0 once each +1 has been matched by a -1.
    void AdjustSubratePauseCount(int delta) override { pauseCount += delta; }

    int releases = 0;
    int pauseCount = 0;

private:
    int mBusy;
    bool mDirect;
};

TEST_F(MultiSampleSetTest, APausedTaskRunsOnceTheSetsVoicesAreReleased)
{
    struct Case {
        const char* what;
        bool direct;
        int busy;
        int releases;
    };
    // A set that can be modified directly runs the task at once, even with three voices in use.
    // Otherwise the subrate is paused, and voices are released until none is in use, which takes
    // no step for 0 and two for 2.
    const Case cases[] = {{"modifiable directly", true, 3, 0}, {"no voice in use", false, 0, 0},
                          {"voices in use twice", false, 2, 2}};
    for (const Case& c : cases) {
        BusySet set(c.busy, c.direct);
        // -1 is a value that neither counter can have here, so a task that did not run would fail
        // the checks.
        int pauseSeen = -1;
        int releasesSeen = -1;
        set.PauseSubrateWhileRunningTask([&] {
            pauseSeen = set.pauseCount;
            releasesSeen = set.releases;
        });
        EXPECT_EQ(set.releases, c.releases) << c.what;
        EXPECT_EQ(releasesSeen, c.releases) << c.what << ": the task waits for the last release";
        // Read inside the task: the pause is in effect while the task runs, except on the direct
        // way, which does not pause.
        EXPECT_EQ(pauseSeen, c.direct ? 0 : 1) << c.what;
        EXPECT_EQ(set.pauseCount, 0) << c.what;
    }

    // The pause is taken back also when the task throws.
    BusySet set(1, false);
    // The exception has to reach the caller, and the count of 0 afterwards shows that the pause
    // was undone on the way out.
    EXPECT_THROW(set.PauseSubrateWhileRunningTask([] { throw std::runtime_error("task"); }), std::runtime_error);
    EXPECT_EQ(set.pauseCount, 0);
}

} // namespace
} // namespace Quorvane
