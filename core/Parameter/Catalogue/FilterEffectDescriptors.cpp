/*
 * Builds the filter and effect descriptors on first use and, separately, keeps a process-wide
 * switch for piano type editing. The switch is an atomic flag plus a list of registered objects;
 * changing it passes the new state to each of them. One mutex guards the list and the changes,
 * while reading the flag takes no lock.
 */
#include "Parameter/Catalogue/FilterEffectDescriptors.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <vector>

#include "Storage/Object.h"

namespace Quorvane {

namespace {

constexpr const char* kFilterInternalGainTexts[] = {"Loud, less resonance", "Unity, less resonance",
                                                    "Normal, 1-osc input", "Normal, 2-osc input"};
constexpr const char* kKeybedSizeTexts[] = {"88 Keys", "92 Keys", "97 Keys"};
constexpr const char* kPianoOutputSelectTexts[] = {"Stereo", "Left", "Right", "L + R"};

std::atomic<bool> sPianoTypeEditEnabled{false};
std::mutex sPianoTypeEditMutex;
// Guarded by sPianoTypeEditMutex.
std::vector<Object*>& PianoTypeEditObjects()
{
    // Created on first use, so registration also works while other static objects are being built.
    static std::vector<Object*> objects;
    return objects;
}

} // namespace

// The EQ descriptors come in modulatable and non-modulatable pairs with equal ranges; change both
// of a pair together.
FilterEffectDescriptors::FilterEffectDescriptors()
    : threeBandEQMidFreq("3 Band EQ Mid Freq", true, 100, 10000),
      threeBandEQMidFreqNonMod("3 Band EQ Mid Freq", false, 100, 10000),
      filterInternalGain("Filter Internal Gain Select", kFilterInternalGainTexts, {0, 1, 2, 3}),
      keybedSize("Mrx Keybed Size", kKeybedSizeTexts, {0, 1, 2}, true),
      pianoOutputSelect("Mrx Output Select", kPianoOutputSelectTexts, {0, 1, 2, 3}),
      pianoTrim("Trim", nullptr, true, -48.0f, 6.0f),
      lastDamperNote("Last Damper Note", 83, 108, false, nullptr),
      effectType("Effect Type"),
      eqTrim("EQ Trim Major Range", true, 0.0f),
      eqQ("EQ Q Major Range", nullptr, true, 0.5f, 10.0f),
      eqGain("EQ Gain Major Range", nullptr, true, -18.0f, 18.0f),
      eqFrequency("EQ Major Frequency", true, 20, 20000),
      eqTrimNonMod("EQ Trim Major Range Non-Mod", false, 0.0f),
      eqQNonMod("EQ Q Major Range Non-Mod", nullptr, false, 0.5f, 10.0f),
      eqGainNonMod("EQ Gain Major Range Non-Mod", nullptr, false, -18.0f, 18.0f),
      eqFrequencyNonMod("EQ Major Frequency Non-Mod", false, 20, 20000)
{
}

const FilterEffectDescriptors& GetFilterEffectDescriptors()
{
    static const FilterEffectDescriptors descriptors;
    return descriptors;
}

bool GetPianoTypeEditEnabled()
{
    return sPianoTypeEditEnabled.load(std::memory_order_acquire);
}

void SetPianoTypeEditEnabled(bool enabled)
{
    // Skips the lock when nothing changes.
    if (sPianoTypeEditEnabled.load(std::memory_order_acquire) == enabled)
        return;
    const std::lock_guard<std::mutex> lock(sPianoTypeEditMutex);
    // Checked again because another thread may have made the same change before the lock was
    // taken.
    if (sPianoTypeEditEnabled.load(std::memory_order_acquire) == enabled)
        return;
    sPianoTypeEditEnabled.store(enabled, std::memory_order_release);
    // The mutex is held during these calls and is not recursive, so SetEnabled must not register,
    // unregister or change the switch.
    for (Object* object : PianoTypeEditObjects())
        object->SetEnabled(enabled);
}

// Ignores null and duplicates. The list does not own the object, which must be unregistered before
// it is destroyed. The current state is not applied here; only later changes reach it.
void RegisterPianoTypeEditObject(Object* object)
{
    if (object == nullptr)
        return;
    const std::lock_guard<std::mutex> lock(sPianoTypeEditMutex);
    std::vector<Object*>& objects = PianoTypeEditObjects();
    if (std::find(objects.begin(), objects.end(), object) == objects.end())
        objects.push_back(object);
}

// An unknown pointer has no effect. Waiting for the mutex means no switch change is still using
// the object on return.
void UnregisterPianoTypeEditObject(Object* object)
{
    const std::lock_guard<std::mutex> lock(sPianoTypeEditMutex);
    std::vector<Object*>& objects = PianoTypeEditObjects();
    objects.erase(std::remove(objects.begin(), objects.end(), object), objects.end());
}

} // namespace Quorvane
