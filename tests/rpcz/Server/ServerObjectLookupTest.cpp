/*
 * Looks objects up by path and by id in a small tree and checks both the object found and which
 * objects the lookup marks as published. The fixture builds the tree once per test, and the lookup
 * starts from its root. A hit marks the object and its ancestors, which the tests read back
 * through IsPublished; an alias gives its target.
 */
#include <gtest/gtest.h>

#include "API/Message/ObjectPath.pb.h"
#include "core/Storage/ObjectTestSupport.h"
#include "Storage/ObjectReference.h"
#include "rpcz/Server/ServerObjectLookup.h"

namespace Quorvane::Testing {
namespace {

// Stands for another object, as an alias does.
class StandIn : public ServerObject {
public:
    StandIn(const char* name, Object& target) : ServerObject(name), mTarget(target) {}
    ObjectReference GetReferencedObject() override { return ObjectReference(&mTarget); }
    Object& mTarget;
};

class ServerObjectLookupTest : public ObjectTest {
protected:
    // Builds the root with Progress and System Preferences below it, and Server Name and its alias
    // below the latter.
    ServerObjectLookupTest()
    {
        mRoot.AddChildObject(&mProgress);
        mRoot.AddChildObject(&mSystem);
        mSystem.AddChildObject(&mName);
        mSystem.AddChildObject(&mAlias);
    }

    ServerObject mRoot{""};
    ServerObject mProgress{"Progress"};
    ServerObject mSystem{"System Preferences"};
    ServerObject mName{"Server Name"};
    StandIn mAlias{"Name Alias", mName};
    ServerObjectLookup mLookup{mRoot};
};

TEST_F(ServerObjectLookupTest, FullPathsWalkFromTheRoot)
{
    struct Case {
        const char* path;
        ServerObject* expected;
    };
    const Case cases[] = {
        {"", &mRoot},
        {"|Progress", &mProgress},
        {"|System Preferences|Server Name", &mName},
        {"|System Preferences|..|Progress", &mProgress},
        {"|Server Name", nullptr},  // a first name that is no child of the root
        {"|System Preferences|Nothing", nullptr},
        {"|System Preferences|Name Alias", &mName},  // an alias gives what it stands for
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // Names are followed one by one, and ".." steps back to the parent: from System
        // Preferences to the root, then down to Progress.
        EXPECT_EQ(mLookup.FindObjectByFullPath(c.path), c.expected);
    }
    EXPECT_EQ(mLookup.FindObjectByFullPath(nullptr), nullptr);
}

TEST_F(ServerObjectLookupTest, FoundObjectsAreMarkedWithTheirAncestors)
{
    // A failed lookup leaves even the root unmarked, though the walk began there.
    EXPECT_EQ(mLookup.FindObjectByFullPath("|Nothing"), nullptr);
    EXPECT_FALSE(mRoot.IsPublished());

    ZarnProtocolMessage::ObjectPath path;
    path.set_id(static_cast<std::int64_t>(mName.GetID()));
    EXPECT_EQ(mLookup.FindObject(path), &mName);
    EXPECT_TRUE(mName.IsPublished());
    EXPECT_TRUE(mSystem.IsPublished());
    EXPECT_TRUE(mRoot.IsPublished());
    // Marking goes upwards only: siblings and other branches stay unmarked.
    EXPECT_FALSE(mProgress.IsPublished());
    EXPECT_FALSE(mAlias.IsPublished());

    path.set_id(static_cast<std::int64_t>(mAlias.GetID()));
    // The alias's id also leads to the object it stands for, just as its path does.
    EXPECT_EQ(mLookup.FindObject(path), &mName);
    path.set_path("|Progress");
    EXPECT_EQ(mLookup.FindObject(path), &mProgress);
    EXPECT_TRUE(mProgress.IsPublished());
}

TEST_F(ServerObjectLookupTest, UnsetAndUnknownAddressesFindNothing)
{
    ZarnProtocolMessage::ObjectPath path;
    EXPECT_EQ(mLookup.FindObject(path), nullptr);
    // Only peeks at the next id, so no object has it yet; this tests a positive id that is
    // unknown.
    const auto unused = static_cast<std::int64_t>(mContext.GetObjectDirectory().PeekNextId());
    for (std::int64_t id : {std::int64_t{0}, std::int64_t{-3}, unused}) {
        SCOPED_TRACE(id);
        path.set_id(id);
        EXPECT_EQ(mLookup.FindObject(path), nullptr);
    }
}

} // namespace
} // namespace Quorvane::Testing
