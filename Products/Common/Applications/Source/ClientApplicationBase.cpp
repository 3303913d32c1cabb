/*
 * Adds one command to the application: resetting the instrument's global settings. The command is
 * offered only while a client is connected and idle; performing it opens a question box, and the
 * reset runs later from the box's callback. Every other command goes to ApplicationBase.
 */
#include "Products/Common/Applications/Source/ClientApplicationBase.h"

#include "Products/Common/Applications/Source/UpdaterCommands.h"

namespace Quorvane::Common {

bool ClientApplicationBase::HasConnectedClient() const
{
    return mContext->GetClient() != nullptr && mContext->IsConnected();
}

void ClientApplicationBase::getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    if (id != UpdaterCommands::kResetGlobalUtilitySettings) {
        ApplicationBase::getCommandInfo(id, info);
        return;
    }
    const UpdaterCommands::CommandText* text = UpdaterCommands::FindCommandText(id);
    info.setInfo(text->shortName, text->description, text->category, 0);
    // Has to follow setInfo, which overwrites the flags that setActive changes.
    info.setActive(HasConnectedClient() && !mContext->IsBusy());
}

bool ClientApplicationBase::perform(const InvocationInfo& info)
{
    if (info.commandID != UpdaterCommands::kResetGlobalUtilitySettings)
        return ApplicationBase::perform(info);
    // Returns before the user has answered, so true means the command was handled, not that the
    // reset is done.
    ResetGlobalUtilitySettings();
    return true;
}

void ClientApplicationBase::ResetGlobalUtilitySettings()
{
    // The application may be gone by the time the box closes; the weak reference then turns the
    // callback into a no-op. Result 0 is Cancel.
    juce::WeakReference<ApplicationBase> self(this);
    juce::AlertWindow::showOkCancelBox(juce::MessageBoxIconType::QuestionIcon, kResetTitle, kResetQuestion, {}, {},
                                       nullptr, juce::ModalCallbackFunction::create([self](int result) {
                                           if (result == 0 || self == nullptr)
                                               return;
                                           static_cast<ClientApplicationBase*>(self.get())
                                               ->ResetGlobalUtilitySettingsNow();
                                       }));
}

void ClientApplicationBase::ResetGlobalUtilitySettingsNow()
{
    // The client is looked up afresh, as it may have changed while the box was open.
    InstrumentClient* client = mContext->GetClient();
    if (client == nullptr)
        return;
    client->RecallDefaultSettings("|System Preferences");
    std::string productPath = "|";
    productPath += mContext->GetProductName();
    client->RecallDefaultSettings(productPath);
    // Comes last, so one write follows both recalls. For a product named "Synth" the second path
    // is "|Synth".
    client->WriteGlobalSettings();
}

} // namespace Quorvane::Common
