/*
 * Answers questions about one of the instrument's value descriptors from a snapshot of its digest,
 * and turns to a request where the digest does not hold the answer. LoadDigest builds each new
 * snapshot aside and publishes it through an atomic pointer, so readers take no lock for it; value
 * groups, valid values and held object references change in place and have locks of their own.
 * Where a remapping exists, callers see its client descriptor and client values, and ToServerValue
 * and ToClientValue translate at the border. A change notification fetches the digest again before
 * the listeners are told. No lock is held while a request runs or a held reference is let go.
 */
#include "API/Client/RemoteParameterDescriptor.h"

#include <algorithm>

#include "API/Client/Client.h"
#include "API/Client/ParameterDescriptorRemapping.h"
#include "API/Client/StubCall.h"
#include "API/Message/ParameterDescriptorMessages.stub.h"
#include "API/Message/ServerMessages.pb.h"
#include "Parameter/Descriptors/ParameterTextConverter.h"

namespace Quorvane {

namespace {

using Stub = ZarnProtocolMessage::ParameterDescriptorService_Stub;

// The two process-wide locks of the descriptors' value groups and valid
// values.
std::mutex& ValueGroupLock()
{
    // Function-local, so it is made on first use, and by one thread alone even if several arrive
    // together. Every descriptor shares it, so hold it just for work on the vectors, not across a
    // request: one slow answer would stall all the other descriptors.
    static std::mutex lock;
    return lock;
}

std::mutex& ValidValueLock()
{
    static std::mutex lock;
    return lock;
}

// Checks the type first, so a value that is not an INT counts as 0 instead of being read as one.
int IntOrZero(const ParameterValue& value)
{
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
}

} // namespace

// The state before any digest has arrived. The server descriptor is never null, even here, which
// lets Effective and the getters dereference it unchecked when the first fetch fails.
std::shared_ptr<const RemoteParameterDescriptor::Snapshot> RemoteParameterDescriptor::EmptySnapshot()
{
    auto snapshot = std::make_shared<Snapshot>();
    snapshot->server = std::make_shared<ParameterDescriptorStorage>();
    return snapshot;
}

// Registers for notifications before fetching, so a change published in between is not missed. A
// failed fetch is not reported here: the proxy keeps the empty snapshot, and IsDigestLoaded tells
// the difference. mCurrent is initialised from mSnapshot, so the class must declare mSnapshot
// first.
RemoteParameterDescriptor::RemoteParameterDescriptor(Client& client, std::int64_t descriptorId)
    : ParameterDescriptor("")
    , mClient(client)
    , mSnapshot(EmptySnapshot())
    , mCurrent(mSnapshot.get())
{
    SetID(static_cast<std::uint64_t>(descriptorId));
    mClient.AddServerMessageListener(descriptorId, this);
    FetchDigest();
}

// For a digest the caller already holds: the same order of steps, with no request sent.
RemoteParameterDescriptor::RemoteParameterDescriptor(
    Client& client, std::int64_t descriptorId, const ZarnProtocolMessage::GetParameterDescriptorDigestResponse& digest)
    : ParameterDescriptor("")
    , mClient(client)
    , mSnapshot(EmptySnapshot())
    , mCurrent(mSnapshot.get())
{
    SetID(static_cast<std::uint64_t>(descriptorId));
    mClient.AddServerMessageListener(descriptorId, this);
    LoadDigest(digest);
}

// Leaves the client's lookup and the notification list first, then lets go of the objects it
// holds.
RemoteParameterDescriptor::~RemoteParameterDescriptor()
{
    mClient.ForgetParameterDescriptor(GetDescriptorId(), this);
    mClient.RemoveServerMessageListener(GetDescriptorId(), this);
    std::map<int, ObjectReference> sources;
    ObjectReference root;
    {
        // The references are moved out under the mutex and let go after it. RemoveListener may
        // wait for a running listener call to return, and ObjectDeleted takes mMutex, so calling
        // it with the mutex held could deadlock.
        std::lock_guard<std::mutex> lock(mMutex);
        sources.swap(mModulationSources);
        root = std::move(mRootObject);
    }
    sources.clear();
    if (root)
        root->RemoveListener(this);
    // Released last, so the reference keeps the root alive while the listener is being removed.
    root.Reset();
}

// The acquire load pairs with the release store in LoadDigest, so a reader that sees the new
// pointer also sees the finished contents. Take the pointer once per call and reuse it: two calls
// may straddle a new digest and mix fields of both.
const RemoteParameterDescriptor::Snapshot* RemoteParameterDescriptor::Current() const
{
    // Every snapshot lives as long as the descriptor (the earlier ones in
    // the retired list), so the pointer stays valid without a count.
    return mCurrent.load(std::memory_order_acquire);
}

// The remapping's client descriptor wins over the instrument's. The reference points into the
// snapshot or the remapping, not to a copy.
const ParameterDescriptor& RemoteParameterDescriptor::Effective(const Snapshot& snapshot)
{
    if (snapshot.remapping)
        return snapshot.remapping->GetClientDescriptor();
    return *snapshot.server;
}

// On failure it returns false and leaves the current snapshot in place, so earlier answers go on
// being given.
bool RemoteParameterDescriptor::FetchDigest()
{
    // The local shared_ptr keeps the stubs alive until the call is over, even if the client swaps
    // them meanwhile. The other requests below do the same.
    const std::shared_ptr<Client::Stubs> stubs = mClient.GetStubs();
    ZarnProtocolMessage::GetParameterDescriptorDigestRequest request;
    request.set_value_descriptor_id(GetDescriptorId());
    ZarnProtocolMessage::GetParameterDescriptorDigestResponse response;
    if (!CallStubOk(stubs ? stubs->parameterDescriptor.get() : nullptr, &Stub::GetDigest, request, response,
                    mClient.GetRequestTimeout()))
        return false;
    LoadDigest(response);
    return true;
}

// Starts from a copy of the previous snapshot, so what the digest leaves out (list texts, database
// types, taper) carries over, while the root id and the remapping are set anew each time.
// Published snapshots are not modified, since readers use them without a lock.
void RemoteParameterDescriptor::LoadDigest(const ZarnProtocolMessage::GetParameterDescriptorDigestResponse& digest)
{
    const Snapshot* previous = Current();
    auto next = std::make_shared<Snapshot>(*previous);

    auto server = std::make_shared<ParameterDescriptorStorage>(*previous->server);
    server->LoadFromMessage(digest.value_descriptor());
    next->server = server;
    if (server->GetType() == STRING_LIST)
        next->stringListTexts.assign(digest.string_list_value().begin(), digest.string_list_value().end());
    // The table is indexed by the instrument's value. A digest without groups clears the flag, and
    // GetValueGroup then asks the instrument instead of reading the old table.
    if (digest.value_group_size() > 0) {
        std::lock_guard<std::mutex> lock(ValueGroupLock());
        mValueGroups.assign(digest.value_group().begin(), digest.value_group().end());
        mValueGroupsValid = true;
    } else {
        std::lock_guard<std::mutex> lock(ValueGroupLock());
        mValueGroupsValid = false;
    }
    // Kept in the instrument's terms, which is why IsValidValue converts before comparing. Without
    // any in the digest, the next GetValidValues fetches and caches them.
    if (digest.valid_value_size() > 0) {
        std::lock_guard<std::mutex> lock(ValidValueLock());
        mValidValues.clear();
        for (const auto& stored : digest.valid_value()) {
            ParameterValue value;
            value.FromMessage(stored);
            mValidValues.push_back(std::move(value));
        }
        mValidValuesValid = true;
    } else {
        std::lock_guard<std::mutex> lock(ValidValueLock());
        mValidValuesValid = false;
    }
    if (digest.associated_database_type_size() > 0) {
        next->databaseTypes.assign(digest.associated_database_type().begin(), digest.associated_database_type().end());
        // The list is handed out as a bare pointer with no length, so a 0 marks its end: types 3
        // and 7 are stored as 3, 7, 0.
        next->databaseTypes.push_back(0);
    }
    next->rootObjectId = digest.associated_root_object_id();
    next->remapping = mClient.FindParameterDescriptorRemapping(server->GetName());
    if (digest.has_value_descriptor() && digest.value_descriptor().has_control_taper())
        next->taper = MakeControlTaper(digest.value_descriptor().control_taper());
    next->loaded = true;

    // The old snapshot goes to the retired list before it is replaced, because a reader on another
    // thread may still be using its raw pointer, or a name or taper inside it. The price is one
    // more kept snapshot per digest for the descriptor's life.
    std::lock_guard<std::mutex> lock(mMutex);
    mRetired.push_back(mSnapshot);
    mSnapshot = std::move(next);
    mCurrent.store(mSnapshot.get(), std::memory_order_release);
    SetName(mSnapshot->server->GetName());
}

// True from the first LoadDigest on; a later failed fetch does not clear it, as the loaded
// snapshot stays.
bool RemoteParameterDescriptor::IsDigestLoaded() const
{
    return Current()->loaded;
}

// From the caller's terms to the instrument's; without a remapping the value passes unchanged.
ParameterValue RemoteParameterDescriptor::ToServerValue(const ParameterValue& value) const
{
    const auto snapshot = Current();
    return snapshot->remapping ? snapshot->remapping->ToServer(*snapshot->server, value) : value;
}

ParameterValue RemoteParameterDescriptor::ToClientValue(const ParameterValue& value) const
{
    const auto snapshot = Current();
    return snapshot->remapping ? snapshot->remapping->ToClient(*snapshot->server, value) : value;
}

bool RemoteParameterDescriptor::HasRemapping() const
{
    return Current()->remapping != nullptr;
}

std::vector<std::string> RemoteParameterDescriptor::GetStringListTexts() const
{
    return Current()->stringListTexts;
}

// ----- Answered from the digest. -----

ParameterValue RemoteParameterDescriptor::GetMinimumValue() const
{
    // With a remapping the bound is handed out as an INT, and a client bound of another type
    // becomes 0.
    const auto snapshot = Current();
    if (snapshot->remapping)
        return ParameterValue(std::int32_t{IntOrZero(snapshot->remapping->GetClientDescriptor().GetMinimumValue())});
    return snapshot->server->GetMinimumValue();
}

ParameterValue RemoteParameterDescriptor::GetMaximumValue() const
{
    const auto snapshot = Current();
    if (snapshot->remapping)
        return ParameterValue(std::int32_t{IntOrZero(snapshot->remapping->GetClientDescriptor().GetMaximumValue())});
    return snapshot->server->GetMaximumValue();
}

int RemoteParameterDescriptor::GetMinimumInt() const
{
    return Effective(*Current()).GetMinimumInt();
}

int RemoteParameterDescriptor::GetMaximumInt() const
{
    return Effective(*Current()).GetMaximumInt();
}

bool RemoteParameterDescriptor::AllowUndo() const
{
    return Effective(*Current()).AllowUndo();
}

ParameterDescriptor::ParameterType RemoteParameterDescriptor::GetType() const
{
    return Effective(*Current()).GetType();
}

bool RemoteParameterDescriptor::CanModulate() const
{
    return Effective(*Current()).CanModulate();
}

int RemoteParameterDescriptor::GetMaxTextLength() const
{
    return Effective(*Current()).GetMaxTextLength();
}

std::string RemoteParameterDescriptor::GetUnitText() const
{
    return Effective(*Current()).GetUnitText();
}

// Group names come from the instrument's descriptor even with a remapping, unlike the getters that
// go through Effective.
int RemoteParameterDescriptor::GetNumValueGroups() const
{
    return Current()->server->GetNumValueGroups();
}

const char* RemoteParameterDescriptor::GetValueGroupName(int group) const
{
    // The snapshot stays alive with the descriptor (see mRetired).
    return Current()->server->GetValueGroupName(group);
}

// The pointer stays owned by the snapshot or the remapping; the caller must not delete it. It is
// null when no digest has carried a taper and there is no remapping.
ParameterControlTaper* RemoteParameterDescriptor::GetControlTaper() const
{
    const auto snapshot = Current();
    if (snapshot->remapping)
        return snapshot->remapping->GetClientDescriptor().GetControlTaper();
    return snapshot->taper.get();
}

// None gives null, not a list holding just the ending 0.
const int* RemoteParameterDescriptor::GetAssociatedDatabaseTypes() const
{
    const auto snapshot = Current();
    return snapshot->databaseTypes.empty() ? nullptr : snapshot->databaseTypes.data();
}

// ----- Answered locally when cached, else by the instrument. -----

bool RemoteParameterDescriptor::GetValidValues(std::vector<ParameterValue>& values) const
{
    {
        std::lock_guard<std::mutex> lock(ValidValueLock());
        if (mValidValuesValid) {
            values = mValidValues;
            return true;
        }
    }
    // The lock is free during the request, so two threads may both ask; the later answer replaces
    // the earlier one whole. On failure `values` is left untouched.
    const std::shared_ptr<Client::Stubs> stubs = mClient.GetStubs();
    ZarnProtocolMessage::GetValidValuesRequest request;
    request.set_value_descriptor_id(GetDescriptorId());
    ZarnProtocolMessage::GetValidValuesResponse response;
    if (!CallStubOk(stubs ? stubs->parameterDescriptor.get() : nullptr, &Stub::GetValidValues, request, response,
                    mClient.GetRequestTimeout()))
        return false;
    std::lock_guard<std::mutex> lock(ValidValueLock());
    mValidValues.clear();
    for (const auto& stored : response.valid_value()) {
        ParameterValue value;
        value.FromMessage(stored);
        mValidValues.push_back(std::move(value));
    }
    // Set even for an empty answer, so an empty list is cached too and not asked for again until a
    // digest clears the flag.
    mValidValuesValid = true;
    values = mValidValues;
    return true;
}

// Without a cached list it asks about this one value and leaves the cache as it is. A failed
// request counts as not valid.
bool RemoteParameterDescriptor::IsValidValue(const ParameterValue& value) const
{
    const ParameterValue serverValue = ToServerValue(value);
    {
        std::lock_guard<std::mutex> lock(ValidValueLock());
        if (mValidValuesValid)
            return std::find(mValidValues.begin(), mValidValues.end(), serverValue) != mValidValues.end();
    }
    const std::shared_ptr<Client::Stubs> stubs = mClient.GetStubs();
    ZarnProtocolMessage::IsValidValueRequest request;
    request.set_value_descriptor_id(GetDescriptorId());
    serverValue.ToMessage(*request.mutable_value());
    ZarnProtocolMessage::IsValidValueResponse response;
    if (!CallStubOk(stubs ? stubs->parameterDescriptor.get() : nullptr, &Stub::IsValidValue, request, response,
                    mClient.GetRequestTimeout()))
        return false;
    return response.is_valid();
}

int RemoteParameterDescriptor::GetValueGroup(const ParameterValue& value) const
{
    const ParameterValue serverValue = ToServerValue(value);
    {
        std::lock_guard<std::mutex> lock(ValueGroupLock());
        if (mValueGroupsValid) {
            // The value itself is the index, with no minimum subtracted: with groups {0, 0, 1, 1},
            // value 2 gives group 1 and value 4, past the end, gives 0.
            const int index = IntOrZero(serverValue);
            if (index < 0 || index >= static_cast<int>(mValueGroups.size()))
                return 0;
            return mValueGroups[static_cast<std::size_t>(index)];
        }
    }
    const std::shared_ptr<Client::Stubs> stubs = mClient.GetStubs();
    ZarnProtocolMessage::GetValueGroupRequest request;
    request.set_value_descriptor_id(GetDescriptorId());
    serverValue.ToMessage(*request.mutable_value());
    ZarnProtocolMessage::GetValueGroupResponse response;
    if (!CallStubOk(stubs ? stubs->parameterDescriptor.get() : nullptr, &Stub::GetValueGroup, request, response,
                    mClient.GetRequestTimeout()))
        return 0;
    return response.value_group();
}

// Tries the cheapest source first: the remapping's converter, which takes the client value as it
// is, then the digest's list texts, then the instrument. The last two work on the server value.
std::string RemoteParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    const auto snapshot = Current();
    if (snapshot->remapping && snapshot->remapping->GetTextConverter() != nullptr)
        return snapshot->remapping->GetTextConverter()->ConvertValueToText(IntOrZero(value));
    const ParameterValue serverValue =
        snapshot->remapping ? snapshot->remapping->ToServer(*snapshot->server, value) : value;
    if (snapshot->server->GetType() == STRING_LIST) {
        // Texts are counted from the minimum: with minimum 1 and texts {"Off", "On"}, value 2
        // gives index 1, "On". Widening to 64 bits before subtracting avoids overflow, as with
        // 2147483647 minus -1. An index outside the texts falls through to the request.
        const std::int64_t index =
            static_cast<std::int64_t>(IntOrZero(serverValue)) - IntOrZero(snapshot->server->GetMinimumValue());
        if (index >= 0 && index < static_cast<std::int64_t>(snapshot->stringListTexts.size()))
            return snapshot->stringListTexts[static_cast<std::size_t>(index)];
    }
    const std::shared_ptr<Client::Stubs> stubs = mClient.GetStubs();
    ZarnProtocolMessage::ConvertValueToTextRequest request;
    request.set_value_descriptor_id(GetDescriptorId());
    serverValue.ToMessage(*request.mutable_value());
    ZarnProtocolMessage::ConvertValueToTextResponse response;
    if (!CallStubOk(stubs ? stubs->parameterDescriptor.get() : nullptr, &Stub::ConvertValueToText, request, response,
                    mClient.GetRequestTimeout()))
        return "Invalid";
    return response.text();
}

