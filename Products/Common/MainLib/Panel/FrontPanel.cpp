#include "Products/Common/MainLib/Panel/FrontPanel.h"

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "Bank/Performance.h"
#include "Engine/Context/Context.h"
#include "Engine/Context/ObjectTreeLock.h"
#include "Engine/Preferences/SystemPreferences.h"
#include "Engine/Product/ProductBaseWithBonjour.h"
#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Products/Common/MainLib/CommonProduct.h"
#include "Products/Common/MainLib/CommonRootObject.h"
#include "Products/Common/MainLib/Panel/ArpeggiatorSection.h"
#include "Products/Common/MainLib/Panel/CommonInputNames.h"
#include "Products/Common/MainLib/Panel/ControllersSection.h"
#include "Products/Common/MainLib/Panel/EffectsSection.h"
#include "Products/Common/MainLib/Panel/EnvelopeSection.h"
#include "Products/Common/MainLib/Panel/FactoryTestPageInterface.h"
#include "Products/Common/MainLib/Panel/FavoritesSection.h"
#include "Products/Common/MainLib/Panel/FilterSection.h"
#include "Products/Common/MainLib/Panel/FrontPanelLookups.h"
#include "Products/Common/MainLib/Panel/LfoSection.h"
#include "Products/Common/MainLib/Panel/ModKnobsSection.h"
#include "Products/Common/MainLib/Panel/ModPageInterface.h"
#include "Products/Common/MainLib/Panel/ModulatorPagesInterfaces.h"
#include "Products/Common/MainLib/Panel/OctaveSection.h"
#include "Products/Common/MainLib/Panel/PerformPageInterface.h"
#include "Products/Common/MainLib/Panel/RandomizePageInterface.h"
#include "Products/Common/MainLib/Panel/SequencerLanePageInterface.h"
#include "Products/Common/MainLib/Panel/SequencerSection.h"
#include "Products/Common/MainLib/Panel/SoundBrowserPageInterface.h"
#include "Products/Common/MainLib/Panel/UtilityPageInterface.h"
#include "Products/Common/MainLib/Panel/WritePageInterface.h"
#include "Products/Tessal8/MainLib/Panel/Tessal8PanelCalibration.pb.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "System/SystemUtil.h"
#include "UI/Panel/Hardware/PanelHardwareDelegate.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectLed.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelObjectSliderBinding.h"
#include "UI/Panel/PanelScreenPageBase.h"
#include "UI/Panel/PanelSectionEnables.h"
#include "UI/Panel/PanelSectionNavigation.h"
#include "UI/Panel/PanelSectionSelectLayers.h"
#include "UI/Panel/RememberedPathLookup.h"
#include "UI/Panel/TimedPopupMessage.h"
#include "rpcz/Server/Server.h"

