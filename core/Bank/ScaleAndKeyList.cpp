/*
 * Creates the entries of a scale list and answers the voices' pitch lookups. Both lookups turn the
 * selector into an index, one from its plain value and one from its modulated value, and hand it
 * to GetEntry. An index without an entry comes back from there as null, which the lookups turn
 * into an offset of 0.
 */
#include "Bank/ScaleAndKeyList.h"

#include <string>

#include "Bank/ScaleAndKey.h"
#include "Parameter/ModulatableIntParameterBase.h"

namespace Quorvane {

ScaleAndKeyList::ScaleAndKeyList(bool notify, const char* name) : DynamicSizeObjectGroupBase(name), mNotify(notify) {}

ScaleAndKeyList::~ScaleAndKeyList() = default;

const char* ScaleAndKeyList::GetChildStorageTypeName()
{
    static const std::string name = ZarnProtocolMessage::ScaleAndKey::descriptor()->name();
    return name.c_str();
}

Object* ScaleAndKeyList::CreateChild(int index)
{
    return new ScaleAndKey(GetDynamicChildName(index), mNotify);
}

const ScaleAndKey* ScaleAndKeyList::GetEntry(int index) const
{
    const ChildList* children = GetChildList();
    if (children == nullptr || index < 0 || static_cast<std::size_t>(index) >= children->size())
        return nullptr;
    // Every child is an entry this list created.
    return static_cast<const ScaleAndKey*>((*children)[static_cast<std::size_t>(index)]);
}

std::int32_t ScaleAndKeyList::GetPitchOffset(int note, const ModulatableIntParameterBase& selector) const
{
    const ScaleAndKey* entry = GetEntry(selector.GetIntValue());
    return entry != nullptr ? entry->GetPitchOffset(note) : 0;
}

std::int32_t ScaleAndKeyList::GetModulatedPitchOffset(const ModulationSourceData* voices, int lane,
                                                      const ModulatableIntParameterBase& selector, int note) const
{
    if (lane < 0 || lane > 3)
        return 0;
    // Store fills one value per voice lane, four in all, so the lane check above must come first:
    // lane 4 would read past the array.
    std::int32_t indexes[4];
    selector.GetRoundedModulatedValue(voices).Store(indexes);
    const int index = indexes[lane];
    if (index < 0)
        return 0;
    const ScaleAndKey* entry = GetEntry(index);
    return entry != nullptr ? entry->GetPitchOffset(note) : 0;
}

} // namespace Quorvane
