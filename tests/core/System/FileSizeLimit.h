#pragma once

#include <signal.h>
#include <sys/resource.h>

namespace Quorvane::Testing {

// Lowers the file-size limit of the process while it lives, so that a write
// past `bytes` fails with EFBIG instead of raising SIGXFSZ; the limit and the
// signal's handler are restored when it goes. Process-wide: keep its scope to
// the one write that is meant to fail.
class FileSizeLimit {
public:
    explicit FileSizeLimit(rlim_t bytes)
    {
        mOldHandler = ::signal(SIGXFSZ, SIG_IGN);
        ::getrlimit(RLIMIT_FSIZE, &mOld);
        rlimit lowered = mOld;
        lowered.rlim_cur = bytes;
        mApplied = ::setrlimit(RLIMIT_FSIZE, &lowered) == 0;
    }
    ~FileSizeLimit()
    {
        ::setrlimit(RLIMIT_FSIZE, &mOld);
        ::signal(SIGXFSZ, mOldHandler);
    }
    FileSizeLimit(const FileSizeLimit&) = delete;
    FileSizeLimit& operator=(const FileSizeLimit&) = delete;

    // Whether the lowered limit is in force.
    bool Applied() const { return mApplied; }

private:
    rlimit mOld{};
    void (*mOldHandler)(int) = SIG_DFL;
    bool mApplied = false;
};

} // namespace Quorvane::Testing
