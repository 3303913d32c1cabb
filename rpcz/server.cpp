/*
 * Runs incoming requests against the registered services and turns exceptions that escape them
 * into error answers. The callback of each bound endpoint shares one registry with the server; a
 * request reads its header there, looks up the service by name and hands the payload and a new
 * reply channel to the service's wrapper, all under a shared lock. Registration and closing take
 * that lock exclusively, which is how the destructor waits for running requests.
 */
#include "rpcz/server.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <google/protobuf/descriptor.h>
#include <google/protobuf/stubs/common.h>
#include <map>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "rpcz/connection_manager.h"
#include "rpcz/logging.h"
#include "rpcz/message_iterator.h"
#include "rpcz/proto/rpcz.pb.h"
#include "rpcz/proto_rpc_service.h"
#include "rpcz/server_channel_impl.h"
#include "rpcz/service.h"

#define RPCZ_LOG_SOURCE "rpcz/server"

namespace rpcz {

namespace {

// Requests this thread is running, so that a server destroyed from inside a
// service method does not wait for itself.
thread_local int requests_on_this_thread = 0;

// The destructor restores the count on every way out of handle_request, early returns and
// exceptions included.
struct request_scope {
    request_scope() { ++requests_on_this_thread; }
    ~request_scope() { --requests_on_this_thread; }
};

void answer_failure(const client_connection& connection, const std::shared_ptr<std::atomic<bool>>& answered,
                    const rpc_request_header& header, const std::string& what) {
    // The header is still empty when reading its frame raised, and the name is then a lone dot.
    const std::string name = header.service() + "." + header.method();
    if (answered->load()) {
        std::fprintf(stderr, "ERROR: %s raised an exception after answering: %s\n", name.c_str(), what.c_str());
        return;
    }
    std::fprintf(stderr, "ERROR: %s raised an exception: %s; answered with application error %d\n", name.c_str(),
                 what.c_str(), kServiceMethodFailed);
    // The channel given to the service method may be deleted by now, so a new one is made on the
    // same flag. Should another thread answer after the load above, the flag drops this answer. A
    // failure to send is only printed, because this runs inside handle_request's catch handlers,
    // which would not catch it.
    try {
        server_channel_impl(connection, answered).send_error(kServiceMethodFailed, name + " failed: " + what);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "ERROR: %s: the failure could not be answered: %s\n", name.c_str(), e.what());
    }
}

}  // namespace

// The services by name, shared with the bound endpoints' server functions,
// which may outlive the server object.
class server::registry {
public:
    void register_service(service* s) {
        const std::string& name = s->GetDescriptor()->name();
        auto wrapper = std::make_unique<proto_rpc_service>(s, false);
        // Waits for running requests to return, so a service method must not register on its own
        // server: its thread already holds the lock shared.
        std::unique_lock<std::shared_mutex> lock(mutex_);
        services_[name] = wrapper.get();
        // A replaced wrapper may still be running a request.
        wrappers_.push_back(std::move(wrapper));
    }

    void close() {
        // Set before the lock is asked for, so that requests arriving during the wait turn back
        // instead of prolonging it.
        closed_.store(true);
        if (requests_on_this_thread == 0) {
            // Requests that see the flag take no lock, so this waits only for
            // those already running.
            std::unique_lock<std::shared_mutex> wait_for_running(mutex_);
        }
    }

    void handle_request(const client_connection& connection, message_iterator& iter) {
        if (!iter.has_more()) return;
        if (closed_.load()) return;
        request_scope scope;
        // Held until the service method returns, which is what close waits for; an answer sent
        // later from another thread is not covered.
        std::shared_lock<std::shared_mutex> lock(mutex_);
        // The flag may have been set between the first check and the lock. Without this second
        // look a request could enter a service after close had finished waiting.
        if (closed_.load()) return;
        auto answered = std::make_shared<std::atomic<bool>>(false);
        auto channel = std::make_unique<server_channel_impl>(connection, answered);
        rpc_request_header header;
        try {
            zmq::message_t& header_frame = iter.next();
            if (!header.ParseFromArray(header_frame.data(), static_cast<int>(header_frame.size()))) {
                channel->send_error(rpc_response_header::INVALID_HEADER);
                return;
            }
            // A request is exactly two frames, header and payload. With one or three, and a header
            // that parses, nothing is sent and the channel is deleted unused.
            if (!iter.has_more()) return;
            zmq::message_t& payload = iter.next();
            if (iter.has_more()) return;
            auto found = services_.find(header.service());
            if (found == services_.end()) {
                channel->send_error(rpc_response_header::NO_SUCH_SERVICE);
                return;
            }
            // The wrapper owns the channel from here on, so the handlers below work from the
            // connection and the answered flag instead.
            found->second->call_method(header.method(), payload.data(), payload.size(), channel.release());
        } catch (const google::protobuf::FatalException&) {
            // A broken invariant inside protobuf, already logged.
            std::abort();
        } catch (const std::exception& e) {
            answer_failure(connection, answered, header, e.what());
        } catch (...) {
            answer_failure(connection, answered, header, "unknown exception");
        }
    }

private:
    // Shared by running requests, exclusive for registration and closing.
    std::shared_mutex mutex_;
    std::atomic<bool> closed_{false};
    // Points into wrappers_: after two registrations under one name there is one entry here, the
    // newer, and two wrappers there.
    std::map<std::string, rpc_service*> services_;
    std::vector<std::unique_ptr<rpc_service>> wrappers_;
};

server::server(connection_manager& manager) : manager_(manager), registry_(std::make_shared<registry>()) {}

// The endpoints are not unbound here; their callbacks keep the registry alive and drop later
// requests on its closed flag.
server::~server() { registry_->close(); }

void server::register_service(service* s) {
    RPCZ_CHECK(s != NULL);
    registry_->register_service(s);
}

void server::bind(const std::string& endpoint) {
    std::shared_ptr<registry> services = registry_;
    manager_.bind(endpoint, [services](const client_connection& connection, message_iterator& iter) {
        services->handle_request(connection, iter);
    });
}

void server::bind(const std::string& endpoint, std::int64_t max_message_size) {
    std::shared_ptr<registry> services = registry_;
    manager_.bind(
        endpoint,
        [services](const client_connection& connection, message_iterator& iter) {
            services->handle_request(connection, iter);
        },
        max_message_size);
}

}  // namespace rpcz