// The remapping's converter already yields a client value, so it is returned directly; the
// instrument's answer is in its own terms and is mapped back at the end. A failed request gives a
// default-constructed value.
ParameterValue RemoteParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    const auto snapshot = Current();
    if (snapshot->remapping && snapshot->remapping->GetTextConverter() != nullptr)
        return ParameterValue(std::int32_t{snapshot->remapping->GetTextConverter()->ConvertTextToValue(text)});
    const std::shared_ptr<Client::Stubs> stubs = mClient.GetStubs();
    ZarnProtocolMessage::ConvertTextToValueRequest request;
    request.set_value_descriptor_id(GetDescriptorId());
    request.set_text(text);
    ZarnProtocolMessage::ConvertTextToValueResponse response;
    if (!CallStubOk(stubs ? stubs->parameterDescriptor.get() : nullptr, &Stub::ConvertTextToValue, request, response,
                    mClient.GetRequestTimeout()))
        return ParameterValue();
    ParameterValue value;
    if (response.has_value())
        value.FromMessage(response.value());
    return snapshot->remapping ? snapshot->remapping->ToClient(*snapshot->server, value) : value;
}

// The value is sent as given, without going through the remapping. A failed request and an answer
// without a value both give a default-constructed ParameterValue.
ParameterValue RemoteParameterDescriptor::ConvertValueToStorage(const ParameterValue& value) const
{
    const std::shared_ptr<Client::Stubs> stubs = mClient.GetStubs();
    ZarnProtocolMessage::ConvertValueToStorageRequest request;
    request.set_value_descriptor_id(GetDescriptorId());
    value.ToMessage(*request.mutable_value());
    ZarnProtocolMessage::ConvertValueToStorageResponse response;
    if (!CallStubOk(stubs ? stubs->parameterDescriptor.get() : nullptr, &Stub::ConvertValueToStorage, request,
                    response, mClient.GetRequestTimeout()))
        return ParameterValue();
    ParameterValue result;
    if (response.has_value())
        result.FromMessage(response.value());
    return result;
}

