/*
 * Answers remote questions about parameter descriptors: their digests, valid values, clipping, and
 * conversions between value, text and storage form. A request names its descriptor by number; the
 * descriptor is looked up and used under the object-tree read lock, and the reply goes out after
 * the lock is released. RunOnDescriptor carries that sequence for the single-descriptor calls,
 * which pass the part that differs as a lambda, while GetMultipleDigests runs its own loop with
 * one lock per id. An unknown id gives RESULT_NO_OBJECT and an exception gives
 * RESULT_GENERIC_FAILURE, so a reply is sent in these cases too. The methods use no data members.
 */
#include "rpcz/Server/ParameterDescriptorServiceImpl.h"

#include <cstdint>
#include <cstdio>
#include <exception>
#include <vector>

#include "Engine/Context/Context.h"
#include "Parameter/Descriptors/ParameterDescriptorMap.h"
#include "Parameter/Descriptors/ServerParameterDescriptor.h"
#include "Parameter/Value.pb.h"
#include "Storage/Object.h"
#include "Storage/ServerObject.h"
#include "Storage/ParameterValue.h"
#include "rpcz/Server/ValidUtf8Message.h"

namespace Quorvane {

namespace {

using ZarnProtocolMessage::RESULT_GENERIC_FAILURE;
using ZarnProtocolMessage::RESULT_NO_OBJECT;
using ZarnProtocolMessage::RESULT_OK;

// Compares against fixed characters instead of calling std::isspace, so the result does not depend
// on the locale and a negative char, such as a byte of a multi-byte UTF-8 character, is simply not
// a space.
bool IsAsciiSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// Only a to z change, so bytes of multi-byte UTF-8 characters pass through as they are. For
// example 'k' (107) becomes 107 - 97 + 65 = 75, 'K'.
char AsciiUpper(char c)
{
    return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
}

// The result has the same length as `text`, byte for byte. PrepareValueText depends on this when
// it uses an offset found in the upper-case copy to cut the original.
std::string AsciiUpper(std::string_view text)
{
    std::string upper(text);
    for (char& c : upper)
        c = AsciiUpper(c);
    return upper;
}

// A request without a value field yields a default-constructed ParameterValue, which the callers
// hand to the descriptor like any other value; a missing field is not answered as an error.
ParameterValue ValueOf(const ZarnProtocolMessage::Value& message, bool present)
{
    ParameterValue value;
    if (present)
        value.FromMessage(message);
    return value;
}

ServerParameterDescriptor* FindDescriptor(std::int64_t id)
{
    // Checked before the cast, because -1 would otherwise turn into the key 18446744073709551615.
    // The null returned here reaches the client as RESULT_NO_OBJECT.
    if (id < 0)
        return nullptr;
    return ParameterDescriptorMap::GetInstance().Find(static_cast<std::uint64_t>(id));
}

// Holds the calling thread's object-tree read lock; `held` false when there
// is no engine context.
class ReadLock {
public:
    // The context pointer is read once and kept, so the destructor unlocks the very lock that was
    // taken here, even if Context::sContext has changed meanwhile. With no context nothing is
    // locked, and the descriptor lookup still goes ahead.
    ReadLock() : mContext(Context::sContext)
    {
        if (mContext != nullptr)
            mContext->GetObjectTreeLock().LockRead();
    }
    ~ReadLock()
    {
        if (mContext != nullptr)
            mContext->GetObjectTreeLock().UnlockRead();
    }
    // A copy would release the same read lock a second time.
    ReadLock(const ReadLock&) = delete;
    ReadLock& operator=(const ReadLock&) = delete;

