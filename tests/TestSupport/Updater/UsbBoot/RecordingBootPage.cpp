/*
 * Collects reports from a running boot server or worker and lets a test thread wait for them. Each
 * report is stored under mMutex and then signalled through mChanged, which wakes the waits to
 * check their condition again. The getters return copies, so a test can inspect them while reports
 * still arrive.
 */
#include "TestSupport/Updater/UsbBoot/RecordingBootPage.h"

#include <algorithm>
#include <chrono>

namespace Quorvane::TestSupport {

// The caller must hold mMutex; both status interfaces come through here, so their texts share one
// list in order of arrival.
void RecordingBootPage::AddLocked(const std::string& text, int state)
{
    mStatuses.push_back({text, state});
    mChanged.notify_all();
}

void RecordingBootPage::SetBootStatus(const std::string& text, int state)
{
    std::lock_guard lock(mMutex);
    AddLocked(text, state);
}

void RecordingBootPage::SetStatusText(const std::string& text)
{
    std::lock_guard lock(mMutex);
    AddLocked(text, -1);
}

void RecordingBootPage::ReportError(const std::string& text)
{
    std::lock_guard lock(mMutex);
    mErrors.push_back(text);
    mChanged.notify_all();
}

void RecordingBootPage::ReportFinished(const std::string& instructions)
{
    std::lock_guard lock(mMutex);
    mFinished.push_back(instructions);
    mChanged.notify_all();
}

void RecordingBootPage::ReportAborted()
{
    std::lock_guard lock(mMutex);
    ++mAborted;
    mChanged.notify_all();
}

std::vector<RecordingBootPage::Status> RecordingBootPage::GetStatuses() const
{
    std::lock_guard lock(mMutex);
    return mStatuses;
}

std::vector<std::string> RecordingBootPage::GetStatusTexts() const
{
    std::lock_guard lock(mMutex);
    std::vector<std::string> texts;
    for (const Status& status : mStatuses)
        texts.push_back(status.text);
    return texts;
}

std::vector<std::string> RecordingBootPage::GetErrors() const
{
    std::lock_guard lock(mMutex);
    return mErrors;
}

std::vector<std::string> RecordingBootPage::GetFinished() const
{
    std::lock_guard lock(mMutex);
    return mFinished;
}

int RecordingBootPage::GetAbortedCount() const
{
    std::lock_guard lock(mMutex);
    return mAborted;
}

int RecordingBootPage::GetEndCount() const
{
    std::lock_guard lock(mMutex);
    // A run that ends properly gives 1; a larger number shows that its end was reported more than
    // once.
    return static_cast<int>(mErrors.size() + mFinished.size()) + mAborted;
}

bool RecordingBootPage::WaitForStatus(const std::string& text, int timeoutMs) const
{
    std::unique_lock lock(mMutex);
    // Searches the whole history, so a text reported before the call counts at once. A repeated
    // text can't be awaited a second time this way.
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] {
        return std::any_of(mStatuses.begin(), mStatuses.end(), [&](const Status& s) { return s.text == text; });
    });
}

bool RecordingBootPage::WaitForEnd(int timeoutMs) const
{
    std::unique_lock lock(mMutex);
    // An error, a finish or an abort each ends the wait; false means none came in time.
    return mChanged.wait_for(lock, std::chrono::milliseconds(timeoutMs),
                             [&] { return !mErrors.empty() || !mFinished.empty() || mAborted > 0; });
}

} // namespace Quorvane::TestSupport
