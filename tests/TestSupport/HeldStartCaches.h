#pragma once

#include <vector>

#include <gtest/gtest.h>

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/MultiSampleKeyZoneBase.h"
#include "Bank/PCM/SampleBase.h"
#include "Bank/PCM/SampleDataSourceBase.h"

namespace Quorvane::TestSupport {

// The start caches a test holds while its engine plays: for each multisample
// the cache at the first start offset of its first key zone's sample,
// acquired with priority 2 and required loaded (a synchronous loader loads
// it at once). Release gives them back; call it before the bank goes.
class HeldStartCaches {
public:
    template <class Range>
    void Acquire(const Range& multisamples)
    {
        Release();
        for (const MultiSampleBase* multisample : multisamples) {
            SampleBase* sample = multisample->GetKeyZone(0)->GetSample();
            ASSERT_TRUE(sample->GetDataSource()->AcquireStartCache(sample->GetStartOffset(0), false, 2, nullptr));
            mHeld.push_back(sample);
            ASSERT_TRUE(sample->GetDataSource()->IsStartCacheLoaded(sample->GetStartOffset(0), false));
        }
    }
    void Release()
    {
        for (SampleBase* sample : mHeld)
            sample->GetDataSource()->ReleaseStartCache(sample->GetStartOffset(0), false);
        mHeld.clear();
    }

private:
    std::vector<SampleBase*> mHeld;
};

} // namespace Quorvane::TestSupport
