/*
 * Turns the bytes of an index file into a playable bank of multisamples and samples that are views
 * into those bytes. Create checks the index, compares it with the real PCM file sizes and decides
 * whether a preload image can be used; only then does the constructor build the views and link
 * them. The start caches are built in the constructor if there is no usable image, and otherwise
 * wait for PreloadSampleCache. That call either builds them over the image or, on failure, falls
 * back to loading from the PCM files. The pending flag records which of these is still to come.
 */
#include "Bank/PCM/SampleBankFlat.h"

#include <climits>
#include <cstdio>
#include <cstring>
#include <new>
#include <optional>

#include <sys/stat.h>

#include "Bank/PCM/PcmDynamicHeap.h"
#include "Bank/PCM/SampleBankIndexReader.h"
#include "Bank/PCM/SampleBankIndex_generated.h"
#include "Bank/PCM/SampleStartCache.h"
#include "Bank/PCM/SampleCollectionRegistry.h"
#include "Engine/Context/Context.h"
#include "Storage/BinaryFileRead.h"
#include "Storage/LoadProgressItem.h"
#include "System/KindNames.h"

namespace Quorvane {

namespace {

// Cast to 32 bits without sign this becomes position 0xFFFFFFFE, far away from the PCM files,
// which count up from 0.
constexpr int kPreloadFileIndex = -2;

// The engine context's tree write lock for a scope; nothing without a context.
class TreeWriteScope {
public:
    TreeWriteScope()
    {
        if (Context::sContext != nullptr)
            mGuard.emplace(Context::sContext->GetObjectTreeLock());
    }

private:
    // Empty without a context; otherwise its destruction releases the lock at the end of the
    // scope.
    std::optional<ObjectTreeLock::WriteGuard> mGuard;
};

void ReportBankError(const std::string& indexPath, const std::string& what)
{
    std::fprintf(stderr, "ERROR: sample bank index %s: %s\n", indexPath.c_str(), what.c_str());
}

// Size of a regular file, -1 when there is none.
std::int64_t RegularFileSize(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISREG(status.st_mode))
        return -1;
    return static_cast<std::int64_t>(status.st_size);
}

// Puts the bytes together one by one, so the result does not depend on the machine's byte order or
// on alignment: 10 27 00 00 in hex gives 0x2710, which is 10000.
std::uint32_t LittleEndian32(const std::uint8_t* bytes)
{
    return static_cast<std::uint32_t>(bytes[0]) | static_cast<std::uint32_t>(bytes[1]) << 8 |
           static_cast<std::uint32_t>(bytes[2]) << 16 | static_cast<std::uint32_t>(bytes[3]) << 24;
}

// The image length of an open preload file, or -1 with the fault.
std::int64_t ReadPreloadLength(BinaryFileRead& file, std::string& fault)
{
    std::uint8_t header[SampleDataSourceBase::kPcmHeaderSize];
    // Reading the header also moves the file on to the image, which PreloadSampleCache then reads
    // from the same open file.
    if (file.GetSize() < static_cast<std::int64_t>(sizeof(header)) || !file.Read(header, sizeof(header))) {
        fault = "the preload file is shorter than its 64-byte header";
        return -1;
    }
    const std::int64_t length = LittleEndian32(header + SampleBankFlat::kPreloadLengthOffset);
    const std::int64_t available = file.GetSize() - static_cast<std::int64_t>(sizeof(header));
    if (length > available) {
        fault = "the preload file names an image of " + std::to_string(length) + " bytes but holds " +
                std::to_string(available);
        return -1;
    }
    // The length is later passed on as an int, so it must fit in one even with the padding added.
    if (length > INT_MAX - SampleBankFlat::kPreloadPadding) {
        fault = "the preload image of " + std::to_string(length) + " bytes is too large";
        return -1;
    }
    return length;
}

} // namespace

