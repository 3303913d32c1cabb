// The updater's application in a process of its own, for the network update
// tests that kill the updater (SIGKILL) in the middle of an update. It is
// started as the program starts with an instrument's address on its
// command line, so it connects by itself, on the display and home that its
// environment names (the test's), with the fake DNS-SD library. Once it has
// joined and the update page is in IDLE, it presses Start on a package of
// the tests (its root file system of <rootfs bytes>, its time estimate
// <estimate>), and says on standard output what the page does:
// "updater: joined", then "updater: state N" for each state entered. It ends
// by itself after three minutes at most.
//
//   NetworkUpdateUpdaterProcess <address> <rootfs bytes> <estimate text>

#include <juce_gui_extra/juce_gui_extra.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "Products/Common/Applications/Source/ApplicationContext.h"
#include "Products/Common/Applications/Source/SystemUpdateComponent.h"
#include "Products/Common/Applications/Source/UpdaterMainComponent.h"
#include "TestSupport/Updater/FakeDnsSd.h"
#include "TestSupport/Updater/MessageLoop.h"
#include "TestSupport/Updater/UpdatePackages.h"
#include "TestSupport/Updater/UpdaterApplicationFixture.h"

int main(int argc, char** argv)
{
    using namespace Quorvane;
    using Common::SystemUpdateComponent;
    if (argc != 4) {
        std::fprintf(stderr, "usage: %s <address> <rootfs bytes> <estimate text>\n", argv[0]);
        return 2;
    }
    const std::size_t rootfsBytes = std::strtoull(argv[2], nullptr, 10);
    juce::JUCEApplicationBase::createInstance = []() -> juce::JUCEApplicationBase* { return nullptr; };
    int status = 0;
    {
        juce::ScopedJuceInitialiser_GUI juce;
        TestSupport::FakeDnsSd fake;
        auto application = std::make_unique<TestSupport::RecordingUpdaterApplication>(nullptr);
        application->SetShutsDownProtobuf(false);
        application->initialise(juce::String("--connect ") + juce::String(argv[1]));
        SystemUpdateComponent& page =
            dynamic_cast<Common::UpdaterMainComponent&>(*application->GetMainComponent()).GetSystemUpdatePage();
        const bool joined = TestSupport::RunMessageLoopUntil(
            [&] {
                return application->GetContext()->IsConnected() && !page.GetThread().isThreadRunning() &&
                       page.GetCurrentState() == SystemUpdateComponent::kIdle && page.GetStartButton().isVisible();
            },
            std::chrono::seconds(60));
        if (joined) {
            std::printf("updater: joined\n");
            std::fflush(stdout);
            page.SetStateObserver([](int state) {
                std::printf("updater: state %d\n", state);
                std::fflush(stdout);
            });
            page.SetPackageSource(std::make_unique<TestSupport::MemoryUpdatePackage>(
                TestSupport::StandardEntries(rootfsBytes, argv[3])));
            page.buttonClicked(&page.GetStartButton());
            // Until the test kills it.
            TestSupport::RunMessageLoopUntil([] { return false; }, std::chrono::minutes(3));
        } else {
            std::fprintf(stderr, "ERROR: the updater did not join the instrument at %s\n", argv[1]);
            status = 1;
        }
        application->shutdown();
    }
    return status;
}
