#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

namespace Quorvane {

class BoolParameter;
class Context;
class GlobalScaleSlot;
class ModulatableIntParameterBase;
class Scale;
class ScaleTable;
class SystemPreferences;

// The system preferences' scale as the voices use it: the entries of their
// "Scale List" resolved through the engine context's scale table, the entry
// in use chosen by their "Scale", applied while "Use Global Scale" is on.
//
// Refresh is the preferences' scale-settings refresh (their
// Options::refreshScaleSettings): it resolves every entry again (a UUID that
// no scale record has resolves to no scale) and hands the result to the
// sub-rate side between two passes (through the sub-rate transaction fifo,
// waiting), so the voices never see a half-built set. With the same
// hand-over the settings put themselves into the context's GlobalScaleSlot
// (when it has one), and take themselves out before they go, for the
// sounding tracks to find.
//
// Threads: construction and Refresh on the control side under the
// object-tree lock; IsOn and GetPitchOffset are lock-free reads for the
// sub-rate pass.
class GlobalScaleSettings {
public:
    GlobalScaleSettings(SystemPreferences& preferences, ScaleTable& table, Context& context);
    ~GlobalScaleSettings();
    GlobalScaleSettings(const GlobalScaleSettings&) = delete;
    GlobalScaleSettings& operator=(const GlobalScaleSettings&) = delete;

    void Refresh();

    // "Use Global Scale".
    bool IsOn() const;
    // The 16.16 offset of the note under the entry at "Scale"; 0 when that
    // index names no entry or the entry has no scale.
    std::int32_t GetPitchOffset(int note) const;

private:
    struct Entry {
        const Scale* scale;
        int baseKey;
    };
    using Entries = std::vector<Entry>;

    SystemPreferences& mPreferences;
    ScaleTable& mTable;
    Context& mContext;
    GlobalScaleSlot* const mSlot;
    const BoolParameter* mUseScale;
    const ModulatableIntParameterBase* mSelection;
    // Replaced only on the sub-rate side (or while the audio side is idle).
    std::atomic<const Entries*> mEntries{nullptr};
    std::unique_ptr<const Entries> mOwned;
};

} // namespace Quorvane
