/*
 * Follows a button through three states: 0 idle, 1 released once in time, 2 second press down.
 */
#include "UI/Panel/DoubleTapDetector.h"

namespace Quorvane {

DoubleTapDetector::Result DoubleTapDetector::Update(bool pressed, double nowMs)
{
    Result result;
    if (pressed) {
        switch (mState) {
        case 0:
            mLastEdgeMs = nowMs;
            break;
        case 1:
            if (nowMs - mLastEdgeMs < kSecondPressWithinMs) {
                mState = 2;
                result.phase = 2;
            } else {
                // A late second press starts over as a first press: released at 200 and pressed at
                // 500, the gap of 300 is not below the limit.
                mState = 0;
                mLastEdgeMs = nowMs;
            }
            break;
        default:
            break;
        }
        return result;
    }
    if (mState == 0) {
        if (nowMs - mLastEdgeMs < kReleaseWithinMs) {
            mState = 1;
            mLastEdgeMs = nowMs;
        }
        return result;
    }
    result.completed = mState == 2;
    mState = 0;
    return result;
}

} // namespace Quorvane
