/*
 * Hands the root object's set list to the common favourites section and ties lane preset choice to
 * the lane switches. While a preset is pending, the pending lane decides both which switch ends
 * the choice and which preset kind matches.
 */
#include "Products/Tessal8/MainLib/Panel/Tessal8FavoritesSection.h"

#include "Products/Common/MainLib/CommonRootObject.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "UI/Panel/PanelObjectInput.h"

namespace Quorvane::Tessal8Panel {

Tessal8FavoritesSection::Tessal8FavoritesSection(CommonPanel::FrontPanel* panel, CommonRootObject* root)
    : FavoritesSection(panel, root != nullptr ? &root->GetSetListSlot() : nullptr,
                       root != nullptr ? &root->GetSetList() : nullptr,
                       root != nullptr ? root->GetCachedDatabaseId() : -1, kFirstLaneLed)
{
}

void Tessal8FavoritesSection::OtherInputUsed(PanelObjectInput* input)
{
    // With lane 2 pending, Enter plus input 62 (60 + 2) cancels; the base step below still runs.
    if (mFrontPanel.IsEnterHeld() && IsLanePresetPending() && input->GetIndex() == kFirstLaneInput + GetPendingLane())
        CancelLanePresetSelection(true);
    PanelSectionFavoritesSteps::OtherInputUsed(input);
}

bool Tessal8FavoritesSection::IsLanePresetKind(int kind)
{
    if (kind == 12)
        return true;
    // Lane 2 pending accepts kind 9 (2 + 7) and no longer 6.
    if (IsLanePresetPending())
        return kind == GetPendingLane() + 7;
    return kind == 6;
}

} // namespace Quorvane::Tessal8Panel
