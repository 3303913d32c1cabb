/*
 * Stands in for the DNS-SD library by turning replies that tests queue into callbacks on whichever
 * thread calls ProcessResult. Browse, Resolve and Register only store the callback and its context
 * in an operation, whose address serves as the DNSServiceRef. A queued reply is a closure in that
 * operation's deque, paired with one byte in its socket, so the descriptor from RefSockFD turns
 * readable when there is work. One mutex guards the operations, counters and waiting answers, and
 * is released while a callback runs.
 */
#include "TestSupport/Updater/FakeDnsSd.h"

#include <arpa/inet.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Quorvane::TestSupport {

FakeDnsSd::FakeDnsSd(bool socketsAvailable)
    : mSocketsAvailable(socketsAvailable)
{
    Common::SetDnsSdApi(this);
}

FakeDnsSd::~FakeDnsSd()
{
    // Uninstalled before the sockets are closed and the operations destroyed.
    Common::SetDnsSdApi(nullptr);
    for (const auto& operation : mOperations) {
        if (operation->readEnd >= 0)
            ::close(operation->readEnd);
        if (operation->writeEnd >= 0)
            ::close(operation->writeEnd);
    }
}

// Call with mMutex held, as for Deliver and DeliverResolve: the mutex is not recursive, so none of
// them locks it. Operations stay in mOperations until the destructor, even once deallocated, which
// keeps valid the raw pointers held by refs and queued closures.
FakeDnsSd::Operation* FakeDnsSd::NewOperation(DNSServiceRef* ref, const std::string& name)
{
    auto operation = std::make_unique<Operation>();
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) == 0) {
        operation->readEnd = ends[0];
        operation->writeEnd = ends[1];
    }
    operation->name = name;
    Operation* made = operation.get();
    mOperations.push_back(std::move(operation));
    *ref = reinterpret_cast<DNSServiceRef>(made);
    return made;
}

void FakeDnsSd::Deliver(Operation& operation, Reply reply)
{
    // A deallocated operation must get no more callbacks, so its reply is dropped.
    if (operation.deallocated)
        return;
    operation.replies.push_back(std::move(reply));
    // One byte per reply keeps socket and deque in step: with three replies queued, the descriptor
    // stays readable through three ProcessResult calls.
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(operation.writeEnd, &byte, 1);
}

// Binds the answer to the operation only now, because an answer queued ahead of its resolve has no
// operation to name yet.
void FakeDnsSd::DeliverResolve(Operation& operation, const ResolveAnswer& answer)
{
    Operation* target = &operation;
    Deliver(operation, [target, answer](DNSServiceRef ref) { answer(*target, ref); });
}

void FakeDnsSd::QueueBrowseReply(bool add, const std::string& name, bool moreComing, DNSServiceErrorType error,
                                 const std::string& type, const std::string& domain)
{
    std::lock_guard lock(mMutex);
    // Without a live browse the reply is lost, not kept for a later one as resolve replies are;
    // start the browse first.
    if (mLatestBrowse == nullptr)
        return;
    // Without the Add flag a browse reply reports a service that went away.
    const DNSServiceFlags flags = (add ? kDNSServiceFlagsAdd : 0) | (moreComing ? kDNSServiceFlagsMoreComing : 0);
    Operation* browse = mLatestBrowse;
    Deliver(*browse, [browse, flags, error, name, type, domain](DNSServiceRef ref) {
        browse->browseReply(ref, flags, 1, error, name.c_str(), type.c_str(), domain.c_str(), browse->context);
    });
}

void FakeDnsSd::QueueResolveReply(const std::string& name, const std::string& host, std::uint16_t port,
                                  DNSServiceErrorType error, const std::vector<std::uint8_t>& txt)
{
    const ResolveAnswer answer = [name, host, port, error, txt](Operation& operation, DNSServiceRef ref) {
        // For the name "Studio" this gives "Studio._zarn-synth._tcp.local.".
        const std::string fullName = name + "." + kType + kDomain;
        // DNS-SD hands the port to the callback in network byte order, hence htons.
        operation.resolveReply(ref, 0, 1, error, fullName.c_str(), host.c_str(), htons(port),
                               static_cast<std::uint16_t>(txt.size()), txt.empty() ? nullptr : txt.data(),
                               operation.context);
    };
    std::lock_guard lock(mMutex);
    // Newest first, so when a service was resolved more than once the latest resolve still alive
    // gets the answer.
    for (auto it = mOperations.rbegin(); it != mOperations.rend(); ++it) {
        Operation& operation = **it;
        if (operation.resolveReply != nullptr && operation.name == name && !operation.deallocated) {
            DeliverResolve(operation, answer);
            return;
        }
    }
    mWaitingResolveReplies[name].push_back(answer);
}

int FakeDnsSd::CountBrowses()
{
    std::lock_guard lock(mMutex);
    return mBrowses;
}

int FakeDnsSd::CountResolves(const std::string& name)
{
    std::lock_guard lock(mMutex);
    // A name never resolved gives 0, as the map creates the entry on lookup.
    return mResolveCounts[name];
}

int FakeDnsSd::CountDeallocated()
{
    std::lock_guard lock(mMutex);
    return mDeallocated;
}

