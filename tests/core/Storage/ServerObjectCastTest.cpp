/*
 * Checks that AsServerObject gives the same answer as dynamic_cast to ServerObject, on first and
 * repeated calls and on more than one thread. The expected pointers come from dynamic_cast itself,
 * so the tests need no list of which types qualify.
 */
#include "Storage/ServerObjectCast.h"

#include "core/Storage/ObjectTestSupport.h"

#include <thread>
#include <vector>

namespace Quorvane {
namespace {

using namespace Testing;

// A server object whose Object part is not at the start of the whole.
struct Tagged {
    virtual ~Tagged() = default;
    int tag = 7;
};
class TaggedObject : public Tagged, public ServerObject {
public:
    explicit TaggedObject(const char* name) : ServerObject(name) {}
};

class ServerObjectCastTest : public ObjectTest {
protected:
    ServerObject mPlain{"Plain"};
    CountedObject mCounted{"Counted"};
    ValueObject mValue{"Value"};
    HookRecorder mRecorder{"Recorder"};
    TaggedObject mTagged{"Tagged"};

    // The plain object appears twice, so its type returns within one round after others were asked
    // about.
    std::vector<Object*> Objects() { return {&mPlain, &mCounted, &mValue, &mRecorder, &mTagged, &mPlain}; }
};

TEST_F(ServerObjectCastTest, AnswersAsDynamicCastOnFirstAndLaterCalls)
{
    EXPECT_EQ(AsServerObject(nullptr), nullptr);
    for (int round = 0; round < 3; ++round) {
        for (Object* object : Objects()) {
            SCOPED_TRACE(object->GetName());
            EXPECT_EQ(AsServerObject(object), dynamic_cast<ServerObject*>(object));
        }
    }
    EXPECT_EQ(AsServerObject(static_cast<Object*>(&mTagged)), static_cast<ServerObject*>(&mTagged));
    // Casting back and reading tag shows that the pointer was adjusted to the ServerObject part.
    EXPECT_EQ(static_cast<TaggedObject*>(AsServerObject(static_cast<Object*>(&mTagged)))->tag, 7);
}

TEST_F(ServerObjectCastTest, EachThreadFindsTheSameAnswers)
{
    // Asks on this thread first, so the other thread meets types already seen elsewhere.
    for (Object* object : Objects())
        AsServerObject(object);
    std::vector<ServerObject*> seen;
    std::thread other([&] {
        for (Object* object : Objects())
            seen.push_back(AsServerObject(object));
    });
    other.join();
    std::vector<ServerObject*> expected;
    for (Object* object : Objects())
        expected.push_back(dynamic_cast<ServerObject*>(object));
    EXPECT_EQ(seen, expected);
}

} // namespace
} // namespace Quorvane
