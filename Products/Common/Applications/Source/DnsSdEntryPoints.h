#pragma once

#include <dns_sd.h>

#include <atomic>
#include <cstdint>
#include <string>

namespace Quorvane::Common {

// The six calls of the DNS-SD C interface that discovery uses, as an
// interface: the process's library stands behind it, tests put a library of
// their own in its place.
class DnsSdApi {
public:
    // What a call answers when the library or the call is missing.
    static constexpr DNSServiceErrorType kServiceNotRunning = -65563;

    virtual ~DnsSdApi() = default;
    virtual int RefSockFD(DNSServiceRef ref) = 0;
    virtual DNSServiceErrorType ProcessResult(DNSServiceRef ref) = 0;
    virtual void RefDeallocate(DNSServiceRef ref) = 0;
    virtual DNSServiceErrorType Register(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                         const char* name, const char* type, const char* domain, const char* host,
                                         std::uint16_t portInNetworkOrder, std::uint16_t txtLength,
                                         const void* txtRecord, DNSServiceRegisterReply reply, void* context) = 0;
    virtual DNSServiceErrorType Browse(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                       const char* type, const char* domain, DNSServiceBrowseReply reply,
                                       void* context) = 0;
    virtual DNSServiceErrorType Resolve(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                        const char* name, const char* type, const char* domain,
                                        DNSServiceResolveReply reply, void* context) = 0;
};

// The DNS-SD library loaded at run time (never linked): Avahi's compatible
// library "libdns_sd.so.1", which talks to avahi-daemon over the system bus.
// The library is opened at construction and kept for the whole run; each
// call is looked up the first time it is made and then kept. When the
// library or a call is missing, the call is not made: RefSockFD answers -1,
// RefDeallocate does nothing, the other four answer kServiceNotRunning.
class DnsSdEntryPoints : public DnsSdApi {
public:
    static constexpr const char* kLibraryName = "libdns_sd.so.1";

    explicit DnsSdEntryPoints(const std::string& libraryName = kLibraryName);
    ~DnsSdEntryPoints() override;
    DnsSdEntryPoints(const DnsSdEntryPoints&) = delete;
    DnsSdEntryPoints& operator=(const DnsSdEntryPoints&) = delete;

    bool IsLoaded() const { return mLibrary != nullptr; }

    int RefSockFD(DNSServiceRef ref) override;
    DNSServiceErrorType ProcessResult(DNSServiceRef ref) override;
    void RefDeallocate(DNSServiceRef ref) override;
    DNSServiceErrorType Register(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                 const char* name, const char* type, const char* domain, const char* host,
                                 std::uint16_t portInNetworkOrder, std::uint16_t txtLength, const void* txtRecord,
                                 DNSServiceRegisterReply reply, void* context) override;
    DNSServiceErrorType Browse(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                               const char* type, const char* domain, DNSServiceBrowseReply reply,
                               void* context) override;
    DNSServiceErrorType Resolve(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                const char* name, const char* type, const char* domain, DNSServiceResolveReply reply,
                                void* context) override;

private:
    enum Call { kRefSockFD, kProcessResult, kRefDeallocate, kRegister, kBrowse, kResolve, kCallCount };
    void* Lookup(Call call);

    void* mLibrary = nullptr;
    std::atomic<void*> mCalls[kCallCount] = {};
};

// The calls discovery makes: the process's library, loaded when the program
// starts, unless another was set.
DnsSdApi& GetDnsSdApi();
// Puts `api` in the process's library's place (null: the library again).
// For tests; not while discovery runs.
void SetDnsSdApi(DnsSdApi* api);

} // namespace Quorvane::Common
