#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "Products/Common/Applications/Source/DnsSdEntryPoints.h"

namespace Quorvane::TestSupport {

// A DNS-SD library of the tests' own behind the binding's interface: each
// operation (browse, resolve, register) gets a socket pair; a queued reply
// writes one byte to it, and each ProcessResult reads one byte and runs one
// callback, as the real library does. Installed for the process while it
// lives.
class FakeDnsSd : public Common::DnsSdApi {
public:
    static constexpr const char* kType = "_zarn-synth._tcp.";
    static constexpr const char* kDomain = "local.";

    // With `socketsAvailable` false, RefSockFD answers -1 (no daemon).
    explicit FakeDnsSd(bool socketsAvailable = true);
    ~FakeDnsSd() override;

    // A browse reply for the latest browse.
    void QueueBrowseReply(bool add, const std::string& name, bool moreComing = false, DNSServiceErrorType error = 0,
                          const std::string& type = kType, const std::string& domain = kDomain);
    // A resolve reply for the service `name`, delivered when its resolve has
    // started (at once when it has).
    void QueueResolveReply(const std::string& name, const std::string& host, std::uint16_t port,
                           DNSServiceErrorType error = 0, const std::vector<std::uint8_t>& txt = {});

    int CountBrowses();
    int CountResolves(const std::string& name);
    int CountDeallocated();
    int CountLiveOperations();
    // Replies queued whose callbacks have not yet returned: 0 once the
    // handler thread has run every callback through (what it printed or
    // changed is there to see).
    int CountPendingReplies();

    int RefSockFD(DNSServiceRef ref) override;
    DNSServiceErrorType ProcessResult(DNSServiceRef ref) override;
    void RefDeallocate(DNSServiceRef ref) override;
    DNSServiceErrorType Register(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                 const char* name, const char* type, const char* domain, const char* host,
                                 std::uint16_t port, std::uint16_t txtLength, const void* txtRecord,
                                 DNSServiceRegisterReply reply, void* context) override;
    DNSServiceErrorType Browse(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                               const char* type, const char* domain, DNSServiceBrowseReply reply,
                               void* context) override;
    DNSServiceErrorType Resolve(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                const char* name, const char* type, const char* domain, DNSServiceResolveReply reply,
                                void* context) override;

private:
    // One queued reply; its operation's callback runs it.
    using Reply = std::function<void(DNSServiceRef ref)>;
    struct Operation {
        int readEnd = -1;
        int writeEnd = -1;
        std::string name;
        std::deque<Reply> replies;
        DNSServiceBrowseReply browseReply = nullptr;
        DNSServiceResolveReply resolveReply = nullptr;
        DNSServiceRegisterReply registerReply = nullptr;
        void* context = nullptr;
        bool deallocated = false;
    };
    using ResolveAnswer = std::function<void(Operation& operation, DNSServiceRef ref)>;
    Operation* NewOperation(DNSServiceRef* ref, const std::string& name);
    void Deliver(Operation& operation, Reply reply);
    void DeliverResolve(Operation& operation, const ResolveAnswer& answer);

    const bool mSocketsAvailable;
    std::mutex mMutex;
    std::vector<std::unique_ptr<Operation>> mOperations;
    Operation* mLatestBrowse = nullptr;
    std::map<std::string, std::deque<ResolveAnswer>> mWaitingResolveReplies;
    std::map<std::string, int> mResolveCounts;
    int mBrowses = 0;
    int mDeallocated = 0;
    // Replies taken by ProcessResult whose callbacks still run.
    int mRunningReplies = 0;
};

} // namespace Quorvane::TestSupport