std::unique_ptr<SampleBankFlat> SampleBankFlat::Create(std::vector<std::uint8_t> buffer, const std::string& indexPath)
{
    // Has to come first: the calls below follow offsets inside the buffer, which are only known to
    // stay within it once the verifier has passed.
    if (!VerifySampleBankIndexBuffer(buffer.data(), buffer.size())) {
        ReportBankError(indexPath, "the index does not verify as a sample bank index");
        return nullptr;
    }
    const ZarnSampleBank::SampleBankIndex* index = ZarnSampleBank::GetSampleBankIndex(buffer.data());
    SampleBankIndexLayout layout;
    std::string fault;
    if (!CheckSampleBankIndexStructure(*index, layout, fault)) {
        ReportBankError(indexPath, fault);
        return nullptr;
    }

    const std::uint8_t owner =
        index->owner() != nullptr ? GetBankOwnerFromName(index->owner()->str()) : kBankOwnerUnknown;
    // Keeps the low 16 bits, so a stored 65537 would become bank 1.
    const auto bankNumber = static_cast<std::uint16_t>(index->bank_number() & 0xFFFF);
    const ZarnUuid files(owner, bankNumber, ZarnUuid::kKindBankFile, ZarnUuid::kPositionBank);
    const std::string folder = GetSampleBankFolderPath(owner, bankNumber);
    // Builds the same path as GetPcmFilePath, which cannot be called yet because no bank object
    // exists.
    auto filePath = [&](int fileIndex) {
        return folder + "/" + files.WithPosition(static_cast<std::uint32_t>(fileIndex)).ToString();
    };

    // A size of -1 means the file is missing, while 0 means it is there but holds nothing after
    // its header. With the 64-byte header, a file of 1064 bytes has 1000 bytes of data.
    std::vector<std::int64_t> dataSizes(static_cast<std::size_t>(layout.pcmFileCount), -1);
    for (int i = 0; i < layout.pcmFileCount; ++i) {
        const std::int64_t size = RegularFileSize(filePath(i));
        if (size >= 0)
            dataSizes[static_cast<std::size_t>(i)] =
                size > SampleDataSourceBase::kPcmHeaderSize ? size - SampleDataSourceBase::kPcmHeaderSize : 0;
    }
    if (!CheckSampleBankIndexFiles(*index, layout, dataSizes, fault)) {
        ReportBankError(indexPath, fault);
        return nullptr;
    }

    const ZarnUuid collection(owner, bankNumber, ZarnUuid::kKindBankIndex, ZarnUuid::kPositionBank);
    const SampleCollectionRegistry* registry = SampleCollectionRegistry::Get();
    const bool marked = registry != nullptr && registry->IsCollectionRegistered(collection) &&
                        registry->IsPreloadCollection(collection);
    // Stays -1 when the collection is not marked or the preload file does not exist, neither of
    // which is reported. A preload file that exists but does not fit prints an error, yet the bank
    // is still created.
    std::int64_t preloadImageSize = -1;
    const std::string preloadPath = filePath(kPreloadFileIndex);
    if (marked && RegularFileSize(preloadPath) >= 0) {
        BinaryFileRead file;
        std::int64_t length = -1;
        if (!file.Open(preloadPath))
            fault = "the preload file cannot be opened";
        else
            length = ReadPreloadLength(file, fault);
        if (length >= 0 && CheckSampleBankPreloadRanges(*index, length, fault))
            preloadImageSize = length;
        else
            ReportBankError(indexPath, fault + "; the start caches load from the PCM files instead");
    }

    // The constructor is private, so std::make_unique cannot be used here. The layout holds
    // positions, not pointers, and therefore stays valid when the buffer moves.
    return std::unique_ptr<SampleBankFlat>(new SampleBankFlat(std::move(buffer), indexPath, layout, preloadImageSize));
}

