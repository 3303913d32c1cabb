#pragma once

#include "rpcz/Server/ServiceAnnouncer.h"

namespace Quorvane {

// The instrument's announcer: each announcement is a Bonjour::Service,
// started at once, that registers the service with the Avahi daemon.
class AvahiServiceAnnouncer : public ServiceAnnouncer {
public:
    // Null when the announcement's thread cannot be started.
    std::unique_ptr<Announcement> Announce(const std::string& domain, const std::string& serviceType,
                                           const std::string& name, std::uint16_t port) override;
};

} // namespace Quorvane
