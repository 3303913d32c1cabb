#pragma once

#include <cstdint>
#include <utility>

namespace Quorvane {

class SampleBase;

// One key zone of a multisample: the sample it plays over a range of notes,
// at which root note, with which tuning and levels. Read-only and lock-free.
class MultiSampleKeyZoneBase {
public:
    MultiSampleKeyZoneBase() = default;
    MultiSampleKeyZoneBase(const MultiSampleKeyZoneBase&) = delete;
    MultiSampleKeyZoneBase& operator=(const MultiSampleKeyZoneBase&) = delete;
    virtual ~MultiSampleKeyZoneBase();

    // Fine tune in tenths of a cent, rounded to the nearest.
    virtual int GetFineTuneTenthCents() const = 0;
    // MIDI notes.
    virtual int GetRootKey() const = 0;
    virtual int GetBottomKey() const = 0;
    virtual int GetTopKey() const = 0;
    // The zone plays at a fixed pitch, whatever the note.
    virtual bool GetZoneSwitch() const = 0;
    // The two level offsets as fractions (percent x 0.01); 0 for a missing one.
    virtual std::pair<float, float> GetLevelOffsets() const = 0;
    // The seven further values, rounded to the nearest; 0 without them.
    virtual int GetExtraValue0() const = 0;
    virtual int GetExtraValue1() const = 0;
    virtual int GetExtraValue2() const = 0;
    virtual int GetExtraValue3() const = 0;
    virtual int GetExtraValue4() const = 0;
    virtual int GetExtraValue5() const = 0;
    virtual int GetExtraValue6() const = 0;
    // 0 both channels as recorded, 1 left, 2 right.
    virtual int GetChannelSelect() const = 0;
    virtual bool HasExtraValues() const = 0;
    // The sample the zone plays; null when it has none.
    virtual SampleBase* GetSample() const = 0;

    // The zone's pitch correction in 16.16 semitones: the sample data's own,
    // the fine tune and (69 - root key) semitones. A voice for note k plays
    // the sample at k - 69 semitones plus this.
    std::int32_t GetPitchOffset16() const;
};

} // namespace Quorvane
