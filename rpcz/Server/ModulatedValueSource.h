#pragma once

#include <memory>

namespace ZarnProtocolMessage {
class GetModulatedValuesAndSourcesRequest;
class GetModulatedValuesAndSourcesResponse;
} // namespace ZarnProtocolMessage

namespace Quorvane {

// The sounding performance's modulated values and modulation-source
// outputs, as the object service reads them for clients. The server
// implements it.
//
// A read runs in three steps so that the audio side only copies numbers:
// Prepare on the RPC worker under the object-tree read lock (objects and
// sources resolved, storage sized), ReadValues on the sub-rate side, then
// FillResponse on the worker again.
class ModulatedValueSource {
public:
    class Reading {
    public:
        virtual ~Reading() = default;
        // Sub-rate side ("Main Audio"): reads the current values into the
        // storage prepared by Prepare. Must not allocate, lock or make a
        // system call.
        virtual void ReadValues() noexcept = 0;
        // Worker: one object_value per requested object path and one
        // mod_source_value per source specifier, in request order; 0 for
        // what was not found.
        virtual void FillResponse(ZarnProtocolMessage::GetModulatedValuesAndSourcesResponse& response) = 0;
    };

    virtual ~ModulatedValueSource() = default;

    // Worker, under the object-tree read lock. Null when no performance is
    // sounding: the response's lists then stay empty.
    virtual std::unique_ptr<Reading> Prepare(const ZarnProtocolMessage::GetModulatedValuesAndSourcesRequest& request) = 0;
};

} // namespace Quorvane
