#include "rpcz/Server/BonjourService.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

#include <avahi-client/client.h>
#include <avahi-client/publish.h>
#include <avahi-common/alternative.h>
#include <avahi-common/error.h>
#include <avahi-common/malloc.h>
#include <avahi-common/simple-watch.h>

#include "System/Thread.h"

namespace Quorvane::Bonjour {

// The "Avahi Publisher" thread. Everything but the wake pipe's write end
// belongs to the thread while it runs. It keeps its own copy of what it
// announces, so that a thread left running past its owner's end reads
// nothing that is gone.
class Service::Publisher final : public Thread {
public:
    // Renames tried, one after the other, when the names Avahi proposes are
    // already taken by services of the same daemon.
    static constexpr int kMaxLocalRenames = 100;

    Publisher(std::string type, std::string name, std::uint16_t port)
        : Thread(kPublisherThreadName), mType(std::move(type)), mName(std::move(name)), mPort(port)
    {
    }

    ~Publisher() override
    {
        // Reached only once the thread has ended (or never started).
        Stop(kStopTimeoutMs);
        FreeAvahiObjects();
        CloseWakePipe();
    }

    bool OpenWakePipe()
    {
        if (::pipe2(mWakePipe, O_CLOEXEC | O_NONBLOCK) == 0)
            return true;
        mWakePipe[0] = mWakePipe[1] = -1;
        return false;
    }

    // Ends the poll loop and waits up to kStopTimeoutMs for the thread. True
    // when it has ended: its Avahi objects are freed and the pipe is closed.
    bool Shutdown()
    {
        if (!Stop(kStopTimeoutMs))
            return false;
        FreeAvahiObjects();
        CloseWakePipe();
        return true;
    }

protected:
    void Run() override
    {
        mPoll = avahi_simple_poll_new();
        if (mPoll == nullptr) {
            std::fprintf(stderr, "ERROR: Bonjour::Service: \"%s\" is not announced: no Avahi event loop\n",
                         mName.c_str());
        } else {
            const AvahiPoll* api = avahi_simple_poll_get(mPoll);
            mWatch = api->watch_new(api, mWakePipe[0], AVAHI_WATCH_IN, &OnWake, this);
            if (mWatch == nullptr)
                std::fprintf(stderr, "ERROR: Bonjour::Service: \"%s\" is not announced: the wake pipe cannot be "
                                     "watched\n",
                             mName.c_str());
            else if (CreateClient())
                avahi_simple_poll_loop(mPoll);
        }
        FreeAvahiObjects();
        std::fflush(stderr);
    }

    // Thread::Stop sets the stop flag and calls this: the byte ends the loop.
    void OnStopRequested() override
    {
        if (mWakePipe[1] < 0)
            return;
        const char byte = 0;
        while (::write(mWakePipe[1], &byte, 1) < 0 && errno == EINTR) {
        }
    }

private:
    static void OnWake(AvahiWatch* watch, int fd, AvahiWatchEvent event, void* self)
    {
        auto& publisher = *static_cast<Publisher*>(self);
        char byte = 0;
        while (::read(fd, &byte, 1) < 0 && errno == EINTR) {
        }
        publisher.Quit();
    }

    static void OnClientState(AvahiClient* client, AvahiClientState state, void* self)
    {
        static_cast<Publisher*>(self)->ClientStateChanged(client, state);
    }

    static void OnGroupState(AvahiEntryGroup* group, AvahiEntryGroupState state, void* self)
    {
        static_cast<Publisher*>(self)->GroupStateChanged(group, state);
    }

    // A client on the poll that waits for a daemon not running yet. The
    // client callback may run inside avahi_client_new, before the client is
    // known here: the callback works with the client it is given.
    bool CreateClient()
    {
        int error = 0;
        mCreatingClient = true;
        mFailedWhileCreating = false;
        AvahiClient* client =
            avahi_client_new(avahi_simple_poll_get(mPoll), AVAHI_CLIENT_NO_FAIL, &OnClientState, this, &error);
        mCreatingClient = false;
        if (client == nullptr) {
            std::fprintf(stderr, "ERROR: Bonjour::Service: \"%s\" is not announced: the Avahi daemon cannot be "
                                 "reached: %s\n",
                         mName.c_str(), avahi_strerror(error));
            return false;
        }
        mClient = client;
        if (mFailedWhileCreating) {
            std::fprintf(stderr, "ERROR: Bonjour::Service: \"%s\" is not announced: the Avahi client failed: %s\n",
                         mName.c_str(), avahi_strerror(avahi_client_errno(client)));
            FreeGroup();
            FreeClient();
            return false;
        }
        return true;
    }