SampleBankFlat::SampleBankFlat(std::vector<std::uint8_t> buffer, const std::string& indexPath,
                               const SampleBankIndexLayout& layout, std::int64_t preloadImageSize)
    : SampleBankBase(0, 0), mBuffer(std::move(buffer)), mIndexPath(indexPath), mPreloadImageSize(preloadImageSize)
{
    // Fetched again from the bank's own buffer, as the views built below point into it for the
    // life of the bank.
    mIndex = ZarnSampleBank::GetSampleBankIndex(mBuffer.data());
    const std::uint8_t owner =
        mIndex->owner() != nullptr ? GetBankOwnerFromName(mIndex->owner()->str()) : kBankOwnerUnknown;
    // Replaces the 0/0 identity the base class was constructed with.
    SetIdentity(owner, static_cast<std::uint16_t>(mIndex->bank_number() & 0xFFFF));

    // Neither list can be null here, because the structure check in Create refuses such an index.
    const auto* multisamples = mIndex->multisamples();
    const auto* samples = mIndex->samples();
    mMultiSampleCount = static_cast<int>(multisamples->size());
    mSampleCount = static_cast<int>(samples->size());
    // Both arrays are allocated once at their final size and not resized, so pointers to their
    // elements stay valid until the destructor.
    mMultiSamples = std::make_unique<MultiSampleFlat[]>(static_cast<std::size_t>(mMultiSampleCount));
    mSamples = std::make_unique<SampleFlat[]>(static_cast<std::size_t>(mSampleCount));

    for (int i = 0; i < mMultiSampleCount; ++i) {
        MultiSampleFlat& multisample = mMultiSamples[static_cast<std::size_t>(i)];
        multisample.Set(this, i, multisamples->Get(static_cast<flatbuffers::uoffset_t>(i)));
        // A single multisample whose identifier is not a maker's is enough to clear the flag for
        // the whole bank.
        if (!multisample.GetUuid().IsMaker())
            mAllFactory = false;
    }

    for (int i = 0; i < mSampleCount; ++i)
        mSamples[static_cast<std::size_t>(i)].Set(this, samples->Get(static_cast<flatbuffers::uoffset_t>(i)));
    // Needs its own pass: a link may point to a later sample, which must have its record before it
    // is linked. If sample 0 links to 4 and 4 holds data, sample 0 gets 4 both as its link and as
    // its data sample.
    for (int i = 0; i < mSampleCount; ++i) {
        SampleFlat& sample = mSamples[static_cast<std::size_t>(i)];
        const ZarnSampleBank::SampleLink* link = sample.GetRecord()->source_as_SampleLink();
        SampleFlat* linked = link != nullptr ? &mSamples[link->index()] : nullptr;
        sample.SetLinks(linked, &mSamples[static_cast<std::size_t>(layout.dataSamples[static_cast<std::size_t>(i)])]);
    }

    SetPcmFileCount(layout.pcmFileCount);

    // The release makes the finished views visible to a thread that sees the flag set.
    if (mPreloadImageSize >= 0)
        mPreloadPending.store(true, std::memory_order_release);
    else
        BuildStartCachesWithoutImage();
}

SampleBankFlat::~SampleBankFlat()
{
    mMultiSamples.reset();
    mSamples.reset();
    if (mPreloadImage != nullptr) {
        // Comes after the samples are gone, since their start caches were built over this memory.
        PcmDynamicHeap::GetInstance()->Free(mPreloadImage);
        mPreloadImage = nullptr;
    }
    mIndex = nullptr;
    mBuffer.clear();
    mBuffer.shrink_to_fit();
    // The base destructor calls this again and then finds every handle at -1.
    ClosePcmFiles();
}

std::string_view SampleBankFlat::GetName() const
{
    return mIndex->name() != nullptr ? mIndex->name()->string_view() : std::string_view();
}

MultiSampleBase* SampleBankFlat::GetMultiSample(int index) const
{
    if (index < 0 || index >= mMultiSampleCount)
        return nullptr;
    return &mMultiSamples[static_cast<std::size_t>(index)];
}

