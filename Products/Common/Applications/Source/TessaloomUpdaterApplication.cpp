/*
 * Runs the updater program: it finds instruments by discovery or by an address, joins one, checks
 * product, version and object tree, and switches the main window between connected and
 * disconnected. Client notices are not acted on where they arrive; they become queued messages
 * that handleMessage works through on the message thread. Changing device takes two steps, a
 * disconnect and then a join once the teardown is reported finished. After a loss a timer drives
 * retries, at a steady interval while an update waits and otherwise counted, with growing pauses.
 * Flags for pending, own and unready disconnects tell these cases apart.
 */
#include "Products/Common/Applications/Source/TessaloomUpdaterApplication.h"

#include <cstdio>

#include "Products/Common/Applications/Source/DeviceAddress.h"
#include "Products/Common/Applications/Source/DeviceMenuText.h"
#include "Products/Common/Applications/Source/MainWindow.h"
#include "Products/Common/Applications/Source/RpiBootComponent.h"
#include "Products/Common/Applications/Source/TessaloomApplicationContext.h"
#include "Products/Common/Applications/Source/UpdaterCommands.h"
#include "Products/Common/Applications/Source/UpdaterMainComponent.h"
#include "Products/Common/Applications/Source/VersionRule.h"

namespace Quorvane::Tessaloom {

namespace Commands = Common::UpdaterCommands;

TessaloomUpdaterApplication::TessaloomUpdaterApplication(std::unique_ptr<Common::InstrumentClient> client)
    : Common::UpdaterApplicationBase(std::make_unique<TessaloomApplicationContext>(std::move(client)))
{
}

TessaloomUpdaterApplication::~TessaloomUpdaterApplication() = default;

// Accepts the option with the address as the next token, or joined to it by an equals sign; the
// first match from the left wins. Tokens keep their quotes after the split, hence the unquoting.
// An option that is the last token, or has nothing after the equals sign, gives an empty string,
// which ConnectSoon takes as no address.
std::string TessaloomUpdaterApplication::FindConnectAddress(const juce::String& commandLine)
{
    const juce::StringArray arguments = juce::StringArray::fromTokens(commandLine, true);
    const juce::String option(kConnectOption);
    for (int i = 0; i < arguments.size(); ++i) {
        const juce::String argument = arguments[i].unquoted();
        if (argument == option && i + 1 < arguments.size())
            return arguments[i + 1].unquoted().toStdString();
        if (argument.startsWith(option + "="))
            return argument.fromFirstOccurrenceOf("=", false, false).toStdString();
    }
    return {};
}

void TessaloomUpdaterApplication::initialise(const juce::String& commandLine)
{
    Common::UpdaterApplicationBase::initialise(commandLine);
    std::vector<std::string> prefixes;
    for (const Common::SupportedProduct& product : mContext->GetSupportedProducts())
        prefixes.push_back("Zarn " + product.productName);
    mDiscovery = std::make_unique<NetworkDiscovery>(std::move(prefixes));
    mDiscovery->SetDelegate(this);
    if (Common::ClientMainWindowComponentBase* main = GetMainComponent()) {
        main->SetConnectionStatusSource(this);
        main->UpdateConnectionStatus();
    }
    ConnectSoon(commandLine);
}

void TessaloomUpdaterApplication::anotherInstanceStarted(const juce::String& commandLine)
{
    Common::UpdaterApplicationBase::anotherInstanceStarted(commandLine);
    ConnectSoon(commandLine);
}

void TessaloomUpdaterApplication::ConnectSoon(const juce::String& commandLine)
{
    const std::string address = FindConnectAddress(commandLine);
    if (address.empty())
        return;
    // The connect is queued because a join blocks the message thread; this way startup, or the
    // notice of another instance, finishes first. The weak reference turns null if the application
    // goes before the call runs, and the cast of null then skips it.
    juce::WeakReference<Common::ApplicationBase> self(this);
    juce::MessageManager::callAsync([self, address] {
        if (auto* application = dynamic_cast<TessaloomUpdaterApplication*>(self.get()))
            application->ConnectToAddress(address);
    });
}

void TessaloomUpdaterApplication::shutdown()
{
    // The order counts. The timer and discovery stop first, so that neither starts a connect
    // during the teardown; the windows go while the context their main component refers to still
    // exists; and the listener is removed before DeleteContext, so that a client destroyed with
    // the context does not call back here.
    mAddressRetry.stopTimer();
    mDiscovery.reset();
    DeleteWindows();
    if (Common::InstrumentClient* client = mContext->GetClient())
        client->RemoveConnectionListener(this);
    StopWatchingCommands();
    DeleteContext();
    DeleteWindows();
    DeleteAtShutdown();
}

void TessaloomUpdaterApplication::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    commands.addArray({Commands::kUpdateViaUsbBootMode, Commands::kRestoreBootPartition, Commands::kQuit,
                       Commands::kOpenPdfManual, Commands::kAbout});
}

