#pragma once

// MD5 digest (RFC 1321), used for the checksums of stored files and buffers.
// Not for anything that needs a secure hash.
//
// Init starts a digest, Update adds any number of bytes (split as the caller
// likes: the digest depends only on the concatenation), Final writes the 16
// digest bytes and clears the whole context; call Init again before the next
// digest. A new Md5 is already initialised. One object per thread.

#include <cstddef>
#include <memory>

namespace Poco {
class MD5Engine;
} // namespace Poco

namespace Quorvane {

class Md5 {
public:
    static constexpr size_t kDigestSize = 16;

    Md5();
    ~Md5();
    Md5(const Md5&) = delete;
    Md5& operator=(const Md5&) = delete;

    void Init();
    void Update(const void* data, size_t length);
    void Final(unsigned char digest[kDigestSize]);

private:
    std::unique_ptr<Poco::MD5Engine> mEngine;
};

} // namespace Quorvane