SampleBase* SampleBankFlat::GetSample(int index) const
{
    if (index < 0 || index >= mSampleCount)
        return nullptr;
    return &mSamples[static_cast<std::size_t>(index)];
}

void SampleBankFlat::BuildStartCachesWithoutImage()
{
    for (int i = 0; i < mSampleCount; ++i) {
        SampleFlat& sample = mSamples[static_cast<std::size_t>(i)];
        // A sample whose own data source has no record has no caches of its own to build and is
        // passed over.
        if (sample.GetOwnDataSource().GetRecord() != nullptr)
            sample.GetOwnDataSource().BuildStartCaches(nullptr);
    }
}

bool SampleBankFlat::FailPreload(const std::string& what)
{
    ReportBankError(mIndexPath, what + "; the start caches load from the PCM files instead");
    TreeWriteScope tree;
    // The exchange lets the caches be built at most once here, even if the flag was already
    // cleared. From then on PreloadSampleCache returns false at its pending test.
    if (mPreloadPending.exchange(false, std::memory_order_acq_rel))
        BuildStartCachesWithoutImage();
    return false;
}

bool SampleBankFlat::PreloadSampleCache(LoadProgressItem* progress, std::atomic<bool>* cancel)
{
    if (mPreloaded.load(std::memory_order_acquire))
        return true;
    if (!mPreloadPending.load(std::memory_order_acquire))
        return false;

    BinaryFileRead file;
    if (!file.Open(GetPcmFilePath(kPreloadFileIndex)))
        return FailPreload("the preload file cannot be opened");
    std::string fault;
    const std::int64_t length = ReadPreloadLength(file, fault);
    if (length < 0)
        return FailPreload(fault);
    // The cache ranges were checked against the length found in Create. If the file has changed
    // since, those checks no longer hold, so another length is refused.
    if (length != mPreloadImageSize)
        return FailPreload("the preload image is now " + std::to_string(length) + " bytes long instead of " +
                           std::to_string(mPreloadImageSize));

    std::uint8_t* image = nullptr;
    {
        // Holds the tree lock for the allocation only. It must be released before the read,
        // because the progress report takes the same lock for each chunk.
        TreeWriteScope tree;
        try {
            image = static_cast<std::uint8_t*>(
                PcmDynamicHeap::GetInstance()->Allocate(static_cast<std::size_t>(length) + kPreloadPadding, 4));
        } catch (const std::bad_alloc&) {
            image = nullptr;
        }
    }
    // Covers both ways the allocation can fail: a null result and the exception turned into null
    // above.
    if (image == nullptr)
        return FailPreload("the sample heap has no room for the preload image of " + std::to_string(length) +
                           " bytes");
    std::memset(image + length, 0, kPreloadPadding);

    auto report = [progress](int bytes) {
        if (progress == nullptr)
            return;
        TreeWriteScope tree;
        progress->AddProgress(bytes);
    };
    if (!file.ReadInChunks(image, static_cast<int>(length), report, cancel)) {
        PcmDynamicHeap::GetInstance()->Free(image);
        // On cancel the pending flag stays set and no caches are built, so a later call can start
        // over. Any other read failure gives up the preload for good.
        if (cancel != nullptr && *cancel)
            return false;
        return FailPreload("the preload image cannot be read");
    }

    TreeWriteScope tree;
    // From here on the bank owns the image and its destructor frees it.
    mPreloadImage = image;
    for (int i = 0; i < mSampleCount; ++i) {
        SampleFlat& sample = mSamples[static_cast<std::size_t>(i)];
        if (sample.GetOwnDataSource().GetRecord() != nullptr)
            sample.GetOwnDataSource().BuildStartCaches(image);
    }
    mPreloadPending.store(false, std::memory_order_release);
    // Set last, so a reader that sees the bank as preloaded also sees the finished caches.
    mPreloaded.store(true, std::memory_order_release);
    return true;
}

} // namespace Quorvane
