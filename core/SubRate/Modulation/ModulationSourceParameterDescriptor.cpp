/*
 * Turns the source ids of one modulation context into names, groups, validity and storage codes,
 * and turns names and codes back into ids. Names, and validity outside a fixed set of ids, come
 * from a lookup at the context on each call, while groups and codes depend on the id alone. A
 * descriptor can also follow another one and pass its change notices on, with the link held in an
 * atomic pointer. The filtered variant accepts only Off and sources of one category.
 */
#include "SubRate/Modulation/ModulationSourceParameterDescriptor.h"

#include <cstdlib>

#include "Storage/ServerObject.h"
#include "SubRate/Modulation/Descriptors/ModulationSource.h"
#include "SubRate/Modulation/ModulationContext.h"
#include "SubRate/Modulation/ModulationSourceId.h"

namespace Quorvane {

namespace {

// A group's number is its index here, so the order has to match what GetValueGroup returns.
constexpr const char* kValueGroupNames[ModulationSourceParameterDescriptor::kValueGroupCount] = {
    "Main", "Macro Modifiers", "Utility", "CC +", "CC +/-",
};

constexpr const char* kFilterNames[ModulationContext::kFilterCount] = {"Off", "EG", "LFO", "KeyTrack", "Other"};

// These ids pass without a lookup; kPatchVoiceCount (310) is not among them and has to resolve.
bool IsAlwaysValid(int id)
{
    namespace Id = ModulationSourceId;
    return (id >= 0 && id < Id::kFirstProgramMacroModifier) || id == Id::kPolyLegato ||
           (id >= Id::kFirstPerformanceVectorEG && id <= Id::kLastPerformanceGryzePhysics);
}

} // namespace

ModulationSourceParameterDescriptor::ModulationSourceParameterDescriptor(ModulationContext& context,
                                                                         const char* name)
    : IntParameterDescriptor(name, nullptr, nullptr), mContext(context)
{
}

ModulationSourceParameterDescriptor::~ModulationSourceParameterDescriptor()
{
    // Without this the followed descriptor would go on notifying a destroyed listener.
    Follow(nullptr);
}

int ModulationSourceParameterDescriptor::GetMaximumInt() const
{
    return mContext.GetLastSourceId();
}

ModulationSource* ModulationSourceParameterDescriptor::FindSource(int id) const
{
    return GetModulationSource(&mContext, id);
}

bool ModulationSourceParameterDescriptor::IsValidValue(const ParameterValue& value) const
{
    if (value.GetType() != ParameterValue::INT)
        return true;
    const int id = value.GetAsInt();
    // The range test comes first, so even an id that IsAlwaysValid accepts, such as 440, is
    // refused when the context's last id is lower.
    if (id < 0 || id > GetMaximumInt())
        return false;
    return IsAlwaysValid(id) || FindSource(id) != nullptr;
}

std::string ModulationSourceParameterDescriptor::ConvertValueToText(const ParameterValue& value) const
{
    const int id = value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
    const ModulationSource* source = FindSource(id);
    return source != nullptr ? source->GetName(id) : std::string("Unused");
}

ParameterValue ModulationSourceParameterDescriptor::ConvertTextToValue(const std::string& text) const
{
    const int last = GetMaximumInt();
    for (int id = 0; id <= last; ++id) {
        const ModulationSource* source = FindSource(id);
        // Ids whose source lacks that output are skipped, and when two ids share a name the lower
        // one wins.
        if (source != nullptr && source->HasOutput(ModulationSourceId::OutputIndexOf(id)) &&
            source->GetName(id) == text)
            return ParameterValue(std::int32_t{id});
    }
    char* end = nullptr;
    const long number = std::strtol(text.c_str(), &end, 10);
    // The whole text has to be a number: "12" gives 12, while "12x" falls through to 0. Whether
    // the id resolves is not checked.
    if (end != text.c_str() && *end == '\0' && number >= 0 && number <= last)
        return ParameterValue(static_cast<std::int32_t>(number));
    return ParameterValue(std::int32_t{0});
}

int ModulationSourceParameterDescriptor::GetValueGroup(const ParameterValue& value) const
{
    namespace Id = ModulationSourceId;
    if (value.GetType() != ParameterValue::INT)
        return 0;
    const int id = value.GetAsInt();
    if (id >= Id::kFirstPerformanceMacro && id <= Id::kLastProgramMacro)
        return 1;
    // These ids have to be picked out before the range tests: 5 lies in the unipolar range and
    // would otherwise land in group 3 instead of 0.
    switch (id) {
    case 5: case 6: case 8: case 15: case 68: case 84: case 85: case 139:
        return 0;
    case 1: case 2: case 3: case 250: case 251: case 309: case 310:
        return 2;
    default:
        break;
    }
    if (id >= Id::kFirstUnipolarController && id <= Id::kLastUnipolarController)
        return 3;
    if (id >= Id::kFirstBipolarController && id <= Id::kLastBipolarController)
        return 4;
    return 0;
}

const char* ModulationSourceParameterDescriptor::GetValueGroupName(int group) const
{
    return group >= 0 && group < kValueGroupCount ? kValueGroupNames[group] : "";
}

// The output index is lost here: ids 311 and 313 both give 1000, so WriteToMessage stores the
// index beside the code.
ParameterValue ModulationSourceParameterDescriptor::ConvertValueToStorage(const ParameterValue& value) const
{
    const int id = value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
    return ParameterValue(ModulationSourceId::ToStorageCode(id));
}

ParameterValue ModulationSourceParameterDescriptor::ConvertValueFromStorage(const ParameterValue& stored) const
{
    std::int32_t code = 0;
    if (stored.GetType() == ParameterValue::INT)
        code = stored.GetAsInt();
    else if (stored.GetType() == ParameterValue::INT64)
        code = static_cast<std::int32_t>(stored.GetAsInt64());
    return ParameterValue(static_cast<std::int32_t>(ModulationSourceId::FromStorageCode(code)));
}

Object* ModulationSourceParameterDescriptor::GetModulationSourceObject(int sourceId) const
{
    const ModulationSource* source = FindSource(sourceId);
    return source != nullptr ? source->GetSourceObject() : nullptr;
}

void ModulationSourceParameterDescriptor::ParameterDescriptorChanged(ParameterDescriptor*)
{
    // Selectors listening here look their source up again on this notice, which is how a change at
    // the fallback reaches them.
    NotifyListeners(&ParameterDescriptor::Listener::ParameterDescriptorChanged);
}

void ModulationSourceParameterDescriptor::ParameterDescriptorDeleted(ParameterDescriptor* descriptor)
{
    // The descriptor is being destroyed: compare addresses as the base, never
    // cast it down.
    ModulationSourceParameterDescriptor* followed = mFollowed.load(std::memory_order_acquire);
    // The pointer is cleared only while it still holds the dying descriptor, so a Follow that has
    // just stored another one is not undone.
    if (followed != nullptr && static_cast<ParameterDescriptor*>(followed) == descriptor)
        mFollowed.compare_exchange_strong(followed, nullptr, std::memory_order_acq_rel);
}

void ModulationSourceParameterDescriptor::Follow(ModulationSourceParameterDescriptor* fallbackDescriptor)
{
    // Following the same descriptor again returns early, which leaves the existing registration
    // alone instead of adding a second one.
    ModulationSourceParameterDescriptor* old = mFollowed.exchange(fallbackDescriptor, std::memory_order_acq_rel);
    if (old == fallbackDescriptor)
        return;
    if (old != nullptr)
        old->RemoveListener(this);
    if (fallbackDescriptor != nullptr)
        fallbackDescriptor->AddListener(this);
}

const char* FilteredModulationSourceParameterDescriptor::GetFilterName(int filterIndex)
{
    return filterIndex >= 0 && filterIndex < ModulationContext::kFilterCount ? kFilterNames[filterIndex] : "";
}

// The base gets sourceName first because mName does not exist yet; SetName then switches to the
// joined text, such as "Modulation Source LFO". That text is a member because the descriptor does
// not copy its name.
FilteredModulationSourceParameterDescriptor::FilteredModulationSourceParameterDescriptor(ModulationContext& context,
                                                                                         const char* sourceName,
                                                                                         int filterIndex)
    : ModulationSourceParameterDescriptor(context, sourceName),
      mFilterIndex(filterIndex),
      mName(std::string(sourceName ? sourceName : "") + " " + GetFilterName(filterIndex))
{
    SetName(mName.c_str());
}

bool FilteredModulationSourceParameterDescriptor::IsValidValue(const ParameterValue& value) const
{
    if (value.GetType() != ParameterValue::INT)
        return true;
    const int id = value.GetAsInt();
    // Off passes before any lookup, so a selection can be cleared under each filter. Other ids get
    // no shortcut, not even those IsAlwaysValid accepts.
    if (id == 0)
        return true;
    if (id < 0 || id > GetMaximumInt())
        return false;
    const ModulationSource* source = FindSource(id);
    return source != nullptr && source->GetCategory() == mFilterIndex;
}

} // namespace Quorvane
