/*
 * Rebuilds the knob's two bindings from the voice on each Refresh; pan is bound only after level
 * succeeded, and without a voice the knob stays unbound.
 */
#include "Products/Tessal8/MainLib/Panel/AmpSection.h"

#include "Storage/ServerObject.h"
#include "UI/Panel/RememberedPathLookup.h"

namespace Quorvane::Tessal8Panel {

void AmpSection::Refresh()
{
    ClearBindings();
    ServerObject* voice = GetServerObject();
    if (voice == nullptr)
        return;
    if (AddSliderBinding(kInput, 2, FindObjectByPathRemembered(voice, "Amp"), "Level", false, -1, -1))
        AddSliderBinding(kInput, 1, FindObjectByPathRemembered(voice, "Output"), "Pan", true, -1, -1);
}

} // namespace Quorvane::Tessal8Panel
