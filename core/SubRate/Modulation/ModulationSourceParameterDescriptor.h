#pragma once

#include <atomic>
#include <string>

#include "Parameter/Descriptors/IntParameterDescriptor.h"
#include "Parameter/Descriptors/ParameterDescriptorListener.h"

namespace Quorvane {

class ModulationContext;
class ModulationSource;

// The descriptor of the source selectors of one modulation context: values
// are source ids 0 .. the context's last source id; texts are the sources'
// names ("Unused" for an id nothing resolves); the stored form is the
// ModulationSource message's storage code (ModulationSourceId). It listens
// to the fallback context's all-sources descriptor and passes its changes on
// to its own listeners.
//
// Value groups: 0 "Main", 1 "Macro Modifiers" (256..308), 2 "Utility"
// (1..3, 250, 251, 309, 310), 3 "CC +" (5..123 except the main
// controllers CC 1, 2, 4, 11, 64, 80, 81), 4 "CC +/-" (124..242 except
// CC 16). Valid: a value that is not an int; ids below 268, 309 and
// 439..446 always; any other id when it resolves at the context.
//
// Control side (texts, validity and groups resolve through the context).
class ModulationSourceParameterDescriptor : public IntParameterDescriptor, public ParameterDescriptorListener {
public:
    static constexpr int kValueGroupCount = 5;

    // `name` is not copied.
    ModulationSourceParameterDescriptor(ModulationContext& context, const char* name);
    ~ModulationSourceParameterDescriptor() override;

    ModulationContext& GetContext() const { return mContext; }
    // -1 for the all-sources descriptor, else the filter index 0..4.
    virtual int GetFilterIndex() const { return -1; }

    int GetMinimumInt() const override { return 0; }
    int GetMaximumInt() const override;
    bool IsValidValue(const ParameterValue& value) const override;
    ParameterType GetType() const override { return STRING_LIST; }
    std::string ConvertValueToText(const ParameterValue& value) const override;
    // A source name (as ConvertValueToText gives it) or a number.
    ParameterValue ConvertTextToValue(const std::string& text) const override;
    int GetMaxTextLength() const override { return 32; }
    std::string GetUnitText() const override { return {}; }
    int GetValueGroup(const ParameterValue& value) const override;
    int GetNumValueGroups() const override { return kValueGroupCount; }
    const char* GetValueGroupName(int group) const override;
    // The storage code (an INT) of the id; a value that is not an int stores 0.
    ParameterValue ConvertValueToStorage(const ParameterValue& value) const override;
    // The id of a stored code (output index not added; see
    // ModulationSourceSelector::ReadFromMessage).
    ParameterValue ConvertValueFromStorage(const ParameterValue& stored) const override;
    // The resolved source's GetSourceObject; null for none.
    Object* GetModulationSourceObject(int sourceId) const override;

    // The resolved source at the context, or null.
    ModulationSource* FindSource(int id) const;

    // Listener of the fallback's all-sources descriptor.
    void ParameterDescriptorChanged(ParameterDescriptor* descriptor) override;
    void ParameterDescriptorDeleted(ParameterDescriptor* descriptor) override;
    // Listens to `fallbackDescriptor` (null: none) instead of the one
    // followed so far.
    void Follow(ModulationSourceParameterDescriptor* fallbackDescriptor);

private:
    ModulationContext& mContext;
    std::atomic<ModulationSourceParameterDescriptor*> mFollowed{nullptr};
};

// A source descriptor that offers only the sources of one category
// (ModulationSource::Category, filter index 0..4), named by the source
// descriptor's name, a blank and the category's name. Valid: a value that is
// not an int, id 0, and any id that resolves to a source of its category.
class FilteredModulationSourceParameterDescriptor final : public ModulationSourceParameterDescriptor {
public:
    static const char* GetFilterName(int filterIndex);

    FilteredModulationSourceParameterDescriptor(ModulationContext& context, const char* sourceName, int filterIndex);

    int GetFilterIndex() const override { return mFilterIndex; }
    bool IsValidValue(const ParameterValue& value) const override;

private:
    int mFilterIndex;
    std::string mName;
};

} // namespace Quorvane
