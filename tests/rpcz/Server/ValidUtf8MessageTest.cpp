#include "rpcz/Server/ValidUtf8Message.h"

#include <gtest/gtest.h>

#include <string>

#include "API/Message/SoundLibraryMessages.pb.h"
#include "rpcz/Server/Utf8Text.h"

namespace Quorvane {
namespace {

namespace Msg = ZarnProtocolMessage;
namespace Db = ZarnProtocolMessage::SoundDatabase;

const std::string kBad = "Pad \xC3\x28 Warm";    // an ill-formed pair inside ASCII
const std::string kBytes = std::string("\xFF\x00\xFE\x80", 4);

// A response of several records, as a page read from a view: texts in the
// nested info, singular and repeated, some ill-formed, beside bytes fields
// and numbers that must stay as they are, and a record without info.
TEST(ValidUtf8Message, RepairsNestedTextsAndLeavesEverythingElse)
{
    Msg::ReadRecordsResponse response;
    response.set_result(Msg::RESULT_OK);
    Db::Record& first = *response.add_record();
    first.set_id(7);
    first.mutable_info()->set_uuid(kBytes);
    first.mutable_info()->set_name(kBad);
    first.mutable_info()->add_genre("Ambient");
    first.mutable_info()->add_genre(kBad);
    first.mutable_info()->add_reference_uuid(kBytes);
    Db::Record& second = *response.add_record();
    second.set_id(8);
    second.mutable_info()->set_name("Grand Piano \xC3\xA9");
    second.mutable_info()->set_author("\xFF");
    Db::Record& third = *response.add_record();
    third.set_id(9);

    MakeMessageTextsValidUtf8(response);

    ASSERT_EQ(response.record_size(), 3);
    EXPECT_EQ(response.result(), Msg::RESULT_OK);
    const Msg::ObjectInfo& info = response.record(0).info();
    EXPECT_EQ(response.record(0).id(), 7);
    EXPECT_EQ(info.uuid(), kBytes);
    EXPECT_EQ(info.reference_uuid(0), kBytes);
    EXPECT_EQ(info.name(), MakeValidUtf8(kBad));
    ASSERT_EQ(info.genre_size(), 2);
    EXPECT_EQ(info.genre(0), "Ambient");
    EXPECT_EQ(info.genre(1), MakeValidUtf8(kBad));
    EXPECT_EQ(response.record(1).info().name(), "Grand Piano \xC3\xA9");
    EXPECT_EQ(response.record(1).info().author(), "\xEF\xBF\xBD");
    EXPECT_FALSE(response.record(2).has_info());  // an unset message stays unset
    EXPECT_EQ(response.record(2).id(), 9);
}

// Every text field of an object info, one at a time, is found ill-formed and
// repaired, inside a page as in a record.
TEST(ValidUtf8Message, RepairsEveryTextFieldOfAnInfo)
{
    const google::protobuf::Descriptor& type = *Msg::ObjectInfo::descriptor();
    int texts = 0;
    for (int i = 0; i < type.field_count(); ++i) {
        const google::protobuf::FieldDescriptor* field = type.field(i);
        if (field->type() != google::protobuf::FieldDescriptor::TYPE_STRING)
            continue;
        ++texts;
        Msg::ReadRecordsResponse page;
        page.add_record()->mutable_info()->set_name("Valid");
        Msg::ObjectInfo& info = *page.add_record()->mutable_info();
        const google::protobuf::Reflection& reflection = *info.GetReflection();
        if (field->is_repeated()) {
            reflection.AddString(&info, field, "Valid");
            reflection.AddString(&info, field, kBad);
        } else {
            reflection.SetString(&info, field, kBad);
        }

        MakeMessageTextsValidUtf8(page);

        const std::string text = field->is_repeated() ? reflection.GetRepeatedString(info, field, 1)
                                                      : reflection.GetString(info, field);
        EXPECT_EQ(text, MakeValidUtf8(kBad)) << field->name();
        EXPECT_EQ(page.record(0).info().name(), "Valid");
    }
    EXPECT_GT(texts, 10);
}

TEST(ValidUtf8Message, AValidMessageIsLeftAsItWas)
{
    Db::Record record;
    record.set_id(3);
    record.mutable_info()->set_name("\xF0\x9F\x8E\xB9 Keys");
    record.mutable_info()->add_tag("Warm");
    const std::string before = record.SerializeAsString();
    MakeMessageTextsValidUtf8(record);
    EXPECT_EQ(record.SerializeAsString(), before);
}

} // namespace
} // namespace Quorvane