void TessaloomUpdaterApplication::getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    if (id != Commands::kUpdateViaUsbBootMode && id != Commands::kRestoreBootPartition) {
        Common::UpdaterApplicationBase::getCommandInfo(id, info);
        return;
    }
    const Commands::CommandText* text = Commands::FindCommandText(id);
    info.setInfo(text->shortName, text->description, text->category, 0);
    // Greyed out while an instrument is connected or the context is busy; RefreshMenuBar has JUCE
    // ask again when that changes.
    info.setActive(!HasConnectedClient() && !mContext->IsBusy());
}

bool TessaloomUpdaterApplication::perform(const InvocationInfo& info)
{
    if (info.commandID != Commands::kUpdateViaUsbBootMode && info.commandID != Commands::kRestoreBootPartition)
        return Common::UpdaterApplicationBase::perform(info);
    auto* main = dynamic_cast<Common::UpdaterMainComponent*>(GetMainComponent());
    if (main == nullptr)
        return true;
    const bool update = info.commandID == Commands::kUpdateViaUsbBootMode;
    Common::RpiBootComponent& page = main->GetUsbBootPage();
    page.SetMode(update ? Common::RpiBootComponent::kUpdate : Common::RpiBootComponent::kRestore);
    page.SetTitle(Commands::FindCommandText(info.commandID)->shortName);
    page.setVisible(true);
    page.StartBootMode();
    return true;
}

juce::Component* TessaloomUpdaterApplication::CreateMainComponent()
{
    return new Common::UpdaterMainComponent(*mContext, mContext->GetLogoResourceName(), GetUsbBootButtonNames());
}

juce::StringArray TessaloomUpdaterApplication::GetMenuBarNames()
{
    return {"File", "Device", "Tools", "Help"};
}

juce::PopupMenu TessaloomUpdaterApplication::GetMenuForIndex(int topLevelMenuIndex, const juce::String& menuName)
{
    juce::PopupMenu menu;
    juce::ApplicationCommandManager* commands = mContext->GetCommandManager();
    if (menuName == "File") {
        menu.addSeparator();
        menu.addCommandItem(commands, Commands::kQuit);
    } else if (menuName == "Device") {
        AddDeviceMenuItems(menu);
    } else if (menuName == "Tools") {
        menu.addCommandItem(commands, Commands::kUpdateViaUsbBootMode);
        menu.addCommandItem(commands, Commands::kRestoreBootPartition);
    } else {
        return Common::UpdaterApplicationBase::GetMenuForIndex(topLevelMenuIndex, menuName);
    }
    return menu;
}

// Replaces mDevices with what discovery knows now. The menu builder calls it just before numbering
// its items, so that item ids and list indices agree. A port of 0 becomes kDefaultPort.
void TessaloomUpdaterApplication::RefreshDevices()
{
    mDevices.clear();
    if (mDiscovery == nullptr)
        return;
    std::vector<NetworkDiscovery::Device> devices;
    mDiscovery->GetDevices(devices);
    for (const NetworkDiscovery::Device& device : devices)
        mDevices.push_back({device.name, device.host, device.port != 0 ? device.port : kDefaultPort, false});
}

