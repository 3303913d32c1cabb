/*
 * Keeps output and error text in two separate vectors, in the order of the calls, with one mutex
 * for both, so that a test can read them while another thread still writes.
 */
#include "TestSupport/Updater/UsbBoot/RecordingConsole.h"

#include <algorithm>

namespace Quorvane::TestSupport {

void RecordingConsole::Out(std::string_view text)
{
    std::lock_guard lock(mMutex);
    mOut.emplace_back(text);
}

void RecordingConsole::Err(std::string_view text)
{
    std::lock_guard lock(mMutex);
    mErr.emplace_back(text);
}

std::vector<std::string> RecordingConsole::GetOut() const
{
    std::lock_guard lock(mMutex);
    // The copy is made before the lock is released, so later Out calls do not change what the
    // caller holds.
    return mOut;
}

std::vector<std::string> RecordingConsole::GetErr() const
{
    std::lock_guard lock(mMutex);
    return mErr;
}

int RecordingConsole::CountOut(const std::string& line) const
{
    std::lock_guard lock(mMutex);
    return static_cast<int>(std::count(mOut.begin(), mOut.end(), line));
}

bool RecordingConsole::HasErr(const std::string& line) const
{
    std::lock_guard lock(mMutex);
    return std::find(mErr.begin(), mErr.end(), line) != mErr.end();
}

} // namespace Quorvane::TestSupport
