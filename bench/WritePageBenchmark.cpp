// A performance write from the front panel, from Enter (pressed and
// released: the click) on the write page's overwrite confirmation to its
// completion popup, as the panel's thread runs
// it: the object-tree write lock held, the write once the sub-rate side has
// taken every queued edit, the categories and the name into the record, the
// record and its stored file replaced, the undo history cleared, the
// completion popup and the next page drawn. Against the sound library's own
// `WriteToDatabase` of the same performance over the same record, under the
// same lock, in the same run.
//
// The program's own set-up (bench/PerformancePathRig.h) with its unpaced
// driver running periods on a thread of its own, the default performance
// conformed to the product's four layers and sounding, the product object
// with its root object, the sound library on the rig's data root, and the
// product's front panel with its system pages on a screen whose commands go
// nowhere. The panel's thread does not run: its queued work runs here, as it
// would there, after each input. The popup is hidden and the confirmation
// opened again between iterations, untimed.
//
// Both writes end in flushes of the data root's file system, whose cost
// follows whatever else writes to that disk and drifts over seconds; run one
// side's repetitions all before the other's and the ratio measures that
// drift. So the repetitions of the two are randomly interleaved unless the
// command line says otherwise (`--benchmark_enable_random_interleaving=false`).

#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "Bank/Performance.h"
#include "Bank/SstManager.h"
#include "Bank/SstStateMachine.h"
#include "Database/SoundLibrary.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/EngineDriver.h"
#include "Engine/Product/ProductBaseWithBonjour.h"
#include "PerformancePathRig.h"
#include "Products/Common/MainLib/Panel/PageNumbers.h"
#include "Products/Common/MainLib/Panel/WriteScreenPage.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8FrontPanel.h"
#include "Products/Tessal8/Product/Tessal8Conformance.h"
#include "Products/Tessal8/Product/Tessal8Product.h"
#include "Storage/ServerObject.h"
#include "UI/Panel/Hardware/PanelObjectScreenHardware.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectLed.h"
#include "tests/TestSupport/ColourOnlyLed.h"
#include "UI/Panel/PanelScreenPageManager.h"
#include "rpcz/Server/Server.h"

namespace {

using namespace Quorvane;
using QuorvaneBench::PerformancePathRig;

constexpr int kWriteInput = 5;
constexpr int kEnterInput = 9;

class WritePath {
public:
    WritePath()
    {
        if (!mRig.IsStarted()) {
            mError = mRig.Error();
            return;
        }
        mPerformance = mRig.GetDefaultPerformance();
        SoundLibrary* library = SoundLibrary::GetInstance();
        if (mPerformance == nullptr || library == nullptr || !library->OpenDatabase()) {
            mError = "no performance or sound database";
            return;
        }
        Context& context = mRig.GetContext();
        {
            ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
            Tessal8::Tessal8Conformance().ConformRecalledPerformance(*mPerformance);
            // The panel finds the current performance as "Object".
            mPerformance->SetName("Object");
            if (Object* name = mPerformance->FindChildByName("Name"))
                name->SetValue(ParameterValue("Bench Write"), Object::DIRECT);
        }
        ProductBaseWithBonjour::Install(context, &mProduct);
        mProduct.CreateRootObject(mRoot);
        mRoot.AddChildObject(&mCurrentPerformance);
        mCurrentPerformance.AddChildObject(mPerformance);

        mDriver = std::make_unique<UnpacedEngineDriver>(mRig.GetSchedule());
        if (!mDriver->Start()) {
            mError = "the audio threads did not start";
            return;
        }
        mRig.MakeDefaultPerformanceCurrentWhileRunning(*mDriver);
        if (!PerformancePathRig::RunPeriodsUntil(*mDriver, [&] {
                return mRig.GetSoundingTracks().GetCurrentPerformance() == mPerformance &&
                       mPerformance->GetState() == SstStateMachine::Active;
            })) {
            mError = "the performance did not become active";
            return;
        }
        mPeriods = std::thread([this] {
            while (!mStop.load(std::memory_order_acquire))
                mDriver->RunPeriods(1);
        });

        mPanel = std::make_unique<Tessal8Panel::FrontPanel>(nullptr, 0);
        mPanel->SetServer(&mServer);
        mScreen = std::make_unique<PanelObjectScreenHardware<128, 64>>(
            mPanel.get(), 0, CommonPanel::kPageCount, [this](const std::vector<std::uint8_t>& bytes) {
                mScreenBytes += bytes.size();
            });
        for (int i = 0; i < mPanel->GetInputCount(); ++i)
            mInputs.push_back(std::make_unique<PanelObjectInput>(mPanel.get(), i));
        for (int i = 0; i < mPanel->GetLedCount(); ++i)
            mLeds.push_back(std::make_unique<Testing::ColourOnlyLed>(mPanel.get(), i, false));
        {
            ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
            mPanel->CreatePages();
        }
        mPanel->Start(false);
        Service();
        mPage = dynamic_cast<CommonPanel::WriteScreenPage*>(
            mScreen->GetPageManager().GetPage(CommonPanel::kWritePage));
        if (mPage == nullptr) {
            mError = "no write page";
            return;
        }
        // The first write makes the record; the timed ones overwrite it.
        OpenConfirmation();
        if (!mPage->GetConfirmation().IsShown()) {
            mError = "the write page offered nothing to write";
            return;
        }
        Switch(kEnterInput, true);
        Switch(kEnterInput, false);
        mRowId = RecordOf();
        if (mRowId == 0 || !mPage->GetMessagePopup().IsShown())
            mError = "the first write did not complete";
        HidePopup();
    }

