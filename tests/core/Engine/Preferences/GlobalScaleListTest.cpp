/*
 * Checks the list of global scales, whose entries each hold a scale UUID and a base key, from
 * creation through storage to change reports. Values go in through the entry's child parameters or
 * a serialized ScaleAndKey message, and come out through the getters, Store() or the list's
 * GetEntries(). A single function set on the list hears of changes both to the list itself and to
 * the parameters inside its entries.
 */
#include "Engine/Preferences/GlobalScaleList.h"

#include <gtest/gtest.h>

#include <string>

#include "Database/DatabaseUuidSelectorParameterDescriptor.h"
#include "Engine/Context/Context.h"

namespace Quorvane {
namespace {

class GlobalScaleListTest : public testing::Test {
protected:
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
};

TEST_F(GlobalScaleListTest, EntriesAreNamedByIndexAndStartEmpty)
{
    GlobalScaleList list;
    EXPECT_STREQ(list.GetName(), "Scale List");
    EXPECT_STREQ(list.GetChildStorageTypeName(), "ScaleAndKey");
    // The result is the number of entries created, and the loop below relies on all three being
    // there.
    ASSERT_EQ(list.CreateChildObject(-1, 3, Object::DIRECT), 3);
    for (int i = 0; i < 3; ++i) {
        Object* entry = list.GetChildObject(i);
        EXPECT_EQ(std::string(entry->GetName()), std::to_string(i));
        EXPECT_STREQ(entry->GetStorageTypeName(), "ScaleAndKey");
        ASSERT_NE(entry->FindChildByName("Scale Id"), nullptr);
        ASSERT_NE(entry->FindChildByName("Base Key"), nullptr);
        EXPECT_TRUE(entry->FindChildByName("Scale Id")->GetValue().GetUuid().IsNull());
        EXPECT_EQ(entry->FindChildByName("Base Key")->GetValue().GetAsInt(), 0);
        // The scale selector by UUID of the sound database.
        EXPECT_EQ(entry->FindChildByName("Scale Id")->GetParameterDescriptor(),
                  DatabaseUuidSelectorParameterDescriptor::GetForDataType(
                      ZarnProtocolMessage::SoundDatabase::DATA_TYPE_SCALE));
    }
}

TEST_F(GlobalScaleListTest, StoredUuidOfAnotherLengthReadsAsNull)
{
    const Uuid scale = Uuid::Parse("5a61726e-0000-0000-000a-000000000000");
    struct Case {
        std::string storedUuid;
        int storedKey;
        bool hasKey;
        Uuid uuid;
        int key;
    };
    // A UUID one byte short or one byte long becomes the null UUID, but the key stored beside it
    // is still read. A message without a key gives 0, and a key of 40 is clipped to 11, the top of
    // the range.
    const Case cases[] = {
        {scale.ToBuffer(), 7, true, scale, 7},
        {scale.ToBuffer().substr(0, 15), 3, true, Uuid(), 3},
        {scale.ToBuffer() + "x", 11, true, Uuid(), 11},
        {"", 0, false, Uuid(), 0},
        {scale.ToBuffer(), 40, true, scale, 11},  // clipped to B
    };
    for (const Case& c : cases) {
        GlobalScaleEntry entry("0");
        ZarnProtocolMessage::ScaleAndKey message;
        message.set_scale_uuid(c.storedUuid);
        if (c.hasKey)
            message.mutable_base_key()->set_value(c.storedKey);
        std::string bytes;
        ASSERT_TRUE(message.SerializeToString(&bytes));
        ASSERT_TRUE(entry.ReadFromBuffer(bytes));
        EXPECT_EQ(entry.GetScaleId(), c.uuid) << c.storedUuid.size();
        EXPECT_EQ(entry.GetBaseKey(), c.key) << c.storedKey;

        // Written back: always 16 bytes and the key.
        ZarnProtocolMessage::ScaleAndKey written;
        entry.Store(written);
        // What is written is the value as read, not the bytes that came in: the 15-byte UUID goes
        // back as the 16 bytes of the null UUID, and the key 40 as 11.
        EXPECT_EQ(written.scale_uuid(), c.uuid.ToBuffer());
        EXPECT_EQ(written.base_key().value(), c.key);
    }
}

TEST_F(GlobalScaleListTest, EveryChangeOfAnEntryOrOfTheListIsReported)
{
    GlobalScaleList list;
    int changes = 0;
    list.SetChangeFunction([&] { ++changes; });
    ASSERT_EQ(list.CreateChildObject(-1, 2, Object::DIRECT), 2);
    // Creating two entries in one call is reported once, not once for each entry.
    EXPECT_EQ(changes, 1);
    Object* entry = list.GetChildObject(1);
    entry->FindChildByName("Scale Id")->SetValue(ParameterValue(Uuid::Parse("5a61726e-0000-0000-000a-000000000001")),
                                                 Object::DIRECT);
    EXPECT_EQ(changes, 2);
    entry->FindChildByName("Base Key")->SetValue(ParameterValue(std::int32_t{4}), Object::DIRECT);
    EXPECT_EQ(changes, 3);
    // Unchanged values are not changes.
    entry->FindChildByName("Base Key")->SetValue(ParameterValue(std::int32_t{4}), Object::DIRECT);
    EXPECT_EQ(changes, 3);
    ASSERT_TRUE(list.DeleteChildObject(0, 1, Object::DIRECT));
    EXPECT_EQ(changes, 4);
    // Deleting entry 0 moves the former entry 1 to the front. It is renamed "0" to match its new
    // index and keeps its base key of 4.
    EXPECT_STREQ(list.GetChildObject(0)->GetName(), "0");
    EXPECT_EQ(list.GetEntries().at(0).base_key().value(), 4);
}

} // namespace
} // namespace Quorvane