namespace Quorvane::CommonPanel {

namespace {

constexpr int kAlignCentred = FrameBufferGraphicsInterface::kAlignCentre | FrameBufferGraphicsInterface::kAlignMiddle;
constexpr int kShutdownStepFadeMs = 50;
constexpr int kShutdownOtherFadeMs = 100;
constexpr int kShutdownPauseMs = 100;
constexpr int kShutdownSteps = 15;
constexpr int kQuickFadeMs = 15;
constexpr int kQuickSleepMs = 10;
constexpr int kFinalBlinkMs = 1500;
constexpr float kFinalBlinkLow = 0.15f;
constexpr float kFinalBlinkHigh = 0.75f;
// The loading display.
constexpr PanelRect kLoadingWindow{4, 6, 120, 54};
constexpr PanelRect kLoadingText{5, 15, 118, 13};
constexpr int kLoadingBarHalf = 51;
constexpr int kLoadingBarY = 30;
constexpr int kLoadingBarWidth = 102;
constexpr int kLoadingBarHeight = 12;

Object* Child(Object* object, const char* name)
{
    return FindObjectByPathRemembered(object, name);
}

ServerObject* AsServer(Object* object)
{
    return AsServerObject(object);
}

} // namespace

// ----- Listeners. -----

void FrontPanel::TrackProgramListener::ChildChanged(Object* parent, int index, Object* child)
{
    if (FilterSection* filter = mPanel.GetFilterSection())
        filter->ForgetRememberedSettings();
    if (auto* perform = mPanel.FindPage<PerformPageInterface>(kPerformPage))
        perform->RebindTracksFields();
    PanelSectionSelectLayers* layers = mPanel.GetLayersSection();
    if (layers != nullptr && layers->GetSelected() == mLayer) {
        if (FavoritesSection* favorites = mPanel.GetFavoritesSection())
            favorites->CancelLanePresetSelection(true);
        mPanel.BindToCurrentLayer();
    }
}

void FrontPanel::CurrentPatchListener::ChildAdded(Object* parent, int index, int count)
{
    // Not inside the notification: the patch list is still being changed.
    FrontPanel& panel = mPanel;
    panel.GetEngineContext().GetSubrateTaskQueue().Post(&mTaskOwner, [&panel] { panel.BindToCurrentLayer(); });
}

void FrontPanel::EffectPresetChangeListener::ObjectDatabaseIdChanged(Object* object)
{
    if (auto* mod = mPanel.FindPage<ModPageInterface>(kModPage))
        mod->EffectChanged(mSlot);
    if (auto* effects = mPanel.FindPage<EffectsPageInterface>(kEffectsPage))
        effects->EffectTypeChanged(GetServerObject(), mSlot);
}

void FrontPanel::KnobModeListener::ObjectValueChanged(Object* object)
{
    mPanel.FollowKnobMode();
}

// ----- The loading display. -----

FrontPanel::LoadingSoundDataProgressListener::LoadingSoundDataProgressListener(FrontPanel& panel)
    : mPanel(panel)
    , mDrawSignal(std::make_unique<PanelThread::Signal>(panel.GetThread(), [this] { Draw(); }))
{
}

FrontPanel::LoadingSoundDataProgressListener::~LoadingSoundDataProgressListener()
{
    mValueListener.SetServerObject(nullptr, false);
    SetServerObject(nullptr, false);
    mDrawSignal.reset();
}

void FrontPanel::LoadingSoundDataProgressListener::Watch(ServerObject* progress)
{
    SetServerObject(progress, false);
    if (progress == nullptr)
        return;
    for (int i = 0; i < progress->GetNumChildren(); ++i)
        TakeUp(AsServer(progress->GetChildObject(i)));
}

void FrontPanel::LoadingSoundDataProgressListener::TakeUp(ServerObject* item)
{
    if (item == nullptr || std::string(item->GetName()) != kLoadingItemName)
        return;
    mValueListener.SetServerObject(item, false);
    ItemChanged();
}

void FrontPanel::LoadingSoundDataProgressListener::ChildAdded(Object* parent, int index, int count)
{
    for (int i = index; i < index + count; ++i)
        TakeUp(AsServer(parent->GetChildObject(i)));
}

void FrontPanel::LoadingSoundDataProgressListener::ChildRemoved(Object* parent, int index, int count)
{
    // The item may be among those going: it is looked for again.
    ServerObject* watched = mValueListener.GetServerObject();
    if (watched == nullptr)
        return;
    for (int i = 0; i < parent->GetNumChildren(); ++i) {
        if (parent->GetChildObject(i) == watched)
            return;
    }
    mValueListener.SetServerObject(nullptr, true);
    ItemGone();
}

void FrontPanel::LoadingSoundDataProgressListener::ValueListener::ObjectValueChanged(Object* object)
{
    mOwner.ItemChanged();
}

void FrontPanel::LoadingSoundDataProgressListener::ValueListener::ObjectDeleted(Object* object)
{
    ServerObjectListener::ObjectDeleted(object);
    mOwner.ItemGone();
}

void FrontPanel::LoadingSoundDataProgressListener::ItemChanged()
{
    ServerObject* item = mValueListener.GetServerObject();
    if (item == nullptr)
        return;
    const ParameterValue value = item->GetValue();
    mPercent.store(value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0, std::memory_order_release);
    // Inputs stop at once; the display follows on the panel's thread.
    mPresent.store(true, std::memory_order_release);
    mPanel.SetInputBlocked(kBlockSoundDataLoading, true);
    mDrawSignal->Raise();
}

void FrontPanel::LoadingSoundDataProgressListener::ItemGone()
{
    mPresent.store(false, std::memory_order_release);
    mDrawSignal->Raise();
}

void FrontPanel::LoadingSoundDataProgressListener::Draw()
{
    PanelObjectScreen* screen = mPanel.GetMainScreen();
    const bool present = mPresent.load(std::memory_order_acquire);
    if (!present) {
        if (mShowing) {
            mShowing = false;
            mShownPercent = -1;
            ScreenDrawScope scope(screen);
            if (scope.Draws()) {
                screen->HideLayer(1);
                screen->SetDrawLayer(0);
            }
        }
        // Only this reason goes (also when the item went before its display
        // was drawn): the panel stopping or a client's request keep
        // blocking.
        mPanel.SetInputBlocked(kBlockSoundDataLoading, false);
        return;
    }
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    if (!mShowing) {
        mShowing = true;
        mPanel.DismissPopups();
        screen->SetDrawLayer(1);
        screen->SetLayerWindow(kLoadingWindow);
        screen->ShowLayer(1);
        screen->ClearScreen();
        screen->SetDrawColour(1);
        screen->SetFont(0);
        screen->FillRect(kLoadingWindow, 0);
        screen->DrawText(kLoadingItemName, kLoadingText, kAlignCentred, true, false, false);
    }
    const int percent = std::clamp(mPercent.load(std::memory_order_acquire), 0, 100);
    if (percent == mShownPercent)
        return;
    mShownPercent = percent;
    screen->SetDrawLayer(1);
    const PanelRect bar{screen->GetWidth() / 2 - kLoadingBarHalf, kLoadingBarY, kLoadingBarWidth, kLoadingBarHeight};
    screen->FillRect(bar, 1);
    if (percent < 100)
        screen->ClearRect(PanelRect{bar.x + 1 + percent, bar.y + 1, 100 - percent, bar.height - 2});
}

// ----- Construction. -----

FrontPanel::FrontPanel(PanelHardwareDelegate* delegate, int panelMode, int inputCount, int ledCount)
    : PanelBase(panelMode)
    , mDelegate(delegate)
    , mEffectsEnableSection(this)
    , mPatchSequenceListener(*this)
    , mCurrentPatchListener(*this)
    , mAftertouchSignal(std::make_unique<PanelThread::Signal>(GetThread(), [this] {
        HandleAnalogInput(GetInput(kAftertouchInput), false, mAftertouch.load(std::memory_order_acquire));
    }))
{
    SetInputCount(inputCount);
    SetLedCount(ledCount);
    SetScreenCount(1);
    for (int i = 0; i < inputCount; ++i)
        SetInputName(i, kUnnamed, kUnnamed);
    SetEnterInput(kEnterInput);
    SetShiftInput(kShiftInput);
    SetShiftLed(kShiftLed);
    for (const InputName& name : GetCommonInputNames()) {
        if (name.input < inputCount)
            NameInput(name.input, name.name, name.shifted);
    }
}

FrontPanel::~FrontPanel()
{
    mAftertouchSignal.reset();
    InstallUpdateScreen(false);
    mPatchSequenceListener.Stop(true);
    ObjectTreeLock::WriteGuard tree(GetEngineContext().GetObjectTreeLock());
    mKnobModeListener.SetServerObject(nullptr, false);
    mLoadingListener.reset();
    mEffectPresetListeners.clear();
    mTrackProgramListeners.clear();
    mPopup.reset();
    mVolumeBinding.reset();
}

void FrontPanel::NameInput(int input, const char* name, const char* shifted)
{
    SetInputName(input, name, shifted);
}

void FrontPanel::CreatePages()
{
    SetUpCommonPages(*this, mPopup);
}

// ----- Set-up and stop. -----

void FrontPanel::Setup()
{
    if (ServerObject* volume = LookUp("|Main Output|Volume")) {
        mVolumeBinding = std::make_unique<PanelObjectSliderBinding>(this, kVolumeInput, 0, volume,
                                                                    PanelObjectSliderBinding::kQuantize, -1, -1);
    }
    InstallUpdateScreen(true);
    if (GetPanelMode() != 0) {
        ShowPage(kFactoryTestPage, 0, -1);
        return;
    }
    PanelSectionSelectLayers* layers = GetLayersSection();
    const int layerCount = layers != nullptr ? layers->GetCount() : 0;
    mTrackProgramListeners.clear();
    for (int i = 0; i < layerCount; ++i)
        mTrackProgramListeners.push_back(std::make_unique<TrackProgramListener>(*this, i));
    mEffectPresetListeners.clear();
    for (int i = 0; i < kEffectSlotCount; ++i)
        mEffectPresetListeners.push_back(std::make_unique<EffectPresetChangeListener>(*this, i));
    mLoadingListener = std::make_unique<LoadingSoundDataProgressListener>(*this);
    mLoadingListener->Watch(LookUp("|Progress"));
    AttachSections();
    if (FilterSection* filter = GetFilterSection())
        filter->PrepareLayers(layerCount);
    if (auto* utility = FindPage<UtilityPageInterface>(kUtilityPage))
        utility->BindToSystemObjects(LookUp("|System Preferences"), LookUp("|Meters"), GetProductRoot());
    ShowPage(kPerformPage, 0, 0);
    if (auto* utility = FindPage<UtilityPageInterface>(kUtilityPage))
        utility->RunStartupCheck();
    // "Panel Knob Mode" applies from now on, and follows its changes.
    if (CommonRootObject* root = GetProductRoot())
        mKnobModeListener.SetServerObject(&root->GetPanelKnobMode(), false);
    FollowKnobMode();
    // The first binding (at the panel base's start) came before the
    // listeners above existed.
    UpdatePerformanceObjects();
    PublishMidiTakes();
}

void FrontPanel::ReleaseInputBindings()
{
    ObjectTreeLock::WriteGuard tree(GetEngineContext().GetObjectTreeLock());
    mVolumeBinding.reset();
}

void FrontPanel::Stop()
{
    mPatchSequenceListener.Stop(true);
    InstallUpdateScreen(false);
    ObjectTreeLock::WriteGuard tree(GetEngineContext().GetObjectTreeLock());
    mStopping = true;
    mKnobModeListener.SetServerObject(nullptr, false);
    if (FavoritesSection* favorites = GetFavoritesSection()) {
        favorites->CancelBankSelect();
        favorites->CancelLanePresetSelection(true);
    }
    PanelBase::Stop();
    for (int page = 0; page <= kHelpPage; ++page) {
        if (PanelScreenPageBase* found = GetPage(page))
            found->UnbindObjects();
    }
}

void FrontPanel::Sleep(int milliseconds)
{
    if (mSleep)
        mSleep(milliseconds);
    else
        std::this_thread::sleep_for(std::chrono::milliseconds(milliseconds));
}

void FrontPanel::ShowShutdownScreen(bool quick)
{
    ObjectTreeLock& treeLock = GetEngineContext().GetObjectTreeLock();
    {
        ObjectTreeLock::WriteGuard tree(treeLock);
        if (PanelObjectScreen* screen = GetMainScreen()) {
            std::lock_guard lock(screen->GetScreenLock());
            if (!screen->IsSuspended()) {
                const PanelRect whole{0, 0, screen->GetWidth(), screen->GetHeight()};
                screen->SetDrawLayer(1);
                screen->SetLayerWindow(whole);
                screen->ShowLayer(1);
                screen->ClearScreen();
                screen->SetFont(0);
                screen->DrawText(kShutdownText, whole, kAlignCentred, true, false, false);
                screen->SetSuspended();
            }
        }
        for (int i = 0; i < GetLedCount(); ++i) {
            PanelObjectLed* led = GetLed(i);
            if (led == nullptr)
                continue;
            if (i >= kFirstStepLed && i <= kLastStepLed)
                led->SetColour(kShutdownStepFadeMs, LedColour::On());
            else
                led->SetColour(kShutdownOtherFadeMs, LedColour::Off());
        }
    }
    Sleep(kShutdownPauseMs);
    for (int i = 0; i < kShutdownSteps; ++i) {
        int fade = kQuickFadeMs;
        int pause = kQuickSleepMs;
        if (!quick) {
            const double t = std::exp(i * std::log(12.0) / 14.0);
            fade = static_cast<int>(std::floor(t * 10.0 * 1.5));
            pause = static_cast<int>(std::floor(t * 10.0));
        }
        {
            ObjectTreeLock::WriteGuard tree(treeLock);
            if (PanelObjectLed* led = GetLed(kLastStepLed - i))
                led->SetColour(fade, LedColour::Off());
        }
        Sleep(pause);
    }
    ObjectTreeLock::WriteGuard tree(treeLock);
    if (PanelObjectLed* led = GetLed(kFirstStepLed)) {
        const LedColour low = LedColour::On().Scaled(kFinalBlinkLow);
        const LedColour high = LedColour::On().Scaled(kFinalBlinkHigh);
        led->SetBlink(kFinalBlinkMs, kFinalBlinkMs, low.red, low.green, low.blue, high.red, high.green, high.blue);
    }
}

void FrontPanel::InstallUpdateScreen(bool install)
{
    if (install == mUpdateScreenInstalled)
        return;
    mUpdateScreenInstalled = install;
    if (!install) {
        SystemUtil::SetUpdateScreenFunction(nullptr);
        return;
    }
    SystemUtil::SetUpdateScreenFunction([this](const std::string& version, const std::string& estimate) {
        RunWithPanel([this, version, estimate] { ShowSoftwareUpdateScreen(version, estimate); }, kPanelCallTimeoutMs);
    });
}

// ----- Binding. -----

Object* FrontPanel::GetTrackContent(int layer) const
{
    auto* self = const_cast<FrontPanel*>(this);
    PanelSectionSelectLayers* layers = self->GetLayersSection();
    ServerObject* tracks = layers != nullptr ? layers->GetServerObject() : nullptr;
    return FindObjectByPathRemembered(tracks != nullptr ? tracks->GetChildObject(layer) : nullptr, "Object");
}

ServerObject* FrontPanel::GetCurrentTrackObject()
{
    PanelSectionSelectLayers* layers = GetLayersSection();
    return layers != nullptr ? AsServer(GetTrackContent(layers->GetSelected())) : nullptr;
}

void FrontPanel::RebindTrackProgramListeners()
{
    for (const auto& listener : mTrackProgramListeners)
        listener->SetServerObject(GetPerformanceObject() != nullptr ? AsServer(GetTrackContent(listener->GetLayer()))
                                                                    : nullptr,
                                  false);
}

void FrontPanel::UpdatePerformanceObjects()
{
    if (mStopping)
        return;
    PanelBase::UpdatePerformanceObjects();
    ServerObject* tracks = GetPerformanceObject() != nullptr ? AsServer(GetPerformanceTracks()) : nullptr;
    if (PanelSectionSelectLayers* layers = GetLayersSection())
        layers->SetServerObject(tracks, false);
    if (PanelSectionEnables* enables = GetLayersEnableSection())
        enables->SetServerObject(tracks, false);
    BindToCurrentLayer();
    if (FavoritesSection* favorites = GetFavoritesSection())
        favorites->CancelLanePresetSelection(false);
    RebindTrackProgramListeners();
    if (auto* write = FindPage<WritePageInterface>(kWritePage))
        write->PerformanceChanged();
    if (mCompareReload)
        return;
    RestorePanelState();
    if (FilterSection* filter = GetFilterSection())
        filter->ForgetRememberedSettings();
    if (auto* write = FindPage<WritePageInterface>(kWritePage))
        write->Reset();
    if (auto* lanes = FindPage<SequencerLanePageInterface>(kSequencerLanePage))
        lanes->Reset();
    if (IsHistoryEmpty())
        ShowPage(kPerformPage, 0, 0);
}

void FrontPanel::BindToCurrentLayer()
{
    if (mRestorePending) {
        mRestorePending = false;
        if (auto* browser = FindPage<SoundBrowserPageInterface>(kSoundBrowserPage))
            browser->RestoreFromOriginalBufferToObject();
    }
    Object* performance = GetPerformanceObject();
    PanelSectionSelectLayers* layers = GetLayersSection();
    Object* track = performance != nullptr && layers != nullptr ? GetTrackContent(layers->GetSelected()) : nullptr;
    Object* program = Child(track, "Program");
    Object* patches = Child(program, "Patches");
    Object* patch = FindObjectByPathRemembered(patches, "0|Object");
    Object* voice = Child(patch, "Voice");
    if (voice == nullptr) {
        UnbindAll();
        PublishMidiTakes();
        return;
    }
    mCurrentPatchListener.SetServerObject(AsServer(patches), false);
    BindSectionsToPatch(performance, track, program, patch, voice);
    PublishMidiTakes();
}

void FrontPanel::BindSectionsToPatch(Object* performance, Object* track, Object* program, Object* patch,
                                     Object* voice)
{
    mPatchSequenceListener.SetServerObject(AsServer(patch), false);
    mPatchSequenceListener.RefreshCurrentStepsFromPatch();
    Object* modulators = Child(voice, "Modulators");
    if (LfoSection* lfo = GetLfoSection())
        lfo->SetServerObject(AsServer(modulators), false);
    if (EnvelopeSection* envelope = GetEnvelopeSection())
        envelope->SetServerObject(AsServer(modulators), false);
    if (FilterSection* filter = GetFilterSection())
        filter->SetServerObject(AsServer(Child(voice, "Filter")), false);
    ServerObject* insertEffects = AsServer(FindObjectByPathRemembered(track, "Program|Effect Rack|Insert Effects"));
    EffectsSection* effects = GetEffectsSection();
    if (effects != nullptr)
        effects->SetServerObject(insertEffects, false);
    mEffectsEnableSection.SetServerObject(insertEffects, false);
    for (const auto& listener : mEffectPresetListeners)
        listener->SetServerObject(effects != nullptr ? AsServer(effects->GetChildObject(listener->GetSlot())) : nullptr,
                                  false);
    if (ArpeggiatorSection* arpeggiator = GetArpeggiatorSection())
        arpeggiator->SetServerObject(AsServer(Child(track, "Arpeggiator")), false);
    if (FavoritesSection* favorites = GetFavoritesSection())
        favorites->LayerChanged();
    if (OctaveSection* octave = GetOctaveSection())
        octave->SetServerObject(AsServer(performance), false);
    PanelSectionSelectLayers* layers = GetLayersSection();
    if (auto* perform = FindPage<PerformPageInterface>(kPerformPage))
        perform->SetupForPerformance(performance, track, layers != nullptr ? layers->GetSelected() : 0);
    if (auto* mod = FindPage<ModPageInterface>(kModPage))
        mod->Bind(program, patch, voice);
    if (auto* randomize = FindPage<RandomizePageInterface>(kRandomizePage))
        randomize->Refresh();
    if (auto* amp = FindPageAsIs<AmpPageInterface>(kAmpPage))
        amp->SetObjects(Child(voice, "Amp"), Child(voice, "Output"),
                        GetVoiceModulatorObject(voice, GetAmpModulatorIndex()));
}

void FrontPanel::UnbindAll()
{
    const auto unbind = [](PanelServerObjectListener* section) {
        if (section != nullptr)
            section->SetServerObject(nullptr, false);
    };
    unbind(GetFilterSection());
    unbind(GetLfoSection());
    unbind(GetEnvelopeSection());
    unbind(GetFavoritesSection());
    unbind(GetArpeggiatorSection());
    unbind(GetOctaveSection());
    unbind(GetControllersSection());
    unbind(GetEffectsSection());
    unbind(&mEffectsEnableSection);
    mPatchSequenceListener.ServerObjectListener::SetServerObject(nullptr, false);
    mCurrentPatchListener.SetServerObject(nullptr, false);
    for (const auto& listener : mTrackProgramListeners)
        listener->SetServerObject(nullptr, false);
    for (const auto& listener : mEffectPresetListeners)
        listener->SetServerObject(nullptr, false);
    if (PanelScreenPageManager* pages = GetPageManager()) {
        for (int page = kPerformPage; page < pages->GetPageCount(); ++page) {
            if (PanelScreenPageBase* found = pages->GetPage(page))
                found->UnbindObjects();
        }
    }
}

void FrontPanel::UpdateSequenceSteps(const PatchStepState& stepState, bool changed)
{
    if (FavoritesSection* favorites = GetFavoritesSection())
        favorites->UpdateSequenceSteps(stepState, changed);
}

void FrontPanel::FollowKnobMode()
{
    CommonRootObject* root = GetProductRoot();
    if (root == nullptr)
        return;
    const ParameterValue mode = root->GetPanelKnobMode().GetValue();
    SetKnobMode(mode.GetType() == ParameterValue::INT ? mode.GetAsInt() : 0);
}

// ----- Pages. -----

PanelScreenPageManager* FrontPanel::GetPageManager() const
{
    PanelObjectScreen* screen = GetMainScreen();
    return screen != nullptr ? &screen->GetPageManager() : nullptr;
}

PanelScreenPageBase* FrontPanel::GetPage(int number) const
{
    PanelScreenPageManager* pages = GetPageManager();
    return pages != nullptr ? pages->GetPage(number) : nullptr;
}

PanelScreenPageBase* FrontPanel::GetPageAsIs(int number) const
{
    PanelScreenPageManager* pages = GetPageManager();
    return pages != nullptr ? pages->GetPageAsIs(number) : nullptr;
}

bool FrontPanel::IsPageShown(int number) const
{
    PanelScreenPageBase* page = GetPageAsIs(number);
    return page != nullptr && page->IsShown();
}

int FrontPanel::GetCurrentPageIndex() const
{
    PanelScreenPageManager* pages = GetPageManager();
    return pages != nullptr ? pages->GetCurrentPageIndex() : -1;
}

bool FrontPanel::IsHistoryEmpty() const
{
    PanelScreenPageManager* pages = GetPageManager();
    return pages == nullptr || pages->GetHistory().empty();
}

void FrontPanel::ShowPage(int page, int subPage, int field, bool keepHistory)
{
    PanelScreenPageManager* pages = GetPageManager();
    if (pages == nullptr || pages->GetPage(page) == nullptr)
        return;
    pages->ShowPage(PageLocation{page, subPage, field, -1}, keepHistory);
}

void FrontPanel::PopToFirstPage()
{
    PanelScreenPageManager* pages = GetPageManager();
    if (pages != nullptr && !pages->GetHistory().empty())
        pages->PopPage(false, true);
}

void FrontPanel::DismissPopups()
{
    PopToFirstPage();
    if (auto* mod = FindPage<ModPageInterface>(kModPage))
        mod->HidePopups();
    if (auto* write = FindPage<WritePageInterface>(kWritePage))
        write->HidePopups();
    if (auto* randomize = FindPage<RandomizePageInterface>(kRandomizePage))
        randomize->HidePopups();
}

void FrontPanel::SetNavigationIndicator(int buttonId)
{
    if (PanelSectionNavigation* navigation = GetNavigationSection())
        navigation->Select(buttonId, false);
}

void FrontPanel::ShowAutoPowerOffWarning(int minutesLeft)
{
    if (auto* utility = FindPage<UtilityPageInterface>(kUtilityPage))
        utility->ShowAutoPowerOffWarning(minutesLeft);
}

void FrontPanel::HideAutoPowerOffWarning(bool fromInput)
{
    if (auto* utility = FindPage<UtilityPageInterface>(kUtilityPage))
        utility->HideAutoPowerOffWarning(fromInput);
}

void FrontPanel::ShowSoftwareUpdateScreen(const std::string& version, const std::string& estimatedTime)
{
    if (mDelegate != nullptr)
        mDelegate->ShowSoftwareUpdateScreen(version, estimatedTime);
    else
        UnbindAll();
}

void FrontPanel::ShowSystemMessage(const std::string& text)
{
    if (mDelegate != nullptr)
        mDelegate->ShowSystemMessage(text);
    else
        UnbindAll();
}

// ----- Input dispatch. -----

void FrontPanel::ClearModPressedAlone()
{
    mModPressedAlone = false;
    ++mModConsumedCount;
}

void FrontPanel::Taken(PanelObjectInput* input, bool resetListeners)
{
    if (resetListeners)
        ResetInputListeners(input);
    else
        ClearEnterClickAndShiftTap();
}

bool FrontPanel::DispatchSwitch(PanelObjectInput* input, bool pressed)
{
    const int index = input->GetIndex();
    if (index == kModInput) {
        mModHeld = pressed;
        if (pressed) {
            mModPressedAlone = true;
            mModConsumedCount = 0;
        }
    }
    if (GetPanelMode() != 0) {
        PanelScreenPageBase* test = GetPage(kFactoryTestPage);
        if (test != nullptr && test->HandleSwitch(input, pressed))
            Taken(input, false);
        else
            PanelBase::HandleSwitch(input, pressed);
        return true;
    }
    if (GetPerformanceObject() == nullptr) {
        // Swallowed; only the modifiers keep their state.
        if (input->IsShiftInput() || input->IsEnterInput())
            PanelBase::HandleSwitch(input, pressed);
        return true;
    }
    // The pages, looked up once for the whole walk.
    PanelScreenPageManager* pages = GetPageManager();
    const auto page = [pages](int number) { return pages != nullptr ? pages->GetPage(number) : nullptr; };
    bool taken = false;
    if (PanelScreenPageBase* textEdit = page(kTextEditPage); textEdit != nullptr && textEdit->IsShown())
        taken = textEdit->HandleSwitch(input, pressed);
    if (!taken) {
        if (PanelScreenPageBase* utility = page(kUtilityPage))
            taken = utility->HandleSwitch(input, pressed);
    }
    if (!taken && !input->IsEnterInput()) {
        if (PanelScreenPageBase* lanesPage = page(kSequencerLanePage); lanesPage != nullptr && lanesPage->IsShown()) {
            auto* lanes = CachedDynamicCast<SequencerLanePageInterface>(lanesPage);
            if (lanes != nullptr && lanes->IsInModalState())
                return true;  // swallowed
        }
    }
    if (!taken) {
        if (PanelScreenPageBase* randomize = page(kRandomizePage))
            taken = randomize->HandleSwitch(input, pressed);
    }
    if (!taken) {
        if (PanelScreenPageBase* mod = page(kModPage))
            taken = mod->HandleSwitch(input, pressed);
    }
    if (!taken && pages != nullptr)
        taken = pages->ForwardSwitch(input, pressed);
    if (!taken) {
        if (PanelScreenPageBase* write = page(kWritePage))
            taken = write->HandleSwitch(input, pressed);
    }
    if (!taken) {
        if (FavoritesSection* favorites = GetFavoritesSection())
            favorites->OtherInputUsed(input);
    }
    if (taken)
        Taken(input, false);
    return taken;
}

void FrontPanel::FinishSwitch(PanelObjectInput* input, bool pressed)
{
    if (input->GetIndex() == kPerformInput && pressed && IsShifted()) {
        if (auto* perform = FindPage<PerformPageInterface>(kPerformPage)) {
            perform->OpenPerformanceBrowser();
            return;
        }
    }
    PanelBase::HandleSwitch(input, pressed);
}

void FrontPanel::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    if (!DispatchSwitch(input, pressed))
        FinishSwitch(input, pressed);
}

