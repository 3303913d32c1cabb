#pragma once

#include "API/Client/Client.h"

namespace Quorvane {

// The client of the maker's server family; it adds nothing to the Client.
class QRBClient : public Client {
public:
    QRBClient() = default;
};

} // namespace Quorvane
