/*
 * Gathers voices into entries keyed by vector and patch and starts each entry with one call. Add
 * either starts a voice directly or files it; a full entry starts at once, and Flush empties the
 * rest from the front.
 */
#include "Engine/Voice/VoiceStartBatch.h"

#include "Engine/Voice/Voice.h"
#include "Engine/Voice/VoicePatch.h"

namespace Quorvane {

void VoiceStartBatch::Add(Voice& voice)
{
    SoundingVoiceVector* vector = voice.GetVector();
    VoicePatch* patch = voice.GetPatch();
    // Nothing waits before it and its patch starts each voice alone: it
    // starts now.
    if (mEntryCount == 0 && (vector == nullptr || patch == nullptr || !patch->StartsVoicesTogether())) {
        voice.Start(mBlock);
        return;
    }
    // A voice without a vector never matches, so it gets its own entry and starts before Add
    // returns.
    int index = 0;
    while (index < mEntryCount && (mEntries[index].vector != vector || vector == nullptr ||
                                   mEntries[index].voices[0]->GetPatch() != patch))
        ++index;
    if (index == mEntryCount) {
        // With all 12 entries taken, starting entry 0 leaves 11, and the new entry becomes index
        // 11.
        if (mEntryCount == kVectorCount)
            Start(0);
        index = mEntryCount++;
        mEntries[index].vector = vector;
        mEntries[index].count = 0;
    }
    Entry& entry = mEntries[index];
    entry.voices[entry.count++] = &voice;
    if (entry.count == SoundingVoiceVector::kLaneCount || vector == nullptr)
        Start(index);
}

void VoiceStartBatch::Flush()
{
    while (mEntryCount > 0)
        Start(0);
}

void VoiceStartBatch::Start(int index)
{
    // Copied first, because closing the gap overwrites this slot.
    const Entry entry = mEntries[index];
    for (int i = index + 1; i < mEntryCount; ++i)
        mEntries[i - 1] = mEntries[i];
    --mEntryCount;
    Voice::StartTogether(entry.voices, entry.count, mBlock);
}

} // namespace Quorvane
