/*
 * Answers the enable section's questions about its children by asking the front panel for its
 * effects section on every call, so no effect pointer is kept here; without that section the count
 * is 0 and lookups give null.
 */
#include "Products/Common/MainLib/Panel/EffectsEnableSection.h"

#include "Products/Common/MainLib/Panel/EffectsSection.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"

namespace Quorvane::CommonPanel {

EffectsEnableSection::EffectsEnableSection(FrontPanel* panel)
    : PanelSectionEnables(panel, kCount, kFirstInput, kFirstLed, kMode)
    , mFrontPanel(*panel)
{
}

Object* EffectsEnableSection::GetChildObject(int index)
{
    EffectsSection* effects = mFrontPanel.GetEffectsSection();
    return effects != nullptr ? effects->GetChildObject(index) : nullptr;
}

int EffectsEnableSection::GetChildCount()
{
    EffectsSection* effects = mFrontPanel.GetEffectsSection();
    return effects != nullptr ? effects->GetChildCount() : 0;
}

} // namespace Quorvane::CommonPanel
