/*
 * Lets the user pick a modulation source from two list boxes, categories on the left and the
 * values of the current category on the right. List scrolling, mapped buttons, keys and learned
 * MIDI messages lead to SelectCategoryValue, which updates the selection, tells the listeners and
 * marks the lists for redrawing. MarkDirty starts a short timer, whose callback raises a signal,
 * and RedrawDue then draws on the panel's thread. Activation stores the starting selection, which
 * Close uses to revert or to report a change. The screen's lock is taken before mPageLock wherever
 * both are needed.
 */
#include "Products/Common/MainLib/Panel/CategoryValueSourceSelectScreenPageBase.h"

#include <algorithm>

#include "Engine/Context/Context.h"
#include "MIDI/MidiMessage.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectInput.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

namespace {

constexpr int kCategoryWidth = 53;
constexpr int kCategoryTextWidth = 52;
constexpr int kValueLeft = 54;
// Column 52 is the last of the category list's 53 columns (0 to 52), and the value list starts at
// 54, so the line stays clear of the values.
constexpr int kDividerX = 52;
constexpr int kHighlightFocused = 0;
constexpr int kHighlightUnfocused = 1;

// These controllers are looked up in the controller category, and the remaining ones in the other
// CC category; see HandleMidi.
bool IsControllerCategoryNumber(int controller)
{
    return controller == 1 || controller == 2 || controller == 4 || controller == 11 ||
           (controller >= 64 && controller <= 67);
}

} // namespace

void AddLearnChannels(Object* track, PanelMidiSnapshot& snapshot)
{
    // Local messages are accepted on all 16 channels, even without a track.
    snapshot.learnChannelMask[kMidiSourceLocal] = 0xFFFF;
    if (track == nullptr)
        return;
    // A missing child or a value that is not an integer reads as 0.
    auto intOf = [track](const char* name) {
        Object* object = track->FindChildByName(name);
        const ParameterValue value = object != nullptr ? object->GetValue() : ParameterValue();
        return value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
    };
    if (intOf("Use Global MIDI Channel") != 0) {
        snapshot.learnChannelMask[kMidiSourceExternal] = 0xFFFF;
        return;
    }
    // One bit per channel, counted from 0: channel 3 gives 0x0008 for both the keyboard and the
    // external source. A number outside 0 to 15 adds nothing.
    const int channel = intOf("MIDI Input Channel");
    if (channel >= 0 && channel < 16) {
        snapshot.learnChannelMask[kMidiSourceKeyboard] = static_cast<std::uint16_t>(1u << channel);
        snapshot.learnChannelMask[kMidiSourceExternal] = static_cast<std::uint16_t>(1u << channel);
    }
}

// Announces the messages that HandleMidi will take while the learn modifier is held. The two must
// agree: a message for which HandleMidi returns true needs its bit here. Notes are missing because
// HandleMidi lets them pass.
void CategoryValueSourceSelectScreenPageBase::AddMidiTakes(PanelMidiSnapshot& snapshot) const
{
    if (!IsLearnModifierHeld())
        return;
    AddLearnChannels(mFrontPanel.GetCurrentTrackObject(), snapshot);
    // Maps the status's high nibble 8 to 15 onto bits 0 to 7: pitch bend 0xE0 gives bit 6, channel
    // pressure 0xD0 bit 5 and poly pressure 0xA0 bit 2.
    const auto bit = [](int command) { return static_cast<std::uint8_t>(1u << ((command >> 4) - 8)); };
    for (int kind = 0; kind < 3; ++kind)
        snapshot.learnCommandMask[kind] |= bit(MidiMessage::kPitchBend) | bit(MidiMessage::kChannelPressure) |
                                           bit(MidiMessage::kPolyPressure);
    // Controller 0 and the channel-mode numbers from 120 up stand for no value. Controller 64 is
    // selected by HandleMidi but not taken, so it is left out as well.
    for (int controller = 1; controller <= 119; ++controller) {
        if (controller != 64)
            snapshot.learnControllerMask[controller >> 6] |= std::uint64_t{1} << (controller & 63);
    }
}