    void ClientStateChanged(AvahiClient* client, AvahiClientState state)
    {
        switch (state) {
        case AVAHI_CLIENT_S_RUNNING:
            if (!Register(client, mName))
                Quit();
            break;
        case AVAHI_CLIENT_S_REGISTERING:
        case AVAHI_CLIENT_S_COLLISION:
            // Registered again once the daemon runs under its host name.
            FreeGroup();
            break;
        case AVAHI_CLIENT_FAILURE:
            if (mCreatingClient) {
                // Handled once avahi_client_new has returned the client.
                mFailedWhileCreating = true;
                break;
            }
            if (avahi_client_errno(client) == AVAHI_ERR_DISCONNECTED) {
                // The daemon went away: a new client waits for it.
                FreeGroup();
                FreeClient();
                if (!CreateClient())
                    Quit();
            } else {
                std::fprintf(stderr, "ERROR: Bonjour::Service: \"%s\" is not announced: the Avahi client failed: "
                                     "%s\n",
                             mRegisteredName.empty() ? mName.c_str() : mRegisteredName.c_str(),
                             avahi_strerror(avahi_client_errno(client)));
                Quit();
            }
            break;
        default:
            break;
        }
    }

    void GroupStateChanged(AvahiEntryGroup* group, AvahiEntryGroupState state)
    {
        if (state == AVAHI_ENTRY_GROUP_COLLISION) {
            // Taken on the network: the alternative name, in the same group.
            char* alternative = avahi_alternative_service_name(mRegisteredName.c_str());
            if (alternative == nullptr)
                return;
            const std::string name(alternative);
            avahi_free(alternative);
            Register(avahi_entry_group_get_client(group), name);
        } else if (state == AVAHI_ENTRY_GROUP_FAILURE) {
            std::fprintf(stderr, "ERROR: Bonjour::Service: \"%s\" cannot be announced: %s\n", mRegisteredName.c_str(),
                         avahi_strerror(avahi_client_errno(avahi_entry_group_get_client(group))));
        }
    }

    // Adds the service under `name` to the group (made when there is none)
    // and commits it. A name that a service of the same daemon holds is
    // refused at once (AVAHI_ERR_COLLISION): the alternative name is taken
    // then, as for a collision on the network.
    bool Register(AvahiClient* client, const std::string& name)
    {
        mRegisteredName = name;
        if (mGroup == nullptr) {
            mGroup = avahi_entry_group_new(client, &OnGroupState, this);
            if (mGroup == nullptr) {
                ReportRegistrationFailure(avahi_client_errno(client));
                return false;
            }
        }
        int result = AddService();
        for (int rename = 0; result == AVAHI_ERR_COLLISION && rename < kMaxLocalRenames; ++rename) {
            char* alternative = avahi_alternative_service_name(mRegisteredName.c_str());
            if (alternative == nullptr)
                break;
            mRegisteredName = alternative;
            avahi_free(alternative);
            avahi_entry_group_reset(mGroup);
            result = AddService();
        }
        if (result < 0) {
            ReportRegistrationFailure(result);
            return false;
        }
        result = avahi_entry_group_commit(mGroup);
        if (result < 0)
            ReportRegistrationFailure(result);
        return true;
    }

    // Any interface and protocol, no flags, the default domain and host, no
    // TXT record (the list of TXT strings ends at once).
    int AddService()
    {
        const auto noFlags = static_cast<AvahiPublishFlags>(0);
        return avahi_entry_group_add_service(mGroup, AVAHI_IF_UNSPEC, AVAHI_PROTO_UNSPEC, noFlags,
                                             mRegisteredName.c_str(), mType.c_str(), nullptr, nullptr, mPort,
                                             static_cast<const char*>(nullptr));
    }

    void ReportRegistrationFailure(int error)
    {
        std::fprintf(stderr, "ERROR: Bonjour::Service: \"%s\" cannot be announced: %s\n", mRegisteredName.c_str(),
                     avahi_strerror(error));
    }