bool FrontPanel::DispatchAnalog(PanelObjectInput* input, float value)
{
    if (GetPanelMode() != 0) {
        PanelScreenPageBase* test = GetPage(kFactoryTestPage);
        if (test != nullptr && test->HandleAnalog(input, value))
            Taken(input, true);
        else
            PanelBase::HandleAnalog(input, value);
        return true;
    }
    if (GetPerformanceObject() == nullptr && input->GetIndex() != kVolumeInput)
        return true;
    for (const int number : {int(kUtilityPage), int(kRandomizePage), int(kModPage)}) {
        PanelScreenPageBase* page = GetPage(number);
        if (page != nullptr && page->HandleAnalog(input, value)) {
            Taken(input, true);
            return true;
        }
    }
    if (PanelScreenPageManager* pages = GetPageManager(); pages != nullptr && pages->ForwardAnalog(input, value)) {
        Taken(input, true);
        return true;
    }
    return false;
}

void FrontPanel::HandleAnalog(PanelObjectInput* input, float value)
{
    if (!DispatchAnalog(input, value))
        PanelBase::HandleAnalog(input, value);
}

void FrontPanel::HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta)
{
    if (GetPanelMode() != 0) {
        PanelScreenPageBase* test = GetPage(kFactoryTestPage);
        if (test != nullptr && test->HandleRotaryEncoder(input, delta)) {
            Taken(input, false);
            return;
        }
        PanelBase::HandleRotaryEncoder(input, delta);
        return;
    }
    if (GetPerformanceObject() == nullptr)
        return;
    if (auto* utility = FindPage<UtilityPageInterface>(kUtilityPage); utility != nullptr && utility->TakesRotaryEncoder()) {
        if (GetPage(kUtilityPage)->HandleRotaryEncoder(input, delta)) {
            Taken(input, false);
            return;
        }
    }
    if (auto* mod = FindPage<ModPageInterface>(kModPage); mod != nullptr && mod->IsPopupOrEditModeOpen()) {
        GetPage(kModPage)->HandleRotaryEncoder(input, delta);
        Taken(input, false);
        return;
    }
    if (PanelScreenPageManager* pages = GetPageManager(); pages != nullptr && pages->ForwardRotaryEncoder(input, delta)) {
        Taken(input, false);
        return;
    }
    PanelBase::HandleRotaryEncoder(input, delta);
}

