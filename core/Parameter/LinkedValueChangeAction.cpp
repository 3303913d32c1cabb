/*
 * Performs and undoes one linked edit by looking the value up from its stored path each time, so
 * no pointer is kept between calls. Perform leaves linking as it is, while Undo needs the values
 * Perform recorded and writes them back by child index.
 */
#include "Parameter/LinkedValueChangeAction.h"

#include <memory>

#include "Parameter/LinkedValueGroup.h"
#include "Storage/Object.h"

namespace Quorvane {

LinkedValueChangeAction::LinkedValueChangeAction(Object* linkedValue, const ParameterValue& newValue)
    : mObjectPath(linkedValue->GetFullPath()), mNewValue(newValue)
{
}

bool LinkedValueChangeAction::Perform()
{
    FoundObject linked(mObjectPath);
    if (!linked)
        return false;
    Object* group = linked->GetParent();
    if (group == nullptr)
        return false;
    // A redo skips this, so the values from before the first edit survive.
    if (mOldValues.empty()) {
        const int count = group->GetNumChildren();
        mOldValues.reserve(static_cast<std::size_t>(count));
        for (int i = 0; i < count; ++i) {
            Object* child = group->GetChildObject(i);
            mOldValues.push_back(child ? child->GetValue() : ParameterValue());
        }
    }
    linked->SetValue(mNewValue, Object::UNDO_REDO);
    return true;
}

bool LinkedValueChangeAction::Undo()
{
    FoundObject linked(mObjectPath);
    if (!linked)
        return false;
    Object* group = linked->GetParent();
    if (group == nullptr || group->GetNumChildren() != static_cast<int>(mOldValues.size()))
        return false;

    // Held by pointer because a parent that is not a LinkedValueGroup has no linking to turn off;
    // its children are still restored.
    std::unique_ptr<LinkedValueGroup::UnlinkedScope> unlinked;
    if (auto* linkedGroup = dynamic_cast<LinkedValueGroup*>(group))
        unlinked = std::make_unique<LinkedValueGroup::UnlinkedScope>(*linkedGroup);
    const int count = group->GetNumChildren();
    for (int i = 0; i < count; ++i) {
        if (Object* child = group->GetChildObject(i))
            child->SetValue(mOldValues[static_cast<std::size_t>(i)], Object::UNDO_REDO);
    }
    return true;
}

} // namespace Quorvane
