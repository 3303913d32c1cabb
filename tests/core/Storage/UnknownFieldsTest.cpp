#include "Storage/UnknownFields.h"

#include "Storage/FileInfo.pb.h"

#include <gtest/gtest.h>

#include <string>

namespace Quorvane {
namespace {

using ZarnProtocolMessage::PayloadInfo;

// A PayloadInfo as an older schema wrote it: the known "type" plus fields
// 101 (varint 5), 100 ("old") and 100 again ("new"), in that order.
PayloadInfo OlderMessage()
{
    const std::string bytes("\x0a\x01t"        // type = "t"
                            "\xa8\x06\x05"     // 101: varint 5
                            "\xa2\x06\x03old"  // 100: "old"
                            "\xa2\x06\x03new", // 100: "new"
        18);
    PayloadInfo message;
    EXPECT_TRUE(message.ParseFromString(bytes));
    EXPECT_EQ(message.type(), "t");
    return message;
}

TEST(UnknownFieldsTest, FindsTheFirstAcceptedFieldInStoredOrder)
{
    const PayloadInfo message = OlderMessage();
    EXPECT_EQ(FindUnknownFieldNumber(message, [](int n) { return n >= 100; }), 101);
    EXPECT_EQ(FindUnknownFieldNumber(message, [](int n) { return n == 100; }), 100);
    EXPECT_EQ(FindUnknownFieldString(message, [](int n) { return n == 100; }), "old");
    EXPECT_EQ(FindUnknownFieldNumber(message, [](int n) { return n == 1; }), -1);  // known fields are not unknown

    const auto* field = FindUnknownField(message, [](int n) { return n == 101; });
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(field->varint(), 5u);
}

TEST(UnknownFieldsTest, NoFieldGivesMinusOneAndTheSharedEmptyText)
{
    PayloadInfo plain;
    plain.set_type("t");
    EXPECT_EQ(FindUnknownField(plain, [](int) { return true; }), nullptr);
    EXPECT_EQ(FindUnknownFieldNumber(plain, [](int) { return true; }), -1);
    const std::string& empty = FindUnknownFieldString(plain, [](int) { return true; });
    EXPECT_TRUE(empty.empty());

    // A field that is there but not length-delimited has no contents either.
    const PayloadInfo older = OlderMessage();
    const std::string& ofVarint = FindUnknownFieldString(older, [](int n) { return n == 101; });
    EXPECT_TRUE(ofVarint.empty());
    EXPECT_EQ(&ofVarint, &empty);
    EXPECT_EQ(FindUnknownFieldNumber(older, {}), -1);
}

} // namespace
} // namespace Quorvane