    ~WritePath()
    {
        Context& context = mRig.GetContext();
        if (mPanel != nullptr) {
            mPanel->Stop();
            ObjectTreeLock::WriteGuard tree(context.GetObjectTreeLock());
            mScreen.reset();
            mLeds.clear();
            mInputs.clear();
        }
        mPanel.reset();
        mStop.store(true, std::memory_order_release);
        if (mPeriods.joinable())
            mPeriods.join();
        if (mDriver && mDriver->IsRunning())
            mDriver->Stop();
        mCurrentPerformance.RemoveChildObjects(0, mCurrentPerformance.GetNumChildren(), false);
        while (mRoot.GetNumChildren() > 0)
            mRoot.RemoveChildObjects(mRoot.GetNumChildren() - 1, 1, false);
        if (mRig.IsStarted())
            ProductBaseWithBonjour::Install(context, nullptr);
    }

    const std::string& Error() const { return mError; }

    // Untimed: the write page shown and its overwrite confirmation open.
    void OpenConfirmation()
    {
        {
            ObjectTreeLock::WriteGuard tree(mRig.GetContext().GetObjectTreeLock());
            mScreen->GetPageManager().ShowPage(PageLocation{CommonPanel::kUtilityPage, 0, -1, -1}, false);
        }
        Switch(kWriteInput, true);
        Switch(kWriteInput, false);
        Switch(kWriteInput, true);
        Switch(kWriteInput, false);
    }
    // Timed: Enter (the click is its release), until the completion popup
    // shows. False when the write did not complete.
    bool ClickEnter()
    {
        Switch(kEnterInput, true);
        Switch(kEnterInput, false);
        return mPage->GetMessagePopup().IsShown();
    }
    void HidePopup()
    {
        ObjectTreeLock::WriteGuard tree(mRig.GetContext().GetObjectTreeLock());
        mPage->GetMessagePopup().HideNow();
    }
    bool IsConfirming() const { return mPage->GetConfirmation().IsShown(); }

    // The reference: the library's write of the same performance over its
    // record, under the tree lock.
    bool WriteDirectly()
    {
        ObjectTreeLock::WriteGuard tree(mRig.GetContext().GetObjectTreeLock());
        return mPerformance->WriteToDatabase(mRowId, nullptr) == mRowId;
    }

private:
    void Switch(int input, bool pressed)
    {
        mPanel->HandleSwitchInput(mPanel->GetInput(input), pressed ? 1 : 0);
        Service();
    }
    void Service()
    {
        for (int turn = 0; turn < 4; ++turn)
            mPanel->GetThread().ServiceOnce();
    }
    std::int64_t RecordOf() const
    {
        const std::int64_t own = mPerformance->GetDatabaseRowId();
        return own != 0 ? own : mPerformance->GetCopiedFromDatabaseRowId();
    }

    PerformancePathRig mRig;
    Tessal8::Product mProduct;
    ServerObject mRoot{""};
    ServerObject mCurrentPerformance{"Current Performance"};
    Server mServer{mRoot, "_writebench._tcp"};
    Performance* mPerformance = nullptr;
    std::unique_ptr<UnpacedEngineDriver> mDriver;
    std::thread mPeriods;
    std::atomic<bool> mStop{false};
    std::unique_ptr<Tessal8Panel::FrontPanel> mPanel;
    std::unique_ptr<PanelObjectScreenHardware<128, 64>> mScreen;
    std::vector<std::unique_ptr<PanelObjectInput>> mInputs;
    std::vector<std::unique_ptr<Testing::ColourOnlyLed>> mLeds;
    CommonPanel::WriteScreenPage* mPage = nullptr;
    std::size_t mScreenBytes = 0;
    std::int64_t mRowId = 0;
    std::string mError;
};

// Made at the first benchmark's start, ended before the program's statics.
std::unique_ptr<WritePath> gPath;

WritePath* SharedPath(benchmark::State& state)
{
    if (gPath == nullptr)
        gPath = std::make_unique<WritePath>();
    WritePath* path = gPath.get();
    if (!path->Error().empty()) {
        state.SkipWithError(("ERROR: " + path->Error()).c_str());
        return nullptr;
    }
    return path;
}

void BM_WritePageEnterToCompletion(benchmark::State& state)
{
    WritePath* path = SharedPath(state);
    if (path == nullptr)
        return;
    for (auto _ : state) {
        state.PauseTiming();
        path->OpenConfirmation();
        if (!path->IsConfirming()) {
            state.SkipWithError("ERROR: no overwrite confirmation");
            break;
        }
        state.ResumeTiming();
        const bool done = path->ClickEnter();
        state.PauseTiming();
        path->HidePopup();
        state.ResumeTiming();
        if (!done) {
            state.SkipWithError("ERROR: the write did not complete");
            break;
        }
    }
}
BENCHMARK(BM_WritePageEnterToCompletion)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_LibraryWriteToDatabase(benchmark::State& state)
{
    WritePath* path = SharedPath(state);
    if (path == nullptr)
        return;
    for (auto _ : state) {
        if (!path->WriteDirectly()) {
            state.SkipWithError("ERROR: the library's write failed");
            break;
        }
    }
}
BENCHMARK(BM_LibraryWriteToDatabase)->Unit(benchmark::kMillisecond)->UseRealTime();

} // namespace

int main(int argc, char** argv)
{
    // The default goes first, so that the command line's own setting wins.
    std::string interleaved = "--benchmark_enable_random_interleaving=true";
    std::vector<char*> arguments(argv, argv + argc);
    arguments.insert(arguments.begin() + 1, interleaved.data());
    arguments.push_back(nullptr);
    int count = argc + 1;
    benchmark::Initialize(&count, arguments.data());
    if (benchmark::ReportUnrecognizedArguments(count, arguments.data()))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    gPath.reset();
    benchmark::Shutdown();
    return 0;
}
