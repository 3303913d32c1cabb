/*
 * Performs and undoes a preset edit on a filter that is looked up again by path on each call, so
 * no pointer is kept between calls. Perform must have succeeded in finding the filter once before
 * Undo can restore anything.
 */
#include "SubRate/Components/Filter/LinkedPresetParameterChangeAction.h"

#include "Storage/Object.h"
#include "SubRate/Components/Filter/TwoPoleMultiFilter.h"

namespace Quorvane {

namespace {

TwoPoleMultiFilter* FilterOf(Object* preset)
{
    auto* filter = dynamic_cast<TwoPoleMultiFilter*>(preset->GetParent());
    // The address comparison rejects other children of the same filter, such as a mode parameter,
    // which would pass the parent cast alone.
    if (filter == nullptr || &filter->GetPreset() != preset)
        return nullptr;
    return filter;
}

} // namespace

LinkedPresetParameterChangeAction::LinkedPresetParameterChangeAction(Object* presetParameter,
                                                                     const ParameterValue& newValue)
    : mObjectPath(presetParameter->GetFullPath()), mNewValue(newValue)
{
}

bool LinkedPresetParameterChangeAction::Perform()
{
    FoundObject preset(mObjectPath);
    if (!preset)
        return false;
    TwoPoleMultiFilter* filter = FilterOf(preset.Get());
    if (filter == nullptr)
        return false;
    // Recording has to precede SetValue, which changes the modes too. A redo skips it and keeps
    // the values from the first Perform.
    if (!mSaved) {
        mSavedMode1 = filter->GetModeGroup(0).mode.GetValue();
        mSavedMode2 = filter->GetModeGroup(1).mode.GetValue();
        mSavedPreset = filter->GetPreset().GetValue();
        mSaved = true;
    }
    preset->SetValue(mNewValue, Object::UNDO_REDO);
    return true;
}

bool LinkedPresetParameterChangeAction::Undo()
{
    FoundObject preset(mObjectPath);
    if (!preset || !mSaved)
        return false;
    TwoPoleMultiFilter* filter = FilterOf(preset.Get());
    if (filter == nullptr)
        return false;
    filter->RestoreLinkedValues(mSavedMode1, mSavedMode2, mSavedPreset, Object::UNDO_REDO);
    return true;
}

} // namespace Quorvane
