/*
 * Turns browse and resolve callbacks into delayed reports of matching services. Callbacks update
 * the found list where needed and restart one timer; when it fires, the matching list is rebuilt
 * from the found list and handed to the delegate. GetDevices and CountMatchingServices read that
 * last result, while GetCurrentDevices filters the found list afresh. The lists hold plain
 * pointers to services the browser deletes, so a removed service must leave both at once.
 */
#include "Products/Common/Applications/Source/NetworkDiscovery.h"

#include <algorithm>

namespace Quorvane {

NetworkDiscovery::NetworkDiscovery(std::vector<std::string> namePrefixes)
    : mBrowser(std::make_unique<Bonjour::ServiceBrowser>())
    , mPrefixes(std::move(namePrefixes))
{
    // Set before the search starts, so that the first services found have a delegate to go to.
    mBrowser->SetDelegate(this);
    mBrowser->SearchForServices(kServiceType, kDomain);
}

NetworkDiscovery::~NetworkDiscovery()
{
    mBrowser->Stop();
    {
        const juce::ScopedLock lock(mLock);
        mFound.clear();
        mMatching.clear();
    }
    mBrowser.reset();
    // Stopped last, since callbacks up to this point could have started it again.
    stopTimer();
}

void NetworkDiscovery::SetDelegate(Delegate* delegate)
{
    const juce::ScopedLock lock(mLock);
    mDelegate = delegate;
}

void NetworkDiscovery::GetDevices(std::vector<Device>& devices)
{
    const juce::ScopedLock lock(mLock);
    devices.clear();
    for (Bonjour::Service* service : mMatching) {
        std::string host = service->GetHost();
        if (!service->GetName().empty() && !host.empty())
            devices.push_back({service->GetName(), std::move(host), service->GetPort()});
    }
}

int NetworkDiscovery::CountMatchingServices()
{
    const juce::ScopedLock lock(mLock);
    return static_cast<int>(mMatching.size());
}

int NetworkDiscovery::GetCurrentDevices(std::vector<Device>& devices)
{
    const juce::ScopedLock lock(mLock);
    devices.clear();
    std::vector<Bonjour::Service*> matching;
    const int unresolved = CollectMatching(matching);
    for (Bonjour::Service* service : matching)
        devices.push_back({service->GetName(), service->GetHost(), service->GetPort()});
    return unresolved;
}

int NetworkDiscovery::CollectMatching(std::vector<Bonjour::Service*>& matching) const
{
    int unresolved = 0;
    for (Bonjour::Service* service : mFound) {
        if (!service->IsResolved()) {
            ++unresolved;
            continue;
        }
        // Byte-wise on the UTF-8 names: the same as comparing code points for
        // valid UTF-8, and safe for names that are not.
        for (const std::string& prefix : mPrefixes) {
            // The loop goes on after a match: with prefixes "Ab" and "Abc", a service named
            // "Abc-1" is listed twice.
            if (service->GetName().starts_with(prefix))
                matching.push_back(service);
        }
    }
    return unresolved;
}

void NetworkDiscovery::DidFindService(Bonjour::ServiceBrowser&, Bonjour::Service& service, bool)
{
    service.SetDelegate(this);
    service.Resolve(kResolveTimeoutMs);
    {
        const juce::ScopedLock lock(mLock);
        mFound.push_back(&service);
    }
    // Restarting the timer pushes the report back: finds at 0, 40 and 90 ms give one report at
    // about 190 ms.
    startTimer(kReportDelayMs);
}

void NetworkDiscovery::DidRemoveService(Bonjour::ServiceBrowser&, Bonjour::Service& service, bool)
{
    {
        // The browser deletes the service when this returns: no list may
        // keep it until the next report.
        const juce::ScopedLock lock(mLock);
        std::erase(mFound, &service);
        std::erase(mMatching, &service);
    }
    startTimer(kReportDelayMs);
}

void NetworkDiscovery::DidNotSearch(Bonjour::ServiceBrowser&, DNSServiceErrorType)
{
    // The browse is not restarted; the report shows that nothing can be
    // found.
    startTimer(kReportDelayMs);
}

void NetworkDiscovery::DidNotResolve(Bonjour::Service&, DNSServiceErrorType)
{
    startTimer(kReportDelayMs);
}

void NetworkDiscovery::DidResolve(Bonjour::Service&)
{
    startTimer(kReportDelayMs);
}

void NetworkDiscovery::timerCallback()
{
    const juce::ScopedLock lock(mLock);
    // Makes the timer fire once per burst; the next change starts it again.
    stopTimer();
    mMatching.clear();
    const int unresolved = CollectMatching(mMatching);
    // The lock is recursive, so the delegate may call GetDevices or the other readers from here.
    if (mDelegate != nullptr)
        mDelegate->DevicesChanged(mMatching, unresolved);
}

} // namespace Quorvane
