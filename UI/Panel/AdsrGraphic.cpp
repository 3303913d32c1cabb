/*
 * Turns changes of an envelope's parameters into delayed, merged draws of its shape. A listener's
 * notification stores a control position or curve number under mMutex, then Recompute derives the
 * geometry and starts the timer if it is idle. The timer callback raises the draw signal, and
 * DrawDue copies the newest state and sends it to the screen. Values are stored even while the
 * page is hidden, but geometry and drawing wait for a change or a Recompute call that comes while
 * it is shown.
 */
#include "UI/Panel/AdsrGraphic.h"

#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Storage/ServerObject.h"
#include "Storage/ServerObjectCast.h"
#include "Storage/ValueDescriptor.h"
#include "UI/Panel/PanelBase.h"
#include "UI/Panel/PanelObjectScreen.h"
#include "UI/Panel/PanelScreenPageBase.h"

namespace Quorvane::CommonPanel {

namespace {

// An object whose descriptor is not a ParameterDescriptor counts as position 0, which gives its
// stage no width or the sustain no height.
float ControlPosition(ServerObject* object)
{
    const ValueDescriptor* descriptor = object->GetParameterDescriptor();
    const auto* parameter = dynamic_cast<const ParameterDescriptor*>(descriptor);
    return parameter != nullptr ? parameter->ConvertValueToControlPosition(object->GetValue()) : 0.0f;
}

// A value of another type than INT counts as curve 0.
int IntegerOf(ServerObject* object)
{
    const ParameterValue value = object->GetValue();
    return value.GetType() == ParameterValue::INT ? value.GetAsInt() : 0;
}

} // namespace

AdsrGraphic::AdsrGraphic(PanelObjectScreen* screen, PanelScreenPageBase* page, const PanelRect& rect)
    : mRect(rect)
    , mScreen(screen)
    , mPage(page)
    , mSettling(screen != nullptr ? screen->GetPanel() : nullptr, *this)
{
    // Listener slots and stage numbers differ: slot 2 holds the release, which is stage 3. Element
    // 2 of mTimes and mCurves is therefore not used.
    const int stages[3] = {kAttack, kDecay, kRelease};
    for (int i = 0; i < 3; ++i) {
        mTimeListeners[static_cast<std::size_t>(i)] = std::make_unique<TimeListener>(*this, stages[i]);
        mCurveListeners[static_cast<std::size_t>(i)] = std::make_unique<CurveListener>(*this, stages[i]);
    }
    mSustainListener = std::make_unique<SustainLevelListener>(*this);
    PanelBase* panel = screen != nullptr ? screen->GetPanel() : nullptr;
    // Without a panel there is no signal, and TimerCallback draws directly on the timer's thread.
    if (panel != nullptr)
        mDrawSignal = std::make_unique<PanelThread::Signal>(panel->GetThread(), [this] { DrawDue(); });
}

AdsrGraphic::~AdsrGraphic()
{
    Stop(true);
    {
        std::lock_guard lock(mMutex);
        for (auto& listener : mTimeListeners)
            listener.reset();
        for (auto& listener : mCurveListeners)
            listener.reset();
        mSustainListener.reset();
    }
    // Released after the lock is dropped, because the signal's work, DrawDue, takes mMutex itself.
    mDrawSignal.reset();
}

// Unbinding keeps the last times, curves, sustain and extra value, since the listeners pass on
// only objects that are not null.
void AdsrGraphic::Bind(ServerObject* envelope, int extra)
{
    if (envelope == nullptr) {
        // The timer first, waiting, with no lock held: its work (on the
        // panel's thread) takes the mutex.
        Stop(true);
        std::lock_guard lock(mMutex);
        for (auto& listener : mTimeListeners)
            listener->SetServerObject(nullptr, false);
        for (auto& listener : mCurveListeners)
            listener->SetServerObject(nullptr, false);
        mSustainListener->SetServerObject(nullptr, false);
        return;
    }
    {
        // Set before the listeners are bound, because each binding takes its value at once and may
        // already schedule a draw that sends mExtra.
        std::lock_guard lock(mMutex);
        mExtra = extra;
    }
    const auto child = [&](const char* name) { return AsServerObject(envelope->FindChildByName(name)); };
    mTimeListeners[0]->SetServerObject(child("Attack Time"), false);
    mTimeListeners[1]->SetServerObject(child("Decay Time"), false);
    mTimeListeners[2]->SetServerObject(child("Release Time"), false);
    mCurveListeners[0]->SetServerObject(child("Attack Curve"), false);
    mCurveListeners[1]->SetServerObject(child("Decay Curve"), false);
    mCurveListeners[2]->SetServerObject(child("Release Curve"), false);
    mSustainListener->SetServerObject(child("Sustain Level"), false);
}

bool AdsrGraphic::PageShowsGraphic() const
{
    if (mPage == nullptr)
        return true;
    const int subPage = mPage->GetSubPage();
    return mPage->IsActive() && IsShownWithParents(mPage) && (subPage == 0 || subPage == 1);
}

void AdsrGraphic::TimeChanged(int stage, ServerObject* object)
{
    {
        std::lock_guard lock(mMutex);
        // The mask keeps the index inside the four-element array.
        mTimes[static_cast<std::size_t>(stage & 3)] = ControlPosition(object);
    }
    Recompute(false);
}

void AdsrGraphic::CurveChanged(int stage, ServerObject* object)
{
    const int curve = IntegerOf(object);
    {
        std::lock_guard lock(mMutex);
        int& kept = mCurves[static_cast<std::size_t>(stage & 3)];
        // Rebinding to an equal curve ends here and schedules nothing.
        if (curve == kept)
            return;
        kept = curve;
    }
    // Forced because curves are not part of Geometry, so the comparison in Recompute would not see
    // this change.
    Recompute(true);
}

void AdsrGraphic::SustainChanged(ServerObject* object)
{
    {
        std::lock_guard lock(mMutex);
        mSustain = ControlPosition(object);
    }
    Recompute(false);
}

// Example with a 128 by 40 rectangle, attack 0.5, decay 0.25, release 1.0 and sustain 0.5: the
// quarter is 32, so the widths are 16, 8 and 32, the sustain height is 20 and the sustain width is
// 128 - 24 - 32 - 1 = 71.
void AdsrGraphic::Recompute(bool force)
{
    if (!PageShowsGraphic())
        return;
    bool changed = false;
    {
        std::lock_guard lock(mMutex);
        const int w = mRect.width;
        const int h = mRect.height;
        Geometry next;
        next.sustainHeight = static_cast<int>(static_cast<float>(h) * mSustain);
        const float quarter = static_cast<float>(w / 4);
        next.attackWidth = static_cast<int>(quarter * mTimes[kAttack]);
        next.decayWidth = static_cast<int>(quarter * mTimes[kDecay]);
        next.releaseWidth = static_cast<int>(quarter * mTimes[kRelease]);
        // Subtracts the whole last quarter, not releaseWidth, so a change of the release time does
        // not alter the sustain width.
        next.sustainWidth = w - (next.attackWidth + next.decayWidth) - w / 4 - 1;
        changed = !(next == mGeometry);
        mGeometry = next;
    }
    // A running timer is left alone rather than restarted: a steady stream of changes cannot
    // postpone the draw, and DrawDue picks up the newest geometry when it runs.
    if ((force || changed) && !IsRunning())
        Start(kDrawDelayMs);
}

AdsrGraphic::Geometry AdsrGraphic::GetGeometry() const
{
    std::lock_guard lock(mMutex);
    return mGeometry;
}

void AdsrGraphic::TimerCallback()
{
    PanelSettlingDelays::Firing firing(mSettling);
    // Stopped before the draw is requested, so that one start gives one draw and a change arriving
    // during the draw can start the timer again. It does not wait, as this is the timer's own
    // callback.
    Stop(false);
    if (mDrawSignal)
        mDrawSignal->Raise();
    else
        DrawDue();
}

void AdsrGraphic::DrawDue()
{
    // Checked again because the page may have been left during the delay; the draw is then
    // dropped, not kept for later.
    if (!PageShowsGraphic())
        return;
    // DrawEnvelope takes the values by position: the widths of attack, decay, sustain and release,
    // the curves of attack, decay and release, then the sustain height. They are copied so that
    // mMutex is free again before the screen scope is entered.
    int values[8] = {};
    int extra = 0;
    {
        std::lock_guard lock(mMutex);
        values[0] = mGeometry.attackWidth;
        values[1] = mGeometry.decayWidth;
        values[2] = mGeometry.sustainWidth;
        values[3] = mGeometry.releaseWidth;
        values[4] = mCurves[kAttack];
        values[5] = mCurves[kDecay];
        values[6] = mCurves[kRelease];
        values[7] = mGeometry.sustainHeight;
        extra = mExtra;
    }
    ScreenDrawScope scope(mScreen);
    if (!scope.Draws())
        return;
    const int layer = mScreen->GetDrawLayer();
    mScreen->SetDrawLayer(0);
    mScreen->DrawEnvelope(mRect, values, extra);
    // Puts back the layer found before, so that later drawing on this screen is not left on layer
    // 0.
    mScreen->SetDrawLayer(layer);
    mDraws.fetch_add(1, std::memory_order_acq_rel);
}

// The base class binds first, then the current value is taken over, so the graphic does not have
// to wait for the first change.
void AdsrGraphic::TimeListener::SetServerObject(ServerObject* object, bool objectGone)
{
    ServerObjectListener::SetServerObject(object, objectGone);
    if (object != nullptr)
        mGraphic.TimeChanged(mStage, object);
}

// Reads the bound object, not the argument; once unbound, a late notification does nothing.
void AdsrGraphic::TimeListener::ObjectValueChanged(Object* object)
{
    if (ServerObject* bound = GetServerObject())
        mGraphic.TimeChanged(mStage, bound);
}

// Like the time listener, but a curve equal to the stored one causes no recompute.
void AdsrGraphic::CurveListener::SetServerObject(ServerObject* object, bool objectGone)
{
    ServerObjectListener::SetServerObject(object, objectGone);
    if (object != nullptr)
        mGraphic.CurveChanged(mStage, object);
}

void AdsrGraphic::CurveListener::ObjectValueChanged(Object* object)
{
    if (ServerObject* bound = GetServerObject())
        mGraphic.CurveChanged(mStage, bound);
}

// Needs no stage, as an envelope has a single sustain level.
void AdsrGraphic::SustainLevelListener::SetServerObject(ServerObject* object, bool objectGone)
{
    ServerObjectListener::SetServerObject(object, objectGone);
    if (object != nullptr)
        mGraphic.SustainChanged(object);
}

void AdsrGraphic::SustainLevelListener::ObjectValueChanged(Object* object)
{
    if (ServerObject* bound = GetServerObject())
        mGraphic.SustainChanged(bound);
}

} // namespace Quorvane::CommonPanel
