// The desktop client's own revisions of the shared schema.

#include "API/Message/SoundLibraryMessages.pb.h"
#include "Products/Common/MainLib/CommonProductMessages.pb.h"

#include <gtest/gtest.h>

#include <google/protobuf/descriptor.h>

namespace {

TEST(ClientSchemaTest, SoundConversionRequestCarriesTheClientsTaskType)
{
    // The field is looked up by its number, because the number and not the name is what identifies
    // it in the bytes.
    const auto* field = ZarnProtocolMessage::PerformSoundConversionTasksRequest::descriptor()->FindFieldByNumber(1);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->type(), google::protobuf::FieldDescriptor::TYPE_ENUM);

    // Values the client does not know stay readable (proto3 open enums).
    ZarnProtocolMessage::PerformSoundConversionTasksRequest request;
    const std::string bytes("\x08\x02", 2);
    ASSERT_TRUE(request.ParseFromString(bytes));
    // Equal bytes after the round trip show that the unknown value was kept, not dropped or reset
    // to the default.
    EXPECT_EQ(request.SerializeAsString(), bytes);
}

TEST(ClientSchemaTest, AnimationResponseIsTheClientsRevision)
{
    const auto* response = ZarnProtocolMessage::CommonProduct::GetAnimationValuesResponse::descriptor();
    // Having 7 and 8 while lacking 5 and 6 is what identifies this revision, so both halves are
    // checked.
    EXPECT_NE(response->FindFieldByNumber(7), nullptr);
    EXPECT_NE(response->FindFieldByNumber(8), nullptr);
    EXPECT_EQ(response->FindFieldByNumber(5), nullptr);
    EXPECT_EQ(response->FindFieldByNumber(6), nullptr);
}

} // namespace
