#pragma once

#include <atomic>
#include <chrono>
#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "Products/Common/Applications/Source/InstrumentClient.h"

namespace Quorvane::TestSupport {

// A client whose instrument is scripted: the results of each Connect, the
// identity it reports, whether it has a root object. It records the calls
// made on it, in order, as short texts ("Connect host:port", "SetDateTime",
// ...). Disconnect tells the listeners on the calling thread, as the
// client's teardown does; DropConnection does so from a thread of its own,
// as a lost server does.
class ScriptedInstrumentClient : public Common::InstrumentClient {
public:
    struct Script {
        // One result per attempt; the last repeats.
        std::deque<std::int32_t> connectResults{kConnected};
        std::string rejectionReason;
        std::string productName = "tessaloom";
        std::string productNameCode = "m52730";
        std::string productVersion = "2.0.0";
        bool hasRootObject = true;
        // Root checks that find nothing first, as on an instrument that
        // joins before its object tree answers.
        int rootMisses = 0;
        // How long an attempt that finds no instrument takes (the request
        // time-out of one that does not answer).
        std::chrono::milliseconds unansweredConnectTime{0};
    };

    ScriptedInstrumentClient() = default;
    explicit ScriptedInstrumentClient(Script script)
        : mScript(std::move(script))
    {
    }
    ~ScriptedInstrumentClient() override;

    void SetScript(Script script);
    std::vector<std::string> GetCalls();
    int CountCalls(const std::string& prefix);
    void ClearCalls();
    // Tells the listeners of a teardown from another thread, as a server
    // that went away does.
    void DropConnection();
    int GetRequestTimeoutMs() const { return mRequestTimeoutMs; }
    int GetTransferTimeoutMs() const { return mTransferTimeoutMs; }
    std::size_t CountListeners();

    // Set when the client is destroyed (for the shutdown's order).
    static std::atomic<int>& DestroyedCount();

    void SetRequestTimeoutMs(int milliseconds) override { mRequestTimeoutMs = milliseconds; }
    void SetTransferTimeoutMs(int milliseconds) override { mTransferTimeoutMs = milliseconds; }
    std::int32_t Connect(const std::string& clientName, const std::string& clientVersion, const std::string& host,
                         unsigned port, const std::string& expectedProductName) override;
    void Disconnect() override;
    bool IsConnected() const override { return mConnected.load(); }
    std::string GetRejectionReason() const override;
    void AddConnectionListener(ConnectionListener* listener) override;
    void RemoveConnectionListener(ConnectionListener* listener) override;
    std::string GetProductName() const override;
    std::string GetProductNameCode() const override;
    std::string GetProductVersion() const override;
    bool HasRemoteObject(const std::string& path) override;
    bool RecallDefaultSettings(const std::string& path) override;
    bool WriteGlobalSettings() override;
    void SetDateTime() override;
    void PreventActivity(bool prevent, bool alsoStealVoices) override;
    void ShowPopupMessage(const std::string& text, std::int32_t timeMs) override;
    Common::UpdateTarget* GetUpdateTarget() override { return mUpdateTarget; }
    // The instrument the network update talks to (not owned; null: none).
    void SetUpdateTarget(Common::UpdateTarget* target) { mUpdateTarget = target; }

private:
    void Record(std::string call);
    void TearDown();

    mutable std::mutex mMutex;
    Script mScript;
    Common::UpdateTarget* mUpdateTarget = nullptr;
    bool mIdentified = false;
    std::vector<std::string> mCalls;
    std::vector<ConnectionListener*> mListeners;
    std::atomic<bool> mConnected{false};
    int mRequestTimeoutMs = 5000;
    int mTransferTimeoutMs = 300000;
};

} // namespace Quorvane::TestSupport
