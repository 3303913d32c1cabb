/*
 * Checks the parameter descriptor service against two small descriptors, a string list and a
 * number, whose answers are simple enough to work out by hand. The fixture installs a context and
 * owns both descriptors and the service. A test puts a descriptor's id into a request, Call runs
 * the service method, and the response is compared with what the descriptor's overrides must have
 * produced. Public fields on the descriptors let a test make a conversion fail, supply related
 * objects or see which text arrived. The preparation of typed text is also checked by itself,
 * without the fixture.
 */
#include "rpcz/Server/ParameterDescriptorServiceImpl.h"

#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/ParameterDescriptorMap.h"
#include "Parameter/Descriptors/ServerParameterDescriptor.h"
#include "Parameter/ParameterDescriptor.pb.h"
#include "Parameter/Value.pb.h"
#include "Storage/ServerObject.h"
#include "rpcz/Server/ReplyCapture.h"
#include "rpcz/Server/Utf8Text.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

namespace Quorvane {
namespace {

using namespace ZarnProtocolMessage;
using Testing::Call;

// A string list 0..3 whose value 2 is invalid, with unit "dB" and value
// groups; its texts are "T0".."T3", except 3, which is not UTF-8.
class ListDescriptor : public ServerParameterDescriptor {
public:
    ListDescriptor() : ServerParameterDescriptor("Test List") {}
    ParameterType GetType() const override { return STRING_LIST; }
    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override { return 3; }
    // The gap lies inside the range, so a service that reported only the limits would be found
    // out. A null value reads as 0 and is valid.
    bool IsValidValue(const ParameterValue& value) const override { return value.GetAsInt() != 2; }
    std::string ConvertValueToText(const ParameterValue& value) const override
    {
        // Makes the digest of this descriptor fail part-way, while the other descriptor still
        // works.
        if (throwOnText)
            throw std::runtime_error("no text");
        // The byte FF cannot occur in UTF-8, so the service has to repair this text before it goes
        // into a response.
        return value.GetAsInt() == 3 ? std::string("T\xFF") : "T" + std::to_string(value.GetAsInt());
    }
    ParameterValue ConvertTextToValue(const std::string& text) const override
    {
        // Keeps the text as the service passed it on. The field is mutable because the conversion
        // is const.
        lastText = text;
        return ParameterValue(static_cast<std::int32_t>(text.size()));
    }
    std::string GetUnitText() const override { return "dB"; }
    int GetNumValueGroups() const override { return 2; }
    int GetValueGroup(const ParameterValue& value) const override { return value.GetAsInt() % 2; }
    // Compared in 64 bits, the width in which the requests carry object ids.
    bool IsAssociatedLeafObject(const ParameterValue& value) const override { return value.GetAsInt64() == leafId; }
    // Source 5 also gives null until a test sets the object.
    Object* GetModulationSourceObject(int sourceId) const override { return sourceId == 5 ? source : nullptr; }

    mutable std::string lastText;
    bool throwOnText = false;
    std::int64_t leafId = 0;
    Object* source = nullptr;
};

// A numeric descriptor that names database types and a root object.
class NumberDescriptor : public ServerParameterDescriptor {
public:
    NumberDescriptor() : ServerParameterDescriptor("Test Number") {}
    ParameterType GetType() const override { return NUMERIC_INT; }
    int GetMinimumInt() const override { return -10; }
    int GetMaximumInt() const override { return 10; }
    void ClipValue(ParameterValue& value) const override
    {
        // Limits from both sides: 42 becomes 10, and -50 becomes -10.
        value.SetInt(std::max(-10, std::min(10, value.GetAsInt())));
    }
    std::string ConvertValueToText(const ParameterValue& value) const override { return value.ToString(); }
    ParameterValue ConvertTextToValue(const std::string& text) const override
    {
        lastText = text;
        // A fixed result, as the tests look only at the text that arrived.
        return ParameterValue(7);
    }
    ParameterValue ConvertValueToStorage(const ParameterValue& value) const override
    {
        // Changes the value visibly, so that 3 stored as 30 shows the override was called.
        return ParameterValue(value.GetAsInt() * 10);
    }
    const int* GetAssociatedDatabaseTypes() const override { return kTypes; }
    Object* GetAssociatedRootObject() const override { return root; }