void FrontPanel::HandleXY(PanelObjectInput* input, const XYPosition& position)
{
    if (GetPanelMode() != 0) {
        PanelScreenPageBase* test = GetPage(kFactoryTestPage);
        if (test != nullptr && test->HandleXY(input, position)) {
            Taken(input, true);
            return;
        }
        PanelBase::HandleXY(input, position);
        return;
    }
    if (PanelScreenPageManager* pages = GetPageManager(); pages != nullptr && pages->ForwardXY(input, position)) {
        Taken(input, true);
        return;
    }
    PanelBase::HandleXY(input, position);
}

bool FrontPanel::EnterClicked()
{
    if (PanelScreenPageBase* mod = GetPage(kModPage); mod != nullptr && mod->HandleEnter())
        return true;
    PanelScreenPageManager* pages = GetPageManager();
    return pages != nullptr && pages->ForwardEnter();
}

bool FrontPanel::HandleSysEx(const MidiMessage& message)
{
    const int mode = GetPanelMode();
    if (mode != CommonProduct::FrontPanelInterface::kFactoryTestStartModeA &&
        mode != CommonProduct::FrontPanelInterface::kFactoryTestStartModeB)
        return false;
    auto* test = FindPage<FactoryTestPageInterface>(kFactoryTestPage);
    return test != nullptr && test->HandleSysExMessage(message);
}