    // Null when there is no engine context, so callers must check before using it.
    Context* GetContext() const { return mContext; }

private:
    Context* const mContext;
};

// Runs `operation` (descriptor, response) under the read lock, then answers
// with the texts made valid.
template <class Response, class Operation>
void RunOnDescriptor(const char* method, std::int64_t id, rpcz::reply<Response>& reply, Operation operation)
{
    Response response;
    try {
        // Taken before the lookup and held until the operation is done, because the descriptor
        // pointer is used throughout. Leaving the try block releases it, also when an exception
        // unwinds, so neither the error output nor the sending happens under the lock.
        ReadLock lock;
        if (ServerParameterDescriptor* descriptor = FindDescriptor(id)) {
            // Set before the operation runs, so that the operation can replace it with another
            // result, as IsAssociatedLeafObject does.
            response.set_result(RESULT_OK);
            operation(*descriptor, response, lock);
        } else {
            response.set_result(RESULT_NO_OBJECT);
        }
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "ERROR: ParameterDescriptorService::%s: %s\n", method, exception.what());
        // Drops whatever the operation had filled in before it threw; the client gets the failure
        // result alone.
        response.Clear();
        response.set_result(RESULT_GENERIC_FAILURE);
    } catch (...) {
        std::fprintf(stderr, "ERROR: ParameterDescriptorService::%s: unknown exception\n", method);
        response.Clear();
        response.set_result(RESULT_GENERIC_FAILURE);
    }
    // Must come before the send, since protobuf string fields have to hold valid UTF-8 and the
    // texts come from descriptors. It works on the local response only, so it needs no lock.
    MakeMessageTextsValidUtf8(response);
    reply.send(response);
}

} // namespace

// Fills everything but the result field, which the caller sets. The caller must also hold the
// object-tree read lock. Fields with nothing to report are left unset or empty.
void ParameterDescriptorServiceImpl::FillDigest(ServerParameterDescriptor& descriptor,
                                                ZarnProtocolMessage::GetParameterDescriptorDigestResponse& digest)
{
    descriptor.WriteToMessage(*digest.mutable_value_descriptor());
    // Texts and groups are listed for the whole range, valid or not, so entry k belongs to the
    // value minimum + k. The valid values form a separate, possibly shorter list. With a range of
    // 0 to 2 where 1 is not valid, there are three texts but the valid values are 0 and 2. A
    // minimum above the maximum adds nothing.
    if (descriptor.GetType() == ParameterDescriptor::STRING_LIST) {
        const bool hasGroups = descriptor.GetNumValueGroups() > 0;
        // 64-bit, so that a range ending at the largest int ends the loop.
        for (std::int64_t i = descriptor.GetMinimumInt(); i <= descriptor.GetMaximumInt(); ++i) {
            const ParameterValue value(static_cast<std::int32_t>(i));
            digest.add_string_list_value(descriptor.ConvertValueToText(value));
            if (hasGroups)
                digest.add_value_group(descriptor.GetValueGroup(value));
            if (descriptor.IsValidValue(value))
                digest.add_valid_value()->set_int_value(static_cast<std::int32_t>(i));
        }
    }
    // The array ends with a 0 entry, which is not sent; a null pointer means there are no types.
    if (const int* types = descriptor.GetAssociatedDatabaseTypes()) {
        for (; *types != 0; ++types)
            digest.add_associated_database_type(*types);
    }
    if (Object* root = descriptor.GetAssociatedRootObject())
        digest.set_associated_root_object_id(static_cast<std::int64_t>(root->GetID()));
}

