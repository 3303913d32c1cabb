#pragma once

// The updater of the network update's end-to-end tests: started as the
// program starts it, on a display of the test's own, with the fake DNS-SD
// library and the real client library's connection. A fixture derived from
// it calls StartUpdater at the end of its SetUp (the test skips where no
// display can be had), or StartDisplay there and StartUpdater later, and
// StopUpdater in its TearDown.

#include <gtest/gtest.h>

#include <juce_gui_extra/juce_gui_extra.h>

#include <memory>

#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Common/Applications/Source/SystemUpdateComponent.h"
#include "Products/Common/Applications/Source/UpdaterMainComponent.h"
#include "TestSupport/Updater/FakeDnsSd.h"
#include "TestSupport/Updater/TestDisplay.h"
#include "TestSupport/Updater/UpdaterApplicationFixture.h"

namespace Quorvane::Common {

template <class Base = ::testing::Test>
class NetworkUpdateFixture : public Base {
protected:
    // The display alone (for an updater in another process, say).
    void StartDisplay() { QUORVANE_START_TEST_DISPLAY(mDisplay); }

    // The updater, with the program's command line (an address given there
    // is connected by itself).
    void StartUpdater(const juce::String& commandLine = {})
    {
        if (mDisplay.GetDisplayName().empty())
            StartDisplay();
        if (this->IsSkipped())
            return;
        juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
        mJuce = std::make_unique<juce::ScopedJuceInitialiser_GUI>();
        mFake = std::make_unique<TestSupport::FakeDnsSd>();
        mApplication = std::make_unique<TestSupport::RecordingUpdaterApplication>(nullptr);
        mApplication->SetShutsDownProtobuf(false);
        mApplication->initialise(commandLine);
    }

    void StopUpdater()
    {
        if (mApplication != nullptr) {
            mApplication->shutdown();
            mApplication.reset();
        }
        mFake.reset();
        mJuce.reset();
    }

    UpdaterMainComponent& Main() { return dynamic_cast<UpdaterMainComponent&>(*mApplication->GetMainComponent()); }
    SystemUpdateComponent& Page() { return Main().GetSystemUpdatePage(); }
    ApplicationContext& Context() { return *mApplication->GetContext(); }

    TestSupport::TestDisplay mDisplay;
    std::unique_ptr<juce::ScopedJuceInitialiser_GUI> mJuce;
    std::unique_ptr<TestSupport::FakeDnsSd> mFake;
    std::unique_ptr<TestSupport::RecordingUpdaterApplication> mApplication;
};

} // namespace Quorvane::Common