void FrontPanel::HandleFavoriteSelection(bool bankPending, int bankMsb, int bankLsb, int program)
{
    FavoritesSection* favorites = GetFavoritesSection();
    if (favorites != nullptr && program >= 0 && program < FavoritesSection::kFavoriteCount)
        favorites->SelectItem(program);
}

void FrontPanel::PostAftertouch(float pressure)
{
    mAftertouch.store(pressure, std::memory_order_release);
    mAftertouchSignal->Raise();
}

void FrontPanel::MarkPanelStateChanged()
{
    if (auto* performance = dynamic_cast<Performance*>(GetPerformanceObject()))
        performance->SetPanelStateChanged(true);
}

// ----- Lookups. -----

ServerObject* FrontPanel::LookUp(const std::string& path) const
{
    Server* server = GetServer();
    if (server == nullptr)
        return nullptr;
    ServerObject* found = server->GetObjectByPath(path);
    // The objects looked up here live as long as the program: the
    // reference is not kept.
    if (found != nullptr)
        found->ReleaseReference();
    return found;
}

CommonProduct::Product* FrontPanel::GetProduct() const
{
    return dynamic_cast<CommonProduct::Product*>(ProductBaseWithBonjour::Find(GetEngineContext()));
}

CommonRootObject* FrontPanel::GetProductRoot() const
{
    if (mProductRoot != nullptr)
        return mProductRoot;
    CommonProduct::Product* product = GetProduct();
    return product != nullptr ? dynamic_cast<CommonRootObject*>(product->GetRootObject()) : nullptr;
}

