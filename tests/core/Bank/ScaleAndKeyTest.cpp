/*
 * Checks entries that pair a scale's UUID with a base key, and the list that picks one entry by a
 * selector parameter. Setting an entry's id resolves it to a scale through the table installed in
 * the context, and a pitch lookup then reads that scale relative to the base key. Offsets are
 * fixed point with 65536 to the semitone, so 0.5 reads as 32768. The list adds the index, taken
 * either from the selector's stored value or per lane from its modulated value. An index or id
 * that leads nowhere gives an offset of 0 instead of an error.
 */
#include "Bank/ScaleAndKey.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "Bank/Scale.h"
#include "Bank/ScaleAndKeyList.h"
#include "Bank/ScaleSettingsRefresh.h"
#include "Bank/ScaleTable.h"
#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/BasicParameterDescriptor.h"
#include "Parameter/IntParameter.h"
#include "Parameter/ParameterModulation.h"
#include "TestScaleRecords.h"

namespace Quorvane {
namespace {

const Uuid kHalf = Uuid::Parse("5a61726e-0000-0000-000a-000000000000");
const Uuid kQuarter = Uuid::Parse("5a61726e-0000-0000-000a-000000000001");
const Uuid kUnknown = Uuid::Parse("00000000-1111-2222-3333-444444444444");

// A modulation with a fixed contribution per lane.
class FixedModulation : public ParameterModulation {
public:
    explicit FixedModulation(Float4 contribution) : ParameterModulation(""), mContribution(contribution) {}
    void WriteToMessage(ZarnProtocolMessage::Modulation&) override {}
    void ReadFromMessage(const ZarnProtocolMessage::Modulation&) override {}
    Float4 GetModulationValue(ParameterBase&, const ModulationSourceData*) override { return mContribution; }
    bool IsSourceAvailable(const ModulationSourceData*) override { return true; }
    int GetSourceSelectorNumber() const override { return -1; }
    int GetIntensityModulationSelectorNumber() const override { return -1; }

private:
    Float4 mContribution;
};

// Any non-null vector: the test modulation does not look at it.
const ModulationSourceData* Voices()
{
    static int dummy;
    return reinterpret_cast<const ModulationSourceData*>(&dummy);
}

// Holds two records and a context whose table has loaded them. The records are declared before the
// context, so they are destroyed after it and the table's pointer to them stays valid for the
// table's whole life. The context has to be installed before an entry gets its id, because the
// entries here are never given a table directly.
class ScaleAndKeyTest : public testing::Test {
protected:
    ScaleAndKeyTest()
    {
        mRecords.Add(3, kHalf, OctaveWithSecondEntry("Half", 0.5f));
        mRecords.Add(4, kQuarter, OctaveWithSecondEntry("Quarter", 0.25f));
        // Install loads at once, so the two records above must be added before it. A record added
        // later is found only by a lookup.
        mTable = &ScaleTable::Install(mContext, &mRecords);
        // Counts the refresh requests, which lets a test tell one request per change from none or
        // several.
        mContext.GetComponents().Emplace<ScaleSettingsRefresh>().function = [this] { ++mRefreshes; };
    }

    static void SetScale(Object& entry, const Uuid& uuid)
    {
        entry.FindChildByName("Scale Id")->SetValue(ParameterValue(uuid), Object::DIRECT);
    }
    static void SetKey(Object& entry, int key)
    {
        entry.FindChildByName("Base Key")->SetValue(ParameterValue(std::int32_t{key}), Object::DIRECT);
    }
    static ScaleAndKey& Entry(ScaleAndKeyList& list, int index)
    {
        // The cast is unchecked, so the index must name an entry that the test has created.
        return *static_cast<ScaleAndKey*>(list.GetChildObject(index));
    }