// ----- The lists. -----

void CategoryValueSourceSelectScreenPageBase::ValueListInterface::SelectIndex(int index)
{
    // The value list box moved: that value of the current category.
    const int category = mPage.GetCurrentCategory();
    // The current category's list goes through the page, which locks, notifies and redraws;
    // another category's list just remembers its row.
    if (mPage.GetCategoryEntry(category) == this)
        mPage.SelectCategoryValue(category, index);
    else
        mSelected = index;
}

std::string CategoryValueSourceSelectScreenPageBase::ValueListInterface::GetText(int index)
{
    return index >= 0 && index < static_cast<int>(mEntries.size()) ? mEntries[static_cast<std::size_t>(index)].name
                                                                  : std::string();
}

int CategoryValueSourceSelectScreenPageBase::ValueListInterface::Add(int kind, int value, std::string name)
{
    // The returned row is what SelectCategoryValue expects. In the two CC categories controller n
    // must stand at row n - 1, because HandleMidi computes the row that way.
    mEntries.push_back(ValueEntry{kind, value, std::move(name)});
    return static_cast<int>(mEntries.size()) - 1;
}

const CategoryValueSourceSelectScreenPageBase::ValueEntry*
CategoryValueSourceSelectScreenPageBase::ValueListInterface::GetSelectedEntry() const
{
    // The pointer leads into the vector, so a later Add can invalidate it.
    return mSelected >= 0 && mSelected < static_cast<int>(mEntries.size()) ? &mEntries[static_cast<std::size_t>(mSelected)]
                                                                          : nullptr;
}

void CategoryValueSourceSelectScreenPageBase::CategoryListInterface::SelectIndex(int index)
{
    // Reselecting the current category causes no redraw. A new one shows the row it last had
    // selected, and the listeners are not told, since no value was chosen.
    if (index == currentCategory)
        return;
    currentCategory = index;
    mPage.RefreshValueList(index);
}

int CategoryValueSourceSelectScreenPageBase::CategoryListInterface::GetCount()
{
    return mPage.GetCategoryCount();
}

std::string CategoryValueSourceSelectScreenPageBase::CategoryListInterface::GetText(int index)
{
    ValueListInterface* entry = mPage.GetCategoryEntry(index);
    return entry != nullptr ? entry->GetName() : std::string();
}

// ----- The page. -----

CategoryValueSourceSelectScreenPageBase::CategoryValueSourceSelectScreenPageBase(FrontPanel* panel,
                                                                                 PanelObjectScreen* screen,
                                                                                 const std::string& title)
    : PanelScreenPageBase(panel, screen)
    , mFrontPanel(*panel)
    , mCategoryList(panel, screen)
    , mValueList(panel, screen)
    , mFocusedList(&mCategoryList)
    , mRedrawSignal(std::make_unique<PanelThread::Signal>(panel->GetThread(), [this] { RedrawDue(); }))
    , mSettling(panel, *this)
{
    SetTitle(title);
    SetTitleBar(11, 0, 0);
    mCategoryList.SetOwnerPage(this);
    mValueList.SetOwnerPage(this);
}

CategoryValueSourceSelectScreenPageBase::~CategoryValueSourceSelectScreenPageBase()
{
    // The timer is stopped before the signal goes, because TimerCallback raises that signal.
    Stop(true);
    mRedrawSignal.reset();
    // A copy, so that a listener may remove itself from mListeners during the call without
    // upsetting the loop.
    const std::vector<Listener*> listeners = mListeners;
    for (Listener* listener : listeners)
        listener->SelectorDestroyed(this);
}

