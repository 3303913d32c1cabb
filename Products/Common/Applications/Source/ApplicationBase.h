#pragma once

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>
#include <string>

#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Common/Applications/Source/SingleInstance.h"

namespace Quorvane::Common {

class AboutComponent;
class MainWindow;

// The shared application: it owns the context, the main window, the About
// component and the menu bar's model; it starts and stops the program and
// holds the commands every program has (quit, the manual, About).
// Everything here runs on the message thread.
class ApplicationBase : public juce::JUCEApplication {
public:
    static constexpr const char* kApplicationName = "tessaloom Updater 2.1.0";
    static constexpr const char* kApplicationVersion = "2.1.0";

    // The menu bar: asks the running application for its menus, and, as a
    // listener of the command manager it watches, refreshes when command
    // states change.
    class MainMenuModel : public juce::MenuBarModel {
    public:
        juce::StringArray getMenuBarNames() override;
        juce::PopupMenu getMenuForIndex(int topLevelMenuIndex, const juce::String& menuName) override;
        void menuItemSelected(int menuItemID, int topLevelMenuIndex) override;
    };

    // Checks that the protobuf library is the one the program was built
    // with, and takes the context.
    explicit ApplicationBase(std::unique_ptr<ApplicationContext> context);
    ~ApplicationBase() override;

    const juce::String getApplicationName() override { return kApplicationName; }
    const juce::String getApplicationVersion() override { return kApplicationVersion; }
    // JUCE's own check keeps one instance per machine on Linux (one lock
    // file in /var/tmp, whoever the user) and loses the second start's
    // command line there; the program keeps one instance per user, home
    // folder and display itself (initialiseApp, SingleInstance).
    bool moreThanOneInstanceAllowed() override { return true; }
    // Started as a program: becomes the one instance for the user, home
    // folder and display, or hands the command line to the one running and
    // ends, saying so in one line (status 0; 1 when it cannot be handed
    // over). Applications made by tests are not started so.
    bool initialiseApp() override;
    void initialise(const juce::String& commandLine) override;
    void shutdown() override;
    void systemRequestedQuit() override { quit(); }
    // A second start's command line: the main window comes to the front.
    void anotherInstanceStarted(const juce::String& commandLine) override;

    juce::ApplicationCommandTarget* getNextCommandTarget() override { return nullptr; }
    void getAllCommands(juce::Array<juce::CommandID>& commands) override;
    void getCommandInfo(juce::CommandID id, juce::ApplicationCommandInfo& info) override;
    bool perform(const InvocationInfo& info) override;

    virtual void OnBeforeWindows() {}
    virtual void CreateWindows();
    virtual void DeleteWindows();
    virtual juce::Component* CreateMainComponent() = 0;
    virtual bool FirstFlag() { return true; }
    virtual bool SecondFlag() { return false; }
    virtual std::string GetHelpFileName() { return {}; }
    virtual juce::StringArray GetMenuBarNames() = 0;
    virtual juce::PopupMenu GetMenuForIndex(int topLevelMenuIndex, const juce::String& menuName);
    virtual void MenuItemSelected(int menuItemId, int topLevelMenuIndex) {}

    // Shows the manual with the desktop's handler for documents, or a
    // warning when it is missing.
    void OpenHelpFile();

    // An asynchronous box with the warning icon and an "Ok" button (`button`
    // empty: JUCE's default text).
    virtual void ShowWarningBox(const juce::String& title, const juce::String& message,
                                const juce::String& button = {});

    ApplicationContext* GetContext() const { return mContext.get(); }
    MainWindow* GetMainWindow() const { return mMainWindow.get(); }
    AboutComponent* GetAboutComponent() const { return mAboutComponent.get(); }
    MainMenuModel* GetMenuModel() const { return mMenuModel.get(); }

    // When false (tests that run several applications in one process),
    // shutdown leaves the protobuf library running.
    void SetShutsDownProtobuf(bool shutsDown) { mShutsDownProtobuf = shutsDown; }

protected:
    // Shutdown's steps that the updater orders itself.
    void StopWatchingCommands();
    void DeleteContext();
    void DeleteAtShutdown();

    std::unique_ptr<ApplicationContext> mContext;
    std::unique_ptr<MainWindow> mMainWindow;
    std::unique_ptr<AboutComponent> mAboutComponent;
    std::unique_ptr<MainMenuModel> mMenuModel;
    bool mShutsDownProtobuf = true;

private:
    // The instance's lock and socket, from initialiseApp on.
    std::unique_ptr<SingleInstance> mInstance;

    JUCE_DECLARE_WEAK_REFERENCEABLE(ApplicationBase)
};

} // namespace Quorvane::Common
