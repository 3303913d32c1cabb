/*
 * Checks a list that creates one descriptor per data type on first request and returns the same
 * one from then on. GetOrCreate calls the given factory only for a valid data type that has no
 * entry yet, while Find merely looks. The tests pass in a counting factory, so they can tell a
 * fresh creation from a reuse, also when eight threads ask at once. Null results and exceptions
 * from a factory must leave the list as it was.
 */
#include "Parameter/Catalogue/DatabaseSelectorDescriptorList.h"

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "Parameter/Descriptors/BasicParameterDescriptor.h"

namespace Quorvane {
namespace DatabaseSelectorDescriptorListTests {

using List = DatabaseSelectorDescriptorList<ServerParameterDescriptor>;

// Makes a plain descriptor per data type and counts the calls.
struct CountingFactory {
    // A pointer, so that copies of the factory share one count; atomic, because the threads of the
    // concurrent test add to it together.
    std::atomic<int>* calls;
    std::unique_ptr<BasicParameterDescriptor> operator()(int dataType) const
    {
        // The data type becomes the descriptor's maximum, which lets a test read back which type a
        // descriptor was made for.
        ++*calls;
        return std::make_unique<BasicParameterDescriptor>("Selector", 0, dataType, nullptr,
                                                          ParameterDescriptor::NUMERIC_INT, nullptr, false);
    }
};

TEST(DatabaseSelectorDescriptorListTest, EntersDataTypesInSortedOrder)
{
    List list;
    std::atomic<int> calls{0};
    for (int type : {7, 3, 19, 0, 12})
        ASSERT_NE(list.GetOrCreate(type, CountingFactory{&calls}), nullptr) << type;
    // The order is by number, not by request, which was 7, 3, 19, 0, 12.
    EXPECT_EQ(list.GetDataTypes(), (std::vector<int>{0, 3, 7, 12, 19}));
    EXPECT_EQ(calls.load(), 5);
    // Each entry is the descriptor made for its own data type.
    for (int type : {0, 3, 7, 12, 19})
        EXPECT_EQ(list.Find(type)->GetMaximumInt(), type);
    EXPECT_EQ(list.Find(5), nullptr);
}

TEST(DatabaseSelectorDescriptorListTest, SecondRequestReturnsTheSameDescriptor)
{
    List list;
    std::atomic<int> calls{0};
    ServerParameterDescriptor* first = list.GetOrCreate(4, CountingFactory{&calls});
    ServerParameterDescriptor* second = list.GetOrCreate(4, CountingFactory{&calls});
    EXPECT_EQ(first, second);
    EXPECT_EQ(calls.load(), 1);
    EXPECT_EQ(list.GetSize(), 1u);
    // The registry hands out ids from 2 upwards, so this holds whichever id the descriptor got in
    // this run.
    EXPECT_GE(first->GetID(), 2u);
}

TEST(DatabaseSelectorDescriptorListTest, RefusesDataTypesOutsideTheList)
{
    List list;
    std::atomic<int> calls{0};
    // The last value is the smallest int, written as a difference because 2147483648 does not fit
    // an int literal.
    for (int type : {-1, 20, 1000, -2147483647 - 1})
        EXPECT_EQ(list.GetOrCreate(type, CountingFactory{&calls}), nullptr) << type;
    // The range is tested before the factory is called, so a refused type costs no descriptor.
    EXPECT_EQ(calls.load(), 0);
    EXPECT_EQ(list.GetSize(), 0u);
    EXPECT_NE(list.GetOrCreate(List::kDataTypeCount - 1, CountingFactory{&calls}), nullptr);
}

TEST(DatabaseSelectorDescriptorListTest, FailedCreationKeepsNothing)
{
    List list;
    EXPECT_EQ(list.GetOrCreate(2, [](int) { return std::unique_ptr<ServerParameterDescriptor>(); }), nullptr);
    EXPECT_THROW(list.GetOrCreate(2,
                                  [](int) -> std::unique_ptr<ServerParameterDescriptor> {
                                      throw std::runtime_error("no database");
                                  }),
                 std::runtime_error);
    EXPECT_EQ(list.GetSize(), 0u);
    // Neither failure may mark type 2 as taken: the next request has to call its factory again and
    // succeed.
    std::atomic<int> calls{0};
    EXPECT_NE(list.GetOrCreate(2, CountingFactory{&calls}), nullptr);
    EXPECT_EQ(calls.load(), 1);
}

TEST(DatabaseSelectorDescriptorListTest, ConcurrentFirstRequestsCreateEachDescriptorOnce)
{
    List list;
    std::atomic<int> calls{0};
    constexpr int kThreads = 8;
    using Seen = std::vector<ServerParameterDescriptor*>;
    // One row per thread, so the threads write to separate elements and need no lock.
    std::vector<Seen> seen(kThreads, Seen(List::kDataTypeCount));
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < List::kDataTypeCount; ++i) {
                // 7 shares no factor with the 20 data types, so each thread asks for every type
                // once. The shift by t * 3 gives the threads different orders: thread 0 begins 0,
                // 7, 14 and thread 1 begins 3, 10, 17.
                const int type = (i * 7 + t * 3) % List::kDataTypeCount;
                seen[t][type] = list.GetOrCreate(type, CountingFactory{&calls});
            }
        });
    }
    // The rows are plain memory; joining first makes the threads' writes visible to the checks
    // below.
    for (std::thread& thread : threads)
        thread.join();
    // 8 threads make 160 requests, but only 20 of them may reach the factory.
    EXPECT_EQ(calls.load(), List::kDataTypeCount);
    EXPECT_EQ(list.GetSize(), static_cast<std::size_t>(List::kDataTypeCount));
    for (int t = 0; t < kThreads; ++t) {
        for (int type = 0; type < List::kDataTypeCount; ++type)
            EXPECT_EQ(seen[t][type], list.Find(type)) << t << " " << type;
    }
}

TEST(DatabaseSelectorDescriptorListTest, RowAndUuidSelectorsAreSeparateLists)
{
    EXPECT_NE(&GetDatabaseRowSelectorDescriptors(), &GetDatabaseUuidSelectorDescriptors());
    EXPECT_EQ(&GetDatabaseRowSelectorDescriptors(), &GetDatabaseRowSelectorDescriptors());
}

} // namespace DatabaseSelectorDescriptorListTests
} // namespace Quorvane
