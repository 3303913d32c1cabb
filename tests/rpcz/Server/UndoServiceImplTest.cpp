/*
 * Calls the undo service against a real undo manager in its own context and checks the answers, a
 * counter and the published messages. Edits go directly to the manager under the object tree's
 * write lock, while undo, redo and the clearing calls go through the service, which finds the
 * manager by its handle. Each edit or redo adds one to the counter and each undo takes one off, so
 * its value shows which actions really ran.
 */
#include "rpcz/Server/UndoServiceImpl.h"

#include "API/Message/ServerMessages.pb.h"
#include "Engine/Context/Context.h"
#include "Storage/UndoManager.h"
#include "Storage/UndoableAction.h"
#include "rpcz/Server/MessagePublisher.h"
#include "rpcz/Server/ReplyCapture.h"
#include "rpcz/Server/UndoNotificationPublisher.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quorvane {
namespace {

using namespace ZarnProtocolMessage;
using Testing::Call;

// Works on the fixture's counter by reference, so the counter must be alive whenever an action is
// performed or undone.
class CountingAction : public UndoableAction {
public:
    explicit CountingAction(int& value) : mValue(value) {}
    // The comma operator changes the counter first and then yields true, so the action always
    // reports success.
    bool Perform() override { return ++mValue, true; }
    bool Undo() override { return --mValue, true; }

private:
    int& mValue;
};

// Keeps a copy of each message in order of arrival. Clearing `running` lets a test play a stopped
// server without removing the publisher.
class CapturingPublisher : public MessagePublisher {
public:
    bool IsRunning() const override { return running; }
    void PublishMessage(const ServerPublishMessage& message) override { messages.push_back(message); }
    bool running = true;
    std::vector<ServerPublishMessage> messages;
};

class UndoServiceImplTest : public ::testing::Test {
protected:
    UndoServiceImplTest() : mInstall(&mContext) {}

    // Works for any request type that has an undo_manager_id field; other fields are left for the
    // caller to set.
    template <class Request>
    Request For(std::int64_t handle)
    {
        Request request;
        request.set_undo_manager_id(handle);
        return request;
    }
    void Edit(const std::string& name)
    {
        // The guard ends with this method, so the service calls that follow start with the lock
        // free.
        ObjectTreeLock::WriteGuard lock(mContext.GetObjectTreeLock());
        mManager.Perform(new CountingAction(mValue), name);
    }
    GetStatusResponse Status(std::int64_t handle)
    {
        return Call(mService, &UndoServiceImpl::GetStatus, For<GetStatusRequest>(handle));
    }

