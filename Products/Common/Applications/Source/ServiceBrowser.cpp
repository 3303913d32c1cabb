/*
 * Turns DNS-SD browse replies into a list of services and delegate calls. SearchForServices passes
 * a new enumerator as the browse's context; BrowseReply finds the browser through the enumerator's
 * owner and hands the reply to HandleReply. The callback mutex guards the list, and an
 * enumerator's owner is cleared before it is released.
 */
#include "Products/Common/Applications/Source/ServiceBrowser.h"

#include "Products/Common/Applications/Source/DnsSdEntryPoints.h"

namespace Bonjour {

namespace {

// Stands in for a null delegate, so that mDelegate can be called without a check.
ServiceBrowser::Delegate& DoNothingDelegate()
{
    static ServiceBrowser::Delegate delegate;
    return delegate;
}

std::string Text(const char* text)
{
    // Building a std::string from a null pointer is undefined, so null becomes an empty text.
    return text != nullptr ? text : "";
}

} // namespace

ServiceBrowser::ServiceEnumerator::~ServiceEnumerator()
{
    // The reference is still null when no browse filled it, and then there is nothing to
    // deallocate.
    if (GetServiceRef() != nullptr)
        Quorvane::Common::GetDnsSdApi().RefDeallocate(GetServiceRef());
}

ServiceBrowser::ServiceBrowser()
    : mDelegate(&DoNothingDelegate())
{
}

ServiceBrowser::~ServiceBrowser()
{
    // Comes first so that no reply can add a service during the deletion. When a search is running
    // this calls DidStopSearch, so the delegate must still exist.
    Stop();
    std::lock_guard lock(ProcessResultHandler::GetCallbackMutex());
    DeleteServices();
}

void ServiceBrowser::SetDelegate(Delegate* delegate)
{
    mDelegate.store(delegate != nullptr ? delegate : &DoNothingDelegate());
}

std::size_t ServiceBrowser::CountServices() const
{
    std::lock_guard lock(ProcessResultHandler::GetCallbackMutex());
    return mServices.size();
}

void ServiceBrowser::DeleteServices()
{
    // Deleted one at a time from the end, so that a service's stop sees a
    // consistent list.
    while (!mServices.empty()) {
        std::unique_ptr<Service> service = std::move(mServices.back());
        mServices.pop_back();
    }
}

void ServiceBrowser::SearchForServices(const std::string& type, const std::string& domain)
{
    // Held to the end, so that no reply is handled until the new enumerator is in place.
    std::lock_guard lock(ProcessResultHandler::GetCallbackMutex());
    DeleteServices();
    auto* enumerator = new ServiceEnumerator();
    // Set before Browse, because replies find the browser only through the owner.
    enumerator->SetOwner(this);
    mDelegate.load()->WillSearch(*this);
    Quorvane::Common::GetDnsSdApi().Browse(enumerator->GetServiceRefAddress(), 0, 0, type.c_str(), domain.c_str(),
                                           &ServiceBrowser::BrowseReply, enumerator);
    // Browse's own result is not looked at; a failure shows as Start returning false.
    mBrowsing.store(enumerator->Start());
    enumerator->Retain();
    ServiceEnumerator* previous = mEnumerator;
    mEnumerator = enumerator;
    if (previous != nullptr) {
        // A replaced search ends without a DidStopSearch call.
        previous->ClearOwner();
        previous->Release();
    }
}

void ServiceBrowser::Stop()
{
    if (mEnumerator == nullptr)
        return;
    // Waits for a callback in progress; after Release the enumerator may be deleted, so the
    // pointer is dropped. The known services stay listed until the next search or the destructor.
    mEnumerator->ClearOwner();
    mEnumerator->Release();
    mEnumerator = nullptr;
    mBrowsing.store(false);
    mDelegate.load()->DidStopSearch(*this);
}

void DNSSD_API ServiceBrowser::BrowseReply(DNSServiceRef, DNSServiceFlags flags, std::uint32_t,
                                           DNSServiceErrorType error, const char* name, const char* type,
                                           const char* domain, void* context)
{
    auto* browser = static_cast<ServiceBrowser*>(static_cast<ProcessResultHandler*>(context)->GetOwner());
    // A null owner means the search was stopped or replaced, and the reply is dropped.
    if (browser != nullptr)
        browser->HandleReply(flags, error, name, type, domain);
}

void ServiceBrowser::HandleReply(DNSServiceFlags flags, DNSServiceErrorType error, const char* name,
                                 const char* type, const char* domain)
{
    if (error != kDNSServiceErr_NoError) {
        mBrowsing.store(false);
        mDelegate.load()->DidNotSearch(*this, error);
        return;
    }
    const bool moreComing = (flags & kDNSServiceFlagsMoreComing) != 0;
    const std::string replyName = Text(name);
    const std::string replyType = Text(type);
    const std::string replyDomain = Text(domain);
    auto found = mServices.begin();
    for (; found != mServices.end(); ++found) {
        // The interface plays no part in the match, so an instance on two interfaces is one entry:
        // two adds bring its sightings to 2 with one DidFindService, and only the second remove
        // reaches 0.
        if ((*found)->GetName() == replyName && (*found)->GetType() == replyType && (*found)->GetDomain() == replyDomain)
            break;
    }
    const bool isNew = found == mServices.end();
    if (isNew) {
        mServices.push_back(std::make_unique<Service>(replyDomain, replyType, replyName));
        found = std::prev(mServices.end());
    }
    Service& service = **found;
    if ((flags & kDNSServiceFlagsAdd) != 0) {
        service.AddSightings(1);
        if (isNew)
            mDelegate.load()->DidFindService(*this, service, moreComing);
        return;
    }
    service.AddSightings(-1);
    if (service.GetSightings() > 0)
        return;
    mDelegate.load()->DidRemoveService(*this, service, moreComing);
    // Taken out before the erase, so the service is destroyed on return, when the list no longer
    // holds it.
    std::unique_ptr<Service> removed = std::move(*found);
    mServices.erase(found);
}

} // namespace Bonjour
