/*
 * Keeps the pages of one screen and moves between them. Listener callbacks bring input in: the
 * navigation inputs act on the current page, while the others go through HandlePageButton and the
 * debounce in RequestPageChange to OpenPageOfButton, which picks a target and hands it to
 * ShowPage. ShowPage and PushPage both switch mCurrentPage, and PopPage returns by calling
 * ShowPage with an entry of mHistory. Pages are reached through GetPage, so a waiting binding is
 * made before a page is used.
 */
#include "UI/Panel/PanelScreenPageManager.h"

#include <algorithm>

#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenPageBase.h"

namespace Quorvane {

PanelScreenPageManager::PanelScreenPageManager(PanelBase* panel, PanelObjectScreen* screen, int pageCount)
    : PanelScreenPageChangeTimer(panel)
    , mPanel(panel)
    , mScreen(screen)
{
    // A negative count gives an empty table. The slots start out null, so code that looks up a
    // page has to expect nullptr until SetPage fills the slot.
    mPages.resize(static_cast<std::size_t>(std::max(pageCount, 0)));
}

PanelScreenPageManager::~PanelScreenPageManager()
{
    // Every input it listens to, not only the navigation inputs: the
    // inputs outlive the screen when the hardware goes.
    for (PanelObjectInput* input : mListenedInputs)
        input->RemoveListener(this);
    mListenedInputs.clear();
    // Stopped while the pages still exist, because a deferred request that the timer re-issues
    // ends in OpenPageOfButton, which uses them.
    Stop(true);
    mPages.clear();
    mRetiredPages.clear();
}

// Takes ownership of `page`, except when it returns at the first check: a negative index leaves
// the page with the caller.
void PanelScreenPageManager::SetPage(int index, PanelScreenPageBase* page)
{
    if (index < 0 || page == nullptr)
        return;
    // Storing at index 7 in a table of 4 grows it to 8 and leaves slots 4 to 6 null.
    if (static_cast<std::size_t>(index) >= mPages.size())
        mPages.resize(static_cast<std::size_t>(index) + 1);
    page->SetPageIndex(index);
    page->AddedToManager();
    // A page stored there before is not deleted now (it may still be in
    // use); it goes with the manager.
    std::unique_ptr<PanelScreenPageBase>& slot = mPages[static_cast<std::size_t>(index)];
    // Storing the same page again must end here. Going on would put the pointer in mRetiredPages
    // and in the slot too, and two owners would delete it twice.
    if (slot.get() == page)
        return;
    if (slot)
        mRetiredPages.push_back(std::move(slot));
    slot.reset(page);
}

// Const for the manager, yet it may change the page: a waiting binding is made on the first
// access. Use GetPageAsIs where that work must not be set off.
PanelScreenPageBase* PanelScreenPageManager::GetPage(int index) const
{
    PanelScreenPageBase* page = GetPageAsIs(index);
    if (page != nullptr && page->HasWaitingBinding())
        page->BindWaiting();
    return page;
}

PanelScreenPageBase* PanelScreenPageManager::GetPageAsIs(int index) const
{
    return index >= 0 && static_cast<std::size_t>(index) < mPages.size() ? mPages[static_cast<std::size_t>(index)].get()
                                                                        : nullptr;
}

void PanelScreenPageManager::RegisterOn(int index)
{
    PanelObjectInput* input = mPanel->GetInput(index);
    if (input == nullptr)
        return;
    input->AddListener(this);
    // The list holds an input once however often it is registered, for instance as a navigation
    // input and again as a button with a target. The destructor then removes the listener once per
    // input.
    if (std::find(mListenedInputs.begin(), mListenedInputs.end(), input) == mListenedInputs.end())
        mListenedInputs.push_back(input);
}

// Forgets an input that goes before the manager does, so that the destructor does not call
// RemoveListener through a dangling pointer.
void PanelScreenPageManager::InputGone(PanelObjectInput* input)
{
    mListenedInputs.erase(std::remove(mListenedInputs.begin(), mListenedInputs.end(), input), mListenedInputs.end());
}

void PanelScreenPageManager::SetNavigationInputs(int valueEncoder, int previous, int next)
{
    mValueEncoderInput = valueEncoder;
    mPreviousInput = previous;
    mNextInput = next;
    RegisterOn(valueEncoder);
    RegisterOn(previous);
    RegisterOn(next);
    const std::size_t count = static_cast<std::size_t>(mPanel->GetInputCount());
    // Sizes both target tables to the panel's inputs. Entries below the count are kept, entries
    // beyond it are dropped, and SetTarget can grow a table again later.
    mButtonTargets.resize(count);
    mAlternateTargets.resize(count);
}

// Stores the target and starts listening to the input, since without the registration a press
// would not reach this manager. An earlier target of the same input is overwritten.
void PanelScreenPageManager::SetTarget(std::vector<PageButtonTarget>& table, int input, const PageButtonTarget& target)
{
    if (input < 0)
        return;
    if (static_cast<std::size_t>(input) >= table.size())
        table.resize(static_cast<std::size_t>(input) + 1);
    table[static_cast<std::size_t>(input)] = target;
    RegisterOn(input);
}

void PanelScreenPageManager::SetPageButtonTarget(int input, int page, int subPage, int field, int fallbackField,
                                                 int showingPage, int showingSubPage)
{
    SetTarget(mButtonTargets, input, {{page, subPage, field, fallbackField}, showingPage, showingSubPage});
}

void PanelScreenPageManager::SetPageButtonAlternateTarget(int input, int page, int subPage, int field,
                                                          int fallbackField, int showingPage, int showingSubPage)
{
    SetTarget(mAlternateTargets, input, {{page, subPage, field, fallbackField}, showingPage, showingSubPage});
}

// The pointer leads into the table, so it holds only until a table is resized by SetTarget or
// SetNavigationInputs. Null means the input lies outside the table; an entry without a target has
// page -1 and is sorted out by OpenPageOfButton.
const PageButtonTarget* PanelScreenPageManager::GetPageButtonTarget(int input) const
{
    return input >= 0 && static_cast<std::size_t>(input) < mButtonTargets.size() ? &mButtonTargets[static_cast<std::size_t>(input)]
                                                                               : nullptr;
}

const PageButtonTarget* PanelScreenPageManager::GetPageButtonAlternateTarget(int input) const
{
    return input >= 0 && static_cast<std::size_t>(input) < mAlternateTargets.size()
               ? &mAlternateTargets[static_cast<std::size_t>(input)]
               : nullptr;
}

// Applies sub-page and focus first and switches the page last, so that the new page is activated
// with its final state. A location field of -1 means "leave it as the page has it".
void PanelScreenPageManager::ShowPage(const PageLocation& location, bool keepHistory)
{
    // Done before mCurrentPage changes, because ClearHistory tells the page that is current about
    // it.
    if (!keepHistory)
        ClearHistory();
    PanelScreenPageBase* page = GetPage(location.page);
    if (page == nullptr)
        return;
    const int requested = location.subPage != -1 ? location.subPage : page->GetSubPage();
    page->SetSubPage(requested);
    const int now = page->GetSubPage();
    // The page may settle on another sub-page than the one asked for. The fields named belong to
    // the requested one, so with sub-page 3 and field 5 asked for and sub-page 1 kept, neither the
    // focus nor the page changes.
    if (now != requested && (location.field != -1 || location.fallbackField != -1))
        return;
    int focus;
    // The wanted field wins while it is visible, then the fallback field, whose visibility is not
    // checked, then the field the page already had.
    if (location.field != -1 && page->IsFieldVisible(location.field))
        focus = location.field;
    else if (location.fallbackField != -1)
        focus = location.fallbackField;
    else
        focus = page->GetCurrentFieldIndex();
    page->SetCurrentField(focus);
    // Within the current page the sub-page and the focus were all there was to change, so it is
    // not deactivated and activated again.
    if (location.page == mCurrentPage)
        return;
    if (PanelScreenPageBase* current = GetPage(mCurrentPage))
        current->DeactivatePage();
    // Set between the two calls, so that GetCurrentPage gives the old page during DeactivatePage
    // and the new one during ActivatePage.
    mCurrentPage = location.page;
    page->ActivatePage();
}

void PanelScreenPageManager::ClearHistory()
{
    if (mHistory.empty())
        return;
    if (PanelScreenPageBase* current = GetPage(mCurrentPage))
        current->HistoryCleared();
    mHistory.clear();
}

// Opens a page over the current one and records the way back. Without both pages nothing is
// recorded, so the history has no entry that was not followed by a page change.
void PanelScreenPageManager::PushPage(int page, const PageLocation& returnLocation)
{
    PanelScreenPageBase* current = GetPage(mCurrentPage);
    PanelScreenPageBase* pushed = GetPage(page);
    if (current == nullptr || pushed == nullptr)
        return;
    const PageLocation previous{mCurrentPage, current->GetSubPage(), current->GetCurrentFieldIndex(), -1};
    // An entry keeps two ways back: the location the caller wants to return to and the one
    // actually left. When returnLocation has page -1, both are the one left.
    mHistory.push_back(returnLocation.page == -1 ? HistoryEntry{previous, previous} : HistoryEntry{returnLocation, previous});
    current->DeactivatePage();
    mCurrentPage = page;
    pushed->ActivatePage();
}

void PanelScreenPageManager::PopPage(bool toPrevious, bool all)
{
    if (mHistory.empty())
        return;
    HistoryEntry entry = mHistory.back();
    mHistory.pop_back();
    // Leaves the whole stack at once by taking the oldest entry. If page 2 opened 5 and 5 opened
    // 7, a plain pop from 7 shows 5, and with `all` it shows 2. With a single entry, the one
    // already popped is used.
    if (all) {
        if (!mHistory.empty())
            entry = mHistory.front();
        mHistory.clear();
    }
    // The history is kept here, since clearing it would lose the entries that lie below the one
    // just popped.
    ShowPage(toPrevious ? entry.previousLocation : entry.returnLocation, true);
}

// Compares with the target's showing page and sub-page, which are set apart from the location it
// opens. Without a current page the answer is false, even for a target whose showingPage is -1.
bool PanelScreenPageManager::IsShowing(const PageButtonTarget& target) const
{
    const PanelScreenPageBase* page = GetPage(mCurrentPage);
    return target.showingPage == mCurrentPage && page != nullptr && page->GetSubPage() == target.showingSubPage;
}

void PanelScreenPageManager::OpenPageOfButton(int input)
{
    const PageButtonTarget* primary = GetPageButtonTarget(input);
    const PageButtonTarget* alternate = GetPageButtonAlternateTarget(input);
    // With Shift the alternate target goes first. If it is already showing and Enter is not held,
    // control falls through to the primary target, so repeated shifted presses can switch between
    // the two.
    if (alternate != nullptr && alternate->location.page != -1 && mPanel->IsShifted()) {
        if (!IsShowing(*alternate) || mPanel->IsEnterHeld()) {
            ShowPage(alternate->location, false);
            return;
        }
    }
    if (primary == nullptr || primary->location.page == -1)
        return;
    // A button whose page already shows does nothing, unless Enter is held to force its location
    // again.
    if (!mPanel->IsEnterHeld() && IsShowing(*primary))
        return;
    // A copy, so that what the current page adjusts below applies to this request and the table
    // entry stays as it was set.
    PageLocation location = primary->location;
    if (location.page == mCurrentPage && location.subPage == -1 && location.field == -1) {
        if (PanelScreenPageBase* current = GetPage(mCurrentPage))
            current->AdjustButtonTarget(location);
    }
    ShowPage(location, false);
}

bool PanelScreenPageManager::HandlePageButton(int input)
{
    RequestPageChange(input);
    return true;
}

// The base decides whether the request waits. A negative input opens no page but still passes
// through the base.
bool PanelScreenPageManager::RequestPageChange(int input)
{
    if (PanelScreenPageChangeTimer::RequestPageChange(input))
        return true;
    if (input >= 0)
        OpenPageOfButton(input);
    return false;
}

// Like the other forwarders, it gets the page through GetCurrentPage, so a waiting binding is made
// before the page handles the event. False also means that the page did not use it.
bool PanelScreenPageManager::ForwardSwitch(PanelObjectInput* input, bool pressed)
{
    PanelScreenPageBase* page = GetCurrentPage();
    return page != nullptr && page->HandleSwitch(input, pressed);
}

bool PanelScreenPageManager::ForwardAnalog(PanelObjectInput* input, float value)
{
    PanelScreenPageBase* page = GetCurrentPage();
    return page != nullptr && page->HandleAnalog(input, value);
}

bool PanelScreenPageManager::ForwardRotaryEncoder(PanelObjectInput* input, const EncoderDelta& delta)
{
    PanelScreenPageBase* page = GetCurrentPage();
    return page != nullptr && page->HandleRotaryEncoder(input, delta);
}

bool PanelScreenPageManager::ForwardXY(PanelObjectInput* input, const XYPosition& position)
{
    PanelScreenPageBase* page = GetCurrentPage();
    return page != nullptr && page->HandleXY(input, position);
}

bool PanelScreenPageManager::ForwardEnter()
{
    PanelScreenPageBase* page = GetCurrentPage();
    return page != nullptr && page->HandleEnter();
}

bool PanelScreenPageManager::ForwardMidi(MidiMessageSource source, const MidiMessage& message)
{
    PanelScreenPageBase* page = GetCurrentPage();
    return page != nullptr && page->HandleMidi(source, message);
}

void PanelScreenPageManager::SwitchChanged(PanelObjectInput* input, bool pressed)
{
    PanelScreenPageBase* page = GetCurrentPage();
    // Releases are dropped, so a button acts once per press.
    if (!pressed || page == nullptr)
        return;
    const int index = input->GetIndex();
    if (index == mPreviousInput) {
        if (mPanel->IsShifted())
            page->SelectPreviousSubPage();
        else
            page->SelectPreviousField();
    } else if (index == mNextInput) {
        if (mPanel->IsShifted())
            page->SelectNextSubPage();
        else
            page->SelectNextField();
    } else {
        HandlePageButton(index);
    }
}

void PanelScreenPageManager::RotaryEncoderChanged(PanelObjectInput* input, const EncoderDelta& delta)
{
    PanelScreenPageBase* page = GetCurrentPage();
    if (page == nullptr)
        return;
    if (input->GetIndex() == mValueEncoderInput)
        page->ChangeValue(delta);
    else
        HandlePageButton(input->GetIndex());
}

// A knob opens its page only if no popup is up. While pages are stacked, Enter must be held too,
// because opening a button's page clears the history and a mere touch would lose the way back.
void PanelScreenPageManager::AnalogChanged(PanelObjectInput* input, float value)
{
    if (mPopupCount != 0)
        return;
    if (!mHistory.empty() && !mPanel->IsEnterHeld())
        return;
    HandlePageButton(input->GetIndex());
}

} // namespace Quorvane
