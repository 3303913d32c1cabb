/*
 * Hands the caller a started Bonjour::Service to own; destroying that object ends the
 * announcement.
 */
#include "rpcz/Server/AvahiServiceAnnouncer.h"

#include "rpcz/Server/BonjourService.h"

namespace Quorvane {

std::unique_ptr<ServiceAnnouncer::Announcement> AvahiServiceAnnouncer::Announce(const std::string& domain,
                                                                                const std::string& serviceType,
                                                                                const std::string& name,
                                                                                std::uint16_t port)
{
    auto service = std::make_unique<Bonjour::Service>(domain, serviceType, name, port);
    // Success means only that the publisher thread was started: registration follows on it, and a
    // failure there is printed, not returned.
    if (!service->Start())
        return nullptr;
    return service;
}

} // namespace Quorvane
