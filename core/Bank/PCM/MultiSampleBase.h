#pragma once

#include <string_view>

#include "Bank/PCM/ZarnUuid.h"

namespace Quorvane {

class MultiSampleKeyZoneBase;
class SampleBankBase;
class SampleBase;

// A multisample of a sample bank: a set of key zones, each playing one
// sample over a range of notes. Read-only and lock-free, like its bank.
class MultiSampleBase {
public:
    MultiSampleBase() = default;
    MultiSampleBase(const MultiSampleBase&) = delete;
    MultiSampleBase& operator=(const MultiSampleBase&) = delete;
    virtual ~MultiSampleBase();

    virtual std::string_view GetName() const = 0;
    // "Zarn" when the index names no owner.
    virtual std::string_view GetOwnerName() const = 0;
    virtual int GetKeyZoneCount() const = 0;
    // The key zone at `index`; null outside 0 .. count - 1.
    virtual MultiSampleKeyZoneBase* GetKeyZone(int index) const = 0;
    // Both forward to GetKeyZone.
    virtual MultiSampleKeyZoneBase* GetKeyZoneForPlayback(int index) const { return GetKeyZone(index); }
    virtual MultiSampleKeyZoneBase* GetKeyZoneForDisplay(int index) const { return GetKeyZone(index); }
    virtual bool IsAvailable() const { return true; }
    virtual ZarnUuid GetUuid() const = 0;
    // How many start points besides the normal start its samples offer.
    virtual int GetStartOffsetCount() const { return 0; }
    // The owning bank; null outside a bank.
    virtual SampleBankBase* GetBank() const { return nullptr; }

    // The samples, one per key zone, in key-zone order (a sample that
    // several key zones play counts once for each).
    virtual int GetSampleCount() const { return GetKeyZoneCount(); }
    // The sample at `index`; null outside 0 .. count - 1 or for a key zone
    // without a sample.
    virtual SampleBase* GetSample(int index) const;
    // Whether the sample at `index` is a reverse sample (false for none).
    virtual bool IsReverseSample(int index) const;
    // Whether the sample at `index` can play one channel of two: its data
    // has two channels and its key zone plays both as recorded.
    virtual bool IsStereoSampleForChannelSelect(int index) const;

    // The key zone whose key range holds `note`, searched from the zone the
    // note's place in 0..127 points at, downwards first when the note lies
    // below that zone; null for a negative note or when no zone holds it.
    MultiSampleKeyZoneBase* FindKeyZone(int note) const;
    // Whether the owning bank's owner is not User.
    bool IsFactoryBank() const;
};

} // namespace Quorvane
