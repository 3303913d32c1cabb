#pragma once

#include "API/Client/CommonProductClient.h"

namespace Quorvane::Tessal8 {

// The tessaloom's client: the common product client, with nothing of its
// own.
//
//   Quorvane::Tessal8::TessaloomClient client;
//   client.SetRequestTimeout(1000);
//   if (client.Connect("My Program", "1.0", "127.0.0.1", 50000, "tessaloom") == Client::kJoined) {
//       ...
//       client.Disconnect();
//   }
class TessaloomClient : public CommonProduct::CommonProductClient {
public:
    TessaloomClient() = default;
    // Ends the client thread before anything of the object goes.
    ~TessaloomClient() override { Shutdown(); }
};

} // namespace Quorvane::Tessal8
