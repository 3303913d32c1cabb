/*
 * Answers questions about a sound collection by turning its UUID into a bank key and asking the
 * manager for that bank on each call. No bank pointer is kept between calls, and an unknown bank
 * gives false or 0.
 */
#include "Database/SampleBankManagerLibraryBanks.h"

#include "Bank/PCM/MultiSampleBase.h"
#include "Bank/PCM/SampleBankBase.h"
#include "Bank/PCM/SampleBankManager.h"

namespace Quorvane {

namespace {

SampleBankBase* FindCollectionBank(const Uuid& collection)
{
    const Uuid::Bytes& bytes = collection.GetBytes();
    // Byte 10 is the low half and byte 11 the high half: 0x34 and 0x12 give 0x1234.
    const auto bankNumber = static_cast<std::uint16_t>(bytes[10] | bytes[11] << 8);
    return SampleBankManager::GetInstance()->FindBank(GetSampleBankKey(bytes[4], bankNumber));
}

} // namespace

bool SampleBankManagerLibraryBanks::FindBank(const Uuid& collection, Bank& bank)
{
    const SampleBankBase* found = FindCollectionBank(collection);
    if (found == nullptr)
        return false;
    bank.makerContentOnly = found->AreAllMultiSamplesFactory();
    bank.multiSamples.clear();
    for (int i = 0; i < found->GetMultiSampleCount(); ++i) {
        // Null slots are skipped, so positions in the result can differ from the bank's own
        // indexes.
        if (const MultiSampleBase* multiSample = found->GetMultiSample(i))
            bank.multiSamples.emplace_back(multiSample->GetUuid().GetBytes());
    }
    return true;
}

std::uint64_t SampleBankManagerLibraryBanks::GetPreloadSize(const Uuid& collection)
{
    const SampleBankBase* found = FindCollectionBank(collection);
    if (found == nullptr)
        return 0;
    const std::int64_t length = SampleBankManager::ReadPreloadImageLength(*found);
    // A negative length would turn into a huge unsigned size, so it is reported as 0.
    return length > 0 ? static_cast<std::uint64_t>(length) : 0;
}

bool SampleBankManagerLibraryBanks::PreloadSampleCache(const Uuid& collection, LoadProgressItem* progress,
                                                       std::atomic<bool>* cancel)
{
    SampleBankBase* found = FindCollectionBank(collection);
    return found != nullptr && found->PreloadSampleCache(progress, cancel);
}

} // namespace Quorvane