void TessaloomUpdaterApplication::AddDeviceMenuItems(juce::PopupMenu& menu)
{
    const bool enabled = !mContext->IsBusy() && !mPendingConnection;
    RefreshDevices();
    if (mDevices.empty()) {
        menu.addItem(kNoDevicesItem, kNoDevicesText, enabled, false);
    } else {
        // Item ids run from kFirstDeviceItem in list order, so the third device has
        // kFirstDeviceItem + 2, and MenuItemSelected turns that back into index 2. Devices that
        // would pass kLastDeviceItem get no item, which keeps ids inside the range that method
        // accepts.
        for (std::size_t i = 0; i < mDevices.size() && kFirstDeviceItem + static_cast<int>(i) <= kLastDeviceItem; ++i) {
            const DeviceEntry& device = mDevices[i];
            menu.addItem(kFirstDeviceItem + static_cast<int>(i),
                         juce::String::fromUTF8(Common::DeviceMenuText(device.name, device.host).c_str()), enabled,
                         device.host == mContext->GetConnectedDeviceName());
        }
    }
    menu.addSeparator();
    menu.addItem(kConnectToAddressItem, kConnectToAddressText, enabled, false);
}

void TessaloomUpdaterApplication::MenuItemSelected(int menuItemId, int)
{
    if (menuItemId == kConnectToAddressItem) {
        ShowConnectToAddressBox();
        return;
    }
    if (menuItemId < kFirstDeviceItem || menuItemId > kLastDeviceItem)
        return;
    const std::size_t index = static_cast<std::size_t>(menuItemId - kFirstDeviceItem);
    if (index >= mDevices.size())
        return;
    SelectDevice(mDevices[index]);
}

// Joins at once when nothing is connected; choosing the instrument already joined does nothing.
// With another instrument connected, the wanted device is stored and Disconnect called, and the
// kTeardownFinished message later makes the join. Meanwhile the pending flag disables the device
// items and holds back ConnectToAddress and the retries, and the own-disconnect flag keeps the
// teardown from counting as a loss.
void TessaloomUpdaterApplication::SelectDevice(const DeviceEntry& device)
{
    if (device.host == mContext->GetConnectedDeviceName())
        return;
    if (HasConnectedClient()) {
        mContext->SetBusy(true);
        mContext->GetCommandManager()->commandStatusChanged();
        ShowDisconnectedState();
        mPendingConnection = true;
        mPendingDevice = device;
        mOwnDisconnect = true;
        mContext->GetClient()->Disconnect();
        return;
    }
    ConnectToDevice(device);
}

void TessaloomUpdaterApplication::ShowConnectToAddressBox()
{
    auto* box = new juce::AlertWindow("Connect to Address",
                                      "The instrument's host name or address, optionally followed by \":\" and its "
                                      "port (an IPv6 address in brackets):",
                                      juce::MessageBoxIconType::NoIcon);
    const juce::PropertiesFile* settings = mContext->GetUserSettings();
    box->addTextEditor("address",
                       settings != nullptr ? settings->getValue(Common::ApplicationContext::kLastDeviceAddressKey)
                                           : juce::String());
    box->addButton("Connect", 1, juce::KeyPress(juce::KeyPress::returnKey));
    box->addButton("Cancel", 0, juce::KeyPress(juce::KeyPress::escapeKey));
    juce::WeakReference<Common::ApplicationBase> self(this);
    // JUCE deletes the box after this callback, so its text can still be read here. The
    // application is held weakly because it may go while the box is open. Return gives 1 and
    // Escape 0, and only 1 connects.
    box->enterModalState(true, juce::ModalCallbackFunction::create([self, box](int result) {
                             const std::string text = box->getTextEditorContents("address").toStdString();
                             auto* application = dynamic_cast<TessaloomUpdaterApplication*>(self.get());
                             if (result == 1 && application != nullptr)
                                 application->ConnectToAddress(text);
                         }),
                         true);
}

