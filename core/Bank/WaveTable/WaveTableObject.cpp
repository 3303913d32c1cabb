/*
 * Loads a wave table from its record and keeps the generated blocks. DoBackgroundLoad passes this
 * object to the record source; ReadFromStream copies the waves out and runs the generator on them.
 * Its bool result cannot tell failures apart, so mCancel and mOutOfMemory carry the cancel flag in
 * and the reason out.
 */
#include "Bank/WaveTable/WaveTableObject.h"

#include <cstdio>
#include <cstring>
#include <string_view>
#include <vector>

#include "Bank/WaveTable/WaveTableGenerator.h"
#include "Bank/WaveTable/WaveTableRecordSource.h"
#include "Engine/Context/Context.h"
#include "Storage/CodedStream.h"

namespace Quorvane {

namespace {

constexpr int kWaveTableDataTypes[] = {WaveTableObject::kDataType, 0};

} // namespace

WaveTableObject::WaveTableObject(const char* name) : DatabaseObject<ServerObject>(name) {}

const int* WaveTableObject::GetDatabaseTypes()
{
    return kWaveTableDataTypes;
}

bool WaveTableObject::ReadFromStream(CodedStreamInput& stream)
{
    std::uint32_t byteCount = 0;
    if (!stream.ReadLittleEndian32(byteCount)) {
        std::fprintf(stderr, "ERROR: WaveTableObject: the record has no byte count\n");
        return false;
    }
    if (byteCount > stream.BytesLeft()) {
        std::fprintf(stderr, "ERROR: WaveTableObject: the record gives %u bytes of waves but holds %zu\n", byteCount,
            stream.BytesLeft());
        return false;
    }
    constexpr std::int64_t kWaveBytes = WaveTableGenerator::kWaveBytes;
    // A count of 20000 bytes gives 2 waves and leaves 3616 bytes to pass over.
    const int waveCount = static_cast<int>(byteCount / kWaveBytes);
    std::vector<float> waves(static_cast<std::size_t>(waveCount) * WaveTableGenerator::kWaveSamples, 0.0f);
    const std::int64_t total = 2 * static_cast<std::int64_t>(byteCount);
    std::int64_t done = 0;
    for (int i = 0; i < waveCount; ++i) {
        std::string_view bytes;
        if (!stream.ReadRaw(static_cast<std::size_t>(kWaveBytes), bytes))
            return false;
        std::memcpy(waves.data() + static_cast<std::size_t>(i) * WaveTableGenerator::kWaveSamples, bytes.data(),
            bytes.size());
        done += kWaveBytes;
        ReportLoadProgress(kWaveBytes);
        if (mCancel != nullptr && *mCancel) {
            // Reports what is left so the total is still reached: with 3 waves the total is 49152,
            // and a cancel after the first reports 40960.
            ReportLoadProgress(total - done);
            return false;
        }
    }
    // The rest of the record is not waves; it is passed over so that the
    // stream stands after the record.
    std::string_view rest;
    stream.ReadRaw(byteCount - static_cast<std::size_t>(waveCount) * kWaveBytes, rest);

    Context* context = Context::sContext;
    WaveTableGenerator* generator =
        context != nullptr ? context->GetComponents().Find<WaveTableGenerator>() : nullptr;
    if (generator == nullptr) {
        std::fprintf(stderr, "ERROR: WaveTableObject: no wave-table generator in this engine context\n");
        return false;
    }
    WaveTableGenerator::Result result = generator->Generate(waves.data(), waveCount, GetVariant(),
        [this](std::int64_t bytes) { ReportLoadProgress(bytes); }, mCancel);
    if (result.outcome == WaveTableGenerator::Outcome::kOutOfMemory) {
        mOutOfMemory = true;
        return false;
    }
    // The flag is read again to catch a cancel raised after the generator returned. The new blocks
    // are freed with `result`, and mBlocks stays as it was.
    if (result.outcome == WaveTableGenerator::Outcome::kCancelled || (mCancel != nullptr && *mCancel))
        return false;
    // The former blocks are freed only here, so during a reload the heap holds both sets.
    mBlocks = std::move(result.blocks);
    return true;
}

int WaveTableObject::DoBackgroundLoad(std::atomic<bool>* abort)
{
    // Division truncates toward zero, so id -1 would otherwise pass as row 0. Id 70 is row 2,
    // variant 6.
    if (PoolObject::GetId() < 0) {
        std::fprintf(stderr, "ERROR: WaveTableObject: wave-table id %lld names no row\n",
            static_cast<long long>(PoolObject::GetId()));
        return FAILED;
    }
    mCancel = abort;
    // Cleared because an earlier load may have left it set.
    mOutOfMemory = false;
    const bool read = WaveTableRecordSource::Get().LoadRecord(GetRowId(), *this);
    mCancel = nullptr;
    // Both causes also make `read` false, so they are tested before it.
    if (mOutOfMemory)
        return FAILED_NO_MEMORY;
    if (abort != nullptr && *abort)
        return ABORTED;
    return read ? LOADED : FAILED;
}

std::int64_t WaveTableObject::GetLoadWeight() const
{
    if (PoolObject::GetId() < 0)
        return 0;
    const std::int64_t size = WaveTableRecordSource::Get().GetPcmMemorySize(GetRowId());
    // Doubled because reading and generating each report the bytes once.
    return size > 0 ? 2 * size : 0;
}

} // namespace Quorvane