// ----- The product layer's interface. -----

bool FrontPanel::RunWithPanel(std::function<void()> work, int timeoutMs)
{
    ObjectTreeLock& treeLock = GetEngineContext().GetObjectTreeLock();
    PanelThread& thread = GetThread();
    if (thread.IsPanelThread() || treeLock.IsLockedByCurrentThread()) {
        // The panel's thread cannot be in its work meanwhile.
        work();
        return true;
    }
    if (!thread.IsRunning()) {
        ObjectTreeLock::WriteGuard tree(treeLock);
        work();
        return true;
    }
    struct Completion {
        std::mutex mutex;
        std::condition_variable done;
        bool ran = false;
    };
    auto completion = std::make_shared<Completion>();
    const bool posted = thread.Post([completion, work = std::move(work)] {
        work();
        {
            std::lock_guard lock(completion->mutex);
            completion->ran = true;
        }
        completion->done.notify_all();
    });
    if (!posted)
        return false;
    if (timeoutMs <= 0)
        return true;
    std::unique_lock lock(completion->mutex);
    return completion->done.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return completion->ran; });
}

void FrontPanel::ForgetShiftTap(int timeoutMs)
{
    RunWithPanel([this] { ClearEnterClickAndShiftTap(); }, timeoutMs);
}

void FrontPanel::ResetPageState()
{
    RunWithPanel(
        [this] {
            DismissPopups();
            if (GetPerformanceObject() != nullptr)
                ShowPage(kPerformPage, 0, 0);
        },
        kPanelCallTimeoutMs);
}

