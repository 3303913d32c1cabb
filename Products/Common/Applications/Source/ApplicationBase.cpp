/*
 * Runs the program from start to shutdown and answers its common commands and menus. initialiseApp
 * first settles whether this process may run; JUCE's step then calls initialise, which readies the
 * context, registers the commands and builds the menu model and windows. Menu callbacks find their
 * way back here through the running application, and command states are read from the context.
 * Shutdown detaches the menu model from the command manager before the context goes, and stops
 * protobuf last.
 */
#include "Products/Common/Applications/Source/ApplicationBase.h"

#include <google/protobuf/stubs/common.h>

#include <cstdio>

#include "Products/Common/Applications/Source/AboutComponent.h"
#include "Products/Common/Applications/Source/MainWindow.h"
#include "Products/Common/Applications/Source/UpdaterCommands.h"
#include "System/DeletedAtShutdown.h"

namespace Quorvane::Common {

namespace {

// Null when no application exists or when it is of another class; the menu model's callbacks then
// return empty menus or do nothing.
ApplicationBase* RunningApplication()
{
    return dynamic_cast<ApplicationBase*>(juce::JUCEApplicationBase::getInstance());
}

} // namespace

juce::StringArray ApplicationBase::MainMenuModel::getMenuBarNames()
{
    ApplicationBase* application = RunningApplication();
    return application != nullptr ? application->GetMenuBarNames() : juce::StringArray();
}

juce::PopupMenu ApplicationBase::MainMenuModel::getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName)
{
    ApplicationBase* application = RunningApplication();
    return application != nullptr ? application->GetMenuForIndex(topLevelMenuIndex, menuName) : juce::PopupMenu();
}

void ApplicationBase::MainMenuModel::menuItemSelected(int menuItemID, int topLevelMenuIndex)
{
    if (ApplicationBase* application = RunningApplication())
        application->MenuItemSelected(menuItemID, topLevelMenuIndex);
}

ApplicationBase::ApplicationBase(std::unique_ptr<ApplicationContext> context)
{
    GOOGLE_PROTOBUF_VERIFY_VERSION;
    mContext = std::move(context);
}

// Defined here because the header only forward-declares MainWindow and AboutComponent, and their
// unique_ptrs need the complete types to delete them.
ApplicationBase::~ApplicationBase() = default;

bool ApplicationBase::initialiseApp()
{
    const std::string name = getApplicationName().toStdString();
    const SingleInstance::Session session = SingleInstance::Session::Current();
    std::string whyNot;
    const std::filesystem::path folder = SingleInstance::UserFolder(name, session.user, whyNot);
    // Without a folder the program still starts, but mInstance stays null, so nothing is claimed
    // and nothing is listened to later.
    if (folder.empty()) {
        std::fprintf(stderr, "ERROR: %s; %s runs without looking for another one for this home folder and display\n",
                     whyNot.c_str(), name.c_str());
    } else {
        mInstance =
            std::make_unique<SingleInstance>(folder, SingleInstance::InstanceName(session.home, session.display));
        // A hand-over and a failed one both end this start by returning false, before any window
        // is made. Any other outcome carries on, even with a reason in whyNot, which is then only
        // reported.
        const SingleInstance::Claim claim = mInstance->ClaimOrHandOver(getCommandLineParameters().toStdString());
        if (claim.outcome == SingleInstance::Outcome::kHandedOver) {
            std::printf("%s runs already for this home folder and display (process %d): this start's command line "
                        "went to it\n",
                        name.c_str(), static_cast<int>(claim.runningProcess));
            std::fflush(stdout);
            mInstance.reset();
            return false;
        }
        if (claim.outcome == SingleInstance::Outcome::kFailed) {
            std::fprintf(stderr, "ERROR: %s runs for this home folder and display, but this start's command line "
                                 "could not be handed to it: %s\n",
                         name.c_str(), claim.whyNot.c_str());
            mInstance.reset();
            setApplicationReturnValue(1);
            return false;
        }
        if (!claim.whyNot.empty())
            std::fprintf(stderr, "ERROR: %s; a second start of %s for this home folder and display cannot hand its "
                                 "command line to this one\n",
                         claim.whyNot.c_str(), name.c_str());
    }
    // JUCEApplication's own step (private) adds the Mac's menu bar to this.
    if (!juce::JUCEApplicationBase::initialiseApp())
        return false;
    // Listening begins only after JUCE's step has run initialise, so a command line handed over
    // finds the main window already made. The weak reference turns a callback that arrives after
    // the application's destruction into a no-op.
    if (mInstance != nullptr) {
        juce::WeakReference<ApplicationBase> self(this);
        mInstance->Listen([self](const std::string& commandLine) {
            if (ApplicationBase* application = self.get())
                application->anotherInstanceStarted(juce::String::fromUTF8(commandLine.c_str()));
        });
    }
    return true;
}

