/*
 * Reaches the DNS-SD library through addresses looked up at run time, so the program has no
 * link-time need of it. Each wrapper gets its function from Lookup, which caches addresses in
 * atomics, casts it to its signature and forwards the arguments; without the function it returns a
 * failure value or does nothing. Callers obtain the interface from GetDnsSdApi, which prefers a
 * replacement over the process-wide instance.
 */
#include "Products/Common/Applications/Source/DnsSdEntryPoints.h"

#include <dlfcn.h>

namespace Quorvane::Common {

namespace {

// Indexed by the Call value, so the order here has to follow the enumerators.
constexpr const char* kCallNames[] = {
    "DNSServiceRefSockFD", "DNSServiceProcessResult", "DNSServiceRefDeallocate",
    "DNSServiceRegister",  "DNSServiceBrowse",        "DNSServiceResolve",
};

// Opened while the program starts.
DnsSdEntryPoints sProcessLibrary;
// Not owned: a replacement has to outlive its last use through GetDnsSdApi.
std::atomic<DnsSdApi*> sReplacement{nullptr};

} // namespace

// RTLD_NOW makes a library with unresolved symbols fail here instead of at a later call, and
// RTLD_LOCAL keeps its symbols from serving other libraries. A failed load leaves a null handle,
// which Lookup checks.
DnsSdEntryPoints::DnsSdEntryPoints(const std::string& libraryName)
    : mLibrary(::dlopen(libraryName.c_str(), RTLD_NOW | RTLD_LOCAL))
{
}

DnsSdEntryPoints::~DnsSdEntryPoints()
{
    // The library stays loaded: a handler deleted at the very end of the run
    // may still call into it.
}

void* DnsSdEntryPoints::Lookup(Call call)
{
    if (mLibrary == nullptr) {
        mCalls[call].store(nullptr);
        return nullptr;
    }
    void* address = mCalls[call].load(std::memory_order_acquire);
    // Two threads may both get here; they find the same address, so the double store does no harm.
    // A symbol that is missing stays null and is looked up again at the next call.
    if (address == nullptr) {
        address = ::dlsym(mLibrary, kCallNames[call]);
        mCalls[call].store(address, std::memory_order_release);
    }
    return address;
}

int DnsSdEntryPoints::RefSockFD(DNSServiceRef ref)
{
    using Function = int (*)(DNSServiceRef);
    // The compiler cannot check this cast: the Function type in each wrapper has to match the
    // library's C declaration.
    auto function = reinterpret_cast<Function>(Lookup(kRefSockFD));
    // A valid descriptor is not negative, so -1 cannot be mistaken for a socket.
    return function != nullptr ? function(ref) : -1;
}

DNSServiceErrorType DnsSdEntryPoints::ProcessResult(DNSServiceRef ref)
{
    using Function = DNSServiceErrorType (*)(DNSServiceRef);
    auto function = reinterpret_cast<Function>(Lookup(kProcessResult));
    // A missing function reads like an ordinary service error, so callers need no separate path
    // for an absent library.
    return function != nullptr ? function(ref) : kServiceNotRunning;
}

void DnsSdEntryPoints::RefDeallocate(DNSServiceRef ref)
{
    using Function = void (*)(DNSServiceRef);
    if (auto function = reinterpret_cast<Function>(Lookup(kRefDeallocate)))
        function(ref);
}

DNSServiceErrorType DnsSdEntryPoints::Register(DNSServiceRef* ref, DNSServiceFlags flags,
                                               std::uint32_t interfaceIndex, const char* name, const char* type,
                                               const char* domain, const char* host, std::uint16_t port,
                                               std::uint16_t txtLength, const void* txtRecord,
                                               DNSServiceRegisterReply reply, void* context)
{
    using Function = DNSServiceErrorType (*)(DNSServiceRef*, DNSServiceFlags, std::uint32_t, const char*,
                                             const char*, const char*, const char*, std::uint16_t, std::uint16_t,
                                             const void*, DNSServiceRegisterReply, void*);
    // Arguments pass through unchanged, so the library's conventions bind the caller, such as the
    // port in network byte order.
    auto function = reinterpret_cast<Function>(Lookup(kRegister));
    return function != nullptr
               ? function(ref, flags, interfaceIndex, name, type, domain, host, port, txtLength, txtRecord, reply,
                          context)
               : kServiceNotRunning;
}

DNSServiceErrorType DnsSdEntryPoints::Browse(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                             const char* type, const char* domain, DNSServiceBrowseReply reply,
                                             void* context)
{
    using Function = DNSServiceErrorType (*)(DNSServiceRef*, DNSServiceFlags, std::uint32_t, const char*,
                                             const char*, DNSServiceBrowseReply, void*);
    auto function = reinterpret_cast<Function>(Lookup(kBrowse));
    // When the function is missing, `ref` is not written, so the result has to be tested before
    // the reference is used.
    return function != nullptr ? function(ref, flags, interfaceIndex, type, domain, reply, context)
                               : kServiceNotRunning;
}

DNSServiceErrorType DnsSdEntryPoints::Resolve(DNSServiceRef* ref, DNSServiceFlags flags, std::uint32_t interfaceIndex,
                                              const char* name, const char* type, const char* domain,
                                              DNSServiceResolveReply reply, void* context)
{
    using Function = DNSServiceErrorType (*)(DNSServiceRef*, DNSServiceFlags, std::uint32_t, const char*,
                                             const char*, const char*, DNSServiceResolveReply, void*);
    // Success only starts the query: the reply callback runs later, from ProcessResult on the same
    // reference.
    auto function = reinterpret_cast<Function>(Lookup(kResolve));
    return function != nullptr ? function(ref, flags, interfaceIndex, name, type, domain, reply, context)
                               : kServiceNotRunning;
}

DnsSdApi& GetDnsSdApi()
{
    // Loaded once, so the test and the dereference use the same pointer even if another thread
    // replaces it in between.
    DnsSdApi* replacement = sReplacement.load(std::memory_order_acquire);
    return replacement != nullptr ? *replacement : sProcessLibrary;
}

void SetDnsSdApi(DnsSdApi* api)
{
    // Null brings the process-wide library back. The release pairs with the acquire in
    // GetDnsSdApi, so a thread that sees the pointer also sees the object it points to fully
    // built.
    sReplacement.store(api, std::memory_order_release);
}

} // namespace Quorvane::Common
