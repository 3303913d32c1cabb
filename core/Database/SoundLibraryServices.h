#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "Database/SparseSet.h"
#include "Storage/Uuid.h"

namespace Quorvane {

class LoadProgressItem;

// What the sound library needs of the layers above it, each installed by the
// layer that has it (see SoundLibrary::InstallServices). Every entry is
// optional: with one absent the library takes its "nothing there" path (no
// bank, no pooled object, an empty report, no current performance). Calls
// come on the library caller's thread unless noted, with no lock of the
// library held.

// The sample-bank manager and its banks, by collection UUID (a bank index
// identifier: kind 1, bytes 12 to 15 0xFF).
class SoundLibraryBanks {
public:
    struct Bank {
        // The bank holds only the maker's content.
        bool makerContentOnly = true;
        // The UUIDs of its multisamples, in bank order.
        std::vector<Uuid> multiSamples;
    };

    virtual ~SoundLibraryBanks() = default;
    // False when the collection has no bank; `bank` is filled otherwise.
    virtual bool FindBank(const Uuid& collection, Bank& bank) = 0;
    // Bytes a preload of the collection's samples loads; 0 without a bank.
    virtual std::uint64_t GetPreloadSize(const Uuid& collection) = 0;
    // Preloads the bank's sample cache, adding the bytes read to `progress`
    // (may be null). False without a bank. "Engine BG Task" thread.
    virtual bool PreloadSampleCache(const Uuid& collection, LoadProgressItem* progress, std::atomic<bool>* cancel) = 0;
};

// The engine's background task queue ("Engine BG Task").
class SoundLibraryBackgroundTasks {
public:
    virtual ~SoundLibraryBackgroundTasks() = default;
    virtual void PostBackgroundTask(std::function<void()> task) = 0;
};

// The sounding-track manager.
class SoundLibrarySoundingTracks {
public:
    virtual ~SoundLibrarySoundingTracks() = default;
    // Deactivates and reactivates every sounding track that plays sample
    // data, so that it picks up newly preloaded samples. The caller holds
    // the object-tree write lock.
    virtual void DeactivatePcmAndReactivate() = 0;
};

// The server's "Current Performance" selector.
class SoundLibraryCurrentPerformance {
public:
    virtual ~SoundLibraryCurrentPerformance() = default;
    // The selected performance's row id; 0 for none. The caller holds the
    // object-tree write lock.
    virtual long GetSelectedRowId() = 0;
    // Selects a row (0: none) directly, without an undo step. The caller
    // holds the object-tree write lock.
    virtual void SelectRowId(long rowId) = 0;
};

// The product's hooks.
class SoundLibraryProduct {
public:
    virtual ~SoundLibraryProduct() = default;
    // The report of a type; empty when the product has none.
    virtual std::string GenerateReport(int reportType) { return {}; }
    // The conversion tasks; `ids` gets the records they created or changed.
    virtual void PerformConversionTasks(SparseSet<long>& ids) {}
    virtual void CreateDerivedObjects(SparseSet<long>& ids) {}
    // The product's name code (its short name in generated texts).
    virtual std::string GetProductNameCode() { return {}; }
    // Whether a client has set the instrument's date and time; until then
    // records are written with time stamps of 0. Any thread.
    virtual bool IsDateAndTimeValid() { return false; }
};

// The program and performance pools and the background loader.
class SoundLibraryPools {
public:
    virtual ~SoundLibraryPools() = default;
    // Loads the pooled object of the row again when it is loaded.
    virtual void ReloadPooledObject(long rowId, const std::string& storageTypeName) = 0;
    // The total size of the wave-motion data pool's files; 0 without one.
    virtual std::uint64_t GetTotalWaveMotionDataSize() { return 0; }
};

// The voice models' multisample references.
class SoundLibraryVoiceModels {
public:
    virtual ~SoundLibraryVoiceModels() = default;
    // Points every loaded voice model from `from` to `to`.
    virtual void RemapMultiSample(const Uuid& from, const Uuid& to) = 0;
};

// The entries together; null for an absent one. Each must outlive its
// installation.
struct SoundLibraryServices {
    SoundLibraryBanks* banks = nullptr;
    SoundLibraryBackgroundTasks* backgroundTasks = nullptr;
    SoundLibrarySoundingTracks* soundingTracks = nullptr;
    SoundLibraryCurrentPerformance* currentPerformance = nullptr;
    SoundLibraryProduct* product = nullptr;
    SoundLibraryPools* pools = nullptr;
    SoundLibraryVoiceModels* voiceModels = nullptr;
};

} // namespace Quorvane