// The popup calls come from RPC workers: they run on the panel's thread, in
// the order they came, without the caller waiting.
void FrontPanel::ClearPopupLines()
{
    RunWithPanel([this] { mPopupCalls.ClearPopupLines(); }, 0);
}

void FrontPanel::AddPopupLine(const std::string& text)
{
    RunWithPanel([this, text] { mPopupCalls.AddPopupLine(text); }, 0);
}

void FrontPanel::ShowPopup(int x, int y, int width, int height)
{
    RunWithPanel([this, x, y, width, height] { mPopupCalls.ShowPopup(x, y, width, height); }, 0);
}

void FrontPanel::HidePopup()
{
    RunWithPanel([this] { mPopupCalls.HidePopup(); }, 0);
}

void FrontPanel::StartPopupHideTimer(int milliseconds)
{
    RunWithPanel([this, milliseconds] { mPopupCalls.StartPopupHideTimer(milliseconds); }, 0);
}

void FrontPanel::ShowMessage(const std::string& text)
{
    // The caller reboots next: the screen and the LEDs are shown (and
    // flushed to the controllers) before this returns, or the wait runs
    // out.
    RunWithPanel([this, text] { ShowSystemMessage(text); }, kPanelCallTimeoutMs);
}

void FrontPanel::SelectLayer(int layer)
{
    RunWithPanel(
        [this, layer] {
            if (PanelSectionSelectLayers* layers = GetLayersSection())
                layers->SelectLayer(layer);
        },
        kPanelCallTimeoutMs);
}