std::string ParameterDescriptorServiceImpl::PrepareValueText(std::string_view text, std::string_view unitText)
{
    while (!text.empty() && IsAsciiSpace(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && IsAsciiSpace(text.back()))
        text.remove_suffix(1);
    // Searching for an empty string matches at offset 0, which would cut away the whole text of a
    // parameter that has no unit.
    if (!unitText.empty()) {
        const std::size_t found = AsciiUpper(text).find(AsciiUpper(unitText));
        if (found != std::string::npos)
            text = text.substr(0, found);
    }
    return std::string(text);
}

void ParameterDescriptorServiceImpl::GetDigest(
    const ZarnProtocolMessage::GetParameterDescriptorDigestRequest& request,
    rpcz::reply<ZarnProtocolMessage::GetParameterDescriptorDigestResponse> reply)
{
    RunOnDescriptor("GetDigest", request.value_descriptor_id(), reply,
                    [](ServerParameterDescriptor& d, auto& r, ReadLock&) { FillDigest(d, r); });
}

void ParameterDescriptorServiceImpl::GetMultipleDigests(
    const ZarnProtocolMessage::GetParameterDescriptorMultipleDigestsRequest& request,
    rpcz::reply<ZarnProtocolMessage::GetParameterDescriptorMultipleDigestsResponse> reply)
{
    ZarnProtocolMessage::GetParameterDescriptorMultipleDigestsResponse response;
    response.set_result(RESULT_OK);
    try {
        // One digest is added per id in request order, also for unknown or repeated ids, so the
        // client can match digests to ids by position.
        for (const std::int64_t id : request.value_descriptor_id()) {
            // Locked anew for each id, so a writer can get in between two digests of a long list.
            // The digests therefore need not all show the same state of the tree.
            ReadLock lock;
            ZarnProtocolMessage::GetParameterDescriptorDigestResponse& digest = *response.add_digest();
            if (ServerParameterDescriptor* descriptor = FindDescriptor(id)) {
                digest.set_result(RESULT_OK);
                FillDigest(*descriptor, digest);
            } else {
                digest.set_result(RESULT_NO_OBJECT);
            }
        }
    } catch (const std::exception& exception) {
        std::fprintf(stderr, "ERROR: ParameterDescriptorService::GetMultipleDigests: %s\n", exception.what());
        // Unlike in RunOnDescriptor the response is not cleared: digests added so far stay, the
        // last one possibly half filled, and the overall result is what reports the failure.
        response.set_result(RESULT_GENERIC_FAILURE);
    } catch (...) {
        std::fprintf(stderr, "ERROR: ParameterDescriptorService::GetMultipleDigests: unknown exception\n");
        response.set_result(RESULT_GENERIC_FAILURE);
    }
    MakeMessageTextsValidUtf8(response);
    reply.send(response);
}

void ParameterDescriptorServiceImpl::IsValidValue(const ZarnProtocolMessage::IsValidValueRequest& request,
                                                  rpcz::reply<ZarnProtocolMessage::IsValidValueResponse> reply)
{
    RunOnDescriptor("IsValidValue", request.value_descriptor_id(), reply,
                    [&request](ServerParameterDescriptor& d, auto& r, ReadLock&) {
                        r.set_is_valid(d.IsValidValue(ValueOf(request.value(), request.has_value())));
                    });
}

void ParameterDescriptorServiceImpl::GetValidValues(const ZarnProtocolMessage::GetValidValuesRequest& request,
                                                    rpcz::reply<ZarnProtocolMessage::GetValidValuesResponse> reply)
{
    RunOnDescriptor("GetValidValues", request.value_descriptor_id(), reply,
                    [](ServerParameterDescriptor& d, auto& r, ReadLock&) {
                        // The values are sent in the order the descriptor lists them; an empty
                        // list still answers RESULT_OK.
                        std::vector<ParameterValue> values;
                        d.GetValidValues(values);
                        for (const ParameterValue& value : values)
                            value.ToMessage(*r.add_valid_value());
                    });
}

void ParameterDescriptorServiceImpl::ClipValue(const ZarnProtocolMessage::ClipValueRequest& request,
                                               rpcz::reply<ZarnProtocolMessage::ClipValueResponse> reply)
{
    RunOnDescriptor("ClipValue", request.value_descriptor_id(), reply,
                    [&request](ServerParameterDescriptor& d, auto& r, ReadLock&) {
                        // ClipValue changes its argument in place, so it works on a local copy and
                        // the clipped copy is sent back.
                        ParameterValue value = ValueOf(request.value(), request.has_value());
                        d.ClipValue(value);
                        value.ToMessage(*r.mutable_value());
                    });
}

void ParameterDescriptorServiceImpl::ConvertValueToText(
    const ZarnProtocolMessage::ConvertValueToTextRequest& request,
    rpcz::reply<ZarnProtocolMessage::ConvertValueToTextResponse> reply)
{
    RunOnDescriptor("ConvertValueToText", request.value_descriptor_id(), reply,
                    [&request](ServerParameterDescriptor& d, auto& r, ReadLock&) {
                        r.set_text(d.ConvertValueToText(ValueOf(request.value(), request.has_value())));
                    });
}

void ParameterDescriptorServiceImpl::ConvertTextToValue(
    const ZarnProtocolMessage::ConvertTextToValueRequest& request,
    rpcz::reply<ZarnProtocolMessage::ConvertTextToValueResponse> reply)
{
    RunOnDescriptor("ConvertTextToValue", request.value_descriptor_id(), reply,
                    [&request](ServerParameterDescriptor& d, auto& r, ReadLock&) {
                        // The descriptor's own unit is cut off first, so the conversion is given
                        // the text without it.
                        d.ConvertTextToValue(PrepareValueText(request.text(), d.GetUnitText()))
                            .ToMessage(*r.mutable_value());
                    });
}

void ParameterDescriptorServiceImpl::IsAssociatedLeafObject(
    const ZarnProtocolMessage::IsAssociatedLeafObjectRequest& request,
    rpcz::reply<ZarnProtocolMessage::IsAssociatedLeafObjectResponse> reply)
{
    RunOnDescriptor("IsAssociatedLeafObject", request.value_descriptor_id(), reply,
                    [&request](ServerParameterDescriptor& d, auto& r, ReadLock& lock) {
                        Context* const context = lock.GetContext();
                        Object* object = nullptr;
                        // Ids of 0 and below are never looked up and end in RESULT_NO_OBJECT, as
                        // does a call without an engine context.
                        if (context != nullptr && request.object_id() > 0) {
                            // Taken inside the tree read lock; keep this order, since the object
                            // service takes the two locks the same way and the reverse could
                            // deadlock. It covers just the lookup and the marking, and is released
                            // before the descriptor is asked.
                            std::lock_guard edit(context->GetEditMutex());
                            object = context->FindObject(static_cast<ObjectId>(request.object_id()));
                            if (object != nullptr)
                                object->MarkPublished();
                        }
                        if (object == nullptr) {
                            // Replaces the RESULT_OK set by RunOnDescriptor. An unknown object and
                            // an unknown descriptor thus give the client the same result.
                            r.set_result(RESULT_NO_OBJECT);
                            return;
                        }
                        r.set_is_leaf(d.IsAssociatedLeafObject(
                            ParameterValue(static_cast<std::int64_t>(object->GetID()))));
                    });
}

void ParameterDescriptorServiceImpl::GetModulationSourceObject(
    const ZarnProtocolMessage::GetModulationSourceObjectRequest& request,
    rpcz::reply<ZarnProtocolMessage::GetModulationSourceObjectResponse> reply)
{
    RunOnDescriptor("GetModulationSourceObject", request.value_descriptor_id(), reply,
                    [&request](ServerParameterDescriptor& d, auto& r, ReadLock&) {
                        Object* source = d.GetModulationSourceObject(request.source_id());
                        // An object id of 0 with RESULT_OK means the descriptor has no object for
                        // this source; RESULT_NO_OBJECT is kept for an unknown descriptor.
                        r.set_object_id(source != nullptr ? static_cast<std::int64_t>(source->GetID()) : 0);
                    });
}

void ParameterDescriptorServiceImpl::GetValueGroup(const ZarnProtocolMessage::GetValueGroupRequest& request,
                                                   rpcz::reply<ZarnProtocolMessage::GetValueGroupResponse> reply)
{
    RunOnDescriptor("GetValueGroup", request.value_descriptor_id(), reply,
                    [&request](ServerParameterDescriptor& d, auto& r, ReadLock&) {
                        r.set_value_group(d.GetValueGroup(ValueOf(request.value(), request.has_value())));
                    });
}

void ParameterDescriptorServiceImpl::ConvertValueToStorage(
    const ZarnProtocolMessage::ConvertValueToStorageRequest& request,
    rpcz::reply<ZarnProtocolMessage::ConvertValueToStorageResponse> reply)
{
    RunOnDescriptor("ConvertValueToStorage", request.value_descriptor_id(), reply,
                    [&request](ServerParameterDescriptor& d, auto& r, ReadLock&) {
                        // The converted value is returned to the client and nothing is stored.
                        // ConvertValueFromStorage handles the opposite direction in the same way.
                        d.ConvertValueToStorage(ValueOf(request.value(), request.has_value()))
                            .ToMessage(*r.mutable_value());
                    });
}

void ParameterDescriptorServiceImpl::ConvertValueFromStorage(
    const ZarnProtocolMessage::ConvertValueFromStorageRequest& request,
    rpcz::reply<ZarnProtocolMessage::ConvertValueFromStorageResponse> reply)
{
    RunOnDescriptor("ConvertValueFromStorage", request.value_descriptor_id(), reply,
                    [&request](ServerParameterDescriptor& d, auto& r, ReadLock&) {
                        d.ConvertValueFromStorage(ValueOf(request.value(), request.has_value()))
                            .ToMessage(*r.mutable_value());
                    });
}

} // namespace Quorvane
