/*
 * Tests how multisample references inside stored sounds are moved to the samples of other
 * collections. GetMultiSampleRemapTable matches source names against records in the target
 * collections and gives a table from old to new UUID. RemapReference applies such a table to one
 * reference, and RemapMultiSampleReferences does the whole job over the stored files and rewrites
 * those that change. The fixture sets up the target records, and each test then adds the sounds it
 * needs. Results are checked through the returned counts, the log text and the files read back.
 */
#include "Database/MultiSampleRemap.h"

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Bank/Performance.pb.h"
#include "StoredRecordFixture.h"
#include "SubRate/Components/MrxPianoType/MrxPianoType.pb.h"

#include <unistd.h>

namespace Quorvane {

namespace {

namespace Msg = ZarnProtocolMessage;

// Makes the UUID of a sample to be replaced: first byte 0xAA, last byte n, zeros between. The
// tests add no record under these UUIDs; they appear as references and as table keys.
Uuid Source(std::uint8_t n)
{
    Uuid::Bytes bytes{};
    bytes[0] = 0xAA;
    bytes[15] = n;
    return Uuid(bytes);
}

// Adds one velocity zone per UUID in the order given, so zone 0 holds the first. The reference is
// stored as the raw bytes of ToBuffer, the form RemapReference edits.
Msg::MultiSampleSet SetReferring(std::initializer_list<Uuid> uuids)
{
    Msg::MultiSampleSet set;
    for (const Uuid& uuid : uuids)
        set.add_velocity_zone()->mutable_multisample_reference()->set_uuid(uuid.ToBuffer());
    return set;
}

} // namespace

class MultiSampleRemapTest : public StoredRecordFixture {
protected:
    void SetUp() override
    {
        // Has to come first, because AddRecord needs what the base fixture sets up.
        StoredRecordFixture::SetUp();
        // The target bank: one Piano, two Strings; a Bass only elsewhere.
        mPiano = TestUuid(101);
        AddRecord(2, "Piano", mPiano, "BankB");
        mStrings = TestUuid(102);
        AddRecord(2, "Strings", mStrings, "BankB");
        AddRecord(2, "Strings", TestUuid(103), "BankB");
        AddRecord(2, "Bass", TestUuid(104), "Other");
    }

