#pragma once

#include "Bank/PCM/ZarnUuid.h"

namespace Quorvane {

// What the sample-data layer asks of the sound library about the sample
// collections it has registered. The sound library installs its registry
// at start-up; without one, no collection is registered, nothing is
// preloaded and no multisample reference is found.
//
// Implementations answer from any loading thread (bank construction, the
// velocity zones' bank lookup) and take their own locks.
class SampleCollectionRegistry {
public:
    virtual ~SampleCollectionRegistry() = default;

    // `collection` is a bank index identifier (kind 1, position 0xFFFFFFFF).
    virtual bool IsCollectionRegistered(const ZarnUuid& collection) const = 0;
    // Whether the collection's start caches are to be read all at once from
    // its preload file.
    virtual bool IsPreloadCollection(const ZarnUuid& collection) const = 0;
    // The identifier of the multisample in its bank that the sound database
    // records for `multisample` (the record's reference with exactly one
    // element); false when there is none.
    virtual bool FindMultiSampleBankReference(const ZarnUuid& multisample, ZarnUuid& bankReference) const = 0;

    // Installs the registry every later Get answers (null: none). It must
    // outlive its installation.
    static void Install(SampleCollectionRegistry* registry);
    static SampleCollectionRegistry* Get();
};

} // namespace Quorvane
