#pragma once

#include <string>
#include <vector>

#include "Storage/UndoableAction.h"

namespace Quorvane {

// Deletes children of an object (UNDO_REDO) after saving each one's stored
// state. When a child cannot store itself, the nearest storable object from
// the parent up is saved as a whole instead (the fallback), and Undo
// restores that object. Undo re-creates the children at their positions and
// restores them; the saved states are then dropped, and the next Perform
// saves afresh.
class ChildDeleteAction : public UndoableAction {
public:
    ChildDeleteAction(Object* parent, int index, int count);

    // The children are deleted also when the saving failed; the result is
    // then false.
    bool Perform() override;
    bool Undo() override;

    const std::string& GetFallbackPath() const { return mFallbackPath; }

protected:
    std::string mParentPath;
    int mIndex;
    int mCount;
    std::string mFallbackPath;
    std::vector<std::string> mSavedChildren;
};

} // namespace Quorvane