    Uuid mPiano;
    // The first added of the two Strings records in BankB, and the one a duplicate name resolves
    // to.
    Uuid mStrings;
};

TEST_F(MultiSampleRemapTest, MatchingByNameInTheTargetBanks)
{
    const std::map<Uuid, std::string> sources{
        {Source(1), "Piano"}, {Source(2), "Strings"}, {Source(3), "PIANO"}, {Source(4), "Bass"}};
    std::map<Uuid, Uuid> table;
    std::string log;
    // Case is ignored for both names: "bankb" finds BankB and "PIANO" finds Piano. Four sources
    // give three table entries, since Bass exists only in another collection and is logged
    // instead.
    ASSERT_TRUE(Library().GetMultiSampleRemapTable(sources, {"bankb"}, table, log));
    EXPECT_EQ(log, "Matched '" + Source(1).ToString() + "' ('Piano') at " + mPiano.ToString() + " uniquely\n" +
                   "Matched '" + Source(2).ToString() + "' ('Strings') at " + mStrings.ToString() +
                   " WITH DUPLICATE\n" + "Matched '" + Source(3).ToString() + "' ('PIANO') at " + mPiano.ToString() +
                   " uniquely\n" + "No match found for 'Bass'\n");
    EXPECT_EQ(table, (std::map<Uuid, Uuid>{{Source(1), mPiano}, {Source(2), mStrings}, {Source(3), mPiano}}));

    // Emptied so that the check below shows what the second call adds.
    table.clear();
    log.clear();
    // An empty set of target collections matches nothing rather than everything, and the call
    // still succeeds.
    ASSERT_TRUE(Library().GetMultiSampleRemapTable(sources, {}, table, log));
    EXPECT_TRUE(table.empty());
}

TEST_F(MultiSampleRemapTest, ReferencesOneByOne)
{
    // The second entry maps a target to itself, so that a reference already pointing there is
    // recognised.
    const MultiSampleRemap::Table table{{Source(1), mPiano}, {mStrings, mStrings}};
    struct Case {
        std::string bytes;
        int count;
        std::string after;
        std::string log;
    };
    // In turn: a known source is replaced and counted; a reference already at its target counts 0
    // and logs nothing; an unknown one keeps its bytes and logs an error; bytes that are no UUID
    // also stay, and are logged as the empty UUID.
    const Case cases[] = {
        {Source(1).ToBuffer(), 1, mPiano.ToBuffer(),
         "Remapped '" + Source(1).ToString() + "' to '" + mPiano.ToString() + "'\n"},
        {mStrings.ToBuffer(), 0, mStrings.ToBuffer(), ""},
        {Source(9).ToBuffer(), 0, Source(9).ToBuffer(),
         "ERROR: Unable to remap unknown sample reference '" + Source(9).ToString() + "'\n"},
        {"short", 0, "short", "ERROR: Unable to remap unknown sample reference '" + Uuid().ToString() + "'\n"},
    };
    for (const Case& c : cases) {
        // RemapReference edits the bytes in place, so it gets a copy.
        std::string bytes = c.bytes;
        std::string log;
        EXPECT_EQ(MultiSampleRemap::RemapReference(bytes, table, log), c.count);
        EXPECT_EQ(bytes, c.after);
        EXPECT_EQ(log, c.log);
    }
}

TEST_F(MultiSampleRemapTest, RemapRewritesOnlyTheFilesItChanges)
{
    const long twice = AddStored(3, "Twice", 1, SetReferring({Source(1), Source(1)}), "MultiSampleSet", 1);
    AddStored(3, "Unrelated", 2, SetReferring({Source(8), Source(9)}), "MultiSampleSet", 1);
    // Stored with the number 1, while the next test stores and reads a Performance with 2. This
    // one is therefore reported as unreadable and skipped.
    Msg::Performance old;
    old.add_track()->mutable_instrument_track()->mutable_program()->set_name("P");
    AddStored(5, "OldPerformance", 3, old, "Performance", 1);
    AddProgram("Program", 4);
    // Two sets refer to the same source, but the remapping reaches just the one under osc, so this
    // file counts 1.
    Msg::MrxPianoType piano;
    *piano.mutable_mechanical_noise_osc()->mutable_alternate_multi_sample_set() = SetReferring({Source(1)});
    *piano.mutable_osc()->mutable_multi_sample_set() = SetReferring({Source(1)});
    AddStored(7, "Piano", 5, piano, "MrxPianoType", 0);
    // A record without a file is logged as an error and does not stop the run.
    AddRecord(3, "NoFile", TestUuid(6));
    const std::string unrelatedBefore = ReadFile(Library().FindStoredObject(TestUuid(2)));
    const std::string programBefore = ReadFile(Library().FindStoredObject(TestUuid(4)));
    (void)twice;

    std::string log;
    const int changed = Library().RemapMultiSampleReferences({{Source(1), "Piano"}}, {"BankB"}, log);
    // Counts references, not files: 2 in Twice plus 1 in Piano.
    EXPECT_EQ(changed, 3);
    const auto path = [&](std::uint8_t n) { return Library().FindStoredObject(TestUuid(n)).string(); };
    EXPECT_NE(log.find("Success: Rewrote MultiSampleSet 'Twice' with 2 remappings at " + path(1) + "\n"),
              std::string::npos);
    EXPECT_NE(log.find("Success: Rewrote MrxPianoType 'Piano' with 1 remappings at " + path(5) + "\n"),
              std::string::npos);
    EXPECT_NE(log.find("ERROR: Unable to read file for Performance at " + path(3) + "\n"), std::string::npos);
    EXPECT_NE(log.find("ERROR: Unable to find file for MultiSampleSet at " + path(6) + "\n"), std::string::npos);
    EXPECT_NE(log.find("ERROR: Unable to remap unknown sample reference '" + Source(8).ToString() + "'\n"),
              std::string::npos);
    // Its references are both unknown, so nothing was remapped and the file has to stay identical
    // byte for byte.
    EXPECT_EQ(ReadFile(Library().FindStoredObject(TestUuid(2))), unrelatedBefore);
    EXPECT_EQ(ReadFile(Library().FindStoredObject(TestUuid(4))), programBefore);

    Msg::MultiSampleSet set;
    ObjectInfo info;
    ASSERT_TRUE(ReadMessageFromFile(path(1), set, "MultiSampleSet", 1, &info));
    EXPECT_EQ(set.velocity_zone(0).multisample_reference().uuid(), mPiano.ToBuffer());
    EXPECT_EQ(set.velocity_zone(1).multisample_reference().uuid(), mPiano.ToBuffer());
    // The metadata survives the rewrite along with the message.
    EXPECT_EQ(info.name(), "Twice");

    Msg::MrxPianoType rewritten;
    ASSERT_TRUE(ReadMessageFromFile(path(5), rewritten, "MrxPianoType", 0, nullptr));
    EXPECT_EQ(rewritten.osc().multi_sample_set().velocity_zone(0).multisample_reference().uuid(), mPiano.ToBuffer());
    EXPECT_EQ(rewritten.mechanical_noise_osc().alternate_multi_sample_set().velocity_zone(0).multisample_reference()
                  .uuid(),
              Source(1).ToBuffer());
    // The message stored above never set this part, so the rewrite leaves it present in the file.
    EXPECT_TRUE(rewritten.has_damper_noise_osc());
}

TEST_F(MultiSampleRemapTest, PatchesAreRemappedByTheInstalledVoiceModels)
{
    Msg::Performance performance;
    Msg::VoiceModelPatch* patch =
        performance.add_track()->mutable_instrument_track()->mutable_program()->add_patch();
    patch->set_type_uuid("model");
    patch->set_data("old");
    // A track without an instrument, which the run has to pass over without counting it.
    performance.add_track();
    const long live = AddStored(5, "Live", 1, performance, "Performance", 2);
    RecordingPools pools;
    SoundLibraryServices services;
    // The library is given a pointer to a local object, so the services are taken out again before
    // the test ends.
    services.pools = &pools;
    Library().InstallServices(services);
    // The remapper is set for the whole class, not for one library. It reports how many references
    // it changed in a patch, and returning 0 leaves a patch of another model alone.
    MultiSampleRemap::SetPatchRemapper(
        [](const std::string& type, std::string& data, const MultiSampleRemap::Table&, std::string&) {
            if (type != "model")
                return 0;
            data = "new";
            return 1;
        });
    std::string log;
    // There are no sources or target collections, yet the patch still goes to the remapper, and
    // its return value makes up the whole count.
    const int changed = Library().RemapMultiSampleReferences({}, {}, log);
    // Both resets come before the checks, so an ASSERT that ends the test early cannot leave them
    // installed for later tests.
    MultiSampleRemap::SetPatchRemapper({});
    Library().InstallServices({});
    EXPECT_EQ(changed, 1);
    // The pooled copy loads the rewritten file, so a later save keeps it.
    EXPECT_EQ(pools.reloads, (std::vector<std::pair<long, std::string>>{{live, "Performance"}}));
    Msg::Performance read;
    ASSERT_TRUE(ReadMessageFromFile(Library().FindStoredObject(TestUuid(1)), read, "Performance", 2, nullptr));
    EXPECT_EQ(read.track(0).instrument_track().program().patch(0).data(), "new");
}

} // namespace Quorvane
