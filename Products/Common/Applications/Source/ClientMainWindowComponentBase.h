#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <string>

namespace Quorvane::Common {

class ApplicationContext;

// What the connection panel reports about discovery; the application
// answers from its discovery.
class ConnectionStatusSource {
public:
    enum class Discovery {
        kRunning,      // browsing, nothing or something found
        kUnavailable,  // no DNS-SD library, or the browse was refused
    };

    virtual ~ConnectionStatusSource() = default;
    // The number of instruments discovery lists now (read under its lock).
    virtual int CountMatchingDevices() = 0;
    virtual Discovery GetDiscoveryState() = 0;
};

// The main window's content while no instrument is connected: the
// connection panel, with what the updater is waiting for.
class ClientMainWindowComponentBase : public juce::Component {
public:
    // The texts of the panel's status line and detail line.
    static constexpr const char* kWaitingForDevice = "Waiting for device...";
    static constexpr const char* kWaitingForReboot = "Waiting for reboot...";
    static constexpr const char* kSelectDevice = "Please select a device";
    static constexpr const char* kMultipleDevices =
        "Multiple devices detected. Please select one from the Devices menu.";
    static constexpr const char* kNothingFound =
        "No instrument found yet. To connect by address, choose Device > Connect to Address...";
    static constexpr const char* kDiscoveryUnavailable =
        "Multicast DNS (avahi-daemon) is not available here. Choose Device > Connect to Address...";

    // The panel with its status line and detail line.
    class ConnectionComponent : public juce::Component {
    public:
        ConnectionComponent();
        void paint(juce::Graphics& g) override;
        void resized() override;
        // Sets both lines; the detail line shows only when not empty.
        void SetTexts(const std::string& status, const std::string& detail);

        juce::Label& GetStatusLabel() { return mStatusLabel; }
        juce::Label& GetDetailLabel() { return mDetailLabel; }

    private:
        juce::Label mStatusLabel;
        juce::Label mDetailLabel;
    };

    explicit ClientMainWindowComponentBase(ApplicationContext& context);
    ~ClientMainWindowComponentBase() override;

    void paint(juce::Graphics& g) override;
    // The panel takes the whole component (a product's component lays it
    // out with its pages).
    void resized() override;

    // Hides the panel.
    virtual void ShowConnected();
    // Shows the panel.
    virtual void ShowDisconnected();
    // True while the network update waits for the instrument to restart.
    virtual bool IsBusy() { return false; }

    // Sets the panel's texts from the connection and discovery.
    void UpdateConnectionStatus();
    void SetConnectionStatusSource(ConnectionStatusSource* source) { mStatusSource = source; }

    ConnectionComponent& GetConnectionComponent() { return *mConnection; }

protected:
    ApplicationContext& mContext;

private:
    std::unique_ptr<ConnectionComponent> mConnection;
    ConnectionStatusSource* mStatusSource = nullptr;
};

} // namespace Quorvane::Common