// True means the device was handed to SelectDevice, not that it was joined. Text that cannot be
// parsed is reported and not stored.
bool TessaloomUpdaterApplication::ConnectToAddress(const std::string& text)
{
    const std::optional<Common::DeviceAddress> address = Common::ParseDeviceAddress(text);
    if (!address) {
        std::fprintf(stderr, "ERROR: not an instrument address: \"%s\"\n", Common::ShownText(text, 200).c_str());
        ShowWarningBox("Connection Error",
                       "Not an instrument address:\n'" + juce::String::fromUTF8(Common::ShownText(text, 200).c_str()) + "'",
                       "Ok");
        return false;
    }
    // Stored before the busy check, so an address entered at a busy moment is still offered the
    // next time the box opens.
    if (juce::PropertiesFile* settings = mContext->GetUserSettings())
        settings->setValue(Common::ApplicationContext::kLastDeviceAddressKey, juce::String::fromUTF8(address->text.c_str()));
    if (mContext->IsBusy() || mPendingConnection)
        return false;
    SelectDevice({address->text, address->host, address->port, true});
    return true;
}

// The first match in the list of supported products wins. A discovered name need only contain the
// product name, case counting, while a join by address needs the exact name. For the product
// tessaloom, a service called "tessaloom studio" fits, but an instrument joined by address that
// calls itself "tessaloom studio" does not.
std::optional<Common::SupportedProduct> TessaloomUpdaterApplication::FindProduct(const DeviceEntry& device,
                                                                                Common::InstrumentClient& client) const
{
    // A discovered device is known by its service name; an address has
    // none, so the product is the one the instrument named itself.
    for (const Common::SupportedProduct& product : mContext->GetSupportedProducts()) {
        const bool matches = device.byAddress ? product.productName == client.GetProductName()
                                              : product.productName.empty() ||
                                                    device.name.find(product.productName) != std::string::npos;
        if (matches)
            return product;
    }
    return std::nullopt;
}

