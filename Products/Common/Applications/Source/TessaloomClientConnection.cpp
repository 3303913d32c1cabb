#include "Products/Common/Applications/Source/TessaloomClientConnection.h"

#include <cstdio>
#include <vector>

namespace Quorvane::Tessaloom {

namespace {

// Stands in for the product client until the client library is linked: it
// never joins, and says so.
class UnavailableClient : public Common::InstrumentClient {
public:
    void SetRequestTimeoutMs(int) override {}
    void SetTransferTimeoutMs(int) override {}
    std::int32_t Connect(const std::string&, const std::string&, const std::string& host, unsigned port,
                         const std::string&) override
    {
        std::fprintf(stderr, "ERROR: cannot connect to %s port %u: this build has no client library\n", host.c_str(),
                     port);
        return kNotificationConnectFailed;
    }
    void Disconnect() override {}
    bool IsConnected() const override { return false; }
    std::string GetRejectionReason() const override { return {}; }
    void AddConnectionListener(ConnectionListener*) override {}
    void RemoveConnectionListener(ConnectionListener*) override {}
    std::string GetProductName() const override { return {}; }
    std::string GetProductNameCode() const override { return {}; }
    std::string GetProductVersion() const override { return {}; }
    bool HasRemoteObject(const std::string&) override { return false; }
    bool RecallDefaultSettings(const std::string&) override { return false; }
    bool WriteGlobalSettings() override { return false; }
    void SetDateTime() override {}
    void PreventActivity(bool, bool) override {}
    void ShowPopupMessage(const std::string&, std::int32_t) override {}
};

} // namespace

std::unique_ptr<Common::InstrumentClient> MakeTessaloomClientConnection()
{
    return std::make_unique<UnavailableClient>();
}

} // namespace Quorvane::Tessaloom
