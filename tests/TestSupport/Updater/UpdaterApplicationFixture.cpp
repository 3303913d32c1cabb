/*
 * Runs the updater application inside a test, from display to shutdown. SetUp builds the display,
 * JUCE, the fake DNS-SD library and the application in that order, and TearDown takes the last
 * three down in reverse. Tests steer it through queued service replies and the scripted client,
 * and read its labels back.
 */
#include "TestSupport/Updater/UpdaterApplicationFixture.h"

#include "Products/Common/Applications/Source/UpdaterMainComponent.h"
#include "System/DeletedAtShutdown.h"
#include "TestSupport/Updater/MessageLoop.h"

namespace Quorvane::TestSupport {

void UpdaterApplicationFixture::SetUp()
{
    // Comes first, as JUCE reads DISPLAY when it starts. A skip returns from SetUp here; TearDown
    // still runs and finds null pointers.
    QUORVANE_START_TEST_DISPLAY(mDisplay);
    // JUCE treats the process as the standalone program it is in the test:
    // its X error handlers, as the program has them (the display has no
    // window manager, so some window-manager atoms do not exist).
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    mJuce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
    mFake = std::make_unique<FakeDnsSd>();
    StartApplication();
}

void UpdaterApplicationFixture::TearDown()
{
    StopApplication();
    mFake.reset();
    mJuce.reset();
}

void UpdaterApplicationFixture::StartApplication(const juce::String& commandLine)
{
    auto client = std::make_unique<ScriptedInstrumentClient>(mScript);
    // The application takes ownership, so this plain pointer is for use only until StopApplication
    // clears it.
    mClient = client.get();
    mApplication = std::make_unique<RecordingUpdaterApplication>(std::move(client));
    mApplication->SetShutsDownProtobuf(false);
    mApplication->initialise(commandLine);
}

void UpdaterApplicationFixture::StopApplication()
{
    // Lets TearDown follow a test that stopped the application itself, or a skipped SetUp.
    if (mApplication == nullptr)
        return;
    mApplication->shutdown();
    mApplication.reset();
    mClient = nullptr;
}

void UpdaterApplicationFixture::Announce(const std::string& name, const std::string& host, std::uint16_t port)
{
    // The resolve reply is queued first, so that it is ready once the browse reply makes the
    // service known.
    mFake->QueueResolveReply(name, host, port);
    mFake->QueueBrowseReply(true, name);
}

void UpdaterApplicationFixture::Withdraw(const std::string& name)
{
    mFake->QueueBrowseReply(false, name);
}

Common::UpdaterMainComponent& UpdaterApplicationFixture::MainComponent()
{
    return dynamic_cast<Common::UpdaterMainComponent&>(*mApplication->GetMainComponent());
}

std::string UpdaterApplicationFixture::StatusText()
{
    return MainComponent().GetConnectionComponent().GetStatusLabel().getText().toStdString();
}

std::string UpdaterApplicationFixture::DetailText()
{
    const juce::Label& detail = MainComponent().GetConnectionComponent().GetDetailLabel();
    // Text left in a hidden label is not on show, so it counts as empty.
    return detail.isVisible() ? detail.getText().toStdString() : std::string();
}

} // namespace Quorvane::TestSupport