void CategoryValueSourceSelectScreenPageBase::SetUpList(ListBox& list, ListBox::ListInterface* rows,
                                                        const PanelRect& rect, int textWidth, bool scrollBar)
{
    // The highlight comes from mFocusedList, so a change of focus must be stored before the lists
    // are set up again.
    list.Setup(rows, rect, textWidth, scrollBar, &list == mFocusedList ? kHighlightFocused : kHighlightUnfocused);
}

void CategoryValueSourceSelectScreenPageBase::LayOutListBoxes()
{
    PanelObjectScreen* screen = GetScreen();
    const int top = GetTitleBarHeight();
    mCategoryRect = PanelRect{0, top, kCategoryWidth, screen->GetHeight() - top};
    mValueRect = PanelRect{kValueLeft, top, screen->GetWidth() - kValueLeft, screen->GetHeight() - top};
    // Until this is set, ShowEntry and FocusListBox leave the list boxes alone, as the rectangles
    // hold no layout yet.
    mLaidOut = true;
    SetUpList(mCategoryList, &mCategoryInterface, mCategoryRect, kCategoryTextWidth, false);
    SetUpList(mValueList, GetCategoryEntry(GetCurrentCategory()), mValueRect, 0, true);
}

void CategoryValueSourceSelectScreenPageBase::ShowEntry(ValueListInterface* entry)
{
    if (mLaidOut)
        SetUpList(mValueList, entry, mValueRect, 0, true);
}

void CategoryValueSourceSelectScreenPageBase::AddListener(Listener* listener)
{
    // A listener added twice is still called once.
    if (std::find(mListeners.begin(), mListeners.end(), listener) == mListeners.end())
        mListeners.push_back(listener);
}

void CategoryValueSourceSelectScreenPageBase::RemoveListener(Listener* listener)
{
    mListeners.erase(std::remove(mListeners.begin(), mListeners.end(), listener), mListeners.end());
}

int CategoryValueSourceSelectScreenPageBase::GetCurrentValue()
{
    ValueListInterface* entry = GetCategoryEntry(GetCurrentCategory());
    // -1 also stands for a category without an entry, so Close can compare the result in either
    // case.
    return entry != nullptr ? entry->GetSelected() : -1;
}

const CategoryValueSourceSelectScreenPageBase::ValueEntry* CategoryValueSourceSelectScreenPageBase::GetCurrentEntry()
{
    ValueListInterface* entry = GetCategoryEntry(GetCurrentCategory());
    return entry != nullptr ? entry->GetSelectedEntry() : nullptr;
}

bool CategoryValueSourceSelectScreenPageBase::IsLearnModifierHeld() const
{
    return GetPanel()->IsEnterHeld();
}

bool CategoryValueSourceSelectScreenPageBase::PassesThrough(int button) const
{
    // A press of one of these does not close the page in HandleSwitch, unlike other unmapped
    // buttons.
    return button == 30 || button == 31 || button == 33;
}

void CategoryValueSourceSelectScreenPageBase::MarkDirty(bool category, bool value)
{
    // The flags add up until RedrawDue clears them, and a running timer is not started again, so
    // several quick changes share one redraw. The callers hold mPageLock.
    mCategoryDirty = mCategoryDirty || category;
    mValueDirty = mValueDirty || value;
    StartIfStopped(kRedrawDelayMs);
}

void CategoryValueSourceSelectScreenPageBase::ShowCategory(int category)
{
    std::lock_guard lock(mPageLock);
    // Shows the category with the row it already has selected; the listeners are not notified.
    mCategoryInterface.currentCategory = category;
    ShowEntry(GetCategoryEntry(category));
    if (IsShownNow())
        MarkDirty(true, true);
}

