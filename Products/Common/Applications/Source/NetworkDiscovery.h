#pragma once

#include <juce_events/juce_events.h>

#include <memory>
#include <string>
#include <cstdint>
#include <vector>

#include "Products/Common/Applications/Source/BonjourService.h"
#include "Products/Common/Applications/Source/ServiceBrowser.h"

namespace Quorvane {

// Finds instruments: browses for "_zarn-synth._tcp" in "local.", resolves
// every service it sees, and reports the resolved services whose names
// start with one of its prefixes to its delegate, 100 ms after the last of
// a burst of changes, on the message thread.
//
// One recursive lock guards the found services, the matching list and the
// device list; the handler thread takes it when services come and go, the
// message thread when it reports and reads.
class NetworkDiscovery : public Bonjour::ServiceBrowser::Delegate,
                         public Bonjour::Service::Delegate,
                         public juce::Timer {
public:
    static constexpr const char* kServiceType = "_zarn-synth._tcp";
    static constexpr const char* kDomain = "local.";
    static constexpr int kReportDelayMs = 100;
    static constexpr int kResolveTimeoutMs = 5000;

    class Delegate {
    public:
        virtual ~Delegate() = default;
        // The matching services (valid during the call only: copy what is
        // kept) and how many found services are still unresolved. Called on
        // the message thread under the discovery's lock.
        virtual void DevicesChanged(const std::vector<Bonjour::Service*>&, int) {}
    };

    // A device: its service name, its host and the port its announcement
    // carries.
    struct Device {
        std::string name;
        std::string host;
        std::uint16_t port = 0;

        bool operator==(const Device&) const = default;
    };

    // Starts browsing at once.
    explicit NetworkDiscovery(std::vector<std::string> namePrefixes);
    ~NetworkDiscovery() override;

    void SetDelegate(Delegate* delegate);
    // One device per matching service with a name and a host, in the
    // matching list's order.
    void GetDevices(std::vector<Device>& devices);
    // The number of matching services now.
    int CountMatchingServices();
    // The devices that match now, from the found services themselves rather
    // than the last report (the automatic-connection rule applied again
    // between reports), in the report's order; the number of found services
    // still unresolved.
    int GetCurrentDevices(std::vector<Device>& devices);
    // False when browsing could not start (no DNS-SD library, no daemon) or
    // was refused.
    bool IsBrowsing() const { return mBrowser->IsBrowsing(); }

    juce::CriticalSection& GetLock() { return mLock; }

    void DidFindService(Bonjour::ServiceBrowser& browser, Bonjour::Service& service, bool moreComing) override;
    void DidRemoveService(Bonjour::ServiceBrowser& browser, Bonjour::Service& service, bool moreComing) override;
    void DidNotSearch(Bonjour::ServiceBrowser& browser, DNSServiceErrorType error) override;
    void DidNotResolve(Bonjour::Service& service, DNSServiceErrorType error) override;
    void DidResolve(Bonjour::Service& service) override;
    void timerCallback() override;

private:
    // Under the lock: the resolved found services whose names start with a
    // prefix (once per prefix that matches); the number still unresolved.
    int CollectMatching(std::vector<Bonjour::Service*>& matching) const;

    std::unique_ptr<Bonjour::ServiceBrowser> mBrowser;
    juce::CriticalSection mLock;
    std::vector<Bonjour::Service*> mFound;
    std::vector<Bonjour::Service*> mMatching;
    const std::vector<std::string> mPrefixes;
    Delegate* mDelegate = nullptr;
};

} // namespace Quorvane
