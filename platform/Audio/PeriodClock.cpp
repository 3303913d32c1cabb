/*
 * Turns a monotonic clock into a row of period deadlines. The first wait only records the start
 * time; later ones sleep until that start plus the offset of the next index. A wait that comes too
 * late moves the start to the current time and returns false.
 */
#include "platform/Audio/PeriodClock.h"

#include "platform/Audio/AudioDriver.h"

#include <cerrno>
#include <ctime>

namespace Quorvane::TovikPi {

namespace {

MonotonicTimeSource& SystemTime()
{
    static MonotonicTimeSource source;
    return source;
}

} // namespace

std::int64_t MonotonicTimeSource::NowNanoseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::int64_t>(now.tv_sec) * 1000000000 + now.tv_nsec;
}

void MonotonicTimeSource::SleepUntil(std::int64_t deadlineNanoseconds)
{
    timespec deadline{};
    deadline.tv_sec = static_cast<time_t>(deadlineNanoseconds / 1000000000);
    deadline.tv_nsec = static_cast<long>(deadlineNanoseconds % 1000000000);
    // The deadline is absolute, so a sleep cut short by a signal can be repeated with the same
    // value.
    while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &deadline, nullptr) == EINTR) {
    }
}

PeriodClock::PeriodClock(bool paced, MonotonicTimeSource* time)
    : mTime(time != nullptr ? time : &SystemTime())
    , mPaced(paced)
{
}

void PeriodClock::Restart()
{
    mStarted = false;
    mNextIndex = 0;
}

bool PeriodClock::WaitForNextPeriod()
{
    if (!mPaced) {
        ++mNextIndex;
        return true;
    }
    const std::int64_t now = mTime->NowNanoseconds();
    if (!mStarted) {
        mStarted = true;
        mStart = now;
        mNextIndex = 1;
        return true;
    }
    const std::int64_t due = mStart + PeriodOffsetNanoseconds(mNextIndex);
    if (now - due > AudioFormat::kPeriodNanosecondsFloor) {
        // More than a period late: the period that was due is lost.
        mStart = now;
        mNextIndex = 1;
        return false;
    }
    // A wait that is late by less than the limit above returns true without sleeping, and the
    // timeline stays as it is.
    if (now < due)
        mTime->SleepUntil(due);
    ++mNextIndex;
    return true;
}

} // namespace Quorvane::TovikPi
