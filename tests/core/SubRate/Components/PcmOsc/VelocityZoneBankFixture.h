#pragma once

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>

#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankBase.h"
#include "Bank/PCM/SampleBankManager.h"
#include "Engine/Context/Context.h"
#include "SampleBankWriter/SampleBankWriter.h"
#include "Storage/DynamicObjectPoolManager.h"
#include "Storage/PoolObjectLoader.h"
#include "Storage/Uuid.h"
#include "System/FileSystem.h"
#include "core/Bank/PCM/SampleBankTestSupport.h"

namespace Quorvane::Testing {

// A user bank (owner 2, bank 7) loaded into the bank manager, below a private
// data root, with a context whose pool manager loads start caches at once.
// Multisamples, by position:
//   0 "Offsets"    mono sine, start-offset count 4, starts at 400/800/1200,
//                  legato 1600, loop only 2000;
//   1 "Stereo"     the stereo sine as recorded;
//   2 "StereoLeft" the stereo sine, the key zone playing its left channel;
//   3 "Reversed"   a reversed mono sine;
//   4 "OneStart"   the mono sine, start-offset count 1.
class VelocityZoneBankFixture : public testing::Test {
protected:
    static constexpr std::uint8_t kOwner = 2;
    static constexpr std::uint16_t kBank = 7;
    enum : int { kOffsets, kStereo, kStereoLeft, kReversed, kOneStart, kMultiSampleCount };

    void SetUp() override
    {
        char pattern[] = "/tmp/velocity-zone-XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        mRoot = pattern;
        FileSystem::GetInstance()->SetRootPath(mRoot);
        ASSERT_GT(PcmDynamicHeap::GetInstance()->CreatePool(4 << 20), 0);

        QuorvaneTools::BankContent design;
        design.owner = kOwner;
        design.bankNumber = kBank;
        QuorvaneTools::SampleContent mono;
        mono.startOffsets = {400, 800, 1200};
        mono.legatoStart = 1600;
        mono.loopOnlyStart = 2000;
        mono.startCacheBytes = 512;
        QuorvaneTools::SampleContent stereo;
        stereo.channels = 2;
        QuorvaneTools::SampleContent reversed;
        reversed.reversed = true;
        design.samples = {mono, stereo, reversed};
        QuorvaneTools::KeyZoneContent left;
        left.sample = 1;
        left.channel = 1;
        design.multisamples = {
            {"Offsets", {QuorvaneTools::KeyZoneContent{}}, 4},
            {"Stereo", {QuorvaneTools::KeyZoneContent{1}}, 0},
            {"StereoLeft", {left}, 0},
            {"Reversed", {QuorvaneTools::KeyZoneContent{2}}, 0},
            {"OneStart", {QuorvaneTools::KeyZoneContent{}}, 1},
        };
        design.writePreloadFile = mPreloaded;
        if (mPreloaded)
            mRegistry.emplace(true);
        std::string error;
        ASSERT_TRUE(QuorvaneTools::WriteBank(mRoot, design, QuorvaneTools::Damage::None, &mWritten, &error)) << error;
        ASSERT_TRUE(SampleBankManager::GetInstance()->LoadBank(mWritten.indexPath));
        if (mPreloaded) {
            SampleBankBase* bank = SampleBankManager::GetInstance()->FindBank(GetSampleBankKey(kOwner, kBank));
            ASSERT_TRUE(bank->PreloadSampleCache(nullptr, nullptr));
        }
    }
    void TearDown() override
    {
        SampleBankManager::GetInstance()->DeleteBank(GetSampleBankKey(kOwner, kBank), {});
        mRegistry.reset();
        FileSystem::GetInstance()->SetRootPath("");
        std::filesystem::remove_all(mRoot);
    }

    static Uuid MultiSampleUuid(int position, std::uint16_t bank = kBank)
    {
        return Uuid(QuorvaneTools::BankIdentifier(kOwner, bank, 2, static_cast<std::uint32_t>(position)));
    }

    // Set before SetUp: the bank gets a preload file and its start caches
    // are preloaded.
    bool mPreloaded = false;
    std::optional<TestCollectionRegistry> mRegistry;
    std::string mRoot;
    QuorvaneTools::WrittenBank mWritten;
    SynchronousPoolObjectLoader mLoader;
    Context mContext;
    Context::ScopedInstall mInstall{&mContext};
    DynamicObjectPoolManager& mPoolManager =
        mContext.GetComponents().Emplace<DynamicObjectPoolManager>(mContext.GetObjectTreeLock(), mLoader);
};

} // namespace Quorvane::Testing