int FrontPanel::GetSelectedLayer() const
{
    auto* self = const_cast<FrontPanel*>(this);
    PanelSectionSelectLayers* layers = self->GetLayersSection();
    return layers != nullptr ? layers->GetSelected() : 0;
}

void FrontPanel::ReadCalibration(ZarnProtocolMessage::Tessal8::FrontPanelCalibration& calibration)
{
    auto result = std::make_shared<ZarnProtocolMessage::Tessal8::FrontPanelCalibration>(calibration);
    auto mutex = std::make_shared<std::mutex>();
    if (!RunWithPanel(
            [this, result, mutex] {
                std::lock_guard lock(*mutex);
                GetCalibration(*result);
            },
            kPanelCallTimeoutMs))
        return;
    std::lock_guard lock(*mutex);
    calibration = *result;
}

void FrontPanel::ApplyCalibration(const ZarnProtocolMessage::Tessal8::FrontPanelCalibration& calibration)
{
    auto copy = std::make_shared<ZarnProtocolMessage::Tessal8::FrontPanelCalibration>(calibration);
    RunWithPanel([this, copy] { SetCalibration(*copy); }, kPanelCallTimeoutMs);
}

bool FrontPanel::GetPerformancePanelState(const Object& performance, std::string& state)
{
    if (&performance != GetPerformanceObject())
        return false;
    state = GetPanelState();
    return true;
}

} // namespace Quorvane::CommonPanel