// The opposite direction, with the same rules for failure and for an answer without a value.
ParameterValue RemoteParameterDescriptor::ConvertValueFromStorage(const ParameterValue& stored) const
{
    const std::shared_ptr<Client::Stubs> stubs = mClient.GetStubs();
    ZarnProtocolMessage::ConvertValueFromStorageRequest request;
    request.set_value_descriptor_id(GetDescriptorId());
    stored.ToMessage(*request.mutable_value());
    ZarnProtocolMessage::ConvertValueFromStorageResponse response;
    if (!CallStubOk(stubs ? stubs->parameterDescriptor.get() : nullptr, &Stub::ConvertValueFromStorage, request,
                    response, mClient.GetRequestTimeout()))
        return ParameterValue();
    ParameterValue result;
    if (response.has_value())
        result.FromMessage(response.value());
    return result;
}

bool RemoteParameterDescriptor::IsAssociatedLeafObject(const ParameterValue& value) const
{
    // The value is read as an object id; 0 names no object and is answered without a request.
    const std::int64_t objectId = value.GetAsInt64();
    if (objectId == 0)
        return false;
    const std::shared_ptr<Client::Stubs> stubs = mClient.GetStubs();
    ZarnProtocolMessage::IsAssociatedLeafObjectRequest request;
    request.set_value_descriptor_id(GetDescriptorId());
    request.set_object_id(objectId);
    ZarnProtocolMessage::IsAssociatedLeafObjectResponse response;
    if (!CallStub(stubs ? stubs->parameterDescriptor.get() : nullptr, &Stub::IsAssociatedLeafObject, request, response,
                  mClient.GetRequestTimeout()))
        return false;
    return response.is_leaf();
}

