/*
 * Checks the registry behind DeletedAtShutdown with a class whose destructor logs its name. The
 * objects are created with plain new and mostly not kept, because construction registers them and
 * DeleteAll deletes them. The registry and gDeleted are shared by the whole process, so the
 * fixture notes the registered count and clears the log before each test.
 */
#include "System/DeletedAtShutdown.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quorvane {
namespace {

std::vector<std::string> gDeleted;

class Singleton : public DeletedAtShutdown {
public:
    explicit Singleton(std::string name, bool createAnother = false)
        : mName(std::move(name))
        , mCreateAnother(createAnother)
    {
    }
    ~Singleton() override
    {
        // Logged before the child is created, so a parent always precedes its child in the log.
        gDeleted.push_back(mName);
        // A singleton first used while another is destroyed.
        if (mCreateAnother)
            new Singleton(mName + " child");
    }

private:
    std::string mName;
    bool mCreateAnother;
};

class DeletedAtShutdownTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Objects other tests registered are not ours to delete; count only ours.
        mBaseline = DeletedAtShutdown::GetRegisteredCount();
        gDeleted.clear();
    }
    std::size_t mBaseline = 0;
};

TEST_F(DeletedAtShutdownTest, DeleteAllDestroysInReverseOrderOfCreation)
{
    new Singleton("first");
    new Singleton("second");
    new Singleton("third");
    EXPECT_EQ(DeletedAtShutdown::GetRegisteredCount(), mBaseline + 3);
    DeletedAtShutdown::DeleteAll();
    EXPECT_EQ(DeletedAtShutdown::GetRegisteredCount(), 0u);
    const std::vector<std::string> expected{"third", "second", "first"};
    // Objects registered before this test are older and are destroyed after these three, so only
    // the start of the log is compared.
    ASSERT_GE(gDeleted.size(), 3u);
    EXPECT_EQ(std::vector<std::string>(gDeleted.begin(), gDeleted.begin() + 3), expected);
}

TEST_F(DeletedAtShutdownTest, AnObjectCreatedDuringAnothersDestructionIsDeletedNext)
{
    new Singleton("first");
    new Singleton("second", true);
    new Singleton("third");
    DeletedAtShutdown::DeleteAll();
    EXPECT_EQ(DeletedAtShutdown::GetRegisteredCount(), 0u);
    // The child is registered while "second" is being destroyed. That makes it the newest object,
    // so it goes before "first".
    const std::vector<std::string> expected{"third", "second", "second child", "first"};
    ASSERT_GE(gDeleted.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(gDeleted.begin(), gDeleted.begin() + 4), expected);
}

TEST_F(DeletedAtShutdownTest, AnObjectDeletedEarlierLeavesTheRegistry)
{
    new Singleton("kept");
    auto* early = new Singleton("early");
    new Singleton("last");
    delete early;
    // Three were created and one deleted. Had "early" stayed registered, DeleteAll would delete it
    // a second time.
    EXPECT_EQ(DeletedAtShutdown::GetRegisteredCount(), mBaseline + 2);
    // Drops the entry that deleting "early" has just logged.
    gDeleted.clear();
    DeletedAtShutdown::DeleteAll();
    ASSERT_GE(gDeleted.size(), 2u);
    EXPECT_EQ(std::vector<std::string>(gDeleted.begin(), gDeleted.begin() + 2),
              (std::vector<std::string>{"last", "kept"}));
}

TEST_F(DeletedAtShutdownTest, TheRegistryWorksAgainAfterDeleteAll)
{
    // Empties the registry first, so the count below can be exactly 1 instead of relative to the
    // baseline.
    DeletedAtShutdown::DeleteAll();
    gDeleted.clear();
    new Singleton("again");
    EXPECT_EQ(DeletedAtShutdown::GetRegisteredCount(), 1u);
    DeletedAtShutdown::DeleteAll();
    EXPECT_EQ(gDeleted, std::vector<std::string>{"again"});
}

} // namespace
} // namespace Quorvane
