#pragma once

// A wave-sequence zone content of the tests' own: it records the calls the
// zone and the oscillator make (one letter each, in order) and answers as
// the test sets it. While a ScopedFakeZoneContentMaker lives, every new
// wave-sequence zone gets one. Nothing here allocates once built.

#include <array>
#include <cstddef>
#include <string>

#include "Engine/Voice/Voice.h"
#include "Storage/ServerObject.h"
#include "SubRate/Components/PcmOsc/PcmOscInitOverrides.h"
#include "SubRate/Components/PcmOsc/WaveSequenceZoneContent.h"
#include "SubRate/Components/WaveSequencer/WaveSequencer.pb.h"

namespace Quorvane::Testing {

class FakeWaveSequenceZoneContent : public WaveSequenceZoneContent {
public:
    FakeWaveSequenceZoneContent(const char* zoneName, int zoneIndex)
        : object("Wave Sequencer"), name(zoneName), index(zoneIndex)
    {
        ++sMade;
        sLast = this;
    }
    ~FakeWaveSequenceZoneContent() override
    {
        ++sDestroyed;
        if (sLast == this)
            sLast = nullptr;
    }

    static WaveSequenceZoneContent* Make(const char* zoneName, int zoneIndex)
    {
        return new FakeWaveSequenceZoneContent(zoneName, zoneIndex);
    }
    // The content made last (null once it is gone) and the counts.
    static FakeWaveSequenceZoneContent* Last() { return sLast; }
    static int Made() { return sMade; }
    static int Destroyed() { return sDestroyed; }

    ServerObject& GetObject() override { return object; }
    void Store(ZarnProtocolMessage::WaveSequencer& message) const override
    {
        const_cast<FakeWaveSequenceZoneContent*>(this)->Log('W');
        message.set_name(storedName);
    }
    void Recall(const ZarnProtocolMessage::WaveSequencer& message) override
    {
        Log('R');
        recalled = message;
    }

    bool AttachVoice(Voice& voice) override
    {
        Log('a');
        attached = &voice;
        return attachAnswer;
    }
    bool GetCurrentSampleStep(Voice& voice, PcmOscInitOverrides& overrides) override
    {
        Log('s');
        stepVoice = &voice;
        if (!hasSampleStep)
            return false;
        overrides = step;
        return true;
    }
    void ReleaseNoteState(Voice& voice) override
    {
        Log('x');
        released = &voice;
    }

    bool HasReverseSample() const override { return reverseSample; }
    bool UsesLoadableCaches() const override { return loadableCaches; }
    void AcquireStartCaches(PoolObject::LoadStatusListener* loadListener, bool reload) override
    {
        Log(reload ? 'L' : 'A');
        listener = loadListener;
    }
    void ReleaseStartCaches() override { Log('F'); }

    // The calls so far, one letter each: W store, R recall, a attach, s
    // sample step, x release, A acquire caches, L reload caches, F release
    // caches.
    std::string Calls() const { return std::string(mCalls.data(), mCount); }
    void ClearCalls() { mCount = 0; }

    ServerObject object;
    const char* name;
    int index;

    // Answers.
    bool attachAnswer = true;
    bool hasSampleStep = true;
    PcmOscInitOverrides step;
    bool reverseSample = false;
    bool loadableCaches = false;
    std::string storedName = "Fake Sequence";

    // What it was given.
    ZarnProtocolMessage::WaveSequencer recalled;
    Voice* attached = nullptr;
    Voice* stepVoice = nullptr;
    Voice* released = nullptr;
    PoolObject::LoadStatusListener* listener = nullptr;

private:
    void Log(char call)
    {
        if (mCount < mCalls.size())
            mCalls[mCount++] = call;
    }

    static inline FakeWaveSequenceZoneContent* sLast = nullptr;
    static inline int sMade = 0;
    static inline int sDestroyed = 0;
    std::array<char, 32> mCalls{};
    std::size_t mCount = 0;
};

// Installs FakeWaveSequenceZoneContent::Make as the zone content maker for
// its lifetime.
class ScopedFakeZoneContentMaker {
public:
    ScopedFakeZoneContentMaker() { WaveSequenceZoneContent::SetMaker(&FakeWaveSequenceZoneContent::Make); }
    ~ScopedFakeZoneContentMaker() { WaveSequenceZoneContent::SetMaker(nullptr); }
    ScopedFakeZoneContentMaker(const ScopedFakeZoneContentMaker&) = delete;
    ScopedFakeZoneContentMaker& operator=(const ScopedFakeZoneContentMaker&) = delete;
};

} // namespace Quorvane::Testing
