#pragma once

namespace Quorvane {

// Tells a double press of a button: the button released within 250 ms of its
// press and pressed again within 300 ms of that release. The double press
// completes on the release of the second press. Times are the panel clock's
// milliseconds, passed in by the caller.
class DoubleTapDetector {
public:
    static constexpr double kReleaseWithinMs = 250.0;
    static constexpr double kSecondPressWithinMs = 300.0;

    struct Result {
        bool completed = false;
        // 2 while the second press of a double press is down, else 0.
        int phase = 0;
    };

    explicit DoubleTapDetector(double nowMs = 0.0) : mLastEdgeMs(nowMs) {}

    Result Update(bool pressed, double nowMs);
    // Back to the idle state, the last edge at `nowMs`.
    void Reset(double nowMs)
    {
        mLastEdgeMs = nowMs;
        mState = 0;
    }

    int GetState() const { return mState; }
    double GetLastEdgeMs() const { return mLastEdgeMs; }

private:
    double mLastEdgeMs;
    int mState = 0;
};

} // namespace Quorvane