void CategoryValueSourceSelectScreenPageBase::SelectCategoryValue(int category, int value)
{
    // Held to the end, so the listeners are called under it. FocusListBox takes mPageLock again on
    // this path, so it must remain a lock that one thread can take twice.
    std::lock_guard lock(mPageLock);
    ValueListInterface* entry = GetCategoryEntry(category);
    if (entry == nullptr)
        return;
    // Choosing what is already selected neither notifies nor moves the focus.
    if (category == GetCurrentCategory() && value == entry->GetSelected())
        return;
    bool categoryChanged = false;
    if (category != GetCurrentCategory()) {
        mCategoryInterface.currentCategory = category;
        ShowEntry(entry);
        categoryChanged = true;
    }
    // Stored before the notification, so that a listener asking GetCurrentValue gets the new row.
    entry->SetSelected(value);
    NotifySelectionChanged(entry, value);
    bool focusMoved = false;
    if (mFocusedList != &mValueList) {
        // Without a redraw, because Draw takes the screen's lock and mPageLock is already held
        // here; MarkDirty below has the lists drawn later.
        FocusListBox(&mValueList, false);
        focusMoved = true;
    }
    if (IsShownNow())
        MarkDirty(categoryChanged || focusMoved, true);
}

// Finds a row by its source id in one category, the one GetValueSearchCategory names. The first
// match wins, and an unknown id leaves the selection as it is.
void CategoryValueSourceSelectScreenPageBase::SelectValue(int valueId)
{
    const int category = GetValueSearchCategory();
    ValueListInterface* entry = GetCategoryEntry(category);
    if (entry == nullptr)
        return;
    const std::vector<ValueEntry>& entries = entry->GetEntries();
    for (std::size_t i = 0; i < entries.size(); ++i) {
        if (entries[i].value == valueId) {
            SelectCategoryValue(category, static_cast<int>(i));
            return;
        }
    }
}

void CategoryValueSourceSelectScreenPageBase::SelectByKey(int input)
{
    auto select = [this](const std::map<int, Pair>& map, int key) {
        const auto found = map.find(key);
        if (found == map.end())
            return false;
        SelectCategoryValue(found->second.first, found->second.second);
        return true;
    };
    // keyMap applies with or without Shift and goes first; the shifted and plain maps serve keys
    // it does not hold.
    if (select(keyMap, input))
        return;
    select(GetPanel()->IsShifted() ? shiftKeyMap : plainKeyMap, input);
}

bool CategoryValueSourceSelectScreenPageBase::SelectByButton(int button, bool apply)
{
    const auto found = buttonMap.find(button);
    if (found == buttonMap.end())
        return false;
    // With `apply` false, as on a release, a mapped button is still claimed but selects nothing.
    if (apply)
        SelectCategoryValue(found->second.first, found->second.second);
    return true;
}

void CategoryValueSourceSelectScreenPageBase::FocusListBox(ListBox* list, bool redraw)
{
    if (list == mFocusedList)
        return;
    {
        std::lock_guard lock(mPageLock);
        ListBox* old = mFocusedList;
        mFocusedList = list;
        // Both boxes are set up again, one to lose the focused highlight and the other to gain it.
        if (mLaidOut) {
            if (old == &mCategoryList)
                SetUpList(mCategoryList, &mCategoryInterface, mCategoryRect, kCategoryTextWidth, false);
            else
                SetUpList(mValueList, GetCategoryEntry(GetCurrentCategory()), mValueRect, 0, true);
            if (list == &mCategoryList)
                SetUpList(mCategoryList, &mCategoryInterface, mCategoryRect, kCategoryTextWidth, false);
            else
                SetUpList(mValueList, GetCategoryEntry(GetCurrentCategory()), mValueRect, 0, true);
        }
    }
    // Drawing takes the screen's lock, then the page's: not under the page's.
    if (redraw && IsShownNow())
        Draw();
}

void CategoryValueSourceSelectScreenPageBase::RefreshValueList(int category)
{
    std::lock_guard lock(mPageLock);
    ShowEntry(GetCategoryEntry(category));
    if (IsShownNow())
        MarkDirty(true, true);
}

void CategoryValueSourceSelectScreenPageBase::NotifySelectionChanged(ValueListInterface* entry, int value)
{
    // Copied for the same reason as in the destructor: a listener may change the list while it is
    // being called.
    const std::vector<Listener*> listeners = mListeners;
    for (Listener* listener : listeners)
        listener->SelectionChanged();
}

