/*
 * Lets the user pick the source held by one target parameter, and writes each choice to it at
 * once. Binding a target rebuilds the lists for it, and activation then looks its value up in
 * them. From there a changed selection or category ends in ApplyEntry, which sets the target
 * through the panel. Buttons the target refuses are caught before the base class sees them and
 * bring up a timed popup.
 */
#include "Products/Common/MainLib/Panel/ModSourceSelectScreenPage.h"

#include <algorithm>

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectScreen.h"

namespace Quorvane::CommonPanel {

ModSourceSelectScreenPage::ChannelSourcesTimedPopupMessage::ChannelSourcesTimedPopupMessage(PanelObjectScreen* screen)
    : TimedPopupMessage(screen)
{
    if (PanelBase* panel = screen->GetPanel())
        mHide = std::make_unique<PanelThread::Signal>(panel->GetThread(), [this] { Hide(); });
}

ModSourceSelectScreenPage::ChannelSourcesTimedPopupMessage::~ChannelSourcesTimedPopupMessage()
{
    // The timer stops before the signal is destroyed, because its callback raises that signal.
    Stop(true);
    mHide.reset();
}

void ModSourceSelectScreenPage::ChannelSourcesTimedPopupMessage::TimerCallback()
{
    // Stopping here makes the popup's timer fire once per Start. The hiding itself is left to the
    // signal, which runs it on the panel's thread.
    Stop(false);
    if (mHide)
        mHide->Raise();
}

void ModSourceSelectScreenPage::ChannelSourcesTimedPopupMessage::DrawContents(const PanelRect& inner)
{
    PanelObjectScreen* screen = GetScreen();
    const int font = screen->GetFont();
    screen->SetFont(0);
    screen->DrawTextAt("Sorry - this destination", 6, 8);
    screen->DrawTextAt("can only be modulated with", 6, 18);
    screen->DrawTextAt("Channel-level sources,", 6, 28);
    screen->DrawTextAt("such as Mod Knobs or", 6, 38);
    screen->DrawTextAt("MIDI CCs.", 6, 48);
    screen->SetFont(font);
}

void ModSourceSelectScreenPage::ChannelSourcesTimedPopupMessage::ShowRefusal()
{
    {
        // When the scope does not draw, the popup is not shown and its timer is not started.
        ScreenDrawScope scope(GetScreen());
        if (!scope.Draws())
            return;
        Show(PanelRect{2, 4, 124, 57}, false);
    }
    Start(kRefusedPopupMs);
}

ModSourceSelectScreenPage::ModSourceSelectScreenPage(FrontPanel* panel, PanelObjectScreen* screen)
    : CategoryValueSourceSelectScreenPageBase(panel, screen, "Modulation Source")
    , mRefusalPopup(screen)
{
    const char* names[kListCount] = {"Controllers", "Mod Knobs", "Generators", "CC +", "CC +/-"};
    for (int i = 0; i < kListCount; ++i)
        mLists[static_cast<std::size_t>(i)] = std::make_unique<ValueListInterface>(*this, names[i]);
}

ModSourceSelectScreenPage::~ModSourceSelectScreenPage()
{
    mRefusalPopup.Stop(true);
    // The base class is named on purpose: this page's own override would call BuildSourceLists,
    // which is pure virtual here, and the derived page that implements it is already destroyed.
    ServerObjectListener::SetServerObject(nullptr, false);
}

// Maps a category index to its list, or null when out of range. Without mod knobs, index 1 gives
// "Generators" and 3 gives "CC +/-", while 4 is out of range.
CategoryValueSourceSelectScreenPageBase::ValueListInterface* ModSourceSelectScreenPage::GetCategoryEntry(int index)
{
    if (index < 0 || index >= GetCategoryCount())
        return nullptr;
    // Without the mod knobs the categories after the first move up one.
    const int list = !mHasModKnobs && index >= kModKnobsList ? index + 1 : index;
    return mLists[static_cast<std::size_t>(list)].get();
}

void ModSourceSelectScreenPage::SetServerObject(ServerObject* object, bool objectGone)
{
    ServerObjectListener::SetServerObject(object, objectGone);
    BuildSourceLists(object);
}

bool ModSourceSelectScreenPage::SelectByButton(int button, bool apply)
{
    // A refused button still returns true, so it counts as handled and the selection stays put.
    // With `apply` false nothing is shown, and a popup already up is not started again.
    if (std::find(mRefusedButtons.begin(), mRefusedButtons.end(), button) != mRefusedButtons.end()) {
        if (apply && !mRefusalPopup.IsShown())
            mRefusalPopup.ShowRefusal();
        return true;
    }
    return CategoryValueSourceSelectScreenPageBase::SelectByButton(button, apply);
}

void ModSourceSelectScreenPage::RefreshValueList(int category)
{
    CategoryValueSourceSelectScreenPageBase::RefreshValueList(category);
    ApplyEntry(GetCategoryEntry(category));
}

void ModSourceSelectScreenPage::NotifySelectionChanged(ValueListInterface* entry, int value)
{
    CategoryValueSourceSelectScreenPageBase::NotifySelectionChanged(entry, value);
    ApplyEntry(entry);
}

// An empty list or a missing target leaves the parameter untouched.
void ModSourceSelectScreenPage::ApplyEntry(ValueListInterface* list)
{
    ServerObject* target = GetServerObject();
    const ValueEntry* entry = list != nullptr ? list->GetSelectedEntry() : nullptr;
    if (target == nullptr || entry == nullptr)
        return;
    GetPanel()->SetObjectValue(target, ParameterValue(std::int32_t{entry->value}), true, false);
}

void ModSourceSelectScreenPage::ShowTargetValue()
{
    ServerObject* target = GetServerObject();
    if (target == nullptr)
        return;
    const ParameterValue current = target->GetValue();
    const int value = current.GetType() == ParameterValue::INT ? current.GetAsInt() : 0;
    // The first match wins, so a source offered by two lists opens the earlier category. Every
    // index here is in range, so the list pointer is not null.
    for (int category = 0; category < GetCategoryCount(); ++category) {
        ValueListInterface* list = GetCategoryEntry(category);
        const std::vector<ValueEntry>& entries = list->GetEntries();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].value != value)
                continue;
            {
                std::lock_guard lock(GetPageLock());
                list->SetSelected(static_cast<int>(i));
                ShowCategory(category);
            }
            // Drawing takes the screen's lock, then the page's: not under the page's.
            if (IsShownNow())
                Draw();
            return;
        }
    }
    // A source no list offers: "Off", as one undoable edit.
    target->SetValueAsEditTransaction(ParameterValue(std::int32_t{0}), Object::EDIT);
}

} // namespace Quorvane::CommonPanel