    void Quit()
    {
        if (mPoll != nullptr)
            avahi_simple_poll_quit(mPoll);
    }

    void FreeGroup()
    {
        if (mGroup != nullptr) {
            avahi_entry_group_free(mGroup);
            mGroup = nullptr;
        }
    }

    void FreeClient()
    {
        if (mClient != nullptr) {
            avahi_client_free(mClient);
            mClient = nullptr;
        }
    }

    void FreeAvahiObjects()
    {
        FreeGroup();
        FreeClient();
        if (mWatch != nullptr) {
            avahi_simple_poll_get(mPoll)->watch_free(mWatch);
            mWatch = nullptr;
        }
        if (mPoll != nullptr) {
            avahi_simple_poll_free(mPoll);
            mPoll = nullptr;
        }
    }

    void CloseWakePipe()
    {
        for (int& fd : mWakePipe) {
            if (fd >= 0)
                ::close(fd);
            fd = -1;
        }
    }

    const std::string mType;
    const std::string mName;
    const std::uint16_t mPort;
    int mWakePipe[2] = {-1, -1};  // read end, write end
    std::string mRegisteredName;
    AvahiSimplePoll* mPoll = nullptr;
    AvahiWatch* mWatch = nullptr;
    AvahiClient* mClient = nullptr;
    AvahiEntryGroup* mGroup = nullptr;
    bool mCreatingClient = false;
    bool mFailedWhileCreating = false;
};

Service::Service(std::string domain, std::string type, std::string name, std::uint16_t port)
    : mDomain(std::move(domain)), mType(std::move(type)), mName(std::move(name)), mPort(port)
{
}

Service::~Service()
{
    if (!mPublisher)
        return;
    if (!mPublisher->Shutdown()) {
        // Freeing what the thread still uses would pull it from under it:
        // the thread keeps its objects and frees them when it ends.
        std::fprintf(stderr, "ERROR: Bonjour::Service: the thread announcing \"%s\" did not end within %d ms; it is "
                             "left to end on its own\n",
                     mName.c_str(), kStopTimeoutMs);
        mPublisher->Detach();
        KeepAbandoned(std::move(mPublisher));
    }
    FreeEndedAbandoned();
}

namespace {

std::mutex& AbandonedMutex()
{
    static std::mutex mutex;
    return mutex;
}

} // namespace

std::vector<std::unique_ptr<Service::Publisher>>& Service::AbandonedList()
{
    // Never destroyed: a publisher still stuck at exit stays reachable here.
    static auto* list = new std::vector<std::unique_ptr<Publisher>>();
    return *list;
}

void Service::KeepAbandoned(std::unique_ptr<Publisher> publisher)
{
    std::lock_guard<std::mutex> lock(AbandonedMutex());
    AbandonedList().push_back(std::move(publisher));
}

void Service::FreeEndedAbandoned()
{
    std::vector<std::unique_ptr<Publisher>> ended;
    {
        std::lock_guard<std::mutex> lock(AbandonedMutex());
        std::vector<std::unique_ptr<Publisher>>& list = AbandonedList();
        for (auto it = list.begin(); it != list.end();) {
            if ((*it)->HasEnded()) {
                ended.push_back(std::move(*it));
                it = list.erase(it);
            } else {
                ++it;
            }
        }
    }
    // Freed outside the lock: their Avahi objects go with them.
}

bool Service::Start()
{
    if (mPublisher)
        return true;
    FreeEndedAbandoned();
    auto publisher = std::make_unique<Publisher>(mType, mName, mPort);
    if (!publisher->OpenWakePipe()) {
        std::fprintf(stderr, "ERROR: Bonjour::Service: \"%s\" is not announced: no wake pipe: %s\n", mName.c_str(),
                     std::strerror(errno));
        return false;
    }
    if (!publisher->Start(kPublisherPriority, Thread::kPolicyOther, -1)) {
        std::fprintf(stderr, "ERROR: Bonjour::Service: \"%s\" is not announced: the thread did not start\n",
                     mName.c_str());
        return false;
    }
    mPublisher = std::move(publisher);
    return true;
}

bool Service::IsPublishing() const
{
    return mPublisher && mPublisher->IsRunning();
}

} // namespace Quorvane::Bonjour
