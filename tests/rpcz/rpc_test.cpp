/*
 * Checks an rpc that has not been sent: its starting values, its plain accessors, the text built
 * from them and the copy that rpc_error takes. No channel is involved, so the status stays
 * INACTIVE throughout.
 */
#include "rpcz/rpc.h"

#include <gtest/gtest.h>

#include "rpcz/rpc_error.h"

namespace rpcz {
namespace {

TEST(Rpc, StartsInactiveWithoutErrorOrDeadline) {
    rpc call;
    EXPECT_EQ(call.get_status(), status::INACTIVE);
    EXPECT_FALSE(call.ok());
    EXPECT_EQ(call.get_error_message(), "");
    EXPECT_EQ(call.get_application_error_code(), 0);
    // -1 stands for no deadline; 0 is a real one that has already run out.
    EXPECT_EQ(call.get_deadline_ms(), -1);
    EXPECT_EQ(call.to_string(), "status: INACTIVE");
}

TEST(Rpc, PlainAccessorsKeepTheirValues) {
    rpc call;
    call.set_deadline_ms(250);
    call.set_error_message("no route");
    call.set_application_error_code(17);
    EXPECT_EQ(call.get_deadline_ms(), 250);
    EXPECT_EQ(call.get_error_message(), "no route");
    EXPECT_EQ(call.get_application_error_code(), 17);
    // The code shows only for APPLICATION_ERROR; the message always.
    EXPECT_EQ(call.to_string(), "status: INACTIVE: no route");
}

TEST(RpcError, CopiesTheRpcAndReadsAsItsText) {
    rpc call;
    call.set_error_message("lost");
    call.set_application_error_code(-3);
    // The error is copied once more because a thrown exception may be copied, and the text from
    // what() must survive that.
    const rpc_error error(call);
    const rpc_error copy = error;
    EXPECT_EQ(copy.get_status(), status::INACTIVE);
    EXPECT_EQ(copy.get_error_message(), "lost");
    EXPECT_EQ(copy.get_application_error_code(), -3);
    EXPECT_STREQ(copy.what(), "status: INACTIVE: lost");
}

// An unsent rpc has nothing that could complete it, so wait ends the process instead of blocking.
TEST(RpcDeathTest, WaitBeforeSendingEndsTheProcess) {
    EXPECT_DEATH(
        {
            rpc call;
            call.wait();
        },
        "rpcz/rpc.*CHECK failed: \\(status\\) != \\(status::INACTIVE\\): Request must be sent before calling "
        "wait\\(\\)");
}

}  // namespace
}  // namespace rpcz
