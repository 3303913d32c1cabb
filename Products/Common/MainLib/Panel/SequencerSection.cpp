/*
 * Keeps one lane of a wave sequence selected and passes it on to the lane page, the step row and a
 * preset watcher. Refresh is the central step: it resolves the selection to a lane object, moves
 * the watcher to it and then updates the page before the step row, which reads its step from that
 * page. Changes reported by the section's own object or by the watched lane first drop a pending
 * lane preset choice, then come back through Refresh.
 */
#include "Products/Common/MainLib/Panel/SequencerSection.h"

#include <algorithm>
#include <string>

#include "Products/Common/MainLib/Panel/FavoritesSection.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Products/Common/MainLib/Panel/ModPageInterface.h"
#include "Products/Common/MainLib/Panel/SequencerLanePageInterface.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/PanelObjectLed.h"

namespace Quorvane::CommonPanel {

Object* GetSequenceLaneObject(Object* waveSequence, int lane)
{
    if (waveSequence == nullptr || lane < 0)
        return nullptr;
    if (lane == 0)
        return waveSequence->FindChildByName("Master Control");
    if (lane == 1)
        return waveSequence->FindChildByName("Timing Lane");
    // Value lanes are numbered from 0 in the path but from 2 in the selection, so lane 3 resolves
    // to "Value Lanes|1|Object".
    const std::string path = "Value Lanes|" + std::to_string(lane - 2) + "|Object";
    return waveSequence->FindObjectByPath(path.c_str());
}

void SequencerSection::LanePresetChangeListener::LanePresetChanged()
{
    FavoritesSection* favorites = mSection.GetFrontPanel().GetFavoritesSection();
    // Only a pending choice for the selected lane is cancelled, because that is the lane being
    // watched; one pending for another lane stays.
    if (favorites != nullptr && favorites->IsLanePresetPending() && favorites->GetPendingLane() == mSection.GetSelected())
        favorites->CancelLanePresetSelection(true);
    mSection.Refresh();
}

SequencerSection::SequencerSection(FrontPanel* panel) : PanelSectionSelectableObjectGroup(panel), mFrontPanel(*panel) {}

SequencerSection::~SequencerSection()
{
    mLanePresetListener.SetServerObject(nullptr, false);
}

int SequencerSection::GetChildCount()
{
    ServerObject* sequence = GetServerObject();
    if (sequence == nullptr)
        return 0;
    Object* valueLanes = sequence->FindChildByName("Value Lanes");
    const int lanes = valueLanes != nullptr ? valueLanes->GetNumChildren() : 0;
    // The 2 covers the master and timing lanes, which count even without a "Value Lanes" child.
    // With 6 value lanes and a maximum of 4 the result is 6.
    return std::min(GetMaxValueLaneCount(), lanes) + 2;
}

void SequencerSection::ObjectDatabaseIdChanged(Object* object)
{
    if (FavoritesSection* favorites = mFrontPanel.GetFavoritesSection())
        favorites->CancelLanePresetSelection(true);
    if (auto* mod = mFrontPanel.FindPage<ModPageInterface>(kModPage))
        mod->LanesChanged();
    Refresh();
}

void SequencerSection::Refresh()
{
    PanelSectionSelectableObjectGroup::Refresh();
    // Detaching comes first so that the early return below, or a selection with nothing to watch,
    // leaves no listener on the previous lane.
    mLanePresetListener.SetServerObject(nullptr, false);
    ServerObject* sequence = GetServerObject();
    if (sequence == nullptr) {
        for (const int index : {kTimingTempoLed, kSyncNotesLed}) {
            if (PanelObjectLed* led = GetPanel()->GetLed(index))
                led->SetColour(0, LedColour::Off());
        }
        return;
    }
    const int selected = GetSelected();
    Object* lane = GetSequenceLaneObject(sequence, selected);
    if (lane != nullptr) {
        // The timing lane is watched itself, but a value lane through its parent, the entry whose
        // "Object" child it is. The master control, selection 0, is not watched.
        if (selected == 1)
            mLanePresetListener.SetServerObject(AsServerObject(lane), false);
        else if (selected >= 2)
            mLanePresetListener.SetServerObject(AsServerObject(lane->GetParent()), false);
    }
    auto* page = mFrontPanel.FindPage<SequencerLanePageInterface>(kSequencerLanePage);
    if (page != nullptr)
        page->SetLane(sequence, lane, selected);
    FavoritesSection* favorites = mFrontPanel.GetFavoritesSection();
    if (favorites != nullptr && favorites->GetCurrentMode() == 1)
        favorites->SetBankAndPosition(page != nullptr ? page->GetCurrentStep() : -1, 1);
}

} // namespace Quorvane::CommonPanel
