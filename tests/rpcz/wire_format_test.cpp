/*
 * Pins the protocol to literal bytes and numbers: header encodings, status and error values,
 * schema names and command codes. A renumbered field or enumerator would still survive a round
 * trip between two ends built from the same source, but it fails against these constants. The
 * tests use no sockets and share no state.
 */
#include <gtest/gtest.h>

#include <string>

#include "rpcz/commands.h"
#include "rpcz/proto/rpcz.pb.h"

namespace rpcz {
namespace {

TEST(WireFormat, RequestHeaderEncodesOnlyServiceAndMethod) {
    rpc_request_header header;
    header.set_service("ObjectService");
    header.set_method("SetValue");
    // 0x1a is field 3 and 0x22 field 4, both length-delimited. The lengths are 0x0d for the 13
    // letters of ObjectService and 0x08 for the 8 of SetValue.
    const std::string expected = std::string("\x1a\x0d", 2) + "ObjectService" + std::string("\x22\x08", 2) + "SetValue";
    EXPECT_EQ(header.SerializeAsString(), expected);
}

TEST(WireFormat, SuccessHeaderIsEmptyAndAnEmptyPayloadParses) {
    rpc_response_header header;
    header.set_status(rpc_response_header::OK);
    // OK is 0, the default of the field, so setting it writes nothing. The other way round, a
    // header frame of zero bytes has to read as success.
    EXPECT_EQ(header.SerializeAsString(), "");

    rpc_response_header parsed;
    ASSERT_TRUE(parsed.ParseFromString(""));
    EXPECT_EQ(parsed.status(), rpc_response_header::OK);
    rpc_request_header empty_message;
    EXPECT_TRUE(empty_message.ParseFromString(""));
    EXPECT_EQ(empty_message.service(), "");
}

TEST(WireFormat, ErrorReplyWithoutTextCarriesNoErrorField) {
    rpc_response_header header;
    header.set_status(rpc_response_header::APPLICATION_ERROR);
    // A negative int32 is sign-extended to 64 bits before it is encoded, which is why -2 takes ten
    // bytes. Two bytes for the status, one tag and those ten make 13.
    header.set_application_error(rpc_response_header::NO_SUCH_SERVICE);
    // Field 1 = 4; field 2 = -2 as a ten-byte varint; no field 3.
    const std::string expected("\x08\x04\x10\xfe\xff\xff\xff\xff\xff\xff\xff\xff\x01", 13);
    EXPECT_EQ(header.SerializeAsString(), expected);

    rpc_response_header parsed;
    ASSERT_TRUE(parsed.ParseFromString(expected));
    EXPECT_EQ(parsed.application_error(), -2);
    EXPECT_EQ(parsed.error(), "");
}

TEST(WireFormat, NotImplementedReplyCarriesItsText) {
    rpc_response_header header;
    header.set_status(rpc_response_header::APPLICATION_ERROR);
    // Checks the round trip only: the code must come back as -5 with the text beside it.
    header.set_application_error(rpc_response_header::METHOD_NOT_IMPLEMENTED);
    header.set_error("Method HasValue() not implemented.");
    rpc_response_header parsed;
    ASSERT_TRUE(parsed.ParseFromString(header.SerializeAsString()));
    EXPECT_EQ(parsed.error(), "Method HasValue() not implemented.");
    EXPECT_EQ(parsed.application_error(), -5);
}

TEST(WireFormat, EnumerationsHaveTheProtocolValues) {
    // Plain ints let enumerators be compared with literal numbers, whichever enumeration they
    // belong to.
    struct Case {
        int value;
        int expected;
    };
    const Case statuses[] = {
        {rpc_response_header::OK, 0},         {rpc_response_header::INACTIVE, 1},
        {rpc_response_header::ACTIVE, 2},     {rpc_response_header::CANCELLED, 3},
        {rpc_response_header::APPLICATION_ERROR, 4}, {rpc_response_header::DEADLINE_EXCEEDED, 5},
        {rpc_response_header::TERMINATED, 6},
    };
    for (const Case& c : statuses) EXPECT_EQ(c.value, c.expected);
    const Case codes[] = {
        {rpc_response_header::NO_ERROR, 0},         {rpc_response_header::INVALID_HEADER, -1},
        {rpc_response_header::NO_SUCH_SERVICE, -2}, {rpc_response_header::NO_SUCH_METHOD, -3},
        {rpc_response_header::INVALID_MESSAGE, -4}, {rpc_response_header::METHOD_NOT_IMPLEMENTED, -5},
    };
    for (const Case& c : codes) EXPECT_EQ(c.value, c.expected);
}

// The file name is the path protoc was given relative to its proto root. Another schema that
// imports this one has to use the same string, so building from a different root would break it.
TEST(WireFormat, SchemaIsRegisteredUnderItsPath) {
    EXPECT_EQ(rpc_request_header::descriptor()->file()->name(), "rpcz/proto/rpcz.proto");
    EXPECT_EQ(rpc_request_header::descriptor()->full_name(), "rpcz.rpc_request_header");
    EXPECT_EQ(rpc_response_header::status_code_descriptor()->full_name(), "rpcz.rpc_response_header.status_code");
}

// These travel as single bytes. The values listed are below 0x80, so the cast to int gives the
// same number whether char is signed or not.
TEST(WireFormat, CommandCodes) {
    struct Case {
        char code;
        int expected;
    };
    const Case cases[] = {
        {kRequest, 0x01},       {kConnect, 0x02},        {kBind, 0x03},        {kReply, 0x04},
        {kQuit, 0x0f},          {kRunClosure, 0x11},     {kHandleRequest, 0x12}, {kHandleResponse, 0x13},
        {kWorkerQuit, 0x1f},    {kReady, 0x21},          {kWorkerDone, 0x22},  {kWorkerIdle, 0x23},
    };
    for (const Case& c : cases) EXPECT_EQ(static_cast<int>(c.code), c.expected);
}

}  // namespace
}  // namespace rpcz
