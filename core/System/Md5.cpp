#include "System/Md5.h"

#include "Poco/MD5Engine.h"

#include <algorithm>

namespace Quorvane {

Md5::Md5() : mEngine(std::make_unique<Poco::MD5Engine>()) {}

Md5::~Md5() = default;

void Md5::Init()
{
    mEngine->reset();
}

void Md5::Update(const void* data, size_t length)
{
    if (length == 0)
        return;
    mEngine->update(data, length);
}

void Md5::Final(unsigned char digest[kDigestSize])
{
    const Poco::DigestEngine::Digest& result = mEngine->digest();
    std::fill(digest, digest + kDigestSize, 0);
    std::copy_n(result.begin(), std::min(result.size(), kDigestSize), digest);
    // The engine keeps a copy of the last digest besides its state: a fresh
    // engine leaves nothing of the finished digest behind.
    mEngine = std::make_unique<Poco::MD5Engine>();
}

} // namespace Quorvane
