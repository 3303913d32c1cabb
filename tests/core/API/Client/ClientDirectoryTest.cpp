// The client's directory: lookups by id, by path and in bulk, the caches and
// their upkeep when the server renames or replaces objects, the shared
// descriptors and the remapping sets.

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <memory>
#include <thread>

#include "API/Client/ParameterDescriptorRemapping.h"
#include "API/Client/ParameterDescriptorRemapping.pb.h"
#include "API/Client/ParameterDescriptorRemappingSet.h"
#include "API/Client/RemoteObject.h"
#include "API/Client/RemoteParameterDescriptor.h"
#include "ClientTestSupport.h"

namespace Quorvane {
namespace {

using Testing::Digest;
using Testing::JoinedClient;
using Testing::ObjectTable;
using Testing::ScriptedServer;
using Testing::ValueDigest;
using ZarnProtocolMessage::ServerPublishMessage;

// |Perf|Track|Osc|Level below the root (id 1).
class PathTree {
public:
    // The tests build the tree before they join, so that the digests are already in place when the
    // first lookup reaches the server.
    explicit PathTree(JoinedClient& joined) : table(joined.server)
    {
        // The arguments are the id, the name, the full path, the ancestors from the parent up to
        // the root, and the children: 12 lies below 11, 10 and 1 and has the child 13.
        table.Add(Digest(1, "", "", {}, {10}));
        table.Add(Digest(10, "Perf", "|Perf", {1}, {11}));
        table.Add(Digest(11, "Track", "|Perf|Track", {10, 1}, {12}));
        table.Add(Digest(12, "Osc", "|Perf|Track|Osc", {11, 10, 1}, {13}));
        table.Add(Digest(13, "Level", "|Perf|Track|Osc|Level", {12, 11, 10, 1}));
        // 14 repeats the name and path of 11 but is not among the children of 10. It is the new
        // child that AReplacedChildForgetsWhatLiesBelowIt swaps in.
        table.Add(Digest(14, "Track", "|Perf|Track", {10, 1}));
    }
    ObjectTable table;
};

// Counts what reached the server, which is how the tests tell an answer from the cache from one
// that was fetched.
std::size_t Requests(ScriptedServer& server, const char* method)
{
    return server.CountRequests("ObjectService", method);
}

TEST(ClientDirectoryTest, TheRootByBothPathForms)
{
    JoinedClient joined;
    PathTree tree(joined);
    ASSERT_TRUE(joined.Join());
    ObjectReference empty = joined.client.GetRemoteObject("");
    ObjectReference bar = joined.client.GetRemoteObject("|");
    ASSERT_TRUE(empty);
    EXPECT_EQ(empty, bar);
    // One request for two lookups: the first reference keeps the proxy alive, so the second path
    // form is answered from the cache.
    EXPECT_EQ(Requests(joined.server, "GetDigest"), 1u);
    EXPECT_EQ(empty->GetID(), 1u);
}

TEST(ClientDirectoryTest, LookupsByIdAndPathShareOneProxy)
{
    JoinedClient joined;
    PathTree tree(joined);
    ASSERT_TRUE(joined.Join());
    ObjectReference byId = joined.client.GetObject(12);
    ObjectReference byPath = joined.client.GetRemoteObject("|Perf|Track|Osc");
    EXPECT_EQ(byId, byPath);
    // The lookup by id also entered the proxy under its path, so the path lookup had nothing left
    // to ask the server.
    EXPECT_EQ(Requests(joined.server, "GetDigest"), 1u);
    // GetObjectByPath always asks for the id first.
    ObjectReference asked = joined.client.GetObjectByPath("|Perf|Track|Osc");
    EXPECT_EQ(asked, byId);
    EXPECT_EQ(Requests(joined.server, "GetID"), 1u);
    // An unknown path and an unknown id both give a null reference, so callers have to test what
    // they get.
    EXPECT_FALSE(joined.client.GetObjectByPath("|Nowhere"));
    EXPECT_FALSE(joined.client.GetObject(999));
}

TEST(ClientDirectoryTest, BulkRequestsWithRepeatedAndCachedPaths)
{
    JoinedClient joined;
    PathTree tree(joined);
    ASSERT_TRUE(joined.Join());
    std::vector<ObjectReference> objects;
    ASSERT_TRUE(joined.client.GetMultipleDigests({"|Perf|Track", "|Perf|Track"}, objects));
    ASSERT_EQ(objects.size(), 2u);
    EXPECT_TRUE(objects[0]);
    EXPECT_EQ(objects[0], objects[1]);
    // The two entries of the vector are the only counted references. The cache holds the proxy
    // without counting, so it does not keep a proxy alive by itself.
    EXPECT_EQ(objects[0]->GetReferenceCount(), 2);
    auto sent = joined.server.GetRequests("ObjectService", "GetMultipleDigests");
    ASSERT_EQ(sent.size(), 1u);
    // Two equal paths go out as one, and the single answer fills both positions of the result.
    EXPECT_EQ(sent[0].As<ZarnProtocolMessage::GetMultipleDigestsRequest>().object_path_size(), 1);

    // One cached and one not: one entry in the request (the first answer
    // is kept, or its proxy would die when the vector is cleared).
    const std::vector<ObjectReference> kept = objects;
    ASSERT_TRUE(joined.client.GetMultipleDigests({"|Perf|Track", "|Perf|Track|Osc"}, objects));
    sent = joined.server.GetRequests("ObjectService", "GetMultipleDigests");
    ASSERT_EQ(sent.size(), 2u);
    const auto request = sent[1].As<ZarnProtocolMessage::GetMultipleDigestsRequest>();
    ASSERT_EQ(request.object_path_size(), 1);
    EXPECT_EQ(request.object_path(0).path(), "|Perf|Track|Osc");
    // Holds both proxies through the calls below, which refill the vector. Without it they could
    // leave the cache, and the call that should send nothing would have to ask again.
    const std::vector<ObjectReference> keptToo = objects;

    // An unknown path stays null; all cached sends nothing.
    ASSERT_TRUE(joined.client.GetMultipleDigests({"|Perf|Nothing", "|Perf|Track"}, objects));
    // The call succeeds although one path is unknown, so success says nothing about a single
    // entry. Position 0 belongs to the first path asked for and position 1 to the second.
    EXPECT_FALSE(objects[0]);
    EXPECT_TRUE(objects[1]);
    // The calls above have already added to the count, so only the difference across the next call
    // tells whether something was sent.
    const std::size_t before = joined.server.CountRequests("ObjectService", "GetMultipleDigests");
    ASSERT_TRUE(joined.client.GetMultipleDigests({"|Perf|Track", "|Perf|Track|Osc"}, objects));
    EXPECT_EQ(joined.server.CountRequests("ObjectService", "GetMultipleDigests"), before);

    // A refused request.
    joined.server.SetError("ObjectService", "GetMultipleDigests", -6, "no");
    EXPECT_FALSE(joined.client.GetMultipleDigests({"|A", "|B"}, objects));
    // Having nothing to ask for is a success with an empty result, not a failure.
    EXPECT_TRUE(joined.client.GetMultipleDigests({}, objects));
    EXPECT_TRUE(objects.empty());
}

TEST(ClientDirectoryTest, ADeepDigestReplacesTheCachedProxies)
{
    JoinedClient joined;
    PathTree tree(joined);
    ASSERT_TRUE(joined.Join());
    // Held to the end of the test, so that its address cannot be given to a new proxy and the
    // pointer comparison below means something.
    ObjectReference cached = joined.client.GetObject(12);
    std::vector<ObjectReference> objects;
    ASSERT_TRUE(joined.client.GetDeepDigest("|Perf", objects));
    // The five are 10 to 14. 14 is included although 10 does not list it as a child, and the root
    // is left out because it lies above the path asked for.
    ASSERT_EQ(objects.size(), 5u);
    EXPECT_EQ(objects.front()->GetFullPath(), "|Perf");
    // Every digest made a new proxy, which replaced the cached one.
    EXPECT_NE(joined.client.FindCachedObjectById(12), cached.Get());
    EXPECT_TRUE(cached->HasParent()) << "the holder's proxy stays valid";
    joined.server.SetError("ObjectService", "GetDeepDigest", -6, "no");
    EXPECT_FALSE(joined.client.GetDeepDigest("|Perf", objects));
    // The vector held five proxies before the refused request. A failure clears it, so a caller
    // never reads an earlier answer as the new one.
    EXPECT_TRUE(objects.empty());
}

TEST(ClientDirectoryTest, ARenameRewritesTheCachedPathsBelowAndItsRepeatChangesNothing)
{
    JoinedClient joined;
    PathTree tree(joined);
    ASSERT_TRUE(joined.Join());
    std::vector<ObjectReference> objects;
    // The vector keeps the proxies of the whole subtree alive during the test. The bare pointers
    // and the cache lookups below depend on that.
    ASSERT_TRUE(joined.client.GetDeepDigest("|Perf", objects));
    // Publishes the rename of 11 and returns once the client has handled it, which the checkpoint
    // behind it in the stream guarantees. A failed ASSERT_TRUE leaves only this lambda, not the
    // test.
    auto rename = [&](const char* name) {
        ServerPublishMessage renamed = ScriptedServer::Notification(11);
        renamed.mutable_object_renamed()->set_name(name);
        joined.server.Publish(renamed);
        ASSERT_TRUE(joined.client.Checkpoint(5000));
    };
    rename("Lane");
    // A cache lookup gives a bare pointer and takes no reference. The same pointer is used again
    // after the second rename to show that the proxy was kept and not made anew.
    RemoteObject* level = joined.client.FindCachedObjectById(13);
    ASSERT_NE(level, nullptr);
    // Only 11 was named in the notification, but its name is part of every path below it:
    // "|Perf|Track|Osc|Level" becomes "|Perf|Lane|Osc|Level" two levels down.
    EXPECT_EQ(level->GetFullPath(), "|Perf|Lane|Osc|Level");
    EXPECT_EQ(joined.client.FindCachedObjectById(12)->GetFullPath(), "|Perf|Lane|Osc");
    EXPECT_EQ(joined.client.FindCachedObjectById(11)->GetFullPath(), "|Perf|Lane");
    EXPECT_STREQ(joined.client.FindCachedObjectById(11)->GetName(), "Lane");
    EXPECT_EQ(joined.client.FindCachedObjectByPath("|Perf|Lane|Osc|Level"), level);
    // The path cache has to drop the old key as well as gain the new one, or a lookup by the old
    // path would still find the renamed object.
    EXPECT_EQ(joined.client.FindCachedObjectByPath("|Perf|Track|Osc|Level"), nullptr);
    EXPECT_EQ(joined.client.FindCachedObjectById(10)->GetFullPath(), "|Perf") << "above it: unchanged";

    // The same notification again: the paths already carry "Lane", so neither they nor the cache
    // entries may move.
    rename("Lane");
    EXPECT_EQ(level->GetFullPath(), "|Perf|Lane|Osc|Level");
    EXPECT_EQ(joined.client.FindCachedObjectByPath("|Perf|Lane|Osc|Level"), level);
}

TEST(ClientDirectoryTest, AReplacedChildForgetsWhatLiesBelowIt)
{
    JoinedClient joined;
    PathTree tree(joined);
    ASSERT_TRUE(joined.Join());
    std::vector<ObjectReference> objects;
    ASSERT_TRUE(joined.client.GetDeepDigest("|Perf", objects));
    // The vector still owns this proxy after the cache has dropped it, so its address stays taken
    // and can be compared with the fresh proxy at the end.
    RemoteObject* oldLevel = joined.client.FindCachedObjectById(13);
    ASSERT_NE(oldLevel, nullptr);
    ServerPublishMessage changed = ScriptedServer::Notification(10);
    // Position 0 below 10 changes from 11 to 14. 12 and 13 were reached through 11, so what the
    // cache knows about them no longer holds.
    changed.mutable_object_child_changed()->set_child_index(0);
    changed.mutable_object_child_changed()->set_old_child_object_id(11);
    changed.mutable_object_child_changed()->set_new_child_object_id(14);
    joined.server.Publish(changed);
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    // 13 is two levels below the replaced child and is not named in the notification, so the
    // client has to clear the whole branch and not just 11.
    EXPECT_EQ(joined.client.FindCachedObjectById(13), nullptr);
    ObjectReference fresh = joined.client.GetObject(13);
    ASSERT_TRUE(fresh);
    EXPECT_NE(fresh.Get(), oldLevel);
}

TEST(ClientDirectoryTest, AnObjectDeletedLeavesTheIdCacheAndItsProxyIsInvalid)
{
    JoinedClient joined;
    PathTree tree(joined);
    ASSERT_TRUE(joined.Join());
    ObjectReference held = joined.client.GetObject(12);
    ServerPublishMessage deleted = ScriptedServer::Notification(12);
    // Calling the mutable accessor is enough to mark the empty submessage as present. Without the
    // call the notification would carry no event at all.
    deleted.mutable_object_deleted();
    joined.server.Publish(deleted);
    // And one for an id nobody listens to.
    ServerPublishMessage unknown = ScriptedServer::Notification(777);
    unknown.mutable_object_deleted();
    joined.server.Publish(unknown);
    // This covers both notifications: it can only pass if the one for the unknown id did not stop
    // the stream.
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    EXPECT_EQ(joined.client.FindCachedObjectById(12), nullptr);
    EXPECT_EQ(joined.client.FindCachedObjectByPath("|Perf|Track|Osc"), nullptr);
    // The holder's reference stays usable after the deletion, but the proxy no longer has a parent
    // and answers 0 as its id.
    EXPECT_FALSE(held->HasParent());
    EXPECT_EQ(held->GetID(), 0u);
}

TEST(ClientDirectoryTest, ModulationTargetsAndAFailedRequest)
{
    JoinedClient joined;
    PathTree tree(joined);
    // The prepared answer names object 12 and then a digest with id 0 and no path, which stands
    // for no object.
    ZarnProtocolMessage::CollectModulationTargetsResponse targets;
    *targets.add_digest() = Digest(12, "Osc", "|Perf|Track|Osc", {11, 10, 1});
    *targets.add_digest() = Digest(0, "", "");
    joined.server.SetResponse("ObjectService", "CollectModulationTargets", targets);
    ASSERT_TRUE(joined.Join());
    ObjectReference cached = joined.client.GetObject(12);
    std::vector<ObjectReference> list;
    // The list starts with one entry so that appending can be told from replacing: one old entry
    // and one valid answer make two.
    list.push_back(cached);
    ASSERT_TRUE(joined.client.CollectModulationTargets(10, list));
    ASSERT_EQ(list.size(), 2u) << "appended; the invalid one skipped";
    EXPECT_EQ(list[1], cached) << "the cached proxy is handed out";

    joined.server.SetError("ObjectService", "CollectModulationTargets", -6, "no");
    EXPECT_FALSE(joined.client.CollectModulationTargets(10, list));
    // GetDeepDigest clears its vector when it fails. This call adds to a list the caller already
    // has, so the old entries must survive.
    EXPECT_EQ(list.size(), 2u) << "a failure leaves the list alone";
}

TEST(ClientDirectoryTest, ModulatedValuesNeedOneAnswerPerObjectAndSource)
{
    JoinedClient joined;
    PathTree tree(joined);
    ZarnProtocolMessage::GetModulatedValuesAndSourcesResponse answer;
    // Two object values and one source value, which matches the two paths and the one source of
    // the first request exactly.
    answer.add_object_value(0.25f);
    answer.add_object_value(0.5f);
    answer.add_mod_source_value(1.0f);
    joined.server.SetResponse("ObjectService", "GetModulatedValuesAndSources", answer);
    ASSERT_TRUE(joined.Join());
    ObjectReference source = joined.client.GetObject(12);
    // The 9 in each list is a leftover that the call has to replace. If values were appended, the
    // comparison below would find it in front.
    std::vector<float> values{9.0f};
    std::vector<float> sourceValues{9.0f};
    ASSERT_TRUE(joined.client.GetModulatedValuesAndSources(std::vector<std::string>{"|A", "|B"}, values,
                                                           {{source, 3}}, sourceValues));
    EXPECT_EQ(values, (std::vector<float>{0.25f, 0.5f}));
    EXPECT_EQ(sourceValues, (std::vector<float>{1.0f}));
    const auto sent = joined.server.GetRequests("ObjectService", "GetModulatedValuesAndSources").back()
                          .As<ZarnProtocolMessage::GetModulatedValuesAndSourcesRequest>();
    EXPECT_EQ(sent.object_path(1).path(), "|B");
    // The source object goes out as its id, and the second half of the pair, 3, as the number of
    // its modulation source.
    EXPECT_EQ(sent.mod_source_specifier(0).reference_path().id(), 12);
    EXPECT_EQ(sent.mod_source_specifier(0).mod_source(), 3);
    // One object asked for, two values answered: a failure with both lists
    // empty.
    EXPECT_FALSE(joined.client.GetModulatedValues({source.Get()}, values));
    // The list still held 0.25 and 0.5 from the successful call, so finding it empty shows that
    // the mismatch cleared it.
    EXPECT_TRUE(values.empty());
}

TEST(ClientDirectoryTest, PoolLookups)
{
    JoinedClient joined;
    PathTree tree(joined);
    ZarnProtocolMessage::GetProgramFromPoolResponse program;
    // The answer carries just an object id. The client turns it into a proxy as for any other id,
    // which is why 12 has to be in the table.
    program.set_object_id(12);
    joined.server.SetResponse("ObjectService", "GetProgramFromPool", program);
    joined.server.SetError("ObjectService", "GetPerformanceFromPool", -6, "no");
    ASSERT_TRUE(joined.Join());
    ObjectReference found = joined.client.GetProgramFromPool(5);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->GetID(), 12u);
    EXPECT_EQ(joined.server.GetRequests("ObjectService", "GetProgramFromPool")
                  .front()
                  .As<ZarnProtocolMessage::GetProgramFromPoolRequest>()
                  .pool_id(),
              5);
    // A refused request ends in a null reference, just like an object that does not exist.
    EXPECT_FALSE(joined.client.GetPerformanceFromPool(5));
}

TEST(ClientDirectoryTest, DescriptorsAreSharedAndPrefetchedOnce)
{
    JoinedClient joined;
    ObjectTable table(joined.server);
    table.AddDescriptor(100, Testing::IntDescriptorDigest("Level", 0, 127));
    table.AddDescriptor(101, Testing::IntDescriptorDigest("Pan", -64, 63));
    // Three values but two descriptors: 20 and 22 both name 100, which makes sharing visible,
    // while 21 is the one to need 101.
    table.Add(ValueDigest(20, "Level", "|Level", 100, 64, "64", {1}));
    table.Add(ValueDigest(21, "Pan", "|Pan", 101, 0, "C", {1}));
    table.Add(ValueDigest(22, "Level 2", "|Level 2", 100, 1, "1", {1}));
    ASSERT_TRUE(joined.Join());

    // Looking up a single value fetches its descriptor by itself. That puts 100 in the client's
    // map before the bulk request below is made.
    ObjectReference single = joined.client.GetObject(20);
    ASSERT_TRUE(single);
    std::vector<ObjectReference> objects;
    ASSERT_TRUE(joined.client.GetMultipleDigests({"|Pan", "|Level 2"}, objects));
    const auto prefetches = joined.server.GetRequests("ParameterDescriptorService", "GetMultipleDigests");
    ASSERT_EQ(prefetches.size(), 1u);
    const auto asked = prefetches[0].As<ZarnProtocolMessage::GetParameterDescriptorMultipleDigestsRequest>();
    ASSERT_EQ(asked.value_descriptor_id_size(), 1) << "the descriptor in the map is not asked again";
    EXPECT_EQ(asked.value_descriptor_id(0), 101);
    EXPECT_EQ(objects[1]->GetParameterDescriptor(), single->GetParameterDescriptor()) << "one shared descriptor";
    // The one single fetch belongs to object 20. The bulk lookup got 101 from its prefetch, so its
    // proxies had nothing to fetch one by one.
    EXPECT_EQ(joined.server.CountRequests("ParameterDescriptorService", "GetDigest"), 1u);
}

// |Folder (id 10) with three values, each with a descriptor of its own
// (100 "Level", 101 "Pan", 102 "Tune").
class DescriptorFolder {
public:
    explicit DescriptorFolder(JoinedClient& joined) : joined(joined), table(joined.server)
    {
        table.Add(Digest(1, "", "", {}, {10}));
        table.Add(Digest(10, "Folder", "|Folder", {1}, {20, 21, 22}));
        const char* names[] = {"Level", "Pan", "Tune"};
        for (int i = 0; i < 3; ++i) {
            table.AddDescriptor(100 + i, Testing::IntDescriptorDigest(names[i], 0, 127));
            // For i = 1 this adds object 21, "|Folder|Pan", with descriptor 101, the value 1 and
            // the text "1".
            table.Add(ValueDigest(20 + i, names[i], std::string("|Folder|") + names[i], 100 + i, i, std::to_string(i),
                                  {10, 1}));
        }
    }

