/*
 * These helpers let the sound pages bind and read objects without testing for missing ones at each
 * step: a null base, field or panel gives a null, a false or a default letter instead of a crash.
 */
#include "Products/Common/MainLib/Panel/PageBinding.h"

#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "UI/Panel/PanelScreenFieldBase.h"
#include "UI/Panel/PanelScreenPageBase.h"
#include "UI/Panel/PanelSectionSelectLayers.h"
#include "UI/Panel/RememberedPathLookup.h"

namespace Quorvane::CommonPanel {

ServerObject* FindServerObject(Object* base, const std::string& path)
{
    if (base == nullptr || path.empty())
        return nullptr;
    return AsServerObject(FindObjectByPathRemembered(base, path));
}

void BindField(PanelScreenFieldBase* field, Object* base, const std::string& path)
{
    // The binding is set even when the lookup gives null, so a field does not go on showing an
    // object of the previous base.
    if (field != nullptr)
        field->SetServerObject(FindServerObject(base, path), false);
}

bool ReadInt(Object* object, int& value)
{
    if (object == nullptr || !object->HasValue())
        return false;
    const ParameterValue current = object->GetValue();
    if (current.GetType() != ParameterValue::INT)
        return false;
    value = current.GetAsInt();
    return true;
}

char SelectedLayerLetter(PanelBase* panel)
{
    auto* front = dynamic_cast<FrontPanel*>(panel);
    PanelSectionSelectLayers* layers = front != nullptr ? front->GetLayersSection() : nullptr;
    const int layer = layers != nullptr ? layers->GetSelected() : 0;
    // A negative selection counts as 0: -1 and 0 both give 'A', 2 gives 'C'.
    return static_cast<char>('A' + (layer < 0 ? 0 : layer));
}

std::string LayerTitle(PanelBase* panel, const std::string& text)
{
    return std::string(1, SelectedLayerLetter(panel)) + ": " + text;
}

bool IsPageShownWithParents(const PanelScreenPageBase* page)
{
    return page != nullptr && page->IsActive() && IsShownWithParents(page);
}

} // namespace Quorvane::CommonPanel
