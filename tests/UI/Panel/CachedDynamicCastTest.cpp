/*
 * Compares CachedDynamicCast with the language's own dynamic_cast, which serves as the reference,
 * so that expected pointers, null included, need not be written out. The first test sends a mixed
 * sequence of object types through the casts twice on one thread. The second lets four threads
 * cast the same two objects at once, each counting its own mismatches.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "UI/Panel/CachedDynamicCast.h"

namespace Quorvane {
namespace {

// Hierarchies of the kind the panel casts through: a common base, an
// interface beside it at different offsets, a type without the interface,
// and a type with two base objects of its own under two branches.
struct Base {
    virtual ~Base() = default;
    int base = 0;
};
struct Interface {
    virtual ~Interface() = default;
    virtual int Id() const = 0;
};
// Stands between Base and Interface in Second, so that the Interface part lies at another offset
// there than in First.
struct Padding {
    virtual ~Padding() = default;
    double padding[3] = {};
};
struct First final : Base, Interface {
    int Id() const override { return 1; }
};
struct Second final : Base, Padding, Interface {
    int Id() const override { return 2; }
};
struct Without final : Base {};
struct Branch : Base {
    int branch = 0;
};
struct Left : Branch {};
struct Right : Branch {};
// Two Branch (and Base) objects: which one a Base* reaches depends on the
// Base it starts from.
struct Twice final : Left, Right {};

TEST(CachedDynamicCastTest, AnswersWhatDynamicCastAnswersWhateverTheOrderOfTheTypes)
{
    First first;
    Second second;
    Without without;
    Twice twice;
    // The order changes the type, repeats it and returns to it later, so an offset or a null kept
    // from the previous type would show as a mismatch.
    Base* const objects[] = {&first,
                             &second,
                             &without,
                             static_cast<Left*>(&twice),
                             static_cast<Right*>(&twice),
                             &first,
                             &first,
                             static_cast<Right*>(&twice),
                             &second,
                             &without,
                             &second};
    // The second round asks again about types already seen, when an answer can come from the
    // cache.
    for (int round = 0; round < 2; ++round) {
        for (Base* object : objects) {
            EXPECT_EQ(CachedDynamicCast<Interface>(object), dynamic_cast<Interface*>(object));
            EXPECT_EQ(CachedDynamicCast<Branch>(object), dynamic_cast<Branch*>(object));
            EXPECT_EQ(CachedDynamicCast<Second>(object), dynamic_cast<Second*>(object));
            const Base* constant = object;
            EXPECT_EQ(CachedDynamicCast<const Interface>(constant), dynamic_cast<const Interface*>(constant));
        }
    }
    EXPECT_EQ(CachedDynamicCast<Interface>(static_cast<Base*>(&second))->Id(), 2);
    // Both Base objects lie in one complete object of type Twice, so the results must differ
    // although the dynamic type is the same.
    EXPECT_NE(CachedDynamicCast<Branch>(static_cast<Base*>(static_cast<Left*>(&twice))),
              CachedDynamicCast<Branch>(static_cast<Base*>(static_cast<Right*>(&twice))))
        << "the branch of the Base it starts from";
    EXPECT_EQ(CachedDynamicCast<Interface>(static_cast<Base*>(nullptr)), nullptr);
}

TEST(CachedDynamicCastTest, EachThreadKeepsItsOwnAnswers)
{
    First first;
    Second second;
    std::vector<std::thread> threads;
    // One counter per thread, written by that thread alone and read after the joins, so no lock is
    // needed.
    std::vector<int> wrong(4, 0);
    for (int t = 0; t < 4; ++t) {
        threads.emplace_back([&, t] {
            Base* mine = t % 2 == 0 ? static_cast<Base*>(&first) : static_cast<Base*>(&second);
            Base* other = t % 2 == 0 ? static_cast<Base*>(&second) : static_cast<Base*>(&first);
            for (int i = 0; i < 20000; ++i) {
                // Passes 0, 3, 6 and so on take the other type, so each thread keeps switching
                // while its neighbours favour the opposite type.
                Base* object = i % 3 == 0 ? other : mine;
                if (CachedDynamicCast<Interface>(object) != dynamic_cast<Interface*>(object))
                    ++wrong[static_cast<std::size_t>(t)];
            }
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, (std::vector<int>{0, 0, 0, 0}));
}

} // namespace
} // namespace Quorvane
