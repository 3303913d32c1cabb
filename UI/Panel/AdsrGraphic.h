#pragma once

#include <array>
#include <atomic>
#include <memory>
#include <mutex>

#include "Storage/ServerObjectListener.h"
#include "System/SharedThreadTimer.h"
#include "UI/Panel/PanelRect.h"
#include "UI/Panel/PanelSettlingDelays.h"
#include "UI/Panel/PanelThread.h"

namespace Quorvane {

class PanelObjectScreen;
class PanelScreenPageBase;

namespace CommonPanel {

// The shape of an ADSR envelope in a rectangle of the envelope page, kept
// current while the envelope's parameters change: the attack, decay and
// release times (as control positions) take at most a quarter of the width
// each, the release in the last quarter, the sustain what is left of the
// first three quarters, and its height the sustain level's share of the
// rectangle's. The drawing is one screen command (DrawEnvelope) with the
// widths, the three curves, the sustain height and the extra value given
// when binding (the note-on trigger flag).
//
// Changes are drawn at most once per 50 ms, and only while the owning page
// and its parents are shown on sub-page 0 or 1. The timer follows the
// panel's timer rule: its callback raises a signal, and the draw runs on the
// panel's thread under the object-tree lock, the graphic's mutex and the
// screen lock, on the page's layer, never while the screen is suspended.
// Unbinding stops the timer (waiting) before it takes the mutex.
//
// Threads: the listeners' notifications on the threads that change the
// envelope (the panel's thread, RPC workers) take the graphic's mutex only.
class AdsrGraphic : public SharedThreadTimer {
public:
    static constexpr int kDrawDelayMs = 50;
    static constexpr int kAttack = 0;
    static constexpr int kDecay = 1;
    static constexpr int kRelease = 3;

    // What the draw sends.
    struct Geometry {
        int attackWidth = 0;
        int decayWidth = 0;
        int sustainWidth = 0;
        int releaseWidth = 0;
        int sustainHeight = 0;
        bool operator==(const Geometry&) const = default;
    };

    AdsrGraphic(PanelObjectScreen* screen, PanelScreenPageBase* page, const PanelRect& rect);
    ~AdsrGraphic() override;

    // With an envelope: binds the seven listeners to its children ("Attack
    // Time" ... "Sustain Level"), taking each value; without one: stops the
    // timer, then unbinds them.
    void Bind(ServerObject* envelope, int extra);
    // The other form: the note-on trigger flag as the extra value.
    void SetEnvelope(ServerObject* envelope, bool hasNoteOnTrigger) { Bind(envelope, hasNoteOnTrigger ? 1 : 0); }
    // Recomputes the geometry and schedules a draw when it changed (always
    // with `force`), while the page shows sub-page 0 or 1.
    void Recompute(bool force);
    void Draw(bool force) { Recompute(force); }

    // The listeners' updates.
    void TimeChanged(int stage, ServerObject* object);
    void CurveChanged(int stage, ServerObject* object);
    void SustainChanged(ServerObject* object);

    Geometry GetGeometry() const;
    int GetDrawCount() const { return mDraws.load(std::memory_order_acquire); }

protected:
    void TimerCallback() override;

private:
    class TimeListener final : public ServerObjectListener {
    public:
        TimeListener(AdsrGraphic& graphic, int stage) : mGraphic(graphic), mStage(stage) {}
        void SetServerObject(ServerObject* object, bool objectGone) override;
        void ObjectValueChanged(Object* object) override;

    private:
        AdsrGraphic& mGraphic;
        int mStage;
    };
    class CurveListener final : public ServerObjectListener {
    public:
        CurveListener(AdsrGraphic& graphic, int stage) : mGraphic(graphic), mStage(stage) {}
        void SetServerObject(ServerObject* object, bool objectGone) override;
        void ObjectValueChanged(Object* object) override;

    private:
        AdsrGraphic& mGraphic;
        int mStage;
    };
    class SustainLevelListener final : public ServerObjectListener {
    public:
        explicit SustainLevelListener(AdsrGraphic& graphic) : mGraphic(graphic) {}
        void SetServerObject(ServerObject* object, bool objectGone) override;
        void ObjectValueChanged(Object* object) override;

    private:
        AdsrGraphic& mGraphic;
    };

    bool PageShowsGraphic() const;
    void DrawDue();

    std::array<std::unique_ptr<TimeListener>, 3> mTimeListeners;
    std::array<std::unique_ptr<CurveListener>, 3> mCurveListeners;
    std::unique_ptr<SustainLevelListener> mSustainListener;
    // Guarded by mMutex.
    std::array<float, 4> mTimes{};
    float mSustain = 0.0f;
    std::array<int, 4> mCurves{};
    int mExtra = 0;
    Geometry mGeometry;
    const PanelRect mRect;
    PanelObjectScreen* const mScreen;
    PanelScreenPageBase* const mPage;
    mutable std::recursive_mutex mMutex;
    std::atomic<int> mDraws{0};
    std::unique_ptr<PanelThread::Signal> mDrawSignal;
    // `sync` waits for the drawing.
    PanelSettlingDelays::Entry mSettling;
};

} // namespace CommonPanel
} // namespace Quorvane