void CategoryValueSourceSelectScreenPageBase::ActivatePage()
{
    PanelScreenPageBase::ActivatePage();
    ActivationHook();
    // Taken after ActivationHook, so a selection made there counts as the starting point that
    // Close reverts to.
    mInitialCategory = GetCurrentCategory();
    mInitialValue = GetCurrentValue();
    FocusListBox(&mValueList, true);
    mFrontPanel.PublishMidiTakes();
}

void CategoryValueSourceSelectScreenPageBase::DeactivatePage()
{
    PanelScreenPageBase::DeactivatePage();
    mFrontPanel.PublishMidiTakes();
}

void CategoryValueSourceSelectScreenPageBase::Draw()
{
    PanelObjectScreen* screen = GetScreen();
    // The scope takes the screen's lock and must come before mPageLock; the reverse order could
    // deadlock against another drawing thread.
    ScreenDrawScope scope(screen);
    if (!scope.Draws())
        return;
    std::lock_guard lock(mPageLock);
    screen->ClearScreen();
    screen->DrawLine(kDividerX, 11, kDividerX, screen->GetHeight() - 1, 0);
    DrawTitleBar();
    mCategoryList.Draw();
    mValueList.Draw();
}

void CategoryValueSourceSelectScreenPageBase::Redraw()
{
    ScreenDrawScope scope(GetScreen());
    if (!scope.Draws())
        return;
    std::lock_guard lock(mPageLock);
    // Unlike Draw, this does not clear the whole screen or draw the title bar and divider itself.
    DrawBackground();
    mCategoryList.Draw();
    mValueList.Draw();
}

void CategoryValueSourceSelectScreenPageBase::TimerCallback()
{
    // The lists are drawn on the panel's thread (the timer rule).
    PanelSettlingDelays::Firing firing(mSettling);
    // Makes the timer fire once per request; after this the next MarkDirty can start it again.
    Stop(false);
    mRedrawSignal->Raise();
}

void CategoryValueSourceSelectScreenPageBase::RedrawDue()
{
    // The page may have been hidden during the delay, and then it must not draw over its
    // successor.
    if (!IsShownNow())
        return;
    // The screen's lock before the page's, as Draw takes them.
    ScreenDrawScope scope(GetScreen());
    std::lock_guard lock(mPageLock);
    if (mCategoryDirty)
        mCategoryList.Draw();
    if (mValueDirty)
        mValueList.Draw();
    mCategoryDirty = false;
    mValueDirty = false;
}

bool CategoryValueSourceSelectScreenPageBase::HandleSwitch(PanelObjectInput* input, bool pressed)
{
    const int id = input->GetIndex();
    // The modifiers must not close the page, since learning and reverting depend on holding them.
    if (id == kShiftInput || id == kEnterInput)
        return false;
    // The release is claimed as well, so it does not reach another handler alone. With Shift these
    // two buttons are treated like the rest below.
    if ((id == kDecrementInput || id == kIncrementInput) && !GetPanel()->IsShifted()) {
        if (pressed)
            FocusListBox(mFocusedList == &mCategoryList ? &mValueList : &mCategoryList, true);
        return true;
    }
    // Checked before the closing rule, so a mapped button selects its value and the page stays
    // open.
    if (SelectByButton(id, pressed))
        return true;
    // Another button cancels the page and reverts the selection, and the false below still lets
    // the press have its usual effect.
    if (pressed && id != kModInput && !IsLearnModifierHeld() && !PassesThrough(id))
        Close(true);
    return false;
}

bool CategoryValueSourceSelectScreenPageBase::HandleAnalog(PanelObjectInput* input, float value)
{
    const int id = input->GetIndex();
    // Without the learn modifier the wheels and aftertouch keep their playing function; the other
    // analog controls go to KnobInput either way.
    if ((id == kPitchWheelInput || id == kModWheelInput || id == kAftertouchInput) && !IsLearnModifierHeld())
        return false;
    KnobInput(id, value);
    return true;
}