// The returned pointer carries no reference for the caller: the cached entry keeps the object
// alive until a change notification or the destructor drops it. Failures are not cached, so the
// next call asks again.
Object* RemoteParameterDescriptor::GetModulationSourceObject(int sourceId) const
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        const auto found = mModulationSources.find(sourceId);
        if (found != mModulationSources.end())
            return found->second.Get();
    }
    const std::shared_ptr<Client::Stubs> stubs = mClient.GetStubs();
    ZarnProtocolMessage::GetModulationSourceObjectRequest request;
    request.set_value_descriptor_id(GetDescriptorId());
    request.set_source_id(sourceId);
    ZarnProtocolMessage::GetModulationSourceObjectResponse response;
    if (!CallStubOk(stubs ? stubs->parameterDescriptor.get() : nullptr, &Stub::GetModulationSourceObject, request,
                    response, mClient.GetRequestTimeout())
        || response.object_id() == 0)
        return nullptr;
    ObjectReference object = mClient.GetObject(response.object_id());
    if (!object)
        return nullptr;
    Object* raw = object.Get();
    // Declared outside the locked block so that an entry stored by another thread during the
    // request is released after the mutex is free. For a new source id it stays empty.
    ObjectReference replaced;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        replaced = std::move(mModulationSources[sourceId]);
        mModulationSources[sourceId] = std::move(object);
    }
    return raw;
}

