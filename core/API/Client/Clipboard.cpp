/*
 * Keeps stored forms of one or more objects of a single type and writes them back into other
 * objects. Both copy methods fill a separate Content and move it into mContent as their last step,
 * so the paste methods find either nothing or a complete set with a type name and at least one
 * buffer. Paste then either overwrites objects or hands a single container to PasteAsChildren.
 * Categories are compared in CanPaste alone, so a caller for whom they matter asks it before
 * calling Paste.
 */
#include "API/Client/Clipboard.h"

#include <cstring>

#include "API/Client/Client.h"
#include "Parameter/Descriptors/ParameterDescriptor.h"
#include "Storage/Object.h"
#include "Storage/UndoManagerBase.h"

namespace Quorvane {

namespace {

// A null object and a null type name both become "". Since stored content has a non-empty type,
// comparing a null target's type with it simply fails, and callers need no separate null check.
std::string TypeOf(Object* object)
{
    const char* type = object != nullptr ? object->GetStorageTypeName() : nullptr;
    return type != nullptr ? std::string(type) : std::string();
}

std::string NameOf(Object* object)
{
    const char* name = object != nullptr ? object->GetName() : nullptr;
    return name != nullptr ? std::string(name) : std::string();
}

constexpr int kCheckpointMs = 1000;

} // namespace

Clipboard::Clipboard(Client* client) : mClient(client) {}

Clipboard::~Clipboard() = default;

std::size_t Clipboard::GetBufferCount() const
{
    return mContent ? mContent->buffers.size() : 0;
}

bool Clipboard::Copy(Object* object, const std::string& category)
{
    const std::string type = TypeOf(object);
    if (type.empty())
        return false;
    std::string buffer;
    if (!object->WriteToBuffer(buffer))
        return false;
    std::string displayName = NameOf(object);
    // A child called "Name" with a string descriptor takes precedence over the object's own name.
    // If its value is not a string, the display name becomes empty instead of falling back to
    // NameOf.
    if (Object* name = object->FindChildByName("Name")) {
        const auto* descriptor = static_cast<const ParameterDescriptor*>(name->GetParameterDescriptor());
        if (descriptor != nullptr && descriptor->GetType() == ParameterDescriptor::STRING) {
            const ParameterValue value = name->GetValue();
            displayName = value.IsString() ? std::string(value.GetString()) : std::string();
        }
    }
    auto content = std::make_unique<Content>();
    content->typeName = type;
    content->category = category;
    content->displayName = displayName;
    content->buffers.push_back(std::move(buffer));
    mContent = std::move(content);
    return true;
}

bool Clipboard::CopyMultiple(const std::vector<Object*>& objects, const std::string* displayName,
                             const std::string& category)
{
    if (objects.empty())
        return false;
    const std::string type = TypeOf(objects.front());
    if (type.empty())
        return false;
    auto content = std::make_unique<Content>();
    content->typeName = type;
    content->displayName = displayName != nullptr ? *displayName : type + "s";
    content->category = category;
    for (Object* object : objects) {
        std::string buffer;
        // The type test comes first because it also rejects null entries before the dereference.
        // One bad entry abandons the whole local content.
        if (TypeOf(object) != type || !object->WriteToBuffer(buffer))
            return false;
        content->buffers.push_back(std::move(buffer));
    }
    mContent = std::move(content);
    return true;
}

bool Clipboard::CanPaste(Object* target, const std::string& category) const
{
    if (!mContent || target == nullptr || category != mContent->category)
        return false;
    if (TypeOf(target) == mContent->typeName)
        return true;
    // A container must both accept the type and be able to take another child; either answer alone
    // is not enough.
    return target->CanCreateType(mContent->typeName) && target->CanCreateChildObject();
}

std::string Clipboard::GetContentTypeName() const
{
    return mContent ? mContent->typeName : std::string();
}

std::string Clipboard::GetPasteUndoText(Object* target) const
{
    const std::string type = mContent ? mContent->typeName : std::string();
    const std::string display = mContent ? mContent->displayName : std::string();
    return "Paste " + type + " '" + display + "' to '" + NameOf(target) + "'";
}

ObjectReference Clipboard::FindStorableObject(Object* object)
{
    for (Object* current = object; current != nullptr; current = current->GetParent())
        if (current->IsStorable())
            return ObjectReference(current);
    return ObjectReference();
}

// Without an undo manager no transaction is opened, yet the paste still goes ahead. The target
// must not be null here.
void Clipboard::BeginUndo(Object* target, const std::string* undoText)
{
    if (UndoManagerBase* undo = target->GetUndoManager())
        undo->BeginNewTransaction(undoText != nullptr ? *undoText : GetPasteUndoText(target));
}

void Clipboard::Checkpoint()
{
    if (mClient != nullptr)
        mClient->Checkpoint(kCheckpointMs);
}

bool Clipboard::Paste(const std::vector<Object*>& targets, bool beginUndo, const std::string* undoText,
                      int childLimit)
{
    if (targets.empty() || targets.front() == nullptr || !mContent)
        return false;
    const Content& content = *mContent;
    const std::size_t n = content.buffers.size();
    Object* first = targets.front();

    // Two or more targets always mean overwriting, whatever the first one's type. A single target
    // is overwritten only if its type matches, and is otherwise treated as a container.
    const bool overPaste = targets.size() >= 2 || TypeOf(first) == content.typeName;
    if (!overPaste) {
        if (first->CanCreateType(content.typeName))
            return PasteAsChildren(first, beginUndo, undoText, childLimit);
        return false;
    }
    // With fewer targets than buffers, the rest may need new children, so the parent is asked
    // first. Refusing before BeginUndo avoids leaving an empty transaction behind.
    if (targets.size() < n) {
        Object* parent = first->GetParent();
        if (parent == nullptr || !parent->CanCreateType(content.typeName))
            return false;
    }
    if (beginUndo)
        BeginUndo(first, undoText);

    std::size_t pasted = 0;
    std::size_t i = 0;
    for (Object* target : targets) {
        if (target == nullptr || TypeOf(target) != content.typeName)
            continue;
        target->ReadFromBufferAsEditTransaction(content.buffers[i]);
        ++pasted;
        // Buffers repeat when targets outnumber them: two buffers over five targets are used as 0,
        // 1, 0, 1, 0. Skipped targets use up no buffer, and n is at least 1, so the modulo is
        // defined.
        i = (i + 1) % n;
    }

    // Fewer writes than buffers means the index never wrapped, so buffers 0 to pasted - 1 are used
    // and the rest start at pasted. For example, take three buffers and one target at index 1 of
    // three same-type children: buffer 0 goes to the target, buffer 1 to the child at index 2 and
    // buffer 2 to a new child at index 3.
    if (pasted < n) {
        Object* parent = first->GetParent();
        Object* last = targets.back();
        Object* lastParent = last != nullptr ? last->GetParent() : nullptr;
        if (parent == nullptr || lastParent == nullptr)
            return true;
        int j = lastParent->GetChildIndex(last) + 1;
        const int existing = parent->GetNumChildren();
        int count = existing;
        for (std::size_t b = pasted; b < n;) {
            if (childLimit != 0 && count >= childLimit)
                break;
            Object* destination = nullptr;
            if (j < existing) {
                destination = parent->GetChildObject(j);
                // A sibling of another type is not overwritten.
                if (destination != nullptr && TypeOf(destination) != content.typeName) {
                    // Only the sibling index advances, so the same buffer is tried on the next
                    // sibling.
                    ++j;
                    continue;
                }
            } else {
                // Children are appended one at a time, which is why the new one is fetched as the
                // last child. If none is created the loop ends, and what was already pasted stays.
                if (parent->CreateChildObject(parent->GetNumChildren(), 1, Object::EDIT) < 1)
                    break;
                ++count;
                destination = parent->GetChildObject(parent->GetNumChildren() - 1);
            }
            if (destination == nullptr)
                break;
            Checkpoint();
            destination->ReadFromBufferAsEditTransaction(content.buffers[b]);
            ++j;
            ++b;
        }
    }
    return true;
}

// Requires content, which Paste has checked. Paste calls this before its own BeginUndo, so the
// transaction has to be opened here. Children made before a failure are not removed.
bool Clipboard::PasteAsChildren(Object* target, bool beginUndo, const std::string* undoText, int childLimit)
{
    const Content& content = *mContent;
    if (beginUndo)
        BeginUndo(target, undoText);
    const int children = target->GetNumChildren();
    std::int64_t count = static_cast<std::int64_t>(content.buffers.size());
    // Trims the paste to the room left: with a limit of 8, 6 children and 4 buffers, 8 < 10 gives
    // a count of 2. With 9 children the count is -1, which the signed type can hold, so the loop
    // does not run and the result is still true.
    if (childLimit != 0 && childLimit < children + count)
        count = childLimit - children;
    for (std::int64_t b = 0; b < count; ++b) {
        if (target->CreateChildObject(target->GetNumChildren(), 1, Object::EDIT) < 1)
            return false;
        Object* child = target->GetChildObject(target->GetNumChildren() - 1);
        if (child == nullptr)
            return false;
        Checkpoint();
        child->ReadFromBufferAsEditTransaction(content.buffers[static_cast<std::size_t>(b)]);
    }
    return true;
}

} // namespace Quorvane