bool CategoryValueSourceSelectScreenPageBase::HandleRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta)
{
    if (input->GetIndex() == kValueEncoderInput)
        mFocusedList->Scroll(delta);
    // Other encoders are claimed without effect while the page is up.
    return true;
}

bool CategoryValueSourceSelectScreenPageBase::HandleEnter()
{
    // Enter alone keeps the selection; with Shift it restores the starting one.
    Close(GetPanel()->IsShifted());
    return true;
}

void CategoryValueSourceSelectScreenPageBase::Close(bool revert)
{
    // Done before the comparison, so a restored selection is reported as unchanged. It goes
    // through SelectCategoryValue, so listeners also hear of the value being put back.
    if (revert)
        SelectCategoryValue(mInitialCategory, mInitialValue);
    const bool changed = GetCurrentCategory() != mInitialCategory || GetCurrentValue() != mInitialValue;
    const std::vector<Listener*> listeners = mListeners;
    for (Listener* listener : listeners)
        listener->Closed(changed);
    GetScreen()->GetPageManager().PopPage(revert, false);
}

void CategoryValueSourceSelectScreenPageBase::PostTask(std::function<void()> task)
{
    // HandleMidi posts its selection instead of making it in place, so locking and listener calls
    // stay out of the MIDI path.
    GetPanel()->GetEngineContext().GetSubrateTaskQueue().Post(&mTaskOwner, std::move(task));
}

bool CategoryValueSourceSelectScreenPageBase::HandleMidi(MidiMessageSource source, const MidiMessage& message)
{
    if (!IsLearnModifierHeld() || !mFrontPanel.IsMidiForCurrentTrack(source, message))
        return false;
    const int command = message.GetStatus() & 0xF0;
    switch (command) {
    case MidiMessage::kControlChange: {
        const int controller = message.GetData1() & 0x7F;
        // Controller 1 gives row 0 of the controller category, and controller 74 gives row 73 of
        // the other one.
        const int category = IsControllerCategoryNumber(controller) ? GetControllerCcCategory() : GetOtherCcCategory();
        ValueListInterface* entry = GetCategoryEntry(category);
        // Controller 0 and the channel-mode controllers stand for no value.
        if (controller < 1 || entry == nullptr || controller - 1 >= entry->GetCount())
            return false;
        // Enter served as the learn modifier here, so its pending click is dropped and should not
        // act as a confirmation.
        GetPanel()->ClearEnterClickAndShiftTap();
        PostTask([this, category, controller] { SelectCategoryValue(category, controller - 1); });
        // Controller 64 is selected like the others but passed on, matching the gap in
        // AddMidiTakes.
        return controller != 64;
    }
    case MidiMessage::kPitchBend:
        GetPanel()->ClearEnterClickAndShiftTap();
        PostTask([this] { SelectValue(kPitchBendSource); });
        return true;
    case MidiMessage::kNoteOn:
        // In MIDI a note-on with velocity 0 is a note-off, so it selects nothing.
        if ((message.GetData2() & 0x7F) == 0)
            return false;
        GetPanel()->ClearEnterClickAndShiftTap();
        PostTask([this] { SelectValue(kVelocitySource); });
        // The note picks velocity as the source but is not taken, so it can still sound.
        return false;
    case MidiMessage::kChannelPressure:
        GetPanel()->ClearEnterClickAndShiftTap();
        PostTask([this] { SelectValue(kAftertouchSource); });
        return true;
    case MidiMessage::kPolyPressure:
        GetPanel()->ClearEnterClickAndShiftTap();
        PostTask([this] { SelectValue(kPolyAftertouchSource); });
        return true;
    default:
        return false;
    }
}

} // namespace Quorvane::CommonPanel
