#include "UI/Panel/RememberedPathLookup.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "Storage/Object.h"
#include "Storage/ObjectTreeEditCount.h"
#include "Storage/ServerObjectCast.h"
#include "SubRate/Modulation/ObjectAlias.h"

namespace Quorvane {

namespace {

// Beyond this many answers the thread starts again (a panel keeps well
// under it: its layers' paths below their objects).
constexpr std::size_t kMaxAnswers = 8192;

struct Key {
    Object* base;
    std::string path;
};

struct KeyView {
    Object* base;
    std::string_view path;
};

struct KeyHash {
    using is_transparent = void;
    std::size_t operator()(const KeyView& key) const
    {
        return std::hash<std::string_view>{}(key.path) ^ (std::hash<const void*>{}(key.base) * 0x9E3779B97F4A7C15ull);
    }
    std::size_t operator()(const Key& key) const { return (*this)(KeyView{key.base, key.path}); }
};

struct KeyEqual {
    using is_transparent = void;
    static KeyView View(const Key& key) { return {key.base, key.path}; }
    static KeyView View(const KeyView& key) { return key; }
    template <class A, class B>
    bool operator()(const A& a, const B& b) const
    {
        const KeyView left = View(a);
        const KeyView right = View(b);
        return left.base == right.base && left.path == right.path;
    }
};

struct Answers {
    std::uint64_t editCount = 0;
    bool valid = false;
    std::unordered_map<Key, Object*, KeyHash, KeyEqual> found;
    std::string piece;
};

// Object::FindObjectByPath's walk; `remember` is cleared when it passes
// through an object whose children are not its own.
Object* Walk(Object* base, std::string_view path, std::string& piece, bool& remember)
{
    Object* current = base;
    std::size_t at = 0;
    while (at < path.size() && current != nullptr) {
        std::size_t end = path.find('|', at);
        if (end == std::string_view::npos)
            end = path.size();
        if (end > at) {
            piece.assign(path.data() + at, end - at);
            if (piece == "..") {
                current = current->GetParent();
            } else {
                if (dynamic_cast<ObjectAlias*>(current) != nullptr)
                    remember = false;
                current = current->FindChildByName(piece.c_str());
            }
        }
        at = end + 1;
    }
    return current;
}

} // namespace

Object* FindObjectByPathRemembered(Object* base, std::string_view path)
{
    if (base == nullptr)
        return nullptr;
    thread_local Answers answers;
    std::string& piece = answers.piece;
    if (AsServerObject(base) == nullptr) {
        bool ignored = true;
        return Walk(base, path, piece, ignored);
    }
    // The count before the walk: a change during it leaves the answer for
    // the next look-up to drop.
    const std::uint64_t editCount = ObjectTreeEditCount::Current();
    if (!answers.valid || answers.editCount != editCount) {
        answers.found.clear();
        answers.editCount = editCount;
        answers.valid = true;
    }
    const auto found = answers.found.find(KeyView{base, path});
    if (found != answers.found.end())
        return found->second;
    bool remember = true;
    Object* object = Walk(base, path, piece, remember);
    if (remember) {
        if (answers.found.size() >= kMaxAnswers)
            answers.found.clear();
        answers.found.emplace(Key{base, std::string(path)}, object);
    }
    return object;
}

} // namespace Quorvane