// Looked up on first use and then held, so the pointer lasts until the object is deleted or this
// descriptor goes.
Object* RemoteParameterDescriptor::GetAssociatedRootObject() const
{
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mRootObject)
            return mRootObject.Get();
    }
    ObjectReference object = mClient.GetObject(Current()->rootObjectId);
    if (!object)
        return nullptr;
    Object* raw = object.Get();
    {
        std::lock_guard<std::mutex> lock(mMutex);
        // Another thread may have stored the root while the mutex was free. Its entry is kept and
        // this call returns before AddListener, so the descriptor is registered once per stored
        // root.
        if (mRootObject)
            return mRootObject.Get();
        mRootObject = std::move(object);
    }
    // Registered so that ObjectDeleted can drop the held reference. The cast is needed because
    // this const getter fills a cache, while the listener list takes a non-const pointer.
    raw->AddListener(const_cast<RemoteParameterDescriptor*>(this));
    return raw;
}

// ----- Notifications. -----

void RemoteParameterDescriptor::HandleServerMessage(const ZarnProtocolMessage::ServerPublishMessage& message)
{
    if (message.server_message_type_case() != ZarnProtocolMessage::ServerPublishMessage::kParameterDescriptorChanged)
        return;
    // Source ids may stand for other objects after the change, so the cache is emptied. The swap
    // lets the references go outside the mutex.
    std::map<int, ObjectReference> sources;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        sources.swap(mModulationSources);
    }
    sources.clear();
    // Fetched before notifying, so listeners that read the descriptor in their callback see the
    // new digest. If the fetch fails they are told all the same and find the previous one.
    FetchDigest();
    NotifyListeners(&Listener::ParameterDescriptorChanged);
}

// Gives up the held root so that it does not outlive its deletion here; the next
// GetAssociatedRootObject looks it up afresh. A call about an object other than the stored root
// changes nothing.
void RemoteParameterDescriptor::ObjectDeleted(Object* object)
{
    ObjectReference released;
    {
        std::lock_guard<std::mutex> lock(mMutex);
        if (mRootObject.Get() != object)
            return;
        // Moved to a local declared before the lock, so the release happens at the end of the
        // function with the mutex already free.
        released = std::move(mRootObject);
    }
    // The object empties its listener list itself once this returns.
}

} // namespace Quorvane
