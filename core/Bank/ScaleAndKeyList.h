#pragma once

#include <cstdint>

#include "Storage/DynamicSizeObjectGroup.h"

namespace Quorvane {

class ModulatableIntParameterBase;
class ModulationSourceData;
class ScaleAndKey;

// A "Scale List": any number of ScaleAndKey entries, named by their index
// ("0", "1", ... "2999", then ">2999"), each built with the list's notify
// flag (the system-wide list notifies, a performance's or a program's does
// not). The holder's "Scale" index chooses the entry in use; the voices ask
// the list for the pitch offset of a note under it.
//
// Threads: entries are created and deleted on the control side; the two
// pitch lookups are lock-free reads for the sub-rate pass (through the child
// list the audio side sees).
class ScaleAndKeyList : public DynamicSizeObjectGroupBase {
public:
    explicit ScaleAndKeyList(bool notify, const char* name = "Scale List");
    ~ScaleAndKeyList() override;

    const char* GetChildStorageTypeName() override;
    Object* CreateChild(int index) override;

    // The 16.16 offset of the note under the entry at the selector's value;
    // 0 when no entry has that index or the entry has no scale.
    std::int32_t GetPitchOffset(int note, const ModulatableIntParameterBase& selector) const;
    // The same with the selector's value after modulation for voice lane
    // `lane` (0 to 3) of `voices`, rounded to an index; a negative index
    // gives 0.
    std::int32_t GetModulatedPitchOffset(const ModulationSourceData* voices, int lane,
                                         const ModulatableIntParameterBase& selector, int note) const;

    // The entry at the index as the audio side sees the list; null when
    // there is none.
    const ScaleAndKey* GetEntry(int index) const;

    bool IsNotifying() const { return mNotify; }

private:
    const bool mNotify;
};

} // namespace Quorvane