    // The closing 0 ends the list and is not one of the types.
    static constexpr int kTypes[] = {4, 9, 0};
    mutable std::string lastText;
    Object* root = nullptr;
};

class ParameterDescriptorServiceImplTest : public ::testing::Test {
protected:
    // Whatever is written to stderr during a test is captured and then dropped. GoogleTest allows
    // one capture at a time, so the destructor must end this one before the next test starts its
    // own.
    ParameterDescriptorServiceImplTest() : mInstall(&mContext) { ::testing::internal::CaptureStderr(); }
    ~ParameterDescriptorServiceImplTest() override { ::testing::internal::GetCapturedStderr(); }

    GetParameterDescriptorDigestResponse Digest(std::int64_t id)
    {
        GetParameterDescriptorDigestRequest request;
        request.set_value_descriptor_id(id);
        return Call(mService, &ParameterDescriptorServiceImpl::GetDigest, request);
    }
    // Returns the text that reached the descriptor, not the converted value. The descriptor must
    // be mList or mNumber, because its type decides which lastText is read.
    std::string ConvertText(ServerParameterDescriptor& descriptor, const std::string& text)
    {
        ConvertTextToValueRequest request;
        request.set_value_descriptor_id(static_cast<std::int64_t>(descriptor.GetID()));
        request.set_text(text);
        EXPECT_EQ(Call(mService, &ParameterDescriptorServiceImpl::ConvertTextToValue, request).result(), RESULT_OK);
        return descriptor.GetType() == ParameterDescriptor::STRING_LIST ? mList.lastText : mNumber.lastText;
    }
    // Ids travel as signed 64-bit fields in the messages, hence the cast.
    std::int64_t Id(const ServerParameterDescriptor& descriptor) { return static_cast<std::int64_t>(descriptor.GetID()); }

