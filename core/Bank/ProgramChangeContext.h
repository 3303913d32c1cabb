#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>

namespace Quorvane {

class InstrumentTrack;

// The shared record of one program change of an instrument track: the
// pending record, the bound loader and the track's in-progress reference
// hold it, and it lives until the last of them lets go.
//
// The track clears its pointer under the mutex when it is destroyed, so a
// loader that finishes later finds no track.
//
// Lock order: the engine's object-tree lock, then its edit lock, then this
// mutex; nobody holds any of them while waiting for sample data.
class ProgramChangeContext {
public:
    ProgramChangeContext(InstrumentTrack* track, bool fromDatabase)
        : mTrack(track), mFromDatabase(fromDatabase ? 1 : 0)
    {
    }
    ProgramChangeContext(const ProgramChangeContext&) = delete;
    ProgramChangeContext& operator=(const ProgramChangeContext&) = delete;

    // The requesting track; null once it is destroyed. Read under the mutex
    // while the track is used off the sub-rate pass.
    InstrumentTrack* GetTrack() const { return mTrack; }
    // Under the mutex, by the track's destructor.
    void ClearTrack() { mTrack = nullptr; }
    std::mutex& GetMutex() { return mMutex; }

    // 1 only for a change from the sound database.
    std::int32_t GetFromDatabase() const { return mFromDatabase; }
    bool IsFromDatabase() const { return mFromDatabase != 0; }

    // A newer request or a recall superseded this change.
    bool IsCancelled() const { return mCancelled.load(std::memory_order_acquire); }
    void SetCancelled() { mCancelled.store(true, std::memory_order_release); }

    // The new program asked for its sample data on behalf of the track.
    bool AreSamplesRequested() const { return mSamplesRequested.load(std::memory_order_acquire); }
    void SetSamplesRequested() { mSamplesRequested.store(true, std::memory_order_release); }

private:
    InstrumentTrack* mTrack;  // guarded by mMutex off the sub-rate pass
    const std::int32_t mFromDatabase;
    std::atomic<bool> mCancelled{false};
    std::atomic<bool> mSamplesRequested{false};
    std::mutex mMutex;
};

} // namespace Quorvane
