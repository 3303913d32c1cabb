/*
 * Lookups for panel code: the data-type table that applies to a panel, and the object held in one
 * of a voice's modulator slots.
 */
#include "Products/Common/MainLib/Panel/FrontPanelLookups.h"

#include "Products/Common/MainLib/CommonProduct.h"
#include "Products/Common/MainLib/DataTypes/DataTypeTable.h"
#include "Products/Common/MainLib/Panel/FrontPanel.h"
#include "Storage/Object.h"
#include "UI/Panel/RememberedPathLookup.h"

namespace Quorvane::CommonPanel {

const CommonProduct::DataTypeTable& GetProductTypeInfoTable(const FrontPanel& panel)
{
    CommonProduct::Product* product = panel.GetProduct();
    // Without a product the common table stands in, so callers get a table either way.
    return product != nullptr ? product->GetDataTypeTable() : CommonProduct::DataTypeTable::Common();
}

Object* GetVoiceModulatorObject(Object* voice, int index)
{
    if (voice == nullptr || index < 0)
        return nullptr;
    Object* modulators = FindObjectByPathRemembered(voice, "Modulators");
    // The slot is taken by child index, not by path; without "Modulators" it stays null and goes
    // into the last lookup as null.
    Object* slot = modulators != nullptr ? modulators->GetChildObject(index) : nullptr;
    return FindObjectByPathRemembered(slot, "Object");
}

} // namespace Quorvane::CommonPanel