    TestScaleRecords mRecords;
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    ScaleTable* mTable = nullptr;
    int mRefreshes = 0;
};

TEST_F(ScaleAndKeyTest, ANewEntryHasNoScaleUntilItsIdChanges)
{
    ScaleAndKey entry("0", false);
    ASSERT_EQ(entry.GetNumChildren(), 2);
    EXPECT_STREQ(entry.GetChildObject(0)->GetName(), "Scale Id");
    EXPECT_STREQ(entry.GetChildObject(1)->GetName(), "Base Key");
    EXPECT_STREQ(entry.GetStorageTypeName(), "ScaleAndKey");
    EXPECT_TRUE(entry.GetScaleId().IsNull());
    EXPECT_EQ(entry.GetBaseKey(), 0);
    EXPECT_EQ(entry.GetScale(), nullptr);
    EXPECT_EQ(entry.GetPitchOffset(61), 0);
}

TEST_F(ScaleAndKeyTest, TheIdResolvesThroughTheTable)
{
    struct Case {
        const char* what;
        Uuid uuid;
        int baseKey;
        int note;
        bool resolved;
        std::int32_t offset;
    };
    // With base key 0, note 61 falls on entry 1 (61 mod 12), which is 0.5 * 65536 = 32768. Moving
    // the base key to 1 makes it entry 0 and the offset 0, and note 62 then takes entry 1. Note 73
    // is entry 1 an octave higher, with 0.25 * 65536 = 16384.
    const Case cases[] = {
        {"a known scale on C", kHalf, 0, 61, true, 32768},
        {"a known scale on C#", kHalf, 1, 61, true, 0},
        {"a known scale on C#, one key up", kHalf, 1, 62, true, 32768},
        {"another scale", kQuarter, 0, 73, true, 16384},
        {"a UUID that no record has", kUnknown, 0, 61, false, 0},
        {"the null UUID", Uuid(), 0, 61, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ScaleAndKey entry("0", false);
        // A fresh entry already holds the null UUID, so setting null on it would change nothing.
        // Starting from another id makes the null and unknown cases prove that an earlier scale is
        // dropped.
        SetScale(entry, kHalf == c.uuid ? kQuarter : kHalf);  // resolved before: each case changes the id
        SetScale(entry, c.uuid);
        SetKey(entry, c.baseKey);
        EXPECT_EQ(entry.GetScale() != nullptr, c.resolved);
        EXPECT_EQ(entry.GetPitchOffset(c.note), c.offset);
    }
    // Nothing was entered into the table for the unknown UUID.
    EXPECT_EQ(mTable->GetCount(), 2);
}

TEST_F(ScaleAndKeyTest, EntriesWithTheSameIdShareTheScale)
{
    mRecords.Add(8, kUnknown, OctaveWithSecondEntry("Late", 1.0f));  // a record the table has not loaded
    ScaleAndKey first("0", false);
    ScaleAndKey second("1", false);
    SetScale(first, kUnknown);
    SetScale(second, kUnknown);
    ASSERT_NE(first.GetScale(), nullptr);
    EXPECT_EQ(first.GetScale(), second.GetScale());
    // Lookup by row id and lookup by UUID lead to one object, so row 8 is loaded a single time and
    // the count grows from 2 to 3.
    EXPECT_EQ(first.GetScale(), mTable->FindByRowId(8));
    EXPECT_EQ(mTable->GetCount(), 3);
}

TEST_F(ScaleAndKeyTest, StoresSixteenBytesAndRecallsOtherLengthsAsNull)
{
    struct Case {
        std::string stored;
        bool hasKey;
        int storedKey;
        Uuid uuid;
        int key;
    };
    // Only exactly sixteen bytes make an id: fifteen or seventeen recall as the null UUID, while
    // the key beside them is still taken. The last case leaves the key out of the message.
    const Case cases[] = {
        {kHalf.ToBuffer(), true, 7, kHalf, 7},
        {kHalf.ToBuffer().substr(0, 15), true, 3, Uuid(), 3},
        {kHalf.ToBuffer() + "x", true, 11, Uuid(), 11},
        {"", false, 0, Uuid(), 0},
    };
    for (const Case& c : cases) {
        ScaleAndKey entry("0", false);
        // A key other than the default, so the case without a stored key shows that recall sets it
        // to 0 and does not leave the 5.
        SetKey(entry, 5);
        ZarnProtocolMessage::ScaleAndKey message;
        message.set_scale_uuid(c.stored);
        if (c.hasKey)
            message.mutable_base_key()->set_value(c.storedKey);
        entry.Recall(message);
        EXPECT_EQ(entry.GetScaleId(), c.uuid) << c.stored.size();
        EXPECT_EQ(entry.GetBaseKey(), c.key) << c.stored.size();

        ZarnProtocolMessage::ScaleAndKey stored;
        entry.Store(stored);
        // The null UUID is written as sixteen bytes too, so an id recalled from a wrong length is
        // stored again in the regular length.
        EXPECT_EQ(stored.scale_uuid(), c.uuid.ToBuffer());
        EXPECT_EQ(stored.scale_uuid().size(), 16u);
        ASSERT_TRUE(stored.has_base_key());
        EXPECT_EQ(stored.base_key().value(), c.key);
        // The buffer form gives back the same entry.
        std::string buffer;
        ASSERT_TRUE(entry.WriteToBuffer(buffer));
        ScaleAndKey copy("1", false);
        ASSERT_TRUE(copy.ReadFromBuffer(buffer));
        EXPECT_EQ(copy.GetScaleId(), c.uuid);
        EXPECT_EQ(copy.GetBaseKey(), c.key);
        // Compares the objects themselves: both entries resolve through the same table, so they
        // share a scale or both have none.
        EXPECT_EQ(copy.GetScale(), entry.GetScale());
    }
}

TEST_F(ScaleAndKeyTest, OnlyANotifyingEntryRequestsTheRefresh)
{
    for (const bool notify : {false, true}) {
        SCOPED_TRACE(notify);
        ScaleAndKeyList list(notify);
        ASSERT_EQ(list.CreateChildObject(-1, 1, Object::DIRECT), 1);
        // The flag given to the list is passed on to the entries it creates.
        EXPECT_EQ(Entry(list, 0).IsNotifying(), notify);
        // Starts the count after the creation, so that only the changes below are measured.
        mRefreshes = 0;
        SetScale(Entry(list, 0), kHalf);
        EXPECT_EQ(mRefreshes, notify ? 1 : 0);
        SetKey(Entry(list, 0), 4);
        EXPECT_EQ(mRefreshes, notify ? 2 : 0);
        SetKey(Entry(list, 0), 4);  // no change
        EXPECT_EQ(mRefreshes, notify ? 2 : 0);
    }
}

TEST_F(ScaleAndKeyTest, TheListNamesItsEntriesByIndex)
{
    ScaleAndKeyList list(false);
    EXPECT_STREQ(list.GetName(), "Scale List");
    EXPECT_STREQ(list.GetChildStorageTypeName(), "ScaleAndKey");
    EXPECT_TRUE(list.CanCreateChildObject());
    ASSERT_EQ(list.CreateChildObject(-1, 3, Object::DIRECT), 3);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(std::string(list.GetChildObject(i)->GetName()), std::to_string(i));
    // With entry 0 of three removed, the former entries 1 and 2 move up and are renamed, so name
    // and index keep matching.
    ASSERT_TRUE(list.DeleteChildObject(0, 1, Object::DIRECT));
    EXPECT_STREQ(list.GetChildObject(0)->GetName(), "0");
    EXPECT_STREQ(list.GetChildObject(1)->GetName(), "1");
}

TEST_F(ScaleAndKeyTest, PitchLookupsFollowTheSelectedEntry)
{
    ScaleAndKeyList list(false);
    ASSERT_EQ(list.CreateChildObject(-1, 3, Object::DIRECT), 3);
    SetScale(Entry(list, 0), kHalf);
    SetScale(Entry(list, 1), kQuarter);
    // Base key 2 is D. Note 63 is then entry (63 - 2) mod 12 = 1 and gives 16384, while note 61 is
    // entry 11 and gives 0.
    SetKey(Entry(list, 1), 2);
    // Entry 2 keeps the null UUID.

    BasicParameterDescriptor range("Selection", -4, 4, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, true);
    struct Case {
        int index;
        int note;
        std::int32_t offset;
    };
    const Case cases[] = {
        {0, 61, 32768},
        {0, 60, 0},
        {1, 63, 16384},  // entry 1 of the scale laid on D
        {1, 61, 0},
        {2, 61, 0},      // an entry without a scale
        {3, 61, 0},      // beyond the list
        {-1, 61, 0},     // below it
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        IntParameter selector;
        // The descriptor's range of -4 to 4 admits -1 and 3, so these values reach the list as
        // they are and it is the list that has to turn them down.
        selector.Initialize("Scale", &range, ParameterValue(std::int32_t{c.index}), 1);
        EXPECT_EQ(list.GetPitchOffset(c.note, selector), c.offset);
        // Without modulations the modulated lookup gives the same in every lane.
        for (int lane = 0; lane < 4; ++lane)
            EXPECT_EQ(list.GetModulatedPitchOffset(Voices(), lane, selector, c.note), c.offset);
    }
}

TEST_F(ScaleAndKeyTest, TheModulatedLookupUsesEachLanesRoundedIndex)
{
    ScaleAndKeyList list(false);
    ASSERT_EQ(list.CreateChildObject(-1, 2, Object::DIRECT), 2);
    SetScale(Entry(list, 0), kHalf);
    SetScale(Entry(list, 1), kQuarter);

    BasicParameterDescriptor range("Selection", -4, 4, nullptr, ParameterDescriptor::NUMERIC_INT, nullptr, true);
    IntParameter selector;
    selector.Initialize("Scale", &range, ParameterValue(std::int32_t{0}), 1);
    // Lane indexes after modulation: -1, 0, 1, 2 (a quarter of the range is
    // one step).
    const float lanes[4] = {-0.25f, 0.0f, 0.25f, 0.5f};
    selector.AddChildObject(new FixedModulation(Float4::Load(lanes)));
    // Indexes -1 and 2 lie outside the two entries and give 0; they are not clamped to the nearest
    // entry. Index 0 reads 0.5 as 32768 and index 1 reads 0.25 as 16384.
    const std::int32_t expected[4] = {0, 32768, 16384, 0};
    for (int lane = 0; lane < 4; ++lane)
        EXPECT_EQ(list.GetModulatedPitchOffset(Voices(), lane, selector, 61), expected[lane]) << "lane " << lane;
    // The unmodulated lookup reads the stored index.
    EXPECT_EQ(list.GetPitchOffset(61, selector), 32768);
    // Lanes outside 0 to 3 name no voice.
    EXPECT_EQ(list.GetModulatedPitchOffset(Voices(), 4, selector, 61), 0);
}

} // namespace
} // namespace Quorvane