int FakeDnsSd::CountLiveOperations()
{
    std::lock_guard lock(mMutex);
    int live = 0;
    for (const auto& operation : mOperations)
        live += operation->deallocated ? 0 : 1;
    return live;
}

int FakeDnsSd::CountPendingReplies()
{
    std::lock_guard lock(mMutex);
    // Starts from the callbacks now running, since their replies have already left the deques
    // counted below.
    int pending = mRunningReplies;
    for (const auto& operation : mOperations)
        pending += static_cast<int>(operation->replies.size());
    return pending;
}

int FakeDnsSd::RefSockFD(DNSServiceRef ref)
{
    if (!mSocketsAvailable || ref == nullptr)
        return -1;
    std::lock_guard lock(mMutex);
    return reinterpret_cast<Operation*>(ref)->readEnd;
}

DNSServiceErrorType FakeDnsSd::ProcessResult(DNSServiceRef ref)
{
    Reply reply;
    {
        std::lock_guard lock(mMutex);
        Operation& operation = *reinterpret_cast<Operation*>(ref);
        char byte = 0;
        // The read blocks while the mutex is held, so call this only when the descriptor is
        // readable. A byte can outlast its reply, because RefDeallocate clears the deque but not
        // the socket; the empty check catches that.
        if (::read(operation.readEnd, &byte, 1) != 1 || operation.replies.empty())
            return kDNSServiceErr_Unknown;
        // Moved into a local so that a callback deallocating its own operation, which clears the
        // deque, does not destroy the closure being run.
        reply = std::move(operation.replies.front());
        operation.replies.pop_front();
        // Counted under the same lock as the pop, so CountPendingReplies cannot see 0 between
        // taking the reply and running it.
        ++mRunningReplies;
    }
    // Outside the lock: the callback may start operations of its own.
    reply(ref);
    std::lock_guard lock(mMutex);
    --mRunningReplies;
    return kDNSServiceErr_NoError;
}

void FakeDnsSd::RefDeallocate(DNSServiceRef ref)
{
    std::lock_guard lock(mMutex);
    Operation& operation = *reinterpret_cast<Operation*>(ref);
    // Counts an operation once, even when it is deallocated again.
    if (!operation.deallocated)
        ++mDeallocated;
    operation.deallocated = true;
    // The sockets stay open until the destructor, so the descriptor number cannot be reused while
    // a thread may still be polling it.
    operation.replies.clear();
    if (mLatestBrowse == &operation)
        mLatestBrowse = nullptr;
}

DNSServiceErrorType FakeDnsSd::Register(DNSServiceRef* ref, DNSServiceFlags, std::uint32_t, const char* name,
                                        const char* type, const char* domain, const char*, std::uint16_t,
                                        std::uint16_t, const void*, DNSServiceRegisterReply reply, void* context)
{
    std::lock_guard lock(mMutex);
    Operation* operation = NewOperation(ref, name != nullptr ? name : "");
    operation->registerReply = reply;
    operation->context = context;
    const std::string replyName = name != nullptr ? name : "";
    const std::string replyType = type != nullptr ? type : "";
    const std::string replyDomain = domain != nullptr ? domain : "";
    // Registration confirms itself: success is queued here with the caller's own strings, copied
    // because the pointers may not outlive this call. The callback still waits for ProcessResult.
    Deliver(*operation, [operation, replyName, replyType, replyDomain](DNSServiceRef r) {
        operation->registerReply(r, 0, 0, replyName.c_str(), replyType.c_str(), replyDomain.c_str(),
                                 operation->context);
    });
    return kDNSServiceErr_NoError;
}

DNSServiceErrorType FakeDnsSd::Browse(DNSServiceRef* ref, DNSServiceFlags, std::uint32_t, const char*, const char*,
                                      DNSServiceBrowseReply reply, void* context)
{
    std::lock_guard lock(mMutex);
    Operation* operation = NewOperation(ref, "");
    operation->browseReply = reply;
    operation->context = context;
    // Replies queued from here on go to this browse, even if an older one is still live.
    mLatestBrowse = operation;
    ++mBrowses;
    return kDNSServiceErr_NoError;
}

DNSServiceErrorType FakeDnsSd::Resolve(DNSServiceRef* ref, DNSServiceFlags, std::uint32_t, const char* name,
                                       const char*, const char*, DNSServiceResolveReply reply, void* context)
{
    std::lock_guard lock(mMutex);
    const std::string serviceName = name != nullptr ? name : "";
    Operation* operation = NewOperation(ref, serviceName);
    operation->resolveReply = reply;
    operation->context = context;
    ++mResolveCounts[serviceName];
    auto waiting = mWaitingResolveReplies.find(serviceName);
    if (waiting != mWaitingResolveReplies.end()) {
        // Hands over, in queue order, the answers that came before this resolve. They are then
        // erased, so a second resolve of the same name starts with none.
        for (const ResolveAnswer& answer : waiting->second)
            DeliverResolve(*operation, answer);
        mWaitingResolveReplies.erase(waiting);
    }
    return kDNSServiceErr_NoError;
}

} // namespace Quorvane::TestSupport
