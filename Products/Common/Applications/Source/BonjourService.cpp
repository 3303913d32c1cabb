/*
 * Resolves or publishes one DNS-SD service and reports the outcome to a delegate. Each operation
 * makes a reference-counted handler that carries the DNS-SD connection and is passed to the
 * library as the context; the static reply functions get from it back to the service through its
 * owner pointer. Replies fill in the address under a mutex, then set the resolved flag and wake a
 * waiting caller. Stopping clears the owner first, so a handler that outlives the service has
 * nothing to call.
 */
#include "Products/Common/Applications/Source/BonjourService.h"

#include <arpa/inet.h>

#include <cstdio>

#include "Products/Common/Applications/Source/DnsSdEntryPoints.h"

namespace Bonjour {

namespace {

// Stands in for a missing delegate, so mDelegate is never null and its callers need no check. It
// has no state, so all services can share it.
Service::Delegate& DoNothingDelegate()
{
    static Service::Delegate delegate;
    return delegate;
}

} // namespace

Service::Resolver::~Resolver()
{
    // The reference is null when the library call never filled it in, and then there is nothing to
    // free.
    if (GetServiceRef() != nullptr)
        Quorvane::Common::GetDnsSdApi().RefDeallocate(GetServiceRef());
}

Service::Publisher::~Publisher()
{
    if (GetServiceRef() != nullptr)
        Quorvane::Common::GetDnsSdApi().RefDeallocate(GetServiceRef());
}

Service::Service(std::string domain, std::string type, std::string name)
    : mDomain(std::move(domain))
    , mName(std::move(name))
    , mType(std::move(type))
    , mDelegate(&DoNothingDelegate())
{
}

Service::~Service()
{
    StopHandlers();
}

// The delegate is not owned. It must outlive the service or be replaced by null first, since even
// the destructor may call DidStop.
void Service::SetDelegate(Delegate* delegate)
{
    mDelegate.store(delegate != nullptr ? delegate : &DoNothingDelegate());
}

// Returns a copy, because a reply on the handler thread may replace the host once the lock is
// released.
std::string Service::GetHost() const
{
    std::lock_guard lock(mAddressMutex);
    return mHost;
}

std::uint16_t Service::GetPort() const
{
    std::lock_guard lock(mAddressMutex);
    return mPort;
}

std::vector<std::uint8_t> Service::GetTxtRecord() const
{
    std::lock_guard lock(mAddressMutex);
    return mTxtRecord;
}

void Service::SetHost(std::string host)
{
    std::lock_guard lock(mAddressMutex);
    mHost = std::move(host);
}

void Service::SetPort(std::uint16_t port)
{
    std::lock_guard lock(mAddressMutex);
    mPort = port;
}

void Service::SetTxtRecord(std::vector<std::uint8_t> record)
{
    std::lock_guard lock(mAddressMutex);
    mTxtRecord = std::move(record);
}

void Service::StartResolve()
{
    mResolved.store(false);
    auto* resolver = new Resolver();
    resolver->SetOwner(this);
    Quorvane::Common::GetDnsSdApi().Resolve(resolver->GetServiceRefAddress(), 0, 0, mName.c_str(), mType.c_str(),
                                            mDomain.c_str(), &Service::ResolveReply, resolver);
    resolver->Start();
    // This is the reference the service itself holds; StopHandlers gives it back.
    resolver->Retain();
    Resolver* previous = mResolver;
    mResolver = resolver;
    if (previous != nullptr)
        previous->Release();
}

// A resolver stays in place after its reply, so a further call does nothing until Stop has removed
// it.
void Service::Resolve(int)
{
    if (mResolver == nullptr)
        StartResolve();
}

// Do not call this on the handler thread: the reply arrives there and could not run during the
// wait. After a time-out the resolver keeps going, so a later call may still return true.
bool Service::ResolveAndWait(int timeoutMs)
{
    if (mResolved.load())
        return true;
    if (mResolver == nullptr)
        StartResolve();
    mResolvedEvent.tryWait(timeoutMs);
    // The flag decides, not the result of the wait, so a reply that comes just after the time-out
    // still counts.
    return mResolved.load();
}

// Does nothing while a publisher exists; a changed port or TXT record takes effect only after Stop
// and another Publish.
void Service::Publish(DNSServiceFlags flags)
{
    if (mPublisher != nullptr)
        return;
    auto* publisher = new Publisher();
    publisher->SetOwner(this);
    // Called before the host, TXT record and port are read, so the delegate can still set them
    // here.
    mDelegate.load()->WillPublish(*this);
    const std::string host = GetHost();
    const std::vector<std::uint8_t> txt = GetTxtRecord();
    // An empty host is passed as null, which makes DNS-SD use this machine's own name. The port
    // goes in network byte order.
    Quorvane::Common::GetDnsSdApi().Register(publisher->GetServiceRefAddress(), flags, 0, mName.c_str(),
                                             mType.c_str(), mDomain.c_str(), host.empty() ? nullptr : host.c_str(),
                                             htons(GetPort()), static_cast<std::uint16_t>(txt.size()),
                                             txt.empty() ? nullptr : txt.data(), &Service::RegisterReply, publisher);
    publisher->Start();
    publisher->Retain();
    mPublisher = publisher;
}

void Service::StopHandlers()
{
    // With nothing running, DidStop is not sent, so destroying a service already stopped stays
    // silent.
    if (mPublisher == nullptr && mResolver == nullptr)
        return;
    for (ProcessResultHandler* handler : {static_cast<ProcessResultHandler*>(mPublisher),
                                          static_cast<ProcessResultHandler*>(mResolver)}) {
        if (handler != nullptr) {
            handler->ClearOwner();
            handler->Release();
        }
    }
    mPublisher = nullptr;
    mResolver = nullptr;
    mDelegate.load()->DidStop(*this);
}

void Service::Stop()
{
    StopHandlers();
}

void DNSSD_API Service::ResolveReply(DNSServiceRef, DNSServiceFlags, std::uint32_t, DNSServiceErrorType error,
                                     const char*, const char* hostTarget, std::uint16_t port, std::uint16_t txtLength,
                                     const unsigned char* txtRecord, void* context)
{
    auto* service = static_cast<Service*>(static_cast<ProcessResultHandler*>(context)->GetOwner());
    if (service == nullptr)
        return;
    // An error sets neither the flag nor the event, so a caller in ResolveAndWait waits out its
    // time.
    if (error != kDNSServiceErr_NoError) {
        service->mDelegate.load()->DidNotResolve(*service, error);
        std::printf("DNSServiceResolve Error #%d\n", static_cast<int>(error));
        std::fflush(stdout);
        return;
    }
    {
        // The lock ends before the delegate is called: DidResolve may call GetHost, which takes
        // the same non-recursive mutex.
        std::lock_guard lock(service->mAddressMutex);
        service->mHost = hostTarget != nullptr ? hostTarget : "";
        service->mPort = ntohs(port);
        service->mTxtRecord.assign(txtRecord, txtRecord + (txtRecord != nullptr ? txtLength : 0));
    }
    // Set after the address and before the event, so whoever sees the flag or wakes up finds the
    // address in place.
    service->mResolved.store(true);
    service->mResolvedEvent.set();
    service->mDelegate.load()->DidResolve(*service);
}

void DNSSD_API Service::RegisterReply(DNSServiceRef, DNSServiceFlags, DNSServiceErrorType error, const char*,
                                      const char*, const char*, void* context)
{
    // The owner is null once the service has stopped, and the late reply is dropped.
    auto* service = static_cast<Service*>(static_cast<ProcessResultHandler*>(context)->GetOwner());
    if (service == nullptr)
        return;
    if (error == kDNSServiceErr_NoError)
        service->mDelegate.load()->DidPublish(*service);
    else
        service->mDelegate.load()->DidNotPublish(*service, error);
}

} // namespace Bonjour
