#pragma once

#include <dns_sd.h>

#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "Products/Common/Applications/Source/BonjourService.h"
#include "Products/Common/Applications/Source/ProcessResultHandler.h"

namespace Bonjour {

// Browses for the services of one type in one domain. The services it sees
// live here from their first "add" reply until the "remove" reply that
// brings their sightings to 0 (an instance announced on two interfaces is
// seen twice), or until the browser stops searching or goes. Replies run on
// the handler thread and reach the delegate there.
class ServiceBrowser {
public:
    // Every operation does nothing by default.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        // Not raised by this browser (domains are not enumerated).
        virtual void DidFindDomain(ServiceBrowser&, const std::string&, bool) {}
        virtual void DidRemoveDomain(ServiceBrowser&, const std::string&, bool) {}
        virtual void DidFindService(ServiceBrowser&, Service&, bool) {}
        // The service is deleted right after this call.
        virtual void DidRemoveService(ServiceBrowser&, Service&, bool) {}
        virtual void WillSearch(ServiceBrowser&) {}
        virtual void DidNotSearch(ServiceBrowser&, DNSServiceErrorType) {}
        virtual void DidStopSearch(ServiceBrowser&) {}
    };

    class ServiceEnumerator : public ProcessResultHandler {
    public:
        ~ServiceEnumerator() override;
    };

    ServiceBrowser();
    ~ServiceBrowser();
    ServiceBrowser(const ServiceBrowser&) = delete;
    ServiceBrowser& operator=(const ServiceBrowser&) = delete;

    // Null selects the do-nothing delegate.
    void SetDelegate(Delegate* delegate);
    // Forgets every known service and starts browsing.
    void SearchForServices(const std::string& type, const std::string& domain);
    // Ends the search; nothing when none runs.
    void Stop();

    // True while a search runs whose browse was registered with the handler
    // thread (false when the DNS-SD service is not available).
    bool IsBrowsing() const { return mBrowsing.load(); }
    // The number of known services.
    std::size_t CountServices() const;

private:
    static void DNSSD_API BrowseReply(DNSServiceRef ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                      DNSServiceErrorType error, const char* serviceName, const char* type,
                                      const char* domain, void* context);
    void HandleReply(DNSServiceFlags flags, DNSServiceErrorType error, const char* name, const char* type,
                     const char* domain);
    void DeleteServices();

    std::atomic<Delegate*> mDelegate;
    ServiceEnumerator* mEnumerator = nullptr;
    // Changed by replies on the handler thread and by searches and stops,
    // under the callback mutex.
    std::vector<std::unique_ptr<Service>> mServices;
    std::atomic<bool> mBrowsing{false};
};

} // namespace Bonjour
