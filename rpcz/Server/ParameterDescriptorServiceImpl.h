#pragma once

#include <string>
#include <string_view>

#include "core/API/Message/ParameterDescriptorMessages.rpcz.h"

namespace Quorvane {

class ServerParameterDescriptor;

// The parameter-descriptor service: digests of descriptors and conversions
// between values, texts and stored values, for descriptors addressed by the
// id the object service hands out (ParameterDescriptorMap). An id that was
// never handed out answers RESULT_NO_OBJECT; an exception of a descriptor
// operation RESULT_GENERIC_FAILURE. Every text in a response is valid UTF-8.
//
// Threads: RPC worker threads with the engine context installed. Each
// method holds the object-tree read lock while it uses the descriptor and
// answers after releasing it; IsAssociatedLeafObject then also takes the
// edit mutex for the object lookup.
class ParameterDescriptorServiceImpl : public ZarnProtocolMessage::ParameterDescriptorService {
public:
    ParameterDescriptorServiceImpl() = default;

    void GetDigest(const ZarnProtocolMessage::GetParameterDescriptorDigestRequest& request,
                   rpcz::reply<ZarnProtocolMessage::GetParameterDescriptorDigestResponse> response) override;
    // One digest per id in request order, each with its own result; the read
    // lock is taken once per id.
    void GetMultipleDigests(const ZarnProtocolMessage::GetParameterDescriptorMultipleDigestsRequest& request,
                            rpcz::reply<ZarnProtocolMessage::GetParameterDescriptorMultipleDigestsResponse> response)
        override;
    void IsValidValue(const ZarnProtocolMessage::IsValidValueRequest& request,
                      rpcz::reply<ZarnProtocolMessage::IsValidValueResponse> response) override;
    void GetValidValues(const ZarnProtocolMessage::GetValidValuesRequest& request,
                        rpcz::reply<ZarnProtocolMessage::GetValidValuesResponse> response) override;
    void ClipValue(const ZarnProtocolMessage::ClipValueRequest& request,
                   rpcz::reply<ZarnProtocolMessage::ClipValueResponse> response) override;
    void ConvertValueToText(const ZarnProtocolMessage::ConvertValueToTextRequest& request,
                            rpcz::reply<ZarnProtocolMessage::ConvertValueToTextResponse> response) override;
    // The text is trimmed of ASCII white space and cut before the unit text
    // (found case-insensitively for ASCII letters) before it is converted.
    void ConvertTextToValue(const ZarnProtocolMessage::ConvertTextToValueRequest& request,
                            rpcz::reply<ZarnProtocolMessage::ConvertTextToValueResponse> response) override;
    // The object, found by id, is marked published and handed to the
    // descriptor as a 64-bit value holding its id.
    void IsAssociatedLeafObject(const ZarnProtocolMessage::IsAssociatedLeafObjectRequest& request,
                                rpcz::reply<ZarnProtocolMessage::IsAssociatedLeafObjectResponse> response) override;
    // `object_id` 0 (and RESULT_OK) when the source has no object.
    void GetModulationSourceObject(
        const ZarnProtocolMessage::GetModulationSourceObjectRequest& request,
        rpcz::reply<ZarnProtocolMessage::GetModulationSourceObjectResponse> response) override;
    void GetValueGroup(const ZarnProtocolMessage::GetValueGroupRequest& request,
                       rpcz::reply<ZarnProtocolMessage::GetValueGroupResponse> response) override;
    void ConvertValueToStorage(const ZarnProtocolMessage::ConvertValueToStorageRequest& request,
                               rpcz::reply<ZarnProtocolMessage::ConvertValueToStorageResponse> response) override;
    void ConvertValueFromStorage(const ZarnProtocolMessage::ConvertValueFromStorageRequest& request,
                                 rpcz::reply<ZarnProtocolMessage::ConvertValueFromStorageResponse> response) override;

    // The descriptor's digest into `digest` (its result left as it is).
    static void FillDigest(ServerParameterDescriptor& descriptor,
                           ZarnProtocolMessage::GetParameterDescriptorDigestResponse& digest);
    // The text ConvertTextToValue hands to a descriptor with `unitText`.
    static std::string PrepareValueText(std::string_view text, std::string_view unitText);
};

} // namespace Quorvane
