#pragma once

#include <dns_sd.h>

#include <Poco/Event.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "Products/Common/Applications/Source/ProcessResultHandler.h"

namespace Bonjour {

// One DNS-SD service instance: found by a browser and resolved to its host
// and port, or published. Replies run on the handler thread and reach the
// delegate there.
class Service {
public:
    // Every operation does nothing by default.
    class Delegate {
    public:
        virtual ~Delegate() = default;
        virtual void WillPublish(Service&) {}
        virtual void DidNotPublish(Service&, DNSServiceErrorType) {}
        virtual void DidPublish(Service&) {}
        virtual void DidNotResolve(Service&, DNSServiceErrorType) {}
        virtual void DidResolve(Service&) {}
        virtual void DidStop(Service&) {}
    };

    class Resolver : public ProcessResultHandler {
    public:
        ~Resolver() override;
    };
    class Publisher : public ProcessResultHandler {
    public:
        ~Publisher() override;
    };

    Service(std::string domain, std::string type, std::string name);
    ~Service();
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Null selects the do-nothing delegate.
    void SetDelegate(Delegate* delegate);

    // Starts an asynchronous resolve unless one exists (the time-out is not
    // used).
    void Resolve(int timeoutMs);
    // True when the service is, or becomes within `timeoutMs`, resolved.
    bool ResolveAndWait(int timeoutMs);
    // Registers the service with its name, type, domain, host, port and TXT
    // record.
    void Publish(DNSServiceFlags flags);
    // Ends publishing and resolving.
    void Stop();

    const std::string& GetDomain() const { return mDomain; }
    const std::string& GetName() const { return mName; }
    const std::string& GetType() const { return mType; }
    std::string GetHost() const;
    std::uint16_t GetPort() const;
    std::vector<std::uint8_t> GetTxtRecord() const;
    bool IsResolved() const { return mResolved.load(); }

    // For publishing.
    void SetHost(std::string host);
    void SetPort(std::uint16_t port);
    void SetTxtRecord(std::vector<std::uint8_t> record);

    // The browser's count of "add" replies less "remove" replies.
    int GetSightings() const { return mSightings; }
    void AddSightings(int change) { mSightings += change; }

private:
    static void DNSSD_API ResolveReply(DNSServiceRef ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                       DNSServiceErrorType error, const char* fullName, const char* hostTarget,
                                       std::uint16_t portInNetworkOrder, std::uint16_t txtLength,
                                       const unsigned char* txtRecord, void* context);
    static void DNSSD_API RegisterReply(DNSServiceRef ref, DNSServiceFlags flags, DNSServiceErrorType error,
                                        const char* name, const char* type, const char* domain, void* context);
    void StartResolve();
    void StopHandlers();

    const std::string mDomain;
    mutable std::mutex mAddressMutex;  // host, port and TXT record
    std::string mHost;
    const std::string mName;
    const std::string mType;
    std::vector<std::uint8_t> mTxtRecord;
    std::atomic<Delegate*> mDelegate;
    std::uint16_t mPort = 0;
    std::atomic<bool> mResolved{false};
    Poco::Event mResolvedEvent{Poco::Event::EVENT_AUTORESET};
    Publisher* mPublisher = nullptr;
    Resolver* mResolver = nullptr;
    int mSightings = 0;
};

} // namespace Bonjour
