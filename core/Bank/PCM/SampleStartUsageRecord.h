#pragma once

#include <vector>

#include "Storage/PoolObject.h"

namespace Quorvane {

class SampleBase;

// The start regions of samples that one user of the sample banks (a program
// and the wave sequences in it) keeps loaded: which (sample, start offset,
// alternate start offset, reverse) regions each of its users (the steps that
// play the samples) registered, and how often.
//
// Register takes the region's start caches (SampleBase::AcquireStartCaches,
// with the record's load-status listener) every time and books them to the
// user; UnregisterUser gives back exactly what the user registered
// (SampleBase::ReleaseStartCaches with the values it was taken with), so a
// user can never give back what it did not take. ForgetUser drops a user's
// registrations without giving them back: for samples whose bank may be gone
// (the banks were reloaded); the samples are not touched then. A user stays
// known to the record from its first registration until RemoveUser, which
// gives its registrations back; when the record goes away first, it gives
// back everything it holds and tells every user still known
// (User::SampleStartUsageRecordGone), so no user keeps a dangling record.
//
// Control side only, under the engine context's object-tree write lock (the
// samples' cache operations take it themselves; it is recursive).
class SampleStartUsageRecord {
public:
    // What registers regions in a record.
    class User {
    public:
        // `record`, which this user is known to, is being destroyed; its
        // registrations have been given back.
        virtual void SampleStartUsageRecordGone(SampleStartUsageRecord& record) = 0;

    protected:
        ~User() = default;
    };

    explicit SampleStartUsageRecord(PoolObject::LoadStatusListener* listener = nullptr) : mListener(listener) {}
    SampleStartUsageRecord(const SampleStartUsageRecord&) = delete;
    SampleStartUsageRecord& operator=(const SampleStartUsageRecord&) = delete;
    ~SampleStartUsageRecord();

    // Told when the caches taken from now on end loading; null for none.
    void SetListener(PoolObject::LoadStatusListener* listener) { mListener = listener; }
    PoolObject::LoadStatusListener* GetListener() const { return mListener; }

    // `user` becomes known to the record (nothing registered yet).
    void AddUser(User& user);
    // One more registration of the region by `user` (who becomes known to
    // the record); its caches are taken. True when every cache was acquired.
    bool Register(User& user, SampleBase& sample, int startOffset, int alternateStartOffset, bool reverse);
    // Every registration of `user` given back; the user stays known. The
    // number of registrations given back.
    int UnregisterUser(User& user);
    // Every registration of `user` dropped without giving it back; the user
    // stays known. The number dropped.
    int ForgetUser(User& user);
    // UnregisterUser, then the user is no longer known (it is not told when
    // the record goes).
    void RemoveUser(User& user);
    bool IsUserKnown(const User& user) const;

    // Registrations held of the region (by any user), of one user, and in
    // all.
    int GetRegistrationCount(const SampleBase* sample, int startOffset, int alternateStartOffset, bool reverse) const;
    int GetRegistrationCount(const User& user) const;
    int GetRegistrationCount() const;

private:
    struct Registration {
        User* user;
        SampleBase* sample;
        int startOffset;
        int alternateStartOffset;
        bool reverse;
    };

    // Takes out the registrations of `user` (all users when null), in the
    // order they were made.
    std::vector<Registration> TakeRegistrations(const User* user);

    PoolObject::LoadStatusListener* mListener;
    std::vector<User*> mUsers;
    std::vector<Registration> mRegistrations;
};

} // namespace Quorvane