// Joins, then checks product, model code, version and object tree, and returns true only when all
// of that has passed. Failures are posted as messages, so their boxes appear after this method has
// returned, and the handlers of the failed checks then disconnect. With reportFailure false, a
// failed join and a missing tree pass without a message, but an unsupported product or a version
// too old is still posted.
bool TessaloomUpdaterApplication::ConnectToDevice(const DeviceEntry& device, bool reportFailure)
{
    Common::InstrumentClient* client = mContext->GetClient();
    if (client == nullptr)
        return false;
    client->SetRequestTimeoutMs(kRequestTimeoutMs);
    client->SetTransferTimeoutMs(kTransferTimeoutMs);
    std::int32_t result = Common::InstrumentClient::kHostNotResolved;
    for (int attempt = 0; attempt < kConnectAttempts; ++attempt) {
        result = client->Connect(getApplicationName().toStdString(), getApplicationVersion().toStdString(),
                                 device.host, device.port, "");
        // These four results are final and end the loop; any other, such as a host not resolved,
        // is tried again, up to kConnectAttempts times in all.
        if (result == Common::InstrumentClient::kConnected || result == Common::InstrumentClient::kAddRefused ||
            result == Common::InstrumentClient::kWrongApi || result == Common::InstrumentClient::kWrongProduct)
            break;
    }
    if (result != Common::InstrumentClient::kConnected) {
        // An instrument that restarts to install an update refuses joins,
        // its synth unavailable, until it is back: it is tried again
        // quietly, as an instrument lost is.
        if (result == Common::InstrumentClient::kAddRefused && !client->IsSynthRunning()) {
            // The count goes back to full here, so a refusal of this kind does not use up a retry.
            mLastDevice = device;
            mLostRetriesLeft = kLostDeviceRetries;
            mAddressRetry.startTimer(mRetryIntervalMs);
            return false;
        }
        const std::string reason = client->GetRejectionReason();
        const std::string details = result == Common::InstrumentClient::kAddRefused && !reason.empty()
                                        ? reason
                                        : "Error " + std::to_string(result);
        // A retry while an update waits fails quietly: the instrument may
        // still be starting.
        if (reportFailure)
            PostInternalMessage(kConnectionFailed, device.host + " responded with:\n'" + details + "'");
        return false;
    }
    // Listening starts before the checks below, because a failed check ends in a disconnect whose
    // notices reset the windows and the context.
    client->AddConnectionListener(this);

    const std::optional<Common::SupportedProduct> product = FindProduct(device, *client);
    if (!product || product->modelCode.empty() || product->modelCode != client->GetProductNameCode()) {
        PostInternalMessage(kUnsupportedProduct);
        return false;
    }
    if (!product->minimumVersion.empty() &&
        !Common::IsVersionAtLeast(client->GetProductVersion(), product->minimumVersion)) {
        PostInternalMessage(kVersionTooOld, product->productName + " " + product->minimumVersion);
        return false;
    }
    // A connection whose failure is told asks for the root as often as it
    // tries to join: one answer slower than the request time-out, from an
    // instrument under load, is no instrument without a tree.
    bool hasRoot = client->HasRemoteObject("|");
    // The call above was attempt 0, so the root is asked for at most kConnectAttempts times, just
    // once on a quiet retry, and no further when the connection is lost.
    for (int attempt = 1; !hasRoot && reportFailure && attempt < kConnectAttempts && client->IsConnected(); ++attempt)
        hasRoot = client->HasRemoteObject("|");
    if (!hasRoot) {
        // A quiet retry may join an instrument that is still starting, its
        // object tree not answering yet: it is left and tried again.
        if (!reportFailure) {
            // Set before the disconnect, so that the teardown message keeps the running retry
            // count and does not start a full one.
            mLeavingUnready = true;
            client->Disconnect();
            return false;
        }
        PostInternalMessage(kNoRootObject);
        return false;
    }
    client->SetDateTime();
    client->PreventActivity(false, true);
    client->ShowPopupMessage("", -1);
    // Only now, with the checks passed, does the instrument count as connected. Later comparisons
    // know it by its host, and mLastDevice is what the retries go back to.
    mContext->SetConnected(true);
    mContext->SetConnectedDeviceName(device.host);
    mContext->SetConnectedDeviceLabel(device.name);
    mLastDevice = device;
    mAddressRetry.stopTimer();
    // A later loss is a loss of its own, its retries counted anew.
    mLeavingUnready = false;
    mWaitingForRunning = WaitsForRunningNotice();
    ShowConnectedState();
    return true;
}

void TessaloomUpdaterApplication::DevicesChanged(const std::vector<Bonjour::Service*>& services, int unresolvedCount)
{
    // Copied first: connecting runs the message loop's own work only, but
    // the list is the discovery's.
    std::vector<DeviceEntry> candidates;
    for (const Bonjour::Service* service : services) {
        const std::uint16_t port = service->GetPort();
        candidates.push_back({service->GetName(), service->GetHost(), port != 0 ? port : kDefaultPort, false});
    }
    ConnectAutomatically(candidates, unresolvedCount, true);
    if (Common::ClientMainWindowComponentBase* main = GetMainComponent())
        main->UpdateConnectionStatus();
    RefreshMenuBar();
}

// Joins without a choice by the user. While the main component is idle there must be exactly one
// candidate; with two, nothing happens. While it is busy, waiting for its instrument to return,
// there may be several, and only those whose host equals the connected device name are tried. An
// existing connection or a service not yet resolved rules out both cases.
bool TessaloomUpdaterApplication::ConnectAutomatically(const std::vector<DeviceEntry>& candidates, int unresolvedCount,
                                                       bool reportFailure)
{
    Common::ClientMainWindowComponentBase* main = GetMainComponent();
    const bool reconnect = main != nullptr && main->IsBusy();
    if (HasConnectedClient() || unresolvedCount != 0 || !(reconnect || candidates.size() == 1))
        return false;
    bool connected = false;
    for (const DeviceEntry& candidate : candidates) {
        if (reconnect && candidate.host != mContext->GetConnectedDeviceName())
            continue;
        connected = ConnectToDevice(candidate, reportFailure) || connected;
        mContext->SetBusy(false);
        RefreshMenuBar();
    }
    return connected;
}

