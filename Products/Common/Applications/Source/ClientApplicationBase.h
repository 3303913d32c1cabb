#pragma once

#include <string>

#include "Products/Common/Applications/Source/ApplicationBase.h"

namespace Quorvane::Common {

// An application that talks to an instrument: the command that resets the
// instrument's global settings, and the message that moves work from other
// threads to the message thread.
class ClientApplicationBase : public ApplicationBase {
public:
    // Posted to the application by other threads; handled on the message
    // thread (types 0 to 6).
    class InternalMessage : public juce::Message {
    public:
        InternalMessage(int type, std::string text)
            : mType(type)
            , mText(std::move(text))
        {
        }
        int GetType() const { return mType; }
        const std::string& GetText() const { return mText; }

    private:
        int mType;
        std::string mText;
    };

    static constexpr const char* kResetTitle = "Reset Global Utility Settings";
    static constexpr const char* kResetQuestion =
        "This will reset all the global settings (listed under Utility) to factory defaults. Continue?";

    using ApplicationBase::ApplicationBase;

    void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) override;
    bool perform(const InvocationInfo& info) override;

    // Asks with an OK/Cancel box, then resets the system preferences and
    // the product's settings on the instrument to their defaults and has the
    // instrument write them.
    void ResetGlobalUtilitySettings();

protected:
    // The reset itself, once the user agreed.
    void ResetGlobalUtilitySettingsNow();
    // A client exists and the instrument is connected.
    bool HasConnectedClient() const;
};

} // namespace Quorvane::Common
