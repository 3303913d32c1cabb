#include "Products/Common/Applications/Source/UsbBoot/InstallContentThread.h"

#include "Products/Common/Applications/Source/UsbBoot/UsbBootAbort.h"

namespace Quorvane::Common {

InstallContentThread::InstallContentThread(UsbBootAbort& abort)
    : Thread(kName)
    , mAbort(abort)
{
}

InstallContentThread::~InstallContentThread()
{
    Stop(kDefaultStopTimeoutMs);
}

bool InstallContentThread::StartBody(std::function<void()> body)
{
    // The end of an earlier run is joined first; that stop sets the abort
    // flag, which the new run starts without.
    if (!Stop(kDefaultStopTimeoutMs))
        return false;
    mAbort.Clear();
    mBody = std::move(body);
    return Start(5, kPolicyOther, -1);
}

void InstallContentThread::Run()
{
    if (mBody)
        mBody();
}

void InstallContentThread::OnStopRequested()
{
    mAbort.Set();
}

} // namespace Quorvane::Common
