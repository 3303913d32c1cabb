#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "Products/Common/Applications/Source/TessaloomUpdaterApplication.h"
#include "Products/Common/Applications/Source/UpdaterMainComponent.h"
#include "TestSupport/Updater/FakeDnsSd.h"
#include "TestSupport/Updater/ScriptedInstrumentClient.h"
#include "TestSupport/Updater/TestDisplay.h"

namespace Quorvane::TestSupport {

// The updater with its boxes recorded rather than shown.
class RecordingUpdaterApplication : public Tessaloom::TessaloomUpdaterApplication {
public:
    using Tessaloom::TessaloomUpdaterApplication::TessaloomUpdaterApplication;

    struct Box {
        std::string title;
        std::string message;
        std::string button;
    };
    void ShowWarningBox(const juce::String& title, const juce::String& message, const juce::String& button) override
    {
        boxes.push_back({title.toStdString(), message.toStdString(), button.toStdString()});
    }
    // Counted rather than done: the test keeps its message loop.
    void systemRequestedQuit() override { ++quitRequests; }
    std::vector<Box> boxes;
    int quitRequests = 0;
};

// The updater started as the program starts it, on a display and home of the
// test's own, with the fake DNS-SD library and a scripted client.
class UpdaterApplicationFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the application (a second start after Stop makes a new one in
    // the same home).
    void StartApplication(const juce::String& commandLine = {});
    void StopApplication();
    // A service the fake library announces and resolves.
    void Announce(const std::string& name, const std::string& host, std::uint16_t port = 50000);
    void Withdraw(const std::string& name);

    Common::UpdaterMainComponent& MainComponent();
    std::string StatusText();
    std::string DetailText();

    TestDisplay mDisplay;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mJuce;
    std::unique_ptr<FakeDnsSd> mFake;
    ScriptedInstrumentClient::Script mScript;
    ScriptedInstrumentClient* mClient = nullptr;
    std::unique_ptr<RecordingUpdaterApplication> mApplication;
};

} // namespace Quorvane::TestSupport