void TessaloomUpdaterApplication::PostInternalMessage(int type, std::string text)
{
    // JUCE takes ownership of the message and deletes it after delivery. Posting carries the
    // client's notices, which may come on the client's own thread, over to the message thread.
    postMessage(new InternalMessage(type, std::move(text)));
}

void TessaloomUpdaterApplication::ClientDisconnecting(Common::InstrumentClient&)
{
    PostInternalMessage(kTeardownStarted);
}

void TessaloomUpdaterApplication::ClientDisconnected(Common::InstrumentClient&)
{
    PostInternalMessage(kTeardownFinished);
}

void TessaloomUpdaterApplication::SynthRunningChanged(Common::InstrumentClient& client)
{
    if (client.IsConnected())
        PostInternalMessage(kSynthRunning);
}

void TessaloomUpdaterApplication::handleMessage(const juce::Message& message)
{
    const auto* internal = dynamic_cast<const InternalMessage*>(&message);
    if (internal == nullptr || mContext == nullptr)
        return;
    Common::InstrumentClient* client = mContext->GetClient();
    const auto teardownStarted = [this] {
        mContext->SetConnected(false);
        Common::ClientMainWindowComponentBase* main = GetMainComponent();
        // A busy main component keeps the name, because ConnectAutomatically finds the returning
        // instrument by it.
        if (main == nullptr || !main->IsBusy())
            mContext->SetConnectedDeviceName({});
        ShowDisconnectedState();
        RefreshMenuBar();
        // While an update waits, the instrument is tried until it answers:
        // its address, or, for a discovered instrument, the
        // automatic-connection rule applied to what discovery finds now (its
        // announcement may stay through the restart, or come back while the
        // instrument still refuses joins, and no new report would come).
        // After a loss nobody asked for, the device is tried again a few
        // times, so that Start can be pressed again without choosing the
        // device anew.
        const bool own = mOwnDisconnect || mPendingConnection;
        mOwnDisconnect = false;
        const bool waiting = main != nullptr && main->IsBusy();
        if (mLeavingUnready)
            mLeavingUnready = false;  // a retry of the same loss: its count goes on
        else
            mLostRetriesLeft = waiting || own || mLastDevice.host.empty() ? 0 : kLostDeviceRetries;
        if ((waiting && !mLastDevice.host.empty()) || mLostRetriesLeft > 0)
            mAddressRetry.startTimer(mRetryIntervalMs);
    };
    switch (internal->GetType()) {
    case kTeardownStarted:
        teardownStarted();
        return;
    case kTeardownFinished:
        if (mPendingConnection) {
            // Cleared before the join: a refused join may start the retry timer, and
            // RetryLostDevice gives up while the flag is set. The busy mark from SelectDevice is
            // taken back whether the join succeeds or not.
            mPendingConnection = false;
            ConnectToDevice(mPendingDevice);
            mContext->SetBusy(false);
            RefreshMenuBar();
        }
        return;
    case kSynthRunning:
        mWaitingForRunning = false;
        return;
    case kConnectionFailed:
        ShowWarningBox("Connection Error",
                       "Unable to connect to the device\n\n" + juce::String::fromUTF8(internal->GetText().c_str()),
                       "Ok");
        // Not a loss: no retries of the earlier device.
        mOwnDisconnect = true;
        // A failed join brings no teardown notice, so the steps are run directly. If an update
        // waits, they still start the retry timer.
        teardownStarted();
        return;
    case kNoRootObject:
    case kUnsupportedProduct:
        ShowWarningBox("Communication Error", "Unable to communicate with device", "Ok");
        // The state change is left to the notice that Disconnect causes. The flag must be set
        // before it, or that notice would count as a loss and start retries of the last device.
        if (client != nullptr) {
            mOwnDisconnect = true;
            client->Disconnect();
        }
        return;
    case kVersionTooOld:
        ShowWarningBox("Communication Error",
                       "Please update device to minimum version: " + juce::String::fromUTF8(internal->GetText().c_str()),
                       "Ok");
        if (client != nullptr) {
            mOwnDisconnect = true;
            client->Disconnect();
        }
        return;
    default:
        return;
    }
}

