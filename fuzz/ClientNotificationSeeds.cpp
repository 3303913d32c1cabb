// Seeds of the client notification fuzzer (ClientNotificationExercise.h):
// every case of the notification, empty and with a short body, to every
// kind of addressee the client holds; every scripted answer empty, with one
// field and as garbage; a notification that does not parse.
//
// usage: ClientNotificationSeeds <folder>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

// One record: a kind byte, a two-byte little-endian length, the payload.
void Record(Bytes& out, std::uint8_t kind, const Bytes& payload)
{
    out.push_back(kind);
    out.push_back(static_cast<std::uint8_t>(payload.size() & 0xFF));
    out.push_back(static_cast<std::uint8_t>(payload.size() >> 8));
    out.insert(out.end(), payload.begin(), payload.end());
}

void Put(const std::filesystem::path& path, const Bytes& bytes)
{
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::string Numbered(const char* prefix, int number)
{
    char text[32];
    std::snprintf(text, sizeof text, "%s%02d", prefix, number);
    return text;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: ClientNotificationSeeds <folder>\n");
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    constexpr int kCases = 64;
    constexpr int kAddresseeKinds = 14;
    constexpr int kRequests = 13;
    for (int notificationCase = 0; notificationCase < kCases; ++notificationCase) {
        Bytes body;
        for (int addressee = 0; addressee < kAddresseeKinds; ++addressee) {
            const auto a = static_cast<std::uint8_t>(addressee);
            const auto c = static_cast<std::uint8_t>(notificationCase);
            Record(body, 3, {a, c});
            Record(body, 3, {a, c, 0x08, 0x01, 0x12, 0x01, 'x'});
        }
        Put(folder / Numbered("case-", notificationCase), body);
    }
    const struct {
        const char* name;
        Bytes payload;
    } answers[] = {{"-empty", {}}, {"-field", {0x08, 0x02}}, {"-garbage", {0xFF, 0xFF, 0xFF}}};
    for (int request = 0; request < kRequests; ++request) {
        for (const auto& answer : answers) {
            Bytes payload = {static_cast<std::uint8_t>(request)};
            payload.insert(payload.end(), answer.payload.begin(), answer.payload.end());
            Bytes record;
            Record(record, 2, payload);
            Put(folder / (Numbered("answer-", request) + answer.name), record);
        }
    }
    Bytes bytes;
    Record(bytes, 0, {0x08, 0x01, 0xFF});
    Record(bytes, 1, {0x01, 0x10, 0x02});
    Put(folder / "bytes", bytes);
    return 0;
}