    // mInstall stands before the manager and the service, so both are built and destroyed while
    // the context is installed.
    Context mContext;
    Context::ScopedInstall mInstall;
    UndoManager mManager{1000, 0};
    UndoServiceImpl mService;
    int mValue = 0;
};

TEST_F(UndoServiceImplTest, UndoesAndRedoesThroughTheManagersHandle)
{
    const std::int64_t handle = mManager.GetId();
    Edit("Value Change: Cutoff");
    auto status = Status(handle);
    EXPECT_EQ(status.result(), RESULT_OK);
    EXPECT_TRUE(status.status().can_undo());
    EXPECT_EQ(status.status().undo_description(), "Value Change: Cutoff");
    EXPECT_FALSE(status.status().can_redo());

    EXPECT_EQ(Call(mService, &UndoServiceImpl::Undo, For<UndoRequest>(handle)).result(), RESULT_OK);
    EXPECT_EQ(mValue, 0);
    // The only edit is already undone, so a second undo has nothing to work on and must fail
    // without moving the counter.
    EXPECT_EQ(Call(mService, &UndoServiceImpl::Undo, For<UndoRequest>(handle)).result(), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(Call(mService, &UndoServiceImpl::Redo, For<RedoRequest>(handle)).result(), RESULT_OK);
    EXPECT_EQ(mValue, 1);

    EXPECT_EQ(Call(mService, &UndoServiceImpl::Undo, For<UndoRequest>(handle)).result(), RESULT_OK);
    EXPECT_EQ(Call(mService, &UndoServiceImpl::ClearFutureTransactions, For<ClearFutureTransactionsRequest>(handle))
                  .result(),
              RESULT_OK);
    // The undone edit could have been redone until its future was cleared; now redo fails and the
    // counter stays at 0.
    EXPECT_EQ(Call(mService, &UndoServiceImpl::Redo, For<RedoRequest>(handle)).result(), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(mValue, 0);

    Edit("Again");
    EXPECT_EQ(Call(mService, &UndoServiceImpl::ClearUndoHistory, For<ClearUndoHistoryRequest>(handle)).result(),
              RESULT_OK);
    EXPECT_FALSE(Status(handle).status().can_undo());
    EXPECT_EQ(Call(mService, &UndoServiceImpl::SetDirty, For<SetDirtyRequest>(handle)).result(), RESULT_OK);
    EXPECT_TRUE(Status(handle).status().is_dirty());
    // None of the calls above, failed ones included, may leave this thread holding the tree lock.
    EXPECT_FALSE(mContext.GetObjectTreeLock().IsLockedByCurrentThread());
}

TEST_F(UndoServiceImplTest, CurrentTransactionUndoFailsRightAfterANewTransaction)
{
    const std::int64_t handle = mManager.GetId();
    Edit("First");
    auto begin = For<BeginNewTransactionRequest>(handle);
    begin.set_action_name("Second");
    EXPECT_EQ(Call(mService, &UndoServiceImpl::BeginNewTransaction, begin).result(), RESULT_OK);
    auto undo = For<UndoRequest>(handle);
    undo.set_current_transaction_only(true);
    // "Second" is open but still empty. The undo must fail rather than reach back into "First", so
    // the counter stays at 1.
    EXPECT_EQ(Call(mService, &UndoServiceImpl::Undo, undo).result(), RESULT_GENERIC_FAILURE);
    EXPECT_EQ(mValue, 1);
    // Brings the counter to 2 and gives the current transaction something to undo. The same
    // request now succeeds and returns it to 1, with "First" still in place.
    Edit("");
    EXPECT_EQ(Call(mService, &UndoServiceImpl::Undo, undo).result(), RESULT_OK);
    EXPECT_EQ(mValue, 1);
}

TEST_F(UndoServiceImplTest, UnknownHandlesAnswerNoObjectAndHandleZeroIsTheDefaultManager)
{
    // Lies well above the handle of the one manager made here, so the lookup should find nothing.
    const std::int64_t never = mManager.GetId() + 1000;
    EXPECT_EQ(Status(never).result(), RESULT_NO_OBJECT);
    EXPECT_EQ(Call(mService, &UndoServiceImpl::SetDirty, For<SetDirtyRequest>(never)).result(), RESULT_NO_OBJECT);
    EXPECT_EQ(Call(mService, &UndoServiceImpl::Undo, For<UndoRequest>(-1)).result(), RESULT_NO_OBJECT);

    const auto status = Status(0);
    EXPECT_EQ(status.result(), RESULT_OK);
    EXPECT_FALSE(status.status().can_undo());
    // The default manager exists but has no history, hence a generic failure and not
    // RESULT_NO_OBJECT.
    EXPECT_EQ(Call(mService, &UndoServiceImpl::Undo, For<UndoRequest>(0)).result(), RESULT_GENERIC_FAILURE);
}

TEST_F(UndoServiceImplTest, TransactionNamesThatAreNotUtf8AreMadeValid)
{
    // The byte 0xFF can't occur in UTF-8. It must come back as U+FFFD, whose three bytes are EF BF
    // BD, with the text before it unchanged.
    Edit("Rename \xFF");
    EXPECT_EQ(Status(mManager.GetId()).status().undo_description(), "Rename \xEF\xBF\xBD");
}

TEST_F(UndoServiceImplTest, EachChangePublishesTheStatusThatGetStatusAnswers)
{
    CapturingPublisher publisher;
    UndoNotificationPublisher::SetMessagePublisher(&publisher);
    const std::int64_t handle = mManager.GetId();

    Edit("One");
    ASSERT_EQ(publisher.messages.size(), 1u);
    EXPECT_EQ(publisher.messages[0].object_id(), handle);
    ASSERT_TRUE(publisher.messages[0].has_undo_status_changed());
    // Comparing the serialized bytes covers every field that is set, not just those a test would
    // name.
    EXPECT_EQ(publisher.messages[0].undo_status_changed().status().SerializeAsString(),
              Status(handle).status().SerializeAsString());

    Call(mService, &UndoServiceImpl::Undo, For<UndoRequest>(handle));
    ASSERT_EQ(publisher.messages.size(), 2u);
    EXPECT_TRUE(publisher.messages[1].undo_status_changed().status().can_redo());
    EXPECT_EQ(publisher.messages[1].undo_status_changed().status().SerializeAsString(),
              Status(handle).status().SerializeAsString());

    publisher.running = false;  // a stopped server sends nothing
    Call(mService, &UndoServiceImpl::Redo, For<RedoRequest>(handle));
    EXPECT_EQ(publisher.messages.size(), 2u);

    publisher.running = true;
    // With `running` true again, only the missing publisher can keep the count at 2. The pointer
    // must also be cleared before the local publisher goes out of scope.
    UndoNotificationPublisher::SetMessagePublisher(nullptr);
    Call(mService, &UndoServiceImpl::Undo, For<UndoRequest>(handle));
    EXPECT_EQ(publisher.messages.size(), 2u);
}

} // namespace
} // namespace Quorvane