// Makes one try for the last device and sets the timer for the next. A device given by address is
// joined directly; a discovered one goes through ConnectAutomatically, so that outside an update
// it takes exactly one instrument found by discovery. The tries end when an instrument is
// connected, a change of device is pending, the main component is gone or the count is used up.
void TessaloomUpdaterApplication::RetryLostDevice()
{
    Common::ClientMainWindowComponentBase* main = GetMainComponent();
    const bool waiting = main != nullptr && main->IsBusy();
    // While an update waits, the device is tried at a steady interval until
    // it answers.
    const bool steady = waiting && !mLastDevice.host.empty();
    if (main == nullptr || HasConnectedClient() || mPendingConnection || (!steady && (waiting || mLostRetriesLeft <= 0))) {
        mLostRetriesLeft = 0;
        mAddressRetry.stopTimer();
        return;
    }
    // The timer rests while the try runs and counts its interval from the
    // try's end: a try blocks the message thread (each of its attempts up to
    // the request time-out when the instrument does not answer), and a timer
    // due meanwhile has JUCE post its callback again, so that the tries
    // would follow each other without a return to the message loop.
    mAddressRetry.stopTimer();
    if (!steady)
        --mLostRetriesLeft;
    if (mLastDevice.byAddress) {
        ConnectToDevice(mLastDevice, false);
    } else if (mDiscovery != nullptr) {
        std::vector<NetworkDiscovery::Device> devices;
        const int unresolved = mDiscovery->GetCurrentDevices(devices);
        std::vector<DeviceEntry> candidates;
        for (const NetworkDiscovery::Device& device : devices)
            candidates.push_back({device.name, device.host, device.port != 0 ? device.port : kDefaultPort, false});
        ConnectAutomatically(candidates, unresolved, false);
        main->UpdateConnectionStatus();
    }
    if (HasConnectedClient())
        return;
    if (steady) {
        mAddressRetry.startTimer(mRetryIntervalMs);
        return;
    }
    // The pause doubles with each counted try: the first comes after one interval, then one used
    // retry gives a shift of 1 and two intervals, and two used give a shift of 2 and four
    // intervals. With none left the timer stays off.
    if (mLostRetriesLeft <= 0)
        mAddressRetry.stopTimer();
    else
        mAddressRetry.startTimer(mRetryIntervalMs << (kLostDeviceRetries - mLostRetriesLeft));
}

void TessaloomUpdaterApplication::ShowConnectedState()
{
    if (Common::ClientMainWindowComponentBase* main = GetMainComponent())
        main->ShowConnected();
    RefreshMenuBar();
}

void TessaloomUpdaterApplication::ShowDisconnectedState()
{
    if (Common::ClientMainWindowComponentBase* main = GetMainComponent())
        main->ShowDisconnected();
    if (juce::UndoManager* undo = mContext->GetUndoManager())
        undo->clearUndoHistory();
}

// Has JUCE build the menus anew and ask getCommandInfo again, so that the device items and boot
// commands follow the connection. The null checks let it be called when the menu model or the
// context does not exist.
void TessaloomUpdaterApplication::RefreshMenuBar()
{
    if (mMenuModel != nullptr)
        mMenuModel->menuItemsChanged();
    if (mContext != nullptr && mContext->GetCommandManager() != nullptr)
        mContext->GetCommandManager()->commandStatusChanged();
}

int TessaloomUpdaterApplication::CountMatchingDevices()
{
    return mDiscovery != nullptr ? mDiscovery->CountMatchingServices() : 0;
}

Common::ConnectionStatusSource::Discovery TessaloomUpdaterApplication::GetDiscoveryState()
{
    // Discovery that exists but is not browsing counts as unavailable, as does none at all.
    return mDiscovery != nullptr && mDiscovery->IsBrowsing() ? Discovery::kRunning : Discovery::kUnavailable;
}

} // namespace Quorvane::Tessaloom
