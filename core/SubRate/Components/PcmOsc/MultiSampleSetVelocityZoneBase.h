#pragma once

#include <string>
#include <utility>

#include "Bank/PCM/MultiSampleSet.pb.h"
#include "Parameter/IntParameter.h"
#include "Parameter/SlopedDiscreteRange.h"
#include "Storage/PoolObject.h"
#include "Storage/ServerObject.h"
#include "Storage/TypedStorableObjectBase.h"

namespace Quorvane {

class MultiSampleBase;
class WaveSequenceVelocityZone;

// What every velocity zone of a multisample set has: "Level" (percent 0 to
// 100, default 100), "Detune" (cents -100 to 100) and "Velocity Zone", a
// sloped range of velocities 1 to 127 with independent fades at both ends
// (children "Bottom Velocity", "Top Velocity", "Bottom Fade Range", "Top Fade
// Range", "Bottom Fade Start", "Top Fade Start", "Bottom Curve Type", "Top
// Curve Type"). The concrete zones (a multisample or a wave sequence) add
// what they play and answer the queries below.
//
// Stored as one MultiSampleSet.VelocityZone entry (Store / Recall); the
// storage type name is the message's full name.
//
// Threads: the tree object on the control side under the object-tree lock.
// AcceptsVelocity, GetFadeGain, GetZoneGain and the other queries are read
// by the sub-rate pass without a lock: they read ints and pointers only.
class MultiSampleSetVelocityZoneBase
    : public TypedStorableObjectBase<ZarnProtocolMessage::MultiSampleSet::VelocityZone, ServerObject> {
public:
    using Entry = ZarnProtocolMessage::MultiSampleSet::VelocityZone;

    // The zone's gain at a velocity: per channel (1 + level offset) x fade
    // gain x level, and the level alone ("Level" / 100).
    struct ZoneGain {
        float channel[2];
        float level;
    };

    explicit MultiSampleSetVelocityZoneBase(const char* name);
    ~MultiSampleSetVelocityZoneBase() override;

    const char* GetStorageTypeName() override;

    // The start of a slot's name while the user has not named it; "".
    virtual std::string GetNamePrefix() const { return {}; }
    // Whether the zone plays a note of this velocity (1 .. 127).
    virtual bool AcceptsVelocity(int velocity) const = 0;
    // The multisample the zone plays; null for none.
    virtual MultiSampleBase* GetMultiSample() const { return nullptr; }
    // Start-offset choices (0 normal, 1 .. 6 additional, 7 legato, 8 loop
    // only).
    virtual int GetStartOffset() const { return 0; }
    virtual int GetAlternateStartOffset() const { return GetStartOffset(); }
    virtual bool IsReverseOneShot() const { return false; }
    // 0 the channels as recorded, 1 left only, 2 right only.
    virtual int GetChannelSelect() const { return 0; }
    virtual bool HasReverseSample() const { return false; }
    // Whether a voice of this zone needs two channels.
    virtual bool IsStereo() const { return true; }
    // The zone as a wave-sequence zone; null for every other kind. The
    // sub-rate pass asks this on every voice start, cheaper than a cast.
    virtual const WaveSequenceVelocityZone* AsWaveSequenceZone() const { return nullptr; }
    // Whether the zone's start caches are loaded on demand (false when its
    // bank's caches are preloaded, or there is nothing to load).
    virtual bool UsesLoadableCaches() const { return false; }
    // Takes the start caches of every key zone, telling `listener` (may be
    // null) when loads end. With `reload` the zone first finds its
    // multisample again (its bank may have gone or come) without releasing
    // anything. Until ReleaseStartCaches the zone keeps holding caches for
    // its current values. Control side; the caller holds the object-tree
    // lock's write side or no part of it.
    virtual void AcquireStartCaches(PoolObject::LoadStatusListener* listener, bool reload) {}
    // Gives back what AcquireStartCaches took; nothing when nothing is held.
    virtual void ReleaseStartCaches() {}

    // The range's weight at `velocity`: 0 outside bottom .. top; with a top
    // fade (range Rt != 0) at or above its start St, 0 beyond St + Rt, else
    // (St + Rt - v + 1) / (Rt + 1) through the top curve; otherwise 1 with no
    // bottom fade or above its start Sb, 0 below Sb - Rb, else (v + Rb - Sb +
    // 1) / (Rb + 1) through the bottom curve. Curve 1 maps x to sin(x pi/2).
    float GetFadeGain(int velocity) const;
    // See ZoneGain; `levelOffsets` are the key zone's (fractions).
    ZoneGain GetZoneGain(int velocity, std::pair<float, float> levelOffsets) const;
    // "Level" / 100.
    float GetLevelGain() const;

    IntParameter& GetLevelParameter() { return mLevel; }
    IntParameter& GetDetuneParameter() { return mDetune; }
    SlopedDiscreteRange& GetVelocityZone() { return mVelocityZone; }
    int GetLevel() const { return mLevel.GetIntValue(); }
    int GetDetuneCents() const { return mDetune.GetIntValue(); }

protected:
    // "Level", "Detune" and the range into / from an entry (a missing range
    // reads as its defaults: 1 to 127, no fades).
    void StoreCommon(Entry& entry) const;
    void RecallCommon(const Entry& entry);
    // Bottom and top velocity.
    bool IsWithinVelocityRange(int velocity) const;

private:
    IntParameter mLevel;
    IntParameter mDetune;
    SlopedDiscreteRange mVelocityZone;
};

} // namespace Quorvane
