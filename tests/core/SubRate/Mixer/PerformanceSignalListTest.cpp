/*
 * Checks the notices a signal list sends, using BusList as the concrete list, and the DirtyFlag
 * that gathers changes until someone consumes them. A recording listener asks the list for its
 * size during each notice, which shows whether the list had already changed by then.
 */
#include "SubRate/Mixer/PerformanceSignalList.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "Engine/Context/Context.h"
#include "SubRate/Mixer/BusList.h"
#include "SubRate/Mixer/DirtyFlag.h"

namespace Quorvane {
namespace {

// Writes down each notice with the number of buses the list held then.
class RecordingListener : public PerformanceSignalListListener {
public:
    explicit RecordingListener(BusList& list) : mList(list) {}

    void ChildrenAdded(int index, int count) override { Note("added", index, count); }
    void ChildrenAboutToBeRemoved(int index, int count) override { Note("about to remove", index, count); }
    void ChildrenRemoved(int index, int count) override { Note("removed", index, count); }
    // The map is written as digits without separators, so it reads clearly only for lists of up to
    // ten entries. The first signal's name is read during the notice too, which needs a list that
    // is not empty.
    void ChildrenRearranged(const std::vector<int>& oldToNew) override
    {
        std::string map;
        for (int position : oldToNew)
            map += std::to_string(position);
        notices.push_back("rearranged " + map + " of " + std::to_string(mList.GetSignalCount()) + " " +
                          mList.GetSignal(0)->GetName());
    }

    std::vector<std::string> notices;

private:
    void Note(const char* what, int index, int count)
    {
        notices.push_back(std::string(what) + " " + std::to_string(index) + "+" + std::to_string(count) + " of " +
                          std::to_string(mList.GetSignalCount()));
    }

    BusList& mList;
};

TEST(PerformanceSignalListTest, TellsItsListenersOfEveryChangeInOrder)
{
    Context context;
    Context::ScopedInstall install(&context);
    BusList list;
    RecordingListener listener(list);
    RecordingListener removed(list);
    list.AddSignalListListener(&listener);
    // Adding a listener twice must not double its notices.
    list.AddSignalListListener(&listener);
    list.AddSignalListListener(&removed);
    list.RemoveSignalListListener(&removed);

    list.CreateChildObject(0, 3, Object::DIRECT);
    list.RearrangeChildObject({2, 0, 1}, Object::DIRECT);
    list.DeleteChildObject(1, 2, Object::DIRECT);
    // The first removal notice still sees 3 buses, so a listener can reach the ones about to go;
    // the second sees the 1 that is left.
    EXPECT_EQ(listener.notices, (std::vector<std::string>{"added 0+3 of 3", "rearranged 201 of 3 0",
                                                          "about to remove 1+2 of 3", "removed 1+2 of 1"}));
    EXPECT_TRUE(removed.notices.empty());
    EXPECT_EQ(list.GetSignal(1), nullptr);
    EXPECT_EQ(list.GetSignal(-1), nullptr);
    // The listener is destroyed before the list, so it has to be taken off first.
    list.RemoveSignalListListener(&listener);
}

// A value change or a removed child sets the flag, an added child does not. Consume returns the
// state and clears it, so a second call gives false.
TEST(PerformanceSignalListTest, TheRoutingFlagIsSetByChangesAndTakenBackOnce)
{
    Context context;
    Context::ScopedInstall install(&context);
    ServerObject object("Selector");
    DirtyFlag flag;
    EXPECT_FALSE(flag.Consume());
    object.AddListener(&flag);
    object.NotifyValueChanged();
    EXPECT_TRUE(flag.IsSet());
    EXPECT_TRUE(flag.Consume());
    EXPECT_FALSE(flag.Consume());
    object.NotifyChildRemoved(0, 1);
    EXPECT_TRUE(flag.Consume());
    object.NotifyChildAdded(0, 1);
    EXPECT_FALSE(flag.Consume());
    flag.Set();
    EXPECT_TRUE(flag.Consume());
    object.RemoveListener(&flag);
}

} // namespace
} // namespace Quorvane
