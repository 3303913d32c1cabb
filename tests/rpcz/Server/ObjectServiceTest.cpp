/*
 * Checks the service's lookups, digests, edits and failure answers against the fixture's tree,
 * where Performance holds Volume, Empty, Layers and Patch in that order. A test sends a request
 * through Call and then looks at the object itself, at the undo manager of mPerformance and at
 * IsPublished, since an answer alone doesn't show the side effects. Expected numbers start from
 * the fixture's values, 5 for the volume and 42 for the patch's level, so changing those breaks
 * many tests. The tests for marked objects build a service of their own from the two fakes defined
 * here, and use CallFrom to choose the connection a request seems to come from.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "Storage/JoinedClientsOnly.h"
#include "rpcz/Server/JoinedClients.h"
#include "rpcz/Server/ObjectServiceTestSupport.h"
#include "rpcz/Server/SystemUpdateRestart.h"
#include "rpcz/proto/rpcz.pb.h"

namespace Quorvane::Testing::ObjectServiceTesting {
namespace {

// The Unicode replacement character U+FFFD in UTF-8, which stands in the answers where a text had
// bytes that are not valid UTF-8.
const std::string kReplacement = "\xEF\xBF\xBD";

// Responses carry IDs as signed 64-bit numbers; the cast gives both sides of a comparison the same
// type.
std::int64_t IdOf(Object& object)
{
    return static_cast<std::int64_t>(object.GetID());
}

TEST_F(ObjectServiceTest, AddressesFindByIdOrPathAndOnlyThen)
{
    struct Case {
        const char* label;
        Msg::ObjectPath path;
        Msg::QueryResult result;
        std::string name;
    };
    // Relies on the tree being far too small for an object to have this ID.
    Msg::ObjectPath unknownId;
    unknownId.set_id(999999);
    // A path names objects from below the root on: the empty path is the root itself, whose name
    // is empty too, and "|Volume" fails because Volume is a child of Performance and not of the
    // root. The empty name in the failing cases shows that nothing was filled in.
    const Case cases[] = {
        {"by id", ById(mVolume), Msg::RESULT_OK, "Volume"},
        {"by path", ByPath("|Performance|Volume"), Msg::RESULT_OK, "Volume"},
        {"path of the root", ByPath(""), Msg::RESULT_OK, ""},
        {"first name no child", ByPath("|Volume"), Msg::RESULT_NO_OBJECT, ""},
        {"unknown id", unknownId, Msg::RESULT_NO_OBJECT, ""},
        {"unset", Msg::ObjectPath(), Msg::RESULT_NO_OBJECT, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const auto response = Call(&ObjectServiceImpl::GetName, For<Msg::GetNameRequest>(c.path));
        EXPECT_EQ(response.result(), c.result);
        EXPECT_EQ(response.name(), c.name);
    }
    // No object_path at all.
    EXPECT_EQ(Call(&ObjectServiceImpl::GetName, Msg::GetNameRequest()).result(), Msg::RESULT_NO_OBJECT);
}

TEST_F(ObjectServiceTest, GetIdTakesAFullPathText)
{
    // Unlike the other queries, this request carries the path as plain text and not as an
    // ObjectPath.
    Msg::GetIDRequest request;
    request.set_object_path("|Performance|Patch|Level");
    auto response = Call(&ObjectServiceImpl::GetID, request);
    EXPECT_EQ(response.result(), Msg::RESULT_OK);
    EXPECT_EQ(response.object_id(), IdOf(mPatch.mLevel));
    // Answering an ID publishes the object and its ancestors, so a client that got the ID also
    // hears of later changes.
    EXPECT_TRUE(mPatch.mLevel.IsPublished());
    EXPECT_TRUE(mPerformance.IsPublished());

    request.set_object_path("|Performance|Nothing");
    response = Call(&ObjectServiceImpl::GetID, request);
    EXPECT_EQ(response.result(), Msg::RESULT_NO_OBJECT);
    // The ID stays 0 and doesn't repeat the one found by the request before.
    EXPECT_EQ(response.object_id(), 0);
}

TEST_F(ObjectServiceTest, SimpleQueriesAnswerTheObjectsState)
{
    mVolume.SetEnabled(false);
    EXPECT_FALSE(Call(&ObjectServiceImpl::IsEnabled, For<Msg::IsEnabledRequest>(ById(mVolume))).enabled());
    EXPECT_EQ(Call(&ObjectServiceImpl::GetFullPath, For<Msg::GetFullPathRequest>(ById(mVolume))).full_path(),
        "|Performance|Volume");
    EXPECT_EQ(Call(&ObjectServiceImpl::GetNumChildren, For<Msg::GetNumChildrenRequest>(ById(mLayers))).num_children(),
        2);
    EXPECT_TRUE(Call(&ObjectServiceImpl::HasDynamicChildren, For<Msg::HasDynamicChildrenRequest>(ById(mLayers)))
                    .has_dynamic_children());
    EXPECT_TRUE(Call(&ObjectServiceImpl::CanCreateChildObject, For<Msg::CanCreateChildRequest>(ById(mLayers)))
                    .can_create_child());

    auto type = For<Msg::CanCreateTypeRequest>(ById(mLayers));
    // The layers accept the storage type name they give for their own children, and refuse an
    // unknown one below.
    type.set_storage_type_name(mLayers.GetChildStorageTypeName());
    EXPECT_TRUE(Call(&ObjectServiceImpl::CanCreateType, type).can_create_type());
    type.set_storage_type_name("Nothing Of The Kind");
    EXPECT_FALSE(Call(&ObjectServiceImpl::CanCreateType, type).can_create_type());

    auto child = For<Msg::GetChildRequest>(ById(mPerformance));
    // Children are counted from 0: Volume is 0, Empty 1, Layers 2 and Patch 3.
    child.set_child_index(1);
    auto found = Call(&ObjectServiceImpl::GetChildObject, child);
    EXPECT_EQ(found.result(), Msg::RESULT_OK);
    EXPECT_EQ(found.object_id(), IdOf(mEmpty));
    // The first index past the end, as Performance has four children.
    child.set_child_index(4);
    found = Call(&ObjectServiceImpl::GetChildObject, child);
    EXPECT_EQ(found.result(), Msg::RESULT_NO_OBJECT);
    EXPECT_EQ(found.object_id(), 0);
}

TEST_F(ObjectServiceTest, DigestFillsEveryFieldAndPublishesTheObjectAndItsAncestors)
{
    // The row's own values (12, 0x21) differ from those of the row it was copied from (9, 0x09),
    // so a digest that swapped the two pairs would fail.
    mPatch.mRowId = 12;
    mPatch.mUuid = Uuid::FromBuffer(std::string(16, '\x21'));
    mPatch.mCopiedFromRowId = 9;
    mPatch.mCopiedFromUuid = Uuid::FromBuffer(std::string(16, '\x09'));
    EXPECT_FALSE(mPatch.IsPublished());

    const auto digest = Call(&ObjectServiceImpl::GetDigest, For<Msg::GetDigestRequest>(ByPath("|Performance|Patch")));
    EXPECT_EQ(digest.result(), Msg::RESULT_OK);
    EXPECT_EQ(digest.object_id(), IdOf(mPatch));
    EXPECT_EQ(digest.name(), "Patch");
    EXPECT_TRUE(digest.enabled());
    EXPECT_FALSE(digest.has_value());  // no value of its own
    ASSERT_EQ(digest.child_id_size(), 1);
    EXPECT_EQ(digest.child_id(0), IdOf(mPatch.mLevel));
    // Parents run from the nearest one up to the root.
    ASSERT_EQ(digest.parent_id_size(), 2);
    EXPECT_EQ(digest.parent_id(0), IdOf(mPerformance));
    EXPECT_EQ(digest.parent_id(1), IdOf(mRoot));
    EXPECT_EQ(digest.undo_manager_id(), mPerformance.mManager.GetId());
    // Needed next to the comparison above, which would also hold if both IDs were 0.
    EXPECT_NE(digest.undo_manager_id(), 0);
    EXPECT_TRUE(digest.is_storable());
    EXPECT_EQ(digest.storage_type_name(), "IntParameter");
    ASSERT_EQ(digest.database_type_size(), 1);
    EXPECT_EQ(digest.database_type(0), 3);
    EXPECT_EQ(digest.database_row_id(), 12);
    ASSERT_TRUE(digest.has_object_info());  // only the row's UUID
    EXPECT_EQ(digest.object_info().uuid(), std::string(16, '\x21'));
    EXPECT_EQ(digest.object_info().name(), "");
    EXPECT_EQ(digest.copied_from_database_row_id(), 9);
    EXPECT_EQ(digest.copied_from_database_uuid(), std::string(16, '\x09'));
    EXPECT_EQ(digest.full_path(), "|Performance|Patch");
    // Asked through reflection, which finds the field by its name at run time. The field has to
    // stay unset, not merely hold a default value.
    EXPECT_FALSE(digest.GetReflection()->HasField(digest, digest.GetDescriptor()->FindFieldByName("deprecated")));
    EXPECT_TRUE(mPatch.IsPublished());
    EXPECT_TRUE(mPerformance.IsPublished());
    EXPECT_TRUE(mRoot.IsPublished());
    // A sibling that the digest doesn't touch stays unpublished.
    EXPECT_FALSE(mVolume.IsPublished());

    // A value's digest names its descriptor, which is published from then on.
    EXPECT_FALSE(mPatch.mLevelDescriptor.IsPublished());
    const auto level = Call(&ObjectServiceImpl::GetDigest, For<Msg::GetDigestRequest>(ById(mPatch.mLevel)));
    EXPECT_EQ(level.value().int_value(), 42);
    EXPECT_EQ(level.value_as_text(), "42");
    EXPECT_EQ(level.value_descriptor_id(), static_cast<std::int64_t>(mPatch.mLevelDescriptor.GetID()));
    // Rules out that both sides of the comparison above are 0, which is the answer for an object
    // without a descriptor.
    EXPECT_NE(level.value_descriptor_id(), 0);
    EXPECT_TRUE(mPatch.mLevelDescriptor.IsPublished());
}

TEST_F(ObjectServiceTest, DigestLeavesOutANullValueAndAbsentObjectInfo)
{
    const auto digest = Call(&ObjectServiceImpl::GetDigest, For<Msg::GetDigestRequest>(ById(mEmpty)));
    EXPECT_EQ(digest.result(), Msg::RESULT_OK);
    // The object says that it has a value, but the value is null. The digest then leaves out the
    // value, its text and its descriptor, just as for an object without one.
    EXPECT_TRUE(mEmpty.HasValue());
    EXPECT_FALSE(digest.has_value());
    EXPECT_EQ(digest.value_descriptor_id(), 0);
    EXPECT_EQ(digest.value_as_text(), "");
    EXPECT_FALSE(digest.has_object_info());
    EXPECT_EQ(digest.copied_from_database_uuid(), "");

    // With an info of its own the patch answers that one. In the digest test above it had none,
    // and the digest made up an info holding nothing but the row's UUID.
    mPatch.mHasInfo = true;
    mPatch.mInfo.set_name("Own Info");
    mPatch.mRowId = 5;
    const auto patch = Call(&ObjectServiceImpl::GetDigest, For<Msg::GetDigestRequest>(ById(mPatch)));
    EXPECT_EQ(patch.object_info().name(), "Own Info");
    EXPECT_EQ(patch.object_info().uuid(), "");
}

TEST_F(ObjectServiceTest, TextsThatAreNotUtf8AreRepaired)
{
    // The byte 0xFF can't occur in UTF-8 at all. The object is a local that the tree points to, so
    // it has to leave the tree before this test ends.
    ValueObject odd{"Bad\xFF" "Name", nullptr};
    // 0xE9 begins a sequence of three bytes, but the text ends right after it.
    odd.mValue = ParameterValue("caf\xE9");
    mPerformance.AddChildObject(&odd);
    mPatch.mHasInfo = true;
    // 0xC3 wants one more byte and gets none, while the 0x80 in the tag below is a continuation
    // byte with nothing before it. Each of them becomes one replacement character, and the valid
    // letters around it are kept.
    mPatch.mInfo.set_name("Pi\xC3");
    mPatch.mInfo.add_tag("\x80tag");

    auto digest = Call(&ObjectServiceImpl::GetDigest, For<Msg::GetDigestRequest>(ById(odd)));
    EXPECT_EQ(digest.name(), "Bad" + kReplacement + "Name");
    // The path is built from the names, so it has to be repaired as well.
    EXPECT_EQ(digest.full_path(), "|Performance|Bad" + kReplacement + "Name");
    EXPECT_EQ(Call(&ObjectServiceImpl::GetValue, For<Msg::GetValueRequest>(ById(odd))).value().string_value(),
        "caf" + kReplacement);

    digest = Call(&ObjectServiceImpl::GetDigest, For<Msg::GetDigestRequest>(ById(mPatch)));
    EXPECT_EQ(digest.object_info().name(), "Pi" + kReplacement);
    EXPECT_EQ(digest.object_info().tag(0), kReplacement + "tag");
    // Taken out before odd is destroyed; otherwise the fixture's tree would keep a pointer to a
    // dead object.
    mPerformance.RemoveChildObjects(mPerformance.GetChildIndex(&odd), 1, false);
}

TEST_F(ObjectServiceTest, MultipleDigestsKeepRequestOrderAndMarkMissingEntries)
{
    // Four entries: one that is found, one unknown, the broken one and another that is found.
    Msg::GetMultipleDigestsRequest request;
    *request.add_object_path() = ById(mVolume);
    request.add_object_path()->set_id(999999);
    *request.add_object_path() = ByPath("|Broken");
    *request.add_object_path() = ByPath("|Performance|Layers");
    // With the flag off the broken object gives its name and throws later, from its child count.
    mBroken.mThrowFromName = false;

    // The broken object throws from its child count: the whole request fails
    // with what was filled so far kept.
    auto response = Call(&ObjectServiceImpl::GetMultipleDigests, request);
    EXPECT_EQ(response.result(), Msg::RESULT_GENERIC_FAILURE);
    // Volume, the missing entry and the half-filled broken one. Layers comes after the throw and
    // was not reached.
    ASSERT_EQ(response.digest_size(), 3);

    // Removes one entry at index 2, the broken object, which leaves Volume, the unknown ID and
    // Layers.
    request.mutable_object_path()->DeleteSubrange(2, 1);
    response = Call(&ObjectServiceImpl::GetMultipleDigests, request);
    EXPECT_EQ(response.result(), Msg::RESULT_OK);
    ASSERT_EQ(response.digest_size(), 3);
    EXPECT_EQ(response.digest(0).object_id(), IdOf(mVolume));
    // A missing object keeps its slot with a result of its own and doesn't fail the request, so
    // digests match the requested paths by index.
    EXPECT_EQ(response.digest(1).result(), Msg::RESULT_NO_OBJECT);
    EXPECT_EQ(response.digest(1).object_id(), 0);
    EXPECT_EQ(response.digest(1).name(), "");
    EXPECT_EQ(response.digest(2).object_id(), IdOf(mLayers));
    EXPECT_EQ(response.digest(2).child_id_size(), 2);
}

TEST_F(ObjectServiceTest, DeepDigestVisitsParentsBeforeChildrenInOrder)
{
    auto response = Call(&ObjectServiceImpl::GetDeepDigest, For<Msg::GetDeepDigestRequest>(ById(mPerformance)));
    EXPECT_EQ(response.result(), Msg::RESULT_OK);
    std::vector<std::string> paths;
    for (const auto& digest : response.digest())
        paths.push_back(digest.full_path());
    // Depth first: both layers come right after Layers and before Patch, so a client reading in
    // order knows an object's parent before the object.
    const std::vector<std::string> expected = {"|Performance", "|Performance|Volume", "|Performance|Empty",
        "|Performance|Layers", "|Performance|Layers|0", "|Performance|Layers|1", "|Performance|Patch",
        "|Performance|Patch|Level"};
    EXPECT_EQ(paths, expected);
    // Objects that are reached by walking down are published too, not just the one that was
    // addressed.
    EXPECT_TRUE(mLayers.GetChildObject(1)->IsPublished());

    // A leaf's deep digest is the leaf alone.
    response = Call(&ObjectServiceImpl::GetDeepDigest, For<Msg::GetDeepDigestRequest>(ById(mVolume)));
    EXPECT_EQ(response.digest_size(), 1);

    response = Call(&ObjectServiceImpl::GetDeepDigest, For<Msg::GetDeepDigestRequest>(ByPath("|Nowhere")));
    EXPECT_EQ(response.result(), Msg::RESULT_NO_OBJECT);
    EXPECT_EQ(response.digest_size(), 0);
}

TEST_F(ObjectServiceTest, CreateClampsTheStartAndEditsAsTheUser)
{
    struct Case {
        int start;
        int answeredStart;
    };
    // The cases build on each other, starting from two layers. A start of -1 means the end and
    // lands at 2, making three; 99 is cut down to 3, making four; 0 inserts at the front, making
    // five. Another order would need other numbers.
    for (const Case c : {Case{-1, 2}, Case{99, 3}, Case{0, 0}}) {
        SCOPED_TRACE(c.start);
        auto request = For<Msg::CreateChildRequest>(ById(mLayers));
        request.set_start_index(c.start);
        request.set_num_objects(1);
        request.set_change_type(Msg::OBJECT_CHANGED_INTERNALLY);
        const auto response = Call(&ObjectServiceImpl::CreateChildObject, request);
        EXPECT_EQ(response.result(), Msg::RESULT_OK);
        EXPECT_EQ(response.start_index(), c.answeredStart);
        ASSERT_EQ(response.child_object_id_size(), 1);
        // Compares with the child now found at the answered index, so the start index and the ID
        // have to agree with the tree.
        EXPECT_EQ(response.child_object_id(0), IdOf(*mLayers.GetChildObject(c.answeredStart)));
    }
    EXPECT_EQ(mLayers.GetNumChildren(), 5);
    EXPECT_TRUE(mPerformance.mManager.CanUndo());  // a user edit, whatever change_type said

    auto none = For<Msg::CreateChildRequest>(ById(mLayers));
    // Asking for no objects is refused; it isn't a success that creates nothing.
    none.set_num_objects(0);
    EXPECT_EQ(Call(&ObjectServiceImpl::CreateChildObject, none).result(), Msg::RESULT_MEMORY_ERROR);
}

TEST_F(ObjectServiceTest, DeleteAndRearrangeChange)
{
    auto remove = For<Msg::DeleteChildRequest>(ById(mLayers));
    // Past the two layers. The whole request is refused, and the range isn't clamped as it is when
    // creating.
    remove.set_start_index(5);
    remove.set_num_objects(1);
    EXPECT_EQ(Call(&ObjectServiceImpl::DeleteChildObject, remove).result(), Msg::RESULT_NO_OBJECT);
    EXPECT_EQ(mLayers.GetNumChildren(), 2);

    // Gives the two layers different values, so that their order can be read off after the
    // rearranging.
    static_cast<Leaf*>(mLayers.GetChildObject(0))->SetValue(ParameterValue(std::int32_t{10}), Object::DIRECT);
    static_cast<Leaf*>(mLayers.GetChildObject(1))->SetValue(ParameterValue(std::int32_t{20}), Object::DIRECT);
    auto rearrange = For<Msg::RearrangeChildRequest>(ById(mLayers));
    // The indexes 1, 0 swap the layers, so the one holding 20 comes first.
    rearrange.add_index(1);
    rearrange.add_index(0);
    EXPECT_EQ(Call(&ObjectServiceImpl::RearrangeChildObject, rearrange).result(), Msg::RESULT_OK);
    EXPECT_EQ(mLayers.GetChildObject(0)->GetValue().GetAsInt(), 20);

    // The same request as above with a start that exists; it still asks for one object.
    remove.set_start_index(0);
    remove.set_change_type(Msg::OBJECT_CHANGED_INTERNALLY);
    EXPECT_EQ(Call(&ObjectServiceImpl::DeleteChildObject, remove).result(), Msg::RESULT_OK);
    EXPECT_EQ(mLayers.GetNumChildren(), 1);
    EXPECT_TRUE(mPerformance.mManager.CanUndo());
}

TEST_F(ObjectServiceTest, ValuesAreReadAndSetAsUserEdits)
{
    auto value = Call(&ObjectServiceImpl::GetValue, For<Msg::GetValueRequest>(ById(mVolume)));
    EXPECT_EQ(value.result(), Msg::RESULT_OK);
    EXPECT_EQ(value.value().int_value(), 5);
    // Here a null value is answered as an explicit null, whereas a digest leaves it out.
    EXPECT_TRUE(Call(&ObjectServiceImpl::GetValue, For<Msg::GetValueRequest>(ById(mEmpty))).value().has_null_value());

    auto set = For<Msg::SetValueRequest>(ById(mVolume));
    set.mutable_value()->set_int_value(300);
    // Claims an internal change, but the edit must still be undoable like a user's.
    set.set_change_type(Msg::OBJECT_CHANGED_INTERNALLY);
    EXPECT_EQ(Call(&ObjectServiceImpl::SetValue, set).result(), Msg::RESULT_OK);
    EXPECT_EQ(mVolume.GetValue().GetAsInt(), 300);
    ASSERT_TRUE(mPerformance.mManager.CanUndo());
    // One Undo brings back the 5 from before the edit, which is also where the steps below start.
    mPerformance.mManager.Undo();
    EXPECT_EQ(mVolume.GetValue().GetAsInt(), 5);

    auto steps = For<Msg::SetValueByRelativeStepsRequest>(ById(mVolume));
    steps.set_step(2);
    // A coarse step of this parameter is 10, so two of them go from 5 to 25.
    steps.set_coarse_change(true);
    EXPECT_EQ(Call(&ObjectServiceImpl::SetValueByRelativeSteps, steps).result(), Msg::RESULT_OK);
    EXPECT_EQ(mVolume.GetValue().GetAsInt(), 25);

    auto suggest = For<Msg::SuggestValueRequest>(ById(mVolume));
    suggest.mutable_value()->set_int_value(7);
    EXPECT_EQ(Call(&ObjectServiceImpl::SuggestValue, suggest).result(), Msg::RESULT_OK);
    // A suggestion reaches the object but doesn't set its value, which stays 25.
    ASSERT_EQ(mVolume.mSuggested.size(), 1U);
    EXPECT_EQ(mVolume.mSuggested[0].GetAsInt(), 7);
    EXPECT_EQ(mVolume.GetValue().GetAsInt(), 25);

    const auto descriptor =
        Call(&ObjectServiceImpl::GetParameterDescriptor, For<Msg::GetParameterDescriptorRequest>(ById(mPatch.mLevel)));
    EXPECT_EQ(descriptor.value_descriptor_id(), static_cast<std::int64_t>(mPatch.mLevelDescriptor.GetID()));
    // The root has no value and so no descriptor, which is answered as ID 0.
    EXPECT_EQ(Call(&ObjectServiceImpl::GetParameterDescriptor, For<Msg::GetParameterDescriptorRequest>(ById(mRoot)))
                  .value_descriptor_id(),
        0);
}

// The connections that joined: one, by its key.
class OneJoinedClient final : public JoinedClients {
public:
    // The whole key has to match, so an empty key counts as not joined.
    bool HasJoined(const std::string& peerKey) const override { return peerKey == "joined"; }
};

// An object with the joined-clients-only mark is changed only over a
// connection that joined; the refusal leaves it as it was and says why.
// Objects without the mark, and reads, are served for any connection.
TEST_F(ObjectServiceTest, AMarkedObjectIsChangedOnlyOverAJoinedConnection)
{
    OneJoinedClient joined;
    // The service gets pointers to the fakes, so they are declared before it and outlive it. This
    // one takes the list of joined clients as its fourth argument.
    ObjectServiceImpl service{mLookup, &mPools, &mModulation, &joined};
    auto set = For<Msg::SetValueRequest>(ById(mVolume));
    set.mutable_value()->set_int_value(300);
    auto steps = For<Msg::SetValueByRelativeStepsRequest>(ById(mVolume));
    steps.set_step(2);
    steps.set_coarse_change(true);
    // Neither this empty buffer nor the file path below has to be usable. The refusal comes first,
    // so the answer is the generic failure and not a memory or file error.
    auto buffer = For<Msg::ReadFromBufferRequest>(ById(mVolume));
    auto recall = For<Msg::RecallDefaultSettingsRequest>(ById(mVolume));
    auto fromFile = For<Msg::ReadFromFileRequest>(ById(mVolume));
    fromFile.set_file_path("/data/Internal/none");
    auto copy = For<Msg::CopyFromDatabaseRequest>(ById(mVolume));
    copy.set_database_row_id(1);
    // Requests and methods differ in type, so each call is wrapped into a function from the peer's
    // key to the result. The lambdas refer to the requests above and don't copy them.
    const struct {
        const char* method;
        std::function<Msg::QueryResult(const std::string& peer)> call;
    } methods[] = {
        {"SetValue", [&](const std::string& peer) { return CallFrom(peer, service, &ObjectServiceImpl::SetValue, set).result(); }},
        {"SetValueByRelativeSteps",
         [&](const std::string& peer) {
             return CallFrom(peer, service, &ObjectServiceImpl::SetValueByRelativeSteps, steps).result();
         }},
        {"ReadFromBuffer",
         [&](const std::string& peer) { return CallFrom(peer, service, &ObjectServiceImpl::ReadFromBuffer, buffer).result(); }},
        {"RecallDefaultSettings",
         [&](const std::string& peer) {
             return CallFrom(peer, service, &ObjectServiceImpl::RecallDefaultSettings, recall).result();
         }},
        {"ReadFromFile",
         [&](const std::string& peer) { return CallFrom(peer, service, &ObjectServiceImpl::ReadFromFile, fromFile).result(); }},
        {"CopyFromDatabase",
         [&](const std::string& peer) { return CallFrom(peer, service, &ObjectServiceImpl::CopyFromDatabase, copy).result(); }},
    };

    {
        // The mark lasts as long as this object. The block ends it, so that the last request of
        // the test meets an unmarked volume.
        const JoinedClientsOnly::Mark mark(mVolume);
        for (const auto& m : methods) {
            SCOPED_TRACE(m.method);
            // One connection without a key and one with a key that isn't on the list.
            for (const char* stranger : {"", "never-joined"}) {
                // Started and fetched again for every call: googletest allows one capture of
                // stderr at a time, and a fresh one ties the message to this method.
                testing::internal::CaptureStderr();
                EXPECT_EQ(m.call(stranger), Msg::RESULT_GENERIC_FAILURE);
                // The message names the method and the object's full path, so for the first entry
                // it begins with "ERROR: ObjectService SetValue refused:". Other output around it
                // doesn't matter.
                EXPECT_NE(testing::internal::GetCapturedStderr().find(std::string("ERROR: ObjectService ") + m.method +
                                                                       " refused: \"|Performance|Volume\" is changed "
                                                                       "only by a client that has joined"),
                          std::string::npos);
                EXPECT_EQ(mVolume.GetValue().GetAsInt(), 5);
            }
        }
        // Reads are anyone's; a joined connection changes it.
        EXPECT_EQ(CallFrom("never-joined", service, &ObjectServiceImpl::GetValue, For<Msg::GetValueRequest>(ById(mVolume)))
                      .value()
                      .int_value(),
                  5);
        // The very request that was refused above; the connection is all that differs.
        EXPECT_EQ(CallFrom("joined", service, &ObjectServiceImpl::SetValue, set).result(), Msg::RESULT_OK);
        EXPECT_EQ(mVolume.GetValue().GetAsInt(), 300);
        EXPECT_EQ(CallFrom("joined", service, &ObjectServiceImpl::SetValueByRelativeSteps, steps).result(),
                  Msg::RESULT_OK);
        // Two coarse steps of 10 on top of the 300 just set.
        EXPECT_EQ(mVolume.GetValue().GetAsInt(), 320);
    }
    // Without the mark, any connection changes it.
    set.mutable_value()->set_int_value(40);
    EXPECT_EQ(CallFrom("never-joined", service, &ObjectServiceImpl::SetValue, set).result(), Msg::RESULT_OK);
    EXPECT_EQ(mVolume.GetValue().GetAsInt(), 40);
}

// An update restart that records what it was asked, and how many answers
// the call had sent when the held restart was to be carried out.
class RecordingUpdateRestart final : public SystemUpdateRestart {
public:
    explicit RecordingUpdateRestart(const std::shared_ptr<Captured>& captured) : mCaptured(captured) {}
    bool RunTriggerHoldingRestart(const std::function<bool()>& trigger) override
    {
        // Noted before the trigger runs, so the list shows the hold first. The trigger runs within
        // this call and its result is handed back unchanged.
        calls.push_back("hold");
        return trigger();
    }
    // Writes down the number of answers at this moment: "restart after 0 answer" would mean that
    // the restart came before the reply.
    void RestartAfterReply() override { calls.push_back("restart after " + std::to_string(mCaptured->answers) + " answer"); }
    std::vector<std::string> calls;

private:
    // Refers to the fixture's pointer and doesn't copy it, so when a call puts a new Captured
    // there, that one is counted. The fixture therefore has to outlive this object.
    const std::shared_ptr<Captured>& mCaptured;
};

// A change of a marked object may start an update (the preferences'
// trigger): it runs with the restart held, which is carried out only once
// the reply has gone. Other objects' changes, and refused ones, hold nothing.
TEST_F(ObjectServiceTest, AMarkedObjectsChangeHoldsTheRestartUntilTheReplyHasGone)
{
    OneJoinedClient joined;
    RecordingUpdateRestart restart(mCaptured);
    ObjectServiceImpl service{mLookup, &mPools, &mModulation, &joined, &restart};
    // Stays to the end of the test, so the refusal below meets a marked volume as well.
    const JoinedClientsOnly::Mark mark(mVolume);
    auto set = For<Msg::SetValueRequest>(ById(mVolume));
    set.mutable_value()->set_int_value(300);
    EXPECT_EQ(CallFrom("joined", service, &ObjectServiceImpl::SetValue, set).result(), Msg::RESULT_OK);
    EXPECT_EQ(mVolume.GetValue().GetAsInt(), 300);
    auto steps = For<Msg::SetValueByRelativeStepsRequest>(ById(mVolume));
    steps.set_step(1);
    EXPECT_EQ(CallFrom("joined", service, &ObjectServiceImpl::SetValueByRelativeSteps, steps).result(), Msg::RESULT_OK);
    // Each change gives one pair, the hold and then the restart once its reply was sent. The
    // second pair also says 1 because answers are counted afresh for each call.
    EXPECT_EQ(restart.calls, (std::vector<std::string>{"hold", "restart after 1 answer", "hold", "restart after 1 answer"}));

    // Starts an empty list, so that the check at the end covers just the two calls that follow.
    restart.calls.clear();
    // Keeps the expected refusal out of the test's output; its text is checked in the test above.
    testing::internal::CaptureStderr();
    EXPECT_EQ(CallFrom("never-joined", service, &ObjectServiceImpl::SetValue, set).result(),
              Msg::RESULT_GENERIC_FAILURE);
    testing::internal::GetCapturedStderr();
    // The mark is on the volume alone. This level belongs to the patch, so its change succeeds
    // without a hold.
    auto level = For<Msg::SetValueRequest>(ById(mPatch.mLevel));
    level.mutable_value()->set_int_value(7);
    EXPECT_EQ(CallFrom("joined", service, &ObjectServiceImpl::SetValue, level).result(), Msg::RESULT_OK);
    EXPECT_TRUE(restart.calls.empty());
}

TEST_F(ObjectServiceTest, SetObjectInfoPassesAnEmptyInfoWhenAbsent)
{
    auto request = For<Msg::SetObjectInfoRequest>(ById(mPatch));
    request.mutable_object_info()->set_name("Named");
    EXPECT_EQ(Call(&ObjectServiceImpl::SetObjectInfo, request).result(), Msg::RESULT_OK);
    EXPECT_EQ(mPatch.mInfo.name(), "Named");
    // A request without an info still reaches the object, as an empty info that clears the name
    // set before. It doesn't mean that the old info is kept.
    EXPECT_EQ(Call(&ObjectServiceImpl::SetObjectInfo, For<Msg::SetObjectInfoRequest>(ById(mPatch))).result(),
        Msg::RESULT_OK);
    EXPECT_EQ(mPatch.mInfo.name(), "");
}

TEST_F(ObjectServiceTest, HasValueIsLeftToTheBase)
{
    // The answer is an RPC error and not a response message, so the method is called directly and
    // the captured fields are read instead of a parsed response.
    mCaptured = std::make_shared<Captured>();
    mService.HasValue(For<Msg::HasValueRequest>(ById(mVolume)),
        rpcz::reply<Msg::HasValueResponse>(new CapturingChannel(mCaptured, &mContext)));
    EXPECT_EQ(mCaptured->answers, 1);
    EXPECT_TRUE(mCaptured->isError);
    EXPECT_EQ(mCaptured->errorCode, rpcz::rpc_response_header::METHOD_NOT_IMPLEMENTED);
    EXPECT_EQ(mCaptured->errorText, "Method HasValue() not implemented.");
}

TEST_F(ObjectServiceTest, ExceptionsOfEveryTypeAnswerGenericFailureAndReleaseTheLocks)
{
    // The flag chooses where the broken object throws: on, its name does; off, its child count
    // does. So the failure strikes at different points of the work.
    mBroken.mThrowFromName = true;
    EXPECT_EQ(Call(&ObjectServiceImpl::GetName, For<Msg::GetNameRequest>(ById(mBroken))).result(),
        Msg::RESULT_GENERIC_FAILURE);
    auto digest = Call(&ObjectServiceImpl::GetDigest, For<Msg::GetDigestRequest>(ById(mBroken)));
    EXPECT_EQ(digest.result(), Msg::RESULT_GENERIC_FAILURE);
    EXPECT_EQ(digest.object_id(), IdOf(mBroken));  // filled before the throw

    mBroken.mThrowFromName = false;
    EXPECT_EQ(Call(&ObjectServiceImpl::GetNumChildren, For<Msg::GetNumChildrenRequest>(ById(mBroken))).result(),
        Msg::RESULT_GENERIC_FAILURE);

    // The locks were given back: another thread can write at once.
    std::thread writer([this] { ObjectTreeLock::WriteGuard write(mContext.GetObjectTreeLock()); });
    writer.join();
}

TEST_F(ObjectServiceTest, WithoutAnEngineContextEveryMethodFails)
{
    const auto request = For<Msg::GetNameRequest>(ById(mVolume));
    Msg::GetNameResponse response;
    // Runs on a new thread with a channel that is given no context, so that the fixture's own
    // context plays no part. The join comes before the response is read below, so the two threads
    // don't touch it at the same time.
    std::thread([&] {
        auto captured = std::make_shared<Captured>();
        mService.GetName(request, rpcz::reply<Msg::GetNameResponse>(new CapturingChannel(captured, nullptr)));
        // Stops just the lambda, not the whole test, when no answer came.
        ASSERT_EQ(captured->answers, 1);
        response.ParseFromString(captured->payload);
    }).join();
    EXPECT_EQ(response.result(), Msg::RESULT_GENERIC_FAILURE);
}

TEST_F(ObjectServiceTest, AResponseThatCannotBeSentIsAnsweredAsAFailure)
{
    // One send is refused: the real response is lost, and the failure answer sent after it gets
    // through.
    mRefuseNextSends = 1;
    const auto response = Call(&ObjectServiceImpl::GetName, For<Msg::GetNameRequest>(ById(mVolume)));
    EXPECT_EQ(response.result(), Msg::RESULT_GENERIC_FAILURE);
    // The name had been found, but the failure answer is a fresh one and carries nothing of the
    // lost response.
    EXPECT_EQ(response.name(), "");
}

TEST_F(ObjectServiceTest, ChangesOfAnObjectArePublishedOnlyOnceALookupReturnedIt)
{
    EXPECT_FALSE(mVolume.IsPublished());
    // Counts the children without returning them: the layers and their ancestor are published,
    // while the counted children and the sibling Volume are not.
    Call(&ObjectServiceImpl::GetNumChildren, For<Msg::GetNumChildrenRequest>(ById(mLayers)));
    EXPECT_TRUE(mLayers.IsPublished());
    EXPECT_TRUE(mPerformance.IsPublished());
    EXPECT_FALSE(mVolume.IsPublished());
    EXPECT_FALSE(mLayers.GetChildObject(0)->IsPublished());
}

} // namespace
} // namespace Quorvane::Testing::ObjectServiceTesting