    // The order matters: the context is installed before the descriptors and the service are
    // constructed, and it stays installed until they are destroyed.
    Context mContext;
    Context::ScopedInstall mInstall;
    ListDescriptor mList;
    NumberDescriptor mNumber;
    ParameterDescriptorServiceImpl mService;
};

TEST_F(ParameterDescriptorServiceImplTest, IdsNeverHandedOutAnswerNoObject)
{
    // Peeking does not use the id up. No descriptor may be created before the loop is done, or
    // this id could become a real one.
    const std::int64_t unused = static_cast<std::int64_t>(ParameterDescriptorMap::GetInstance().PeekNextId());
    for (const std::int64_t id : {std::int64_t{0}, std::int64_t{1}, std::int64_t{-3}, unused}) {
        EXPECT_EQ(Digest(id).result(), RESULT_NO_OBJECT) << id;
        // The request has no value either; the unknown id alone decides the result.
        IsValidValueRequest request;
        request.set_value_descriptor_id(id);
        EXPECT_EQ(Call(mService, &ParameterDescriptorServiceImpl::IsValidValue, request).result(), RESULT_NO_OBJECT);
    }
}

TEST_F(ParameterDescriptorServiceImplTest, StringListDigestHasATextPerValueAndOnlyTheValidValues)
{
    const auto digest = Digest(Id(mList));
    ASSERT_EQ(digest.result(), RESULT_OK);
    EXPECT_EQ(digest.value_descriptor().name(), "Test List");
    // Texts cover the whole range 0 to 3, so the invalid value 2 has one too and an index equals
    // its value.
    ASSERT_EQ(digest.string_list_value_size(), 4);
    EXPECT_EQ(digest.string_list_value(0), "T0");
    EXPECT_EQ(digest.string_list_value(3), "T\xEF\xBF\xBD");  // made valid UTF-8
    // The group is the value modulo 2, given for each of the four values, including the invalid
    // one.
    EXPECT_EQ(std::vector<int>(digest.value_group().begin(), digest.value_group().end()),
              (std::vector<int>{0, 1, 0, 1}));
    // Value 2 is left out, so from here on an index no longer equals its value: index 2 holds 3.
    ASSERT_EQ(digest.valid_value_size(), 3);
    EXPECT_EQ(digest.valid_value(0).int_value(), 0);
    EXPECT_EQ(digest.valid_value(1).int_value(), 1);
    EXPECT_EQ(digest.valid_value(2).int_value(), 3);
    // The list descriptor overrides neither of these, so the type list is empty and the id is 0.
    EXPECT_EQ(digest.associated_database_type_size(), 0);
    EXPECT_EQ(digest.associated_root_object_id(), 0);
}

TEST_F(ParameterDescriptorServiceImplTest, NumericDigestHasNoTextsButItsDatabaseTypesAndRoot)
{
    ServerObject root("Root");
    // root lives only as long as this test body, so the digest must be asked for inside it.
    mNumber.root = &root;
    const auto digest = Digest(Id(mNumber));
    ASSERT_EQ(digest.result(), RESULT_OK);
    // The range -10 to 10 would allow 21 entries, but a numeric type lists none of them.
    EXPECT_EQ(digest.string_list_value_size(), 0);
    EXPECT_EQ(digest.valid_value_size(), 0);
    EXPECT_EQ(digest.value_group_size(), 0);
    EXPECT_EQ(std::vector<int>(digest.associated_database_type().begin(), digest.associated_database_type().end()),
              (std::vector<int>{4, 9}));
    EXPECT_EQ(digest.associated_root_object_id(), static_cast<std::int64_t>(root.GetID()));
}

TEST_F(ParameterDescriptorServiceImplTest, MultipleDigestsKeepTheRequestOrderWithTheirOwnResults)
{
    GetParameterDescriptorMultipleDigestsRequest request;
    auto response = Call(mService, &ParameterDescriptorServiceImpl::GetMultipleDigests, request);
    // An empty request succeeds with no digests.
    EXPECT_EQ(response.result(), RESULT_OK);
    EXPECT_EQ(response.digest_size(), 0);

    request.add_value_descriptor_id(Id(mNumber));
    // An unknown id in the middle fails only its own digest. The overall result stays OK, and the
    // one after it is still answered.
    request.add_value_descriptor_id(1);
    request.add_value_descriptor_id(Id(mList));
    response = Call(mService, &ParameterDescriptorServiceImpl::GetMultipleDigests, request);
    EXPECT_EQ(response.result(), RESULT_OK);
    ASSERT_EQ(response.digest_size(), 3);
    EXPECT_EQ(response.digest(0).value_descriptor().name(), "Test Number");
    EXPECT_EQ(response.digest(1).result(), RESULT_NO_OBJECT);
    EXPECT_EQ(response.digest(2).string_list_value_size(), 4);

    mList.throwOnText = true;  // the loop ends at the failing digest
    response = Call(mService, &ParameterDescriptorServiceImpl::GetMultipleDigests, request);
    EXPECT_EQ(response.result(), RESULT_GENERIC_FAILURE);
    // The list is last in the request, so the size of 3 shows that the failing digest is itself
    // kept in the response.
    EXPECT_EQ(response.digest_size(), 3);
    EXPECT_EQ(Digest(Id(mList)).result(), RESULT_GENERIC_FAILURE);
}

// A text as typed, and what should be left of it when the unit is "dB".
struct TextCase {
    const char* text;
    const char* prepared;
};

// PrepareValueText is static, so these cases need neither a context nor a descriptor.
class PrepareValueTextTest : public ::testing::TestWithParam<TextCase> {};

TEST_P(PrepareValueTextTest, TrimsAsciiSpaceAndCutsBeforeTheUnit)
{
    EXPECT_EQ(ParameterDescriptorServiceImpl::PrepareValueText(GetParam().text, "dB"), GetParam().prepared);
}

// Trimming comes before the cut: "  -6.0 dB  " becomes "-6.0 dB" and then "-6.0 ", so the space
// before the unit stays. The unit is found in either case, and what follows it goes as well, so
// "12 DB more" leaves "12 ". Another unit such as Hz is kept. The bytes C2 A0 are a no-break
// space, which is not ASCII and is not trimmed. That literal is split because the 5 would
// otherwise be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(Texts, PrepareValueTextTest,
                         ::testing::Values(TextCase{"  -6.0 dB  ", "-6.0 "}, TextCase{"12 dB", "12 "},
                                           TextCase{"12dB", "12"}, TextCase{"12 db", "12 "},
                                           TextCase{"\t12 DB more", "12 "}, TextCase{" 12 ", "12"},
                                           TextCase{"12 Hz", "12 Hz"}, TextCase{"dB", ""}, TextCase{"", ""},
                                           TextCase{"\xC2\xA0" "5 ", "\xC2\xA0" "5"}));

TEST_F(ParameterDescriptorServiceImplTest, ConvertsTheTextPreparedForTheDescriptorsUnit)
{
    // The list has the unit "dB", so the text is cut there; the number only gets it trimmed.
    EXPECT_EQ(ConvertText(mList, "  -6.0 dB  "), "-6.0 ");
    EXPECT_EQ(ConvertText(mNumber, "  -6.0 dB  "), "-6.0 dB");  // no unit text
}

TEST_F(ParameterDescriptorServiceImplTest, ValueOperationsGoThroughTheDescriptor)
{
    ClipValueRequest clip;
    clip.set_value_descriptor_id(Id(mNumber));
    // Above the maximum, so the answer is the limit 10.
    clip.mutable_value()->set_int_value(42);
    EXPECT_EQ(Call(mService, &ParameterDescriptorServiceImpl::ClipValue, clip).value().int_value(), 10);

    ConvertValueToStorageRequest store;
    store.set_value_descriptor_id(Id(mNumber));
    store.mutable_value()->set_int_value(3);
    EXPECT_EQ(Call(mService, &ParameterDescriptorServiceImpl::ConvertValueToStorage, store).value().int_value(), 30);

    ConvertValueFromStorageRequest load;
    load.set_value_descriptor_id(Id(mNumber));
    // A string passes through a numeric descriptor unchanged, because the base class conversion
    // returns the value as it is.
    load.mutable_value()->set_string_value("kept");
    EXPECT_EQ(Call(mService, &ParameterDescriptorServiceImpl::ConvertValueFromStorage, load).value().string_value(),
              "kept");

    ConvertValueToTextRequest text;
    text.set_value_descriptor_id(Id(mList));
    text.mutable_value()->set_int_value(1);
    EXPECT_EQ(Call(mService, &ParameterDescriptorServiceImpl::ConvertValueToText, text).text(), "T1");

    GetValidValuesRequest valid;
    valid.set_value_descriptor_id(Id(mList));
    EXPECT_EQ(Call(mService, &ParameterDescriptorServiceImpl::GetValidValues, valid).valid_value_size(), 3);

    GetValueGroupRequest group;
    group.set_value_descriptor_id(Id(mList));
    // 3 modulo 2 gives group 1.
    group.mutable_value()->set_int_value(3);
    EXPECT_EQ(Call(mService, &ParameterDescriptorServiceImpl::GetValueGroup, group).value_group(), 1);

    IsValidValueRequest isValid;
    isValid.set_value_descriptor_id(Id(mList));
    // The one value inside the range that the list rejects.
    isValid.mutable_value()->set_int_value(2);
    EXPECT_FALSE(Call(mService, &ParameterDescriptorServiceImpl::IsValidValue, isValid).is_valid());
    isValid.clear_value();  // absent: the null value, whose integer is 0
    EXPECT_TRUE(Call(mService, &ParameterDescriptorServiceImpl::IsValidValue, isValid).is_valid());
}

TEST_F(ParameterDescriptorServiceImplTest, LeafObjectsAndModulationSourcesAnswerByObjectId)
{
    ServerObject leaf("Leaf");
    // The list compares values with this id, so the leaf counts as associated.
    mList.leafId = static_cast<std::int64_t>(leaf.GetID());
    IsAssociatedLeafObjectRequest request;
    request.set_value_descriptor_id(Id(mList));
    request.set_object_id(mList.leafId);
    auto response = Call(mService, &ParameterDescriptorServiceImpl::IsAssociatedLeafObject, request);
    EXPECT_EQ(response.result(), RESULT_OK);
    EXPECT_TRUE(response.is_leaf());
    EXPECT_TRUE(leaf.IsPublished());
    // An id that belongs to no object gives RESULT_NO_OBJECT, not an OK answer with is_leaf false.
    request.set_object_id(mList.leafId + 1000);
    EXPECT_EQ(Call(mService, &ParameterDescriptorServiceImpl::IsAssociatedLeafObject, request).result(),
              RESULT_NO_OBJECT);

    ServerObject source("Source");
    mList.source = &source;
    GetModulationSourceObjectRequest modulation;
    modulation.set_value_descriptor_id(Id(mList));
    modulation.set_source_id(5);
    EXPECT_EQ(Call(mService, &ParameterDescriptorServiceImpl::GetModulationSourceObject, modulation).object_id(),
              static_cast<std::int64_t>(source.GetID()));
    // The descriptor returns null for source 6. That is a valid answer, OK with object id 0,
    // unlike an unknown object id.
    modulation.set_source_id(6);
    const auto none = Call(mService, &ParameterDescriptorServiceImpl::GetModulationSourceObject, modulation);
    EXPECT_EQ(none.result(), RESULT_OK);
    EXPECT_EQ(none.object_id(), 0);
    // After all these calls the calling thread must not be left holding the tree lock.
    EXPECT_FALSE(mContext.GetObjectTreeLock().IsLockedByCurrentThread());
}

} // namespace
} // namespace Quorvane