    // A deep digest of the folder, released at once; its proxies deleted.
    void MirrorAndRelease()
    {
        std::vector<ObjectReference> objects;
        // A failed assertion leaves only this method. It marks the test as failed, but the caller
        // carries on.
        ASSERT_TRUE(joined.client.GetDeepDigest("|Folder", objects));
        // The folder comes first and its three values follow, which is why the tests find "Level"
        // at index 1.
        ASSERT_EQ(objects.size(), 4u);
        objects.clear();
        // The deletion runs at the end of the pass of the first checkpoint.
        ASSERT_TRUE(joined.client.Checkpoint(5000));
        // This second checkpoint is answered in a later pass, so the deletion at the end of the
        // first one is over when it returns.
        ASSERT_TRUE(joined.client.Checkpoint(5000));
    }

    // The descriptor ids that each prefetch so far asked for.
    std::vector<std::vector<std::int64_t>> Prefetches()
    {
        // One inner list per request, in the order sent: {{100, 101, 102}, {100}} means a first
        // prefetch of three descriptors and a second of one.
        std::vector<std::vector<std::int64_t>> asked;
        for (const auto& request : joined.server.GetRequests("ParameterDescriptorService", "GetMultipleDigests")) {
            const auto message = request.As<ZarnProtocolMessage::GetParameterDescriptorMultipleDigestsRequest>();
            asked.emplace_back(message.value_descriptor_id().begin(), message.value_descriptor_id().end());
        }
        return asked;
    }

