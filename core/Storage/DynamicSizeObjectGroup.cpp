/*
 * Creates, inserts and renames the children of groups whose size changes at run time. Names come
 * from a table built at compile time, so a child can keep the bare pointer. Creation first cuts
 * the requested count to the room left, then makes the children, and gives up ownership only once
 * the insertion has succeeded.
 */
#include "Storage/DynamicSizeObjectGroup.h"

#include <algorithm>
#include <array>
#include <memory>

namespace Quorvane {

namespace {

constexpr int kNamedIndexes = 3000;
constexpr std::size_t kNameSize = 5;  // "2999" and its zero

constexpr std::array<std::array<char, kNameSize>, kNamedIndexes> MakeChildNames()
{
    std::array<std::array<char, kNameSize>, kNamedIndexes> names{};
    for (int index = 0; index < kNamedIndexes; ++index) {
        char digits[kNameSize] = {};
        int length = 0;
        int rest = index;
        // Runs at least once, so index 0 becomes "0" and not an empty text.
        do {
            digits[length++] = static_cast<char>('0' + rest % 10);
            rest /= 10;
        } while (rest > 0);
        // The digits were collected from the lowest up: 120 gives '0', '2', '1' and is turned
        // round here to "120".
        for (int i = 0; i < length; ++i)
            names[static_cast<std::size_t>(index)][static_cast<std::size_t>(i)] = digits[length - 1 - i];
    }
    return names;
}

constexpr auto kChildNames = MakeChildNames();

} // namespace

const char* GetDynamicChildName(int index)
{
    if (index >= 0 && index < kNamedIndexes)
        return kChildNames[static_cast<std::size_t>(index)].data();
    return ">2999";
}

DynamicSizeObjectGroupBase::~DynamicSizeObjectGroupBase()
{
    DeleteChildObject(0, GetNumChildren(), DIRECT);
}

int DynamicSizeObjectGroupBase::LimitCreatableCount(int requested)
{
    const int maximum = GetMaximumChildCount();
    if (maximum < 1)
        return requested;
    // With a maximum of 8 and 6 children, a request for 5 yields 2; a full group yields 0.
    return std::min(requested, std::max(0, maximum - GetNumChildren()));
}

int DynamicSizeObjectGroupBase::CreateChildObjectsDirectly(int index, int count)
{
    const int size = GetNumChildren();
    if (index < 0 || index > size)
        index = size;
    count = LimitCreatableCount(count);
    if (count < 1)
        return 0;

    std::vector<std::unique_ptr<Object>> created;
    created.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        Object* child = CreateChild(index + i);
        // A null child ends the creation early; those made before it are still inserted.
        if (child == nullptr)
            break;
        created.emplace_back(child);
    }
    if (created.empty())
        return 0;

    std::vector<Object*> children;
    children.reserve(created.size());
    for (const auto& child : created)
        children.push_back(child.get());
    const int added = static_cast<int>(children.size());
    // On refusal the unique_ptrs still own the new children and delete them on return.
    if (!AddChildObjects(children.data(), added, index))
        return 0;
    for (auto& child : created)
        child.release();
    return added;
}

void DynamicSizeObjectGroupBase::CopyFrom(Object* source)
{
    if (source == nullptr || source == this)
        return;
    DeleteChildObject(0, GetNumChildren(), DIRECT);
    CreateChildObject(-1, source->GetNumChildren(), DIRECT);
    ServerObject::CopyFrom(source);
}

void DynamicSizeObjectGroupBase::RenameChildrenFrom(int start)
{
    const int count = GetNumChildren();
    for (int i = std::max(0, start); i < count; ++i) {
        if (Object* child = GetChildObject(i))
            child->Rename(GetDynamicChildName(i));
    }
}

} // namespace Quorvane
