#include "rpcz/Server/UndoNotificationPublisher.h"

#include <shared_mutex>

#include "API/Message/ServerMessages.pb.h"
#include "API/Message/UndoStatus.pb.h"
#include "Storage/UndoManager.h"
#include "rpcz/Server/MessagePublisher.h"
#include "rpcz/Server/UndoStatusText.h"

namespace Quorvane {

namespace {

// Held shared while a notification goes out, exclusively to change the
// publisher: clearing it thus waits for the sends in flight.
std::shared_mutex& GetPublisherMutex()
{
    static std::shared_mutex mutex;
    return mutex;
}

MessagePublisher* sPublisher = nullptr;  // guarded by GetPublisherMutex()

} // namespace

// The instance, built at static initialisation of this unit.
struct UndoNotificationPublisherInstance {
    UndoNotificationPublisher publisher;
};

namespace {
UndoNotificationPublisherInstance sInstance;
} // namespace

UndoNotificationPublisher::UndoNotificationPublisher()
{
    GetPublisherMutex();
    UndoManager::SetStatusPublisher(this);
}

UndoNotificationPublisher::~UndoNotificationPublisher()
{
    UndoManager::SetStatusPublisher(nullptr);
}

UndoNotificationPublisher& UndoNotificationPublisher::GetInstance()
{
    return sInstance.publisher;
}

void UndoNotificationPublisher::SetMessagePublisher(MessagePublisher* publisher)
{
    std::unique_lock lock(GetPublisherMutex());
    sPublisher = publisher;
}

void UndoNotificationPublisher::ChangeListenerCallback(ChangeBroadcaster* source)
{
    auto* manager = dynamic_cast<UndoManagerBase*>(source);
    if (manager == nullptr)
        return;
    std::shared_lock lock(GetPublisherMutex());
    if (sPublisher == nullptr || !sPublisher->IsRunning())
        return;
    auto* registered = dynamic_cast<UndoManager*>(manager);
    ZarnProtocolMessage::ServerPublishMessage message;
    message.set_object_id(registered != nullptr ? registered->GetId() : 0);
    FillValidUndoStatus(*manager, *message.mutable_undo_status_changed()->mutable_status());
    sPublisher->PublishMessage(message);
}

} // namespace Quorvane