    // Only a reference, so the JoinedClient has to be declared before the folder and outlive it.
    JoinedClient& joined;
    ObjectTable table;
};

using Ids = std::vector<std::vector<std::int64_t>>;

// Declared here because the cases below need it before its definition further down.
ZarnProtocolMessage::ParameterDescriptorRemapping LinearRemapping(const std::string& name, int maximum);

// The descriptors of a released mirror stay for the next one, until what
// lets them go: the second mirror asks for them again only then.
TEST(ClientDirectoryTest, ReleasedDescriptorsAreKeptUntilATeardownOrARemappingChange)
{
    struct Case {
        const char* name;
        // Runs after the first mirror is released and before the second is made. It is the only
        // thing that differs between the cases.
        std::function<void(JoinedClient&)> between;
        bool askedAgain;
        // The maximum that the second mirror must show for "Level": 127 as the server has it, or
        // 10 where a remapping applies.
        int levelMaximum;
    };
    const auto remapLevel = [](JoinedClient& joined) {
        auto set = std::make_shared<ParameterDescriptorRemappingSet>();
        // The server's range for "Level" is 0 to 127, and with this set the client shows it as 0
        // to 10. A descriptor kept from before would still show 127, so it has to be fetched anew.
        set->Add(ParameterDescriptorRemapping::Create(LinearRemapping("Level", 10)));
        joined.client.AddParameterDescriptorRemappings(set);
    };
    const Case cases[] = {
        {"nothing", [](JoinedClient&) {}, false, 127},
        {"a teardown and a new join",
         [](JoinedClient& joined) {
             joined.client.Disconnect();
             ASSERT_TRUE(joined.Join());
         },
         true, 127},
        {"a remapping set added", remapLevel, true, 10},
        {"none kept", [](JoinedClient& joined) { joined.client.SetDescriptorRetention(0); }, true, 127},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case gets a client and a server of its own, so no kept descriptors or request
        // counts carry over.
        JoinedClient joined;
        DescriptorFolder folder(joined);
        ASSERT_TRUE(joined.Join());
        folder.MirrorAndRelease();
        c.between(joined);
        std::vector<ObjectReference> objects;
        ASSERT_TRUE(joined.client.GetDeepDigest("|Folder", objects));
        ASSERT_EQ(objects.size(), 4u);
        // The first list comes from the mirror that was released. A second one appears only where
        // the step between let the descriptors go.
        EXPECT_EQ(folder.Prefetches(), (c.askedAgain ? Ids{{100, 101, 102}, {100, 101, 102}} : Ids{{100, 101, 102}}));
        EXPECT_EQ(objects[1]->GetParameterDescriptor()->GetMaximumValue().GetAsInt(), c.levelMaximum);
        // "Level" has the value 0, the lower end of both ranges, so its text is "0" with the
        // remapping as well as without.
        EXPECT_EQ(objects[1]->GetValueAsText(objects[1]->GetValue()), "0");
        // Even where descriptors are asked for again they come in one bulk request, never one at a
        // time.
        EXPECT_EQ(joined.server.CountRequests("ParameterDescriptorService", "GetDigest"), 0u);
    }
}

// At most the retention's count stay, the least recently used going first;
// a teardown lets them all go.
TEST(ClientDirectoryTest, KeptDescriptorsAreBoundedAndGoWithTheJoin)
{
    JoinedClient joined;
    DescriptorFolder folder(joined);
    joined.client.SetDescriptorRetention(2);
    ASSERT_TRUE(joined.Join());
    folder.MirrorAndRelease();
    // The proxies took their descriptors in the digests' order: "Level" was
    // used least recently.
    std::weak_ptr<RemoteParameterDescriptor> tune = joined.client.GetParameterDescriptor(102);
    folder.MirrorAndRelease();
    // With room for two, the release of the first mirror let 100 go and kept 101 and 102, so the
    // second mirror asked for 100 alone.
    EXPECT_EQ(folder.Prefetches(), (Ids{{100, 101, 102}, {100}}));
    // The weak pointer does not keep the descriptor alive, and the proxies are gone, so it is the
    // client's own keeping that shows here.
    EXPECT_FALSE(tune.expired());

    joined.client.Disconnect();
    EXPECT_TRUE(tune.expired()) << "the teardown let the kept descriptors go";
}

// A kept descriptor still hears its parameter_descriptor_changed: the next
// mirror finds it reloaded, without asking for it.
TEST(ClientDirectoryTest, AKeptDescriptorReloadsWhenItChanges)
{
    JoinedClient joined;
    DescriptorFolder folder(joined);
    ASSERT_TRUE(joined.Join());
    folder.MirrorAndRelease();
    // The table must have the new digest before the notification goes out, because the client
    // fetches it as soon as it hears of the change.
    folder.table.AddDescriptor(100, Testing::IntDescriptorDigest("Level", 0, 99));
    // The notification is addressed to the descriptor's own id, 100, and not to object 20 that
    // uses it.
    ServerPublishMessage changed = ScriptedServer::Notification(100);
    changed.mutable_parameter_descriptor_changed();
    joined.server.Publish(changed);
    ASSERT_TRUE(joined.client.Checkpoint(5000));
    // The single fetch is the reload itself, done while no proxy was using the descriptor.
    EXPECT_EQ(joined.server.CountRequests("ParameterDescriptorService", "GetDigest"), 1u);

    std::vector<ObjectReference> objects;
    ASSERT_TRUE(joined.client.GetDeepDigest("|Folder", objects));
    EXPECT_EQ(folder.Prefetches(), (Ids{{100, 101, 102}}));
    EXPECT_EQ(objects[1]->GetParameterDescriptor()->GetMaximumValue().GetAsInt(), 99);
    // "Pan" keeps 127: only the descriptor named in the notification was loaded again.
    EXPECT_EQ(objects[2]->GetParameterDescriptor()->GetMaximumValue().GetAsInt(), 127);
}

TEST(ClientDirectoryTest, AProxyWhoseDescriptorCannotBeFetchedIsNotHandedOut)
{
    JoinedClient joined;
    ObjectTable table(joined.server);
    // The value names descriptor 100, but the table has none, so the digest arrives while its
    // descriptor cannot be fetched.
    table.Add(ValueDigest(20, "Level", "|Level", 100, 64, "64", {1}));
    ASSERT_TRUE(joined.Join());
    EXPECT_FALSE(joined.client.GetObject(20));
    std::vector<ObjectReference> objects;
    // The deep digest fails as a whole instead of returning a list with the incomplete value left
    // out.
    EXPECT_FALSE(joined.client.GetDeepDigest("|Level", objects));
}

// Builds a remapping that is looked up by the name of the server's descriptor and shows its values
// linearly in the range 0 to `maximum`.
ZarnProtocolMessage::ParameterDescriptorRemapping LinearRemapping(const std::string& name, int maximum)
{
    ZarnProtocolMessage::ParameterDescriptorRemapping message;
    message.set_remap_from_descriptor_name(name);
    message.set_transform_type(ZarnProtocolMessage::ParameterDescriptorRemapping::TRANSFORM_LINEAR);
    auto* shown = message.mutable_remap_to_descriptor();
    shown->mutable_min_value()->set_int_value(0);
    shown->mutable_max_value()->set_int_value(maximum);
    return message;
}

TEST(ClientDirectoryTest, TheFirstRemappingSetWins)
{
    // This client never joins: remapping sets are kept and searched without a server.
    Tessal8::TessaloomClient client;
    auto first = std::make_shared<ParameterDescriptorRemappingSet>();
    auto second = std::make_shared<ParameterDescriptorRemappingSet>();
    first->Add(ParameterDescriptorRemapping::Create(LinearRemapping("Level", 100)));
    second->Add(ParameterDescriptorRemapping::Create(LinearRemapping("Level", 10)));
    second->Add(ParameterDescriptorRemapping::Create(LinearRemapping("Pan", 10)));
    client.AddParameterDescriptorRemappings(first);
    client.AddParameterDescriptorRemappings(second);
    // Adding a set that is already there must not enter it a second time. Otherwise the single
    // removal below would leave a copy behind, and "Level" would still answer 100.
    client.AddParameterDescriptorRemappings(first);
    EXPECT_EQ(client.FindParameterDescriptorRemapping("Level")->GetClientDescriptor().GetMaximumInt(), 100);
    // The first set has no "Pan", so the search goes on to the second. A set hides only the names
    // it contains itself.
    EXPECT_EQ(client.FindParameterDescriptorRemapping("Pan")->GetClientDescriptor().GetMaximumInt(), 10);
    EXPECT_EQ(client.FindParameterDescriptorRemapping("Cutoff"), nullptr);
    client.RemoveParameterDescriptorRemappings(first);
    // With the first set gone, the entry it was hiding takes over: "Level" goes from 100 to 10.
    EXPECT_EQ(client.FindParameterDescriptorRemapping("Level")->GetClientDescriptor().GetMaximumInt(), 10);
}

// Several threads look the same objects up and let them go while the
// stream renames them: a proxy whose last reference went is never handed
// out again, and nothing is used after it is freed.
TEST(ClientDirectoryTest, LookupsAndReleasesFromSeveralThreads)
{
    JoinedClient joined;
    PathTree tree(joined);
    ASSERT_TRUE(joined.Join());
    std::atomic<bool> stop{false};
    std::atomic<int> misses{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 4; ++t) {
        // The thread number is captured by value because the loop changes it while the threads
        // run. The other captures are references, which hold because the threads are joined before
        // those locals go.
        threads.emplace_back([&, t] {
            for (int i = 0; i < 150; ++i) {
                // Threads 0 and 2 ask for id 12 on even rounds, and threads 1 and 3 ask for id 13
                // on odd rounds. The remaining rounds go by path, so both kinds of lookup meet on
                // object 12.
                ObjectReference object = (i + t) % 2 == 0 ? joined.client.GetObject(12 + i % 2)
                                                          : joined.client.GetRemoteObject("|Perf|Track|Osc");
                if (!object) {
                    ++misses;
                    continue;
                }
                // The results are not needed. The calls read the name, path and parent while the
                // client thread may be rewriting them for a rename.
                object->GetName();
                object->GetFullPath();
                object->GetParent();
                // The copy takes over as this round's reference and is released at the end of the
                // loop body, possibly as the last one while another thread is looking the object
                // up.
                ObjectReference copy = object;
                object.Reset();
            }
        });
    }
    // Object 11 lies above both objects, so each rename makes the client rewrite their cached
    // paths while the threads use them. The test changes no digest in the table, only what is
    // announced.
    for (int i = 0; i < 50; ++i) {
        ServerPublishMessage renamed = ScriptedServer::Notification(11);
        renamed.mutable_object_renamed()->set_name(i % 2 == 0 ? "Lane" : "Track");
        joined.server.Publish(renamed);
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_TRUE(joined.client.Checkpoint(5000));
    // A lookup that meets a dying proxy has to produce a new one. Returning null would count as a
    // miss here.
    EXPECT_EQ(misses.load(), 0);
}

} // namespace
} // namespace Quorvane
