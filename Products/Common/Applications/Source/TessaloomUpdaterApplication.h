#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Products/Common/Applications/Source/ClientMainWindowComponentBase.h"
#include "Products/Common/Applications/Source/InstrumentClient.h"
#include "Products/Common/Applications/Source/NetworkDiscovery.h"
#include "Products/Common/Applications/Source/UpdaterApplicationBase.h"

namespace Quorvane::Tessaloom {

// The tessaloom's updater: its commands and menus, discovery of instruments,
// the Device menu and the connection to the chosen or the only instrument.
//
// Everything runs on the message thread. Discovery reports on the message
// thread (its timer); the client's connection notices come on whichever
// thread tears the connection down and only post messages here.
class TessaloomUpdaterApplication : public Common::UpdaterApplicationBase,
                                   public NetworkDiscovery::Delegate,
                                   public Common::InstrumentClient::ConnectionListener,
                                   public juce::MessageListener,
                                   public Common::ConnectionStatusSource {
public:
    // Device menu items.
    static constexpr int kNoDevicesItem = 299;
    static constexpr int kFirstDeviceItem = 300;
    static constexpr int kLastDeviceItem = 554;
    static constexpr int kConnectToAddressItem = 290;
    static constexpr const char* kNoDevicesText = "No connected devices";
    static constexpr const char* kConnectToAddressText = "Connect to Address...";
    // The interval of the address's retries while an update waits, and the
    // first interval of the retries of a device (by address or discovered)
    // after a loss nobody asked for, which doubles from one to the next so
    // that the few of them span an instrument's start after a crash (its
    // supervisor starts it again within seconds): 1, 2, 4, 8 and 16 s.
    static constexpr int kAddressRetryIntervalMs = 1000;
    static constexpr int kLostDeviceRetries = 5;

    // The connection.
    static constexpr int kConnectAttempts = 5;
    static constexpr int kRequestTimeoutMs = 1000;
    static constexpr int kTransferTimeoutMs = 4000;
    static constexpr std::uint16_t kDefaultPort = 50000;
    // The command-line option that connects to an address once started.
    static constexpr const char* kConnectOption = "--connect";

    // Types of the internal messages.
    enum MessageType : int {
        kTeardownStarted = 0,
        kTeardownFinished = 1,
        kSynthRunning = 2,
        kConnectionFailed = 3,
        kNoRootObject = 4,
        kUnsupportedProduct = 5,
        kVersionTooOld = 6,
    };

    // A device to connect: from discovery (service name, host, announced
    // port) or typed as an address (the text as its name).
    struct DeviceEntry {
        std::string name;
        std::string host;
        std::uint16_t port = kDefaultPort;
        bool byAddress = false;

        bool operator==(const DeviceEntry&) const = default;
    };

    // `client` is the connection to instruments; null makes the product
    // client.
    explicit TessaloomUpdaterApplication(std::unique_ptr<Common::InstrumentClient> client = nullptr);
    ~TessaloomUpdaterApplication() override;

    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    // A second start's command line: the window comes to the front and its
    // --connect address is connected to as at a start with it.
    void anotherInstanceStarted(const juce::String& commandLine) override;

    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) override;
    bool perform(const InvocationInfo& info) override;

    juce::Component* CreateMainComponent() override;
    bool FirstFlag() override { return false; }
    juce::StringArray GetMenuBarNames() override;
    juce::PopupMenu GetMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
    void MenuItemSelected(int menuItemId, int topLevelMenuIndex) override;

    void ShowConnectedState() override;
    void ShowDisconnectedState() override;
    void AddDeviceMenuItems(juce::PopupMenu& menu) override;

    // Connects the client to `device` and checks what it is; true when it
    // is connected and accepted.
    bool ConnectToDevice(const DeviceEntry& device, bool reportFailure = true);

    // Opens the box that asks for an address.
    void ShowConnectToAddressBox();
    // Connects to the address in `text` as a Device menu choice does (through
    // the busy state when another instrument is connected); false, with a
    // box, when it is not an address.
    bool ConnectToAddress(const std::string& text);

    void DevicesChanged(const std::vector<Bonjour::Service*>& services, int unresolvedCount) override;

    void ClientDisconnecting(Common::InstrumentClient&) override;
    void ClientDisconnected(Common::InstrumentClient&) override;
    void SynthRunningChanged(Common::InstrumentClient&) override;
    void handleMessage(const juce::Message& message) override;

    int CountMatchingDevices() override;
    Discovery GetDiscoveryState() override;

    NetworkDiscovery* GetDiscovery() const { return mDiscovery.get(); }
    const std::vector<DeviceEntry>& GetDeviceList() const { return mDevices; }
    bool IsConnectionPending() const { return mPendingConnection; }
    // True while the lost device is still to be tried again (after a loss
    // nobody asked for, or while an update waits for an address).
    bool IsRetryingLostDevice() const { return mAddressRetry.isTimerRunning(); }
    // The retries' interval (tests; kAddressRetryIntervalMs by default).
    void SetRetryIntervalMs(int intervalMs) { mRetryIntervalMs = intervalMs; }
    const DeviceEntry& GetPendingDevice() const { return mPendingDevice; }

    // The address the command line asks to connect to (empty for none).
    static std::string FindConnectAddress(const juce::String& commandLine);

private:
    // Connects to the command line's --connect address, if any, once the
    // message loop runs on.
    void ConnectSoon(const juce::String& commandLine);
    void RefreshMenuBar();
    void RefreshDevices();
    void SelectDevice(const DeviceEntry& device);
    void PostInternalMessage(int type, std::string text = {});
    // The automatic-connection rule over `candidates`: only while nothing is
    // connected and nothing found is unresolved, the only candidate, or
    // while an update waits the candidates of the instrument it waits for.
    // True when one was connected.
    bool ConnectAutomatically(const std::vector<DeviceEntry>& candidates, int unresolvedCount, bool reportFailure);
    std::optional<Common::SupportedProduct> FindProduct(const DeviceEntry& device,
                                                        Common::InstrumentClient& client) const;

    // While an update waits for an instrument connected by address (which
    // no discovery brings back after its restart): the address is tried
    // again at a steady interval until it connects or the wait is over.
    // After a loss nobody asked for: the device, a few times.
    class AddressRetry : public juce::Timer {
    public:
        explicit AddressRetry(TessaloomUpdaterApplication& application) : mApplication(application) {}
        void timerCallback() override { mApplication.RetryLostDevice(); }

    private:
        TessaloomUpdaterApplication& mApplication;
    };
    void RetryLostDevice();

    std::unique_ptr<NetworkDiscovery> mDiscovery;
    std::vector<DeviceEntry> mDevices;
    // The device of the last connection made.
    DeviceEntry mLastDevice;
    // Set while this program leaves the instrument itself.
    bool mOwnDisconnect = false;
    // Retries left after a loss nobody asked for (outside an update's wait).
    int mLostRetriesLeft = 0;
    // Set while a quiet retry leaves an instrument that joined before its
    // object tree answered: the retries go on, their count kept.
    bool mLeavingUnready = false;
    int mRetryIntervalMs = kAddressRetryIntervalMs;
    AddressRetry mAddressRetry{*this};
    DeviceEntry mPendingDevice;
    bool mPendingConnection = false;
    bool mWaitingForRunning = false;
};

} // namespace Quorvane::Tessaloom
