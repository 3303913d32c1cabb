/*
 * Rebuilds both knob bindings on the pitch object; tune is bound only after octave succeeded, and
 * without an object neither is.
 */
#include "Products/Tessal8/MainLib/Panel/PitchSection.h"

#include "Storage/ServerObject.h"

namespace Quorvane::Tessal8Panel {

void PitchSection::Refresh()
{
    ClearBindings();
    ServerObject* pitch = GetServerObject();
    if (pitch == nullptr)
        return;
    if (AddSliderBinding(kOctaveInput, 1, pitch, "Octave", true, -1, -1))
        AddSliderBinding(kTuneInput, 1, pitch, "Tune", true, -1, -1);
}

} // namespace Quorvane::Tessal8Panel
