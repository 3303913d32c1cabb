/*
 * Moves a modulation between two target parameters by creating a new one, copying its values
 * across and deleting the old one. Perform and Undo both look up the targets by path each time, so
 * the action does not depend on the same objects still existing. Both create before they delete,
 * so a failed creation leaves the existing modulation in place. Perform records the landing index
 * that Undo needs to find the moved modulation.
 */
#include "SubRate/Modulation/TargetChangeAction.h"

#include <cmath>

#include "Parameter/Descriptors/ModulationIntensityParameterDescriptor.h"
#include "SubRate/Modulation/Modulation.h"

namespace Quorvane {

namespace {

// What a moved modulation carries over besides its intensity.
struct Selections {
    ParameterValue source;
    ParameterValue intensityModSource;
    ParameterValue notes;
};

// Takes copies, so the values outlive the modulation they were read from, which the caller deletes
// later.
Selections SelectionsOf(Modulation& modulation)
{
    return {modulation.GetSource().GetValue(), modulation.GetIntensityModSource().GetValue(),
            modulation.GetNotes().GetValue()};
}

void Apply(Modulation& modulation, const Selections& selections, const ParameterValue& intensity)
{
    modulation.GetSource().SetValue(selections.source, Object::UNDO_REDO);
    modulation.GetIntensity().SetValue(intensity, Object::UNDO_REDO);
    modulation.GetIntensityModSource().SetValue(selections.intensityModSource, Object::UNDO_REDO);
    modulation.GetNotes().SetValue(selections.notes, Object::UNDO_REDO);
}

// Creates a modulation at `index` of `target` and gives it the selections
// and the intensity; null when none was created.
Modulation* CreateAt(Object& target, int index, const Selections& selections, const ParameterValue& intensity)
{
    // Any result other than one created child counts as failure, and the tree is then left as it
    // is.
    if (target.CreateChildObject(index, 1, Object::UNDO_REDO) != 1)
        return nullptr;
    auto* created = dynamic_cast<Modulation*>(target.GetChildObject(index));
    // The target may create a child of another type; it is deleted again so that a null result
    // means an unchanged child list.
    if (created == nullptr) {
        target.DeleteChildObject(index, 1, Object::UNDO_REDO);
        return nullptr;
    }
    Apply(*created, selections, intensity);
    return created;
}

// Null when the target has no descriptor or its descriptor has no intensity descriptor;
// RescaleIntensity then takes the new bound as 0 and the moved modulation gets intensity 0.
ModulationIntensityParameterDescriptor* IntensityDescriptorOf(Object& target)
{
    auto* descriptor = static_cast<ParameterDescriptor*>(target.GetParameterDescriptor());
    return descriptor != nullptr ? descriptor->GetModulationIntensityDescriptor() : nullptr;
}

} // namespace

ModulationMatrix::Row::TargetSelector::TargetChangeAction::TargetChangeAction(ServerObject& oldTarget,
                                                                              ServerObject& modulation,
                                                                              ServerObject& newTarget)
    : mSavedIndex(oldTarget.GetChildIndex(&modulation)),
      mOldTargetPath(oldTarget.GetFullPath()),
      mNewTargetPath(newTarget.GetFullPath())
{
    // For any other kind of object the saved intensity keeps its default value, and Perform later
    // refuses the move at its own cast.
    if (auto* moved = dynamic_cast<Modulation*>(&modulation))
        mSavedIntensity = moved->GetIntensity().GetValue();
}

// Keeps the intensity's share of its range, with each sign measured against its own bound. With
// maxima 100 and 24, an intensity of 50 becomes 50 / 100 × 24 = 12. With minima -60 and -12, an
// intensity of -30 becomes 0.5 × -12 = -6. A missing descriptor on either side counts as bound 0
// and gives 0.
ParameterValue ModulationMatrix::Row::TargetSelector::TargetChangeAction::RescaleIntensity(
    int intensity, const ModulationIntensityParameterDescriptor* from, const ModulationIntensityParameterDescriptor* to)
{
    double g = intensity;
    double h = 0.0;
    double bound = 0.0;
    if (g >= 0.0) {
        bound = from != nullptr ? from->GetMaximumInt() : 0.0;
        h = to != nullptr ? to->GetMaximumInt() : 0.0;
    } else {
        bound = from != nullptr ? from->GetMinimumInt() : 0.0;
        h = to != nullptr ? to->GetMinimumInt() : 0.0;
    }
    // An old range with bound 0 has no share to carry over, and the test also avoids dividing by
    // zero.
    g = bound != 0.0 ? g / bound : 0.0;
    const double rescaled = g * h;
    if (to != nullptr && to->GetType() == ParameterDescriptor::NUMERIC_FLOAT)
        return ParameterValue(static_cast<float>(rescaled));
    // Rounds to the nearest integer, with halves going away from zero: 2.5 gives 3 and -2.5 gives
    // -3.
    return ParameterValue(static_cast<std::int32_t>(std::lround(rescaled)));
}

bool ModulationMatrix::Row::TargetSelector::TargetChangeAction::Perform()
{
    FoundObject oldTarget(mOldTargetPath);
    FoundObject newTarget(mNewTargetPath);
    // A negative saved index means the constructor found no place for the modulation under the old
    // target.
    if (!oldTarget || !newTarget || mSavedIndex < 0)
        return false;
    auto* modulation = dynamic_cast<Modulation*>(oldTarget->GetChildObject(mSavedIndex));
    if (modulation == nullptr)
        return false;

    // Read again here because the intensity may have changed since construction or since an
    // earlier Perform; Undo restores this value.
    mSavedIntensity = modulation->GetIntensity().GetValue();
    const ParameterValue intensity =
        RescaleIntensity(modulation->GetIntensity().GetIntValue(), modulation->GetIntensityDescriptor(),
                         IntensityDescriptorOf(*newTarget.Get()));
    // Must be read before the deletion below, which takes `modulation` out of the tree.
    const Selections selections = SelectionsOf(*modulation);

    bool created = false;
    RunPaused(newTarget.Get(), [&] {
        RunPaused(oldTarget.Get(), [&] {
            // The child count before the creation is the index of the appended modulation.
            const int landing = newTarget->GetNumChildren();
            if (CreateAt(*newTarget.Get(), landing, selections, intensity) == nullptr)
                return;
            created = true;
            mLandingIndex = landing;
            // The append went behind the saved index, so that index still names the old modulation
            // even when both targets are the same.
            oldTarget->DeleteChildObject(mSavedIndex, 1, Object::UNDO_REDO);
            // Within one parameter the deletion moves the new one down.
            if (oldTarget.Get() == newTarget.Get() && mSavedIndex < mLandingIndex)
                --mLandingIndex;
        });
    });
    return created;
}

// Sources and notes come from the moved modulation, so edits made to them after the move survive
// the undo; the intensity goes back to the saved value, not to a rescaled one.
bool ModulationMatrix::Row::TargetSelector::TargetChangeAction::Undo()
{
    FoundObject oldTarget(mOldTargetPath);
    FoundObject newTarget(mNewTargetPath);
    if (!oldTarget || !newTarget || mLandingIndex < 0)
        return false;
    auto* moved = dynamic_cast<Modulation*>(newTarget->GetChildObject(mLandingIndex));
    if (moved == nullptr)
        return false;
    const Selections selections = SelectionsOf(*moved);

    bool restored = false;
    RunPaused(oldTarget.Get(), [&] {
        RunPaused(newTarget.Get(), [&] {
            // The old target may have fewer children than at the time of the move; the index is
            // then lowered to append at the end.
            const int index = std::min(mSavedIndex, oldTarget->GetNumChildren());
            if (CreateAt(*oldTarget.Get(), index, selections, mSavedIntensity) == nullptr)
                return;
            restored = true;
            int movedIndex = mLandingIndex;
            // Within one parameter the re-created modulation pushes the moved one up by one. With
            // saved index 0 and landing index 2, the new one goes in at 0, the moved one is then
            // at 3, and 3 is deleted.
            if (oldTarget.Get() == newTarget.Get() && index <= movedIndex)
                ++movedIndex;
            newTarget->DeleteChildObject(movedIndex, 1, Object::UNDO_REDO);
        });
    });
    return restored;
}

} // namespace Quorvane
