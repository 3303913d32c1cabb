#pragma once

#include <cstdint>

#include "Engine/Voice/SoundingVoiceVector.h"

namespace Quorvane {

class Voice;

// The voices of one note-on that start now, gathered by vector, so that
// each vector's lanes start in one call (Voice::StartTogether): the patch
// computes what a vector's lanes share once instead of once per voice.
//
// Add takes the voices in the order they were placed; a vector's voices
// start as soon as its four lanes are gathered, the others at Flush (in the
// order their vectors first came), or when more vectors wait than the batch
// holds (the oldest first). Fixed size: nothing allocates. Sub-rate pass.
class VoiceStartBatch {
public:
    static constexpr int kVectorCount = 12;

    explicit VoiceStartBatch(std::uint32_t block) : mBlock(block) {}
    VoiceStartBatch(const VoiceStartBatch&) = delete;
    VoiceStartBatch& operator=(const VoiceStartBatch&) = delete;
    // Starts what is still waiting.
    ~VoiceStartBatch() { Flush(); }

    void Add(Voice& voice);
    void Flush();

private:
    // Only the first mEntryCount entries hold anything: the others are left
    // unset, so that a batch costs nothing to make.
    struct Entry {
        SoundingVoiceVector* vector;
        Voice* voices[SoundingVoiceVector::kLaneCount];
        int count;
    };

    // Starts entry `index` and closes the gap it leaves.
    void Start(int index);

    const std::uint32_t mBlock;
    Entry mEntries[kVectorCount];
    int mEntryCount = 0;
};

} // namespace Quorvane
