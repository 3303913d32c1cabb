/*
 * Shows the connection panel and chooses its two lines of text. ShowConnected and ShowDisconnected
 * refresh the texts before they hide or show the panel, and UpdateConnectionStatus can also be
 * called alone when discovery changes. It combines the context's client and connection flag, the
 * optional status source and this component's own IsBusy, then passes the result to the panel.
 */
#include "Products/Common/Applications/Source/ClientMainWindowComponentBase.h"

#include <algorithm>

#include "Products/Common/Applications/Source/ApplicationContext.h"

namespace Quorvane::Common {

ClientMainWindowComponentBase::ConnectionComponent::ConnectionComponent()
{
    setName("Connection");
    mStatusLabel.setName("Connection Status");
    mStatusLabel.setText(kWaitingForDevice, juce::dontSendNotification);
    mStatusLabel.setFont(juce::Font(32.0f));
    mStatusLabel.setJustificationType(juce::Justification::centred);
    addAndMakeVisible(mStatusLabel);
    mDetailLabel.setName("Message");
    mDetailLabel.setJustificationType(juce::Justification::centred);
    // Added without being made visible; SetTexts shows it once there is a detail to read.
    addChildComponent(mDetailLabel);
}

void ClientMainWindowComponentBase::ConnectionComponent::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff1c1c1c));
    g.setColour(juce::Colour(0xffb3b3b3));
    g.drawLine(0.0f, 0.0f, static_cast<float>(getWidth() - 1), 0.0f);
}

void ClientMainWindowComponentBase::ConnectionComponent::resized()
{
    const int w = getWidth();
    const int h = getHeight();
    const int c = std::min(static_cast<int>(h * 0.4), h);
    const int statusHeight = std::max(std::min(h - c, 30), 0);
    mStatusLabel.setBounds(0, c, w, statusHeight);
    const int detailTop = c + statusHeight;
    mDetailLabel.setBounds(0, detailTop, w, std::max(std::min(h - detailTop, 30), 0));
}

void ClientMainWindowComponentBase::ConnectionComponent::SetTexts(const std::string& status,
                                                                 const std::string& detail)
{
    mStatusLabel.setText(juce::String::fromUTF8(status.c_str()), juce::dontSendNotification);
    mDetailLabel.setText(juce::String::fromUTF8(detail.c_str()), juce::dontSendNotification);
    mDetailLabel.setVisible(!detail.empty());
}

ClientMainWindowComponentBase::ClientMainWindowComponentBase(ApplicationContext& context)
    : mContext(context)
    , mConnection(std::make_unique<ConnectionComponent>())
{
    addAndMakeVisible(*mConnection);
}

ClientMainWindowComponentBase::~ClientMainWindowComponentBase() = default;

void ClientMainWindowComponentBase::paint(juce::Graphics& g)
{
    g.fillAll(juce::Colour(0xff262626));
}

void ClientMainWindowComponentBase::resized()
{
    mConnection->setBounds(getLocalBounds());
}

void ClientMainWindowComponentBase::ShowConnected()
{
    UpdateConnectionStatus();
    mConnection->setVisible(false);
    // Hiding the panel does not change this component's size, so JUCE would not call resized; a
    // derived class gets its chance to lay out its pages here.
    resized();
}

void ClientMainWindowComponentBase::ShowDisconnected()
{
    UpdateConnectionStatus();
    mConnection->setVisible(true);
}

void ClientMainWindowComponentBase::UpdateConnectionStatus()
{
    std::string status = kWaitingForDevice;
    std::string detail;
    const InstrumentClient* client = mContext.GetClient();
    if (client != nullptr && mContext.IsConnected()) {
        status = kWaitingForDevice;
    } else {
        // Without a source the count is 0 and the detail line stays empty.
        const int matching = mStatusSource != nullptr ? mStatusSource->CountMatchingDevices() : 0;
        // The order sets the priority: two or more devices ask for a choice even during a reboot
        // wait. Exactly one device, when not busy, keeps the plain waiting text without a detail.
        if (matching >= 2) {
            status = kSelectDevice;
            detail = kMultipleDevices;
        } else if (IsBusy()) {
            status = kWaitingForReboot;
        } else if (matching == 0 && mStatusSource != nullptr) {
            detail = mStatusSource->GetDiscoveryState() == ConnectionStatusSource::Discovery::kUnavailable
                         ? kDiscoveryUnavailable
                         : kNothingFound;
        }
    }
    mConnection->SetTexts(status, detail);
}

} // namespace Quorvane::Common