void ApplicationBase::anotherInstanceStarted(const juce::String&)
{
    if (mMainWindow == nullptr)
        return;
    if (mMainWindow->isMinimised())
        mMainWindow->setMinimised(false);
    mMainWindow->toFront(true);
}

void ApplicationBase::initialise(const juce::String&)
{
    // The context comes first: the command manager is fetched from it, and registering commands
    // calls getCommandInfo, which reads its busy state and undo manager.
    mContext->Initialise(getApplicationName().toStdString(), getApplicationVersion().toStdString());
    juce::ApplicationCommandManager& commands = *mContext->GetCommandManager();
    commands.registerAllCommandsForTarget(this);
    // Default key mappings are taken from the registered commands, so this has to follow the
    // registration.
    commands.getKeyMappings()->resetToDefaultMappings();
    if (mMenuModel != nullptr)
        mMenuModel->setApplicationCommandManagerToWatch(nullptr);
    // The new model must exist before CreateWindows, which passes its raw pointer to the main
    // window.
    mMenuModel = std::make_unique<MainMenuModel>();
    mMenuModel->setApplicationCommandManagerToWatch(&commands);
    OnBeforeWindows();
    CreateWindows();
}

void ApplicationBase::CreateWindows()
{
    const juce::String title = getApplicationName();
    juce::Component* content = CreateMainComponent();
    // Destroys the old window before the new one is built; assigning alone would keep both alive
    // for a moment.
    mMainWindow.reset();
    mMainWindow = std::make_unique<MainWindow>(*mContext, title, content, mMenuModel.get());
    mAboutComponent = std::make_unique<AboutComponent>(mContext->GetLogoResourceName(),
                                                       getApplicationVersion().toStdString());
}

void ApplicationBase::DeleteWindows()
{
    mMainWindow.reset();
    mAboutComponent.reset();
}

void ApplicationBase::StopWatchingCommands()
{
    if (mMenuModel != nullptr)
        mMenuModel->setApplicationCommandManagerToWatch(nullptr);
}

void ApplicationBase::DeleteContext()
{
    mContext.reset();
}

void ApplicationBase::DeleteAtShutdown()
{
    // These objects go first, because nothing may use protobuf once its library has been shut
    // down.
    Quorvane::DeletedAtShutdown::DeleteAll();
    if (mShutsDownProtobuf)
        google::protobuf::ShutdownProtobufLibrary();
}

void ApplicationBase::shutdown()
{
    // The command manager was obtained from the context, so the model must let go of it while the
    // context still exists.
    StopWatchingCommands();
    DeleteContext();
    DeleteWindows();
    DeleteAtShutdown();
}

void ApplicationBase::getAllCommands(juce::Array<juce::CommandID>& commands)
{
    // Main window, undo and redo are answered below but not listed, so registration picks them up
    // only from an override that adds them.
    commands.addArray({UpdaterCommands::kQuit, UpdaterCommands::kOpenPdfManual, UpdaterCommands::kAbout});
}

