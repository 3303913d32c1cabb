#pragma once

#include <memory>

#include "Products/Common/Applications/Source/InstrumentClient.h"

namespace Quorvane::Tessaloom {

// The connection to instruments through the client library's product
// client.
std::unique_ptr<Common::InstrumentClient> MakeTessaloomClientConnection();

} // namespace Quorvane::Tessaloom
