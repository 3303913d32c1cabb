#pragma once

#include <string>
#include <vector>

#include "Storage/ChildDeleteAction.h"
#include "Storage/ParameterValue.h"

namespace Quorvane {

// Deleting tracks or buses of a performance's signal list as an undoable
// edit. Besides the children's stored state it keeps, the first time it is
// performed, the full path and the value of every mixer signal selector that
// selected one of the deleted children (a selector that cannot be found
// again from the root by its path is left out). The deletion makes those
// selectors fall back; the undo re-creates the children while the
// performance's sub-rate processing is paused and then gives every saved
// selector its value back, so the routing returns as it was. After an undo
// the saved selectors are dropped and the next Perform saves afresh.
//
// Threads: control side, under the object-tree lock.
class ChildSignalDeleteAction : public ChildDeleteAction {
public:
    ChildSignalDeleteAction(Object* list, int index, int count);

    bool Perform() override;
    bool Undo() override;

    // One saved selector.
    struct SavedSelector {
        std::string path;
        ParameterValue value;
    };
    const std::vector<SavedSelector>& GetSavedSelectors() const { return mSavedSelectors; }

private:
    void SaveSelectors(Object& list);

    std::vector<SavedSelector> mSavedSelectors;
};

} // namespace Quorvane
