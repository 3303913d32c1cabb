/*
 * Books which user took which sample start region and gives bookings back with the values they
 * were taken with. Register appends to one flat list and then has the sample acquire its caches.
 * Unregistering, forgetting and destruction all pull bookings out through TakeRegistrations; only
 * forgetting leaves the samples untold. Known users sit in a separate list without duplicates and
 * stay there when their bookings are gone, until RemoveUser.
 */
#include "Bank/PCM/SampleStartUsageRecord.h"

#include <algorithm>

#include "Bank/PCM/SampleBase.h"

namespace Quorvane {

SampleStartUsageRecord::~SampleStartUsageRecord()
{
    for (const Registration& registration : TakeRegistrations(nullptr))
        registration.sample->ReleaseStartCaches(registration.startOffset, registration.alternateStartOffset,
                                                registration.reverse);
    // Swapped out so that a callback may call RemoveUser on this record without disturbing the
    // loop; it then finds nothing to erase.
    std::vector<User*> users;
    users.swap(mUsers);
    for (User* user : users)
        user->SampleStartUsageRecordGone(*this);
}

std::vector<SampleStartUsageRecord::Registration> SampleStartUsageRecord::TakeRegistrations(const User* user)
{
    std::vector<Registration> taken;
    // Compacts in place: entries that stay slide down to `kept` in their order. With bookings of
    // users A, B, A and A taken, B moves to the front and the last two slots are erased.
    auto kept = mRegistrations.begin();
    for (auto it = mRegistrations.begin(); it != mRegistrations.end(); ++it) {
        if (user == nullptr || it->user == user)
            taken.push_back(*it);
        else
            *kept++ = *it;
    }
    mRegistrations.erase(kept, mRegistrations.end());
    return taken;
}

void SampleStartUsageRecord::AddUser(User& user)
{
    if (!IsUserKnown(user))
        mUsers.push_back(&user);
}

bool SampleStartUsageRecord::Register(User& user, SampleBase& sample, int startOffset, int alternateStartOffset,
                                      bool reverse)
{
    AddUser(user);
    // Booked before the acquire and kept when that returns false, so a later UnregisterUser calls
    // ReleaseStartCaches for it as well.
    mRegistrations.push_back(Registration{&user, &sample, startOffset, alternateStartOffset, reverse});
    return sample.AcquireStartCaches(startOffset, alternateStartOffset, reverse, mListener);
}

int SampleStartUsageRecord::UnregisterUser(User& user)
{
    // Taken out first: a release may reach code that registers again.
    const std::vector<Registration> taken = TakeRegistrations(&user);
    for (const Registration& registration : taken)
        registration.sample->ReleaseStartCaches(registration.startOffset, registration.alternateStartOffset,
                                                registration.reverse);
    return static_cast<int>(taken.size());
}

int SampleStartUsageRecord::ForgetUser(User& user)
{
    return static_cast<int>(TakeRegistrations(&user).size());
}

void SampleStartUsageRecord::RemoveUser(User& user)
{
    UnregisterUser(user);
    mUsers.erase(std::remove(mUsers.begin(), mUsers.end(), &user), mUsers.end());
}

bool SampleStartUsageRecord::IsUserKnown(const User& user) const
{
    return std::find(mUsers.begin(), mUsers.end(), &user) != mUsers.end();
}

int SampleStartUsageRecord::GetRegistrationCount(const SampleBase* sample, int startOffset, int alternateStartOffset,
                                                 bool reverse) const
{
    // The same region registered twice, by one user or by two, counts as 2.
    return static_cast<int>(std::count_if(mRegistrations.begin(), mRegistrations.end(), [&](const Registration& r) {
        return r.sample == sample && r.startOffset == startOffset && r.alternateStartOffset == alternateStartOffset &&
               r.reverse == reverse;
    }));
}

int SampleStartUsageRecord::GetRegistrationCount(const User& user) const
{
    return static_cast<int>(std::count_if(mRegistrations.begin(), mRegistrations.end(),
                                          [&](const Registration& r) { return r.user == &user; }));
}

int SampleStartUsageRecord::GetRegistrationCount() const
{
    return static_cast<int>(mRegistrations.size());
}

} // namespace Quorvane