void ApplicationBase::getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info)
{
    const UpdaterCommands::CommandText* text = UpdaterCommands::FindCommandText(id);
    if (text == nullptr || id == UpdaterCommands::kResetGlobalUtilitySettings ||
        id == UpdaterCommands::kUpdateViaUsbBootMode || id == UpdaterCommands::kRestoreBootPartition) {
        juce::JUCEApplication::getCommandInfo(id, info);
        return;
    }
    const bool busy = mContext->IsBusy();
    juce::UndoManager* undo = mContext->GetUndoManager();
    switch (id) {
    case UpdaterCommands::kQuit:
        // JUCE fills its entry first; setInfo then replaces description and category but keeps the
        // short name and any default keypress.
        juce::JUCEApplication::getCommandInfo(id, info);
        info.setInfo(info.shortName, text->description, text->category, 0);
        return;
    case UpdaterCommands::kAbout:
        info.setInfo("About " + getApplicationName(), text->description, text->category, 0);
        return;
    case UpdaterCommands::kUndo: {
        const juce::String description = undo != nullptr ? undo->getUndoDescription() : juce::String();
        info.setInfo(description.isEmpty() ? "Undo" : "Undo " + description, text->description, text->category, 0);
        // Must follow setInfo, which overwrites the flags that setActive changes. Without an undo
        // manager the item reads plain "Undo" and stays inactive.
        info.setActive(!busy && undo != nullptr && undo->canUndo());
        info.addDefaultKeypress('z', juce::ModifierKeys::commandModifier);
        return;
    }
    case UpdaterCommands::kRedo: {
        const juce::String description = undo != nullptr ? undo->getRedoDescription() : juce::String();
        info.setInfo(description.isEmpty() ? "Redo" : "Redo " + description, text->description, text->category, 0);
        info.setActive(!busy && undo != nullptr && undo->canRedo());
        info.addDefaultKeypress('z', juce::ModifierKeys::commandModifier | juce::ModifierKeys::shiftModifier);
        return;
    }
    default:
        info.setInfo(text->shortName, text->description, text->category, 0);
        return;
    }
}

// True means the command was dealt with, even if the window or About component is missing. Undo
// and redo return false when there is no manager or nothing to undo or redo.
bool ApplicationBase::perform(const InvocationInfo& info)
{
    switch (info.commandID) {
    case UpdaterCommands::kMainWindow:
        if (mMainWindow != nullptr)
            mMainWindow->toFront(true);
        return true;
    case UpdaterCommands::kOpenPdfManual:
        OpenHelpFile();
        return true;
    case UpdaterCommands::kAbout:
        if (mAboutComponent != nullptr)
            ShowAboutDialog(*mAboutComponent, getApplicationName().toStdString());
        return true;
    case UpdaterCommands::kQuit:
        systemRequestedQuit();
        return true;
    case UpdaterCommands::kUndo:
        return mContext->GetUndoManager() != nullptr && mContext->GetUndoManager()->undo();
    case UpdaterCommands::kRedo:
        return mContext->GetUndoManager() != nullptr && mContext->GetUndoManager()->redo();
    default:
        return false;
    }
}

juce::PopupMenu ApplicationBase::GetMenuForIndex(int, const juce::String& menuName)
{
    juce::PopupMenu menu;
    if (menuName == "Help")
        menu.addCommandItem(mContext->GetCommandManager(), UpdaterCommands::kAbout);
    return menu;
}

void ApplicationBase::OpenHelpFile()
{
    const juce::File folder = juce::File::getSpecialLocation(juce::File::currentApplicationFile).getParentDirectory();
    const std::string name = GetHelpFileName();
    // An empty name leaves the program's own folder, which is not a file, so the warning appears
    // with the folder's path.
    const juce::File file = name.empty() ? folder : folder.getChildFile(juce::String::fromUTF8(name.c_str()));
    if (!file.existsAsFile()) {
        ShowWarningBox("Warning", "Missing help file:\n'" + file.getFullPathName() + "'");
        return;
    }
    juce::Process::openDocument("file:" + file.getFullPathName(), {});
}

void ApplicationBase::ShowWarningBox(const juce::String& title, const juce::String& message, const juce::String& button)
{
    juce::AlertWindow::showMessageBoxAsync(juce::MessageBoxIconType::WarningIcon, title, message, button);
}

} // namespace Quorvane::Common
