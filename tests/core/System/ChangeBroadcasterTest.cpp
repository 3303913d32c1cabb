/*
 * Checks to whom and in which order ChangeBroadcaster delivers, with listeners that append their
 * name to a log shared by the test. Delivery is finished when SendChangeMessage returns, so the
 * log can be compared right after the call. A listener may also remove a listener, itself
 * included, from inside its callback, which changes the list in the middle of a message.
 */
#include "System/ChangeBroadcaster.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace Quorvane {
namespace {

class Listener : public ChangeListener {
public:
    Listener(std::string name, std::vector<std::string>& log)
        : mName(std::move(name))
        , mLog(log)
    {
    }
    void ChangeListenerCallback(ChangeBroadcaster* source) override
    {
        // The name is logged before the removal, so a listener that removes itself still appears
        // for that message.
        lastSource = source;
        mLog.push_back(mName);
        if (removeOnCall != nullptr)
            source->RemoveChangeListener(removeOnCall);
    }

    ChangeBroadcaster* lastSource = nullptr;
    ChangeListener* removeOnCall = nullptr;

private:
    std::string mName;
    std::vector<std::string>& mLog;
};

TEST(ChangeBroadcasterTest, ListenersAreCalledSynchronouslyInOrderAndOnlyOnce)
{
    std::vector<std::string> log;
    Listener a("a", log), b("b", log), c("c", log);
    ChangeBroadcaster broadcaster;
    broadcaster.AddChangeListener(&b);
    broadcaster.AddChangeListener(&a);
    broadcaster.AddChangeListener(&b);  // already there
    broadcaster.AddChangeListener(&c);
    broadcaster.AddChangeListener(nullptr);
    broadcaster.SendChangeMessage();
    // The second registration of b neither moves nor doubles it, and the null pointer adds
    // nothing.
    EXPECT_EQ(log, (std::vector<std::string>{"b", "a", "c"}));
    EXPECT_EQ(a.lastSource, &broadcaster);
}

TEST(ChangeBroadcasterTest, AListenerRemovedDuringAMessageIsNotCalled)
{
    std::vector<std::string> log;
    Listener a("a", log), b("b", log), c("c", log);
    ChangeBroadcaster broadcaster;
    broadcaster.AddChangeListener(&a);
    broadcaster.AddChangeListener(&b);
    broadcaster.AddChangeListener(&c);
    a.removeOnCall = &b;
    broadcaster.SendChangeMessage();
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c"}));
    EXPECT_FALSE(broadcaster.HasChangeListener(&b));

    log.clear();
    a.removeOnCall = &a;  // removes itself
    broadcaster.SendChangeMessage();
    broadcaster.SendChangeMessage();
    // The first message reaches a, which removes itself, and still goes on to c; the second
    // reaches c alone.
    EXPECT_EQ(log, (std::vector<std::string>{"a", "c", "c"}));
}

} // namespace
} // namespace Quorvane
