#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "rpcz/Server/ServiceAnnouncer.h"

namespace Quorvane::Bonjour {

// One multicast DNS announcement: `name` as a service of `type` on `port`,
// kept registered with the Avahi daemon by the thread "Avahi Publisher"
// (priority 5, policy "other", any core) for as long as the object lives.
//
// The thread talks to the daemon through the Avahi client library on a
// simple poll loop of its own; a byte on a wake pipe ends the loop. The
// registration uses any interface and protocol, the daemon's default domain
// and host and no TXT record (`domain` is kept for what it names). A name
// taken on the network, or by another service of the same daemon, is
// announced under the alternative name that Avahi gives ("Name #2", ...).
// When the daemon goes away a new client waits for it and registers again
// once it runs; a daemon that is not running yet is waited for too.
//
// When the daemon cannot be reached at all (no system bus) or the
// registration fails (an empty or invalid name, say), the thread prints
// "ERROR: " with the name and Avahi's reason and ends: the service is not
// announced until a new announcement is made.
//
// Destruction ends the loop and waits up to 5000 ms for the thread; the
// thread's Avahi objects and pipe are freed only once it has ended. A thread
// that does not end in time is left to finish on its own, with an "ERROR: "
// line, holding everything it uses.
//
// Threads: construction, Start and destruction on one thread; every Avahi
// call on the publisher thread.
class Service final : public ServiceAnnouncer::Announcement {
public:
    static constexpr const char* kPublisherThreadName = "Avahi Publisher";
    static constexpr int kPublisherPriority = 5;
    static constexpr int kStopTimeoutMs = 5000;

    Service(std::string domain, std::string type, std::string name, std::uint16_t port);
    ~Service() override;
    Service(const Service&) = delete;
    Service& operator=(const Service&) = delete;

    // Starts the publisher thread; nothing when one exists. False, with an
    // "ERROR: " line, when its wake pipe or the thread cannot be made.
    bool Start();

    // True while the publisher thread runs: from Start until the thread
    // ends (a failure, or destruction).
    bool IsPublishing() const;

    const std::string& GetDomain() const { return mDomain; }
    const std::string& GetType() const { return mType; }
    const std::string& GetName() const { return mName; }
    std::uint16_t GetPort() const { return mPort; }

private:
    class Publisher;

    // Publishers whose thread did not end in time: kept here (not freed
    // under it) and freed by a later Start or destruction once their
    // thread has ended.
    static std::vector<std::unique_ptr<Publisher>>& AbandonedList();
    static void KeepAbandoned(std::unique_ptr<Publisher> publisher);
    static void FreeEndedAbandoned();

    const std::string mDomain;
    const std::string mType;
    const std::string mName;
    const std::uint16_t mPort;
    std::unique_ptr<Publisher> mPublisher;
};

} // namespace Quorvane::Bonjour
