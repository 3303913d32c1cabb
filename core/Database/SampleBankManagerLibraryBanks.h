#pragma once

#include <atomic>
#include "Database/SoundLibraryServices.h"

namespace Quorvane {

// The sound library's bank service over the process-wide SampleBankManager:
// a collection's bank is the manager's bank of the collection UUID's owner
// (byte 4) and bank number (bytes 10 and 11). The manager's own thread rules
// apply: lookups run on the start-up thread or the edit side.
class SampleBankManagerLibraryBanks final : public SoundLibraryBanks {
public:
    bool FindBank(const Uuid& collection, Bank& bank) override;
    std::uint64_t GetPreloadSize(const Uuid& collection) override;
    bool PreloadSampleCache(const Uuid& collection, LoadProgressItem* progress, std::atomic<bool>* cancel) override;
};

} // namespace Quorvane
