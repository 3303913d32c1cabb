#pragma once

#include <string>

#include "Storage/ParameterValue.h"
#include "Storage/UndoableAction.h"
#include "SubRate/Modulation/Row.h"

namespace Quorvane {

class ModulationIntensityParameterDescriptor;

// The move of a modulation from one target parameter to another, made by
// editing a dynamic row's target. It keeps paths and indexes, never
// pointers: the modulation's index under the old target, both targets' full
// paths, the intensity before the move and the index where the modulation
// lands under the new target.
//
// Perform: finds both targets (false when either is missing) and the
// modulation at the saved index (false when missing); saves its intensity
// and rescales it to the new target: g ≥ 0 by the maxima, g < 0 by the
// minima of the old and the new intensity descriptor (g / old × new, the
// nearest integer; 0 when the old bound is 0); then, with the sub-rate pass
// of both targets paused, appends a Modulation to the new target
// (UNDO_REDO), gives it the old one's source, the rescaled intensity, the
// intensity mod source and the notes, and deletes the old one. True when the
// modulation was created; when it cannot be created nothing changes.
//
// Undo: finds both targets again and the moved modulation at the landing
// index; re-creates a modulation in the old target at min(saved index,
// child count) with the moved one's sources and notes and the saved
// intensity, then deletes the moved one. False, with the tree unchanged,
// when a target or the moved modulation is missing or the child is not
// created.
//
// Threads: control side, under the object-tree write lock.
class ModulationMatrix::Row::TargetSelector::TargetChangeAction : public UndoableAction {
public:
    // `modulation` is a child of `oldTarget`; `newTarget` takes it.
    TargetChangeAction(ServerObject& oldTarget, ServerObject& modulation, ServerObject& newTarget);

    bool Perform() override;
    bool Undo() override;

    // The intensity g rescaled from `from` to `to` (see Perform), as a value
    // of the kind of `to` (a float for a float descriptor, else the nearest
    // int).
    static ParameterValue RescaleIntensity(int intensity, const ModulationIntensityParameterDescriptor* from,
                                           const ModulationIntensityParameterDescriptor* to);

    int GetSavedIndex() const { return mSavedIndex; }
    int GetLandingIndex() const { return mLandingIndex; }
    const std::string& GetOldTargetPath() const { return mOldTargetPath; }
    const std::string& GetNewTargetPath() const { return mNewTargetPath; }
    const ParameterValue& GetSavedIntensity() const { return mSavedIntensity; }

private:
    int mSavedIndex;
    std::string mOldTargetPath;
    std::string mNewTargetPath;
    ParameterValue mSavedIntensity;
    int mLandingIndex = -1;
};

} // namespace Quorvane
