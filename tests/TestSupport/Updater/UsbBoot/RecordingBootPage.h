#pragma once

#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "Products/Common/Applications/Source/UsbBoot/UsbBootReporter.h"
#include "Products/Common/Applications/Source/UsbBoot/UsbBootStatusSink.h"

namespace Quorvane::TestSupport {

// The boot page as the boot server (status texts with their states) or the
// worker (status texts, the run's end) sees it, recording what it is told,
// with waits on what a test expects.
class RecordingBootPage final : public Common::UsbBootReporter, public Common::UsbBootStatusSink {
public:
    struct Status {
        std::string text;
        int state = -1;  // -1: a status text without a state
        bool operator==(const Status&) const = default;
    };

    // UsbBootStatusSink
    void SetBootStatus(const std::string& text, int state) override;
    // UsbBootReporter
    void SetStatusText(const std::string& text) override;
    void ReportError(const std::string& text) override;
    void ReportFinished(const std::string& instructions) override;
    void ReportAborted() override;

    std::vector<Status> GetStatuses() const;
    std::vector<std::string> GetStatusTexts() const;
    std::vector<std::string> GetErrors() const;
    std::vector<std::string> GetFinished() const;
    int GetAbortedCount() const;
    // The number of reports that end a run (error, finished, aborted).
    int GetEndCount() const;

    // Wait at most `timeoutMs` for a status text, for the run's end.
    bool WaitForStatus(const std::string& text, int timeoutMs = 20000) const;
    bool WaitForEnd(int timeoutMs = 20000) const;

private:
    void AddLocked(const std::string& text, int state);

    mutable std::mutex mMutex;
    mutable std::condition_variable mChanged;
    std::vector<Status> mStatuses;
    std::vector<std::string> mErrors;
    std::vector<std::string> mFinished;
    int mAborted = 0;
};

} // namespace Quorvane::TestSupport
