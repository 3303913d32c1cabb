#pragma once

#include <memory>
#include <string>
#include <vector>

#include "Storage/ObjectReference.h"

namespace Quorvane {

class Client;
class Object;

// Copies objects of the instrument as their stored form and pastes it over
// objects of the same type or as new children of a container, as undoable
// edits on the instrument. The copies live in the program's memory only. A
// failed copy keeps the previous content; pasting never changes it. Used
// from one thread at a time.
class Clipboard {
public:
    // `client` may be null (no checkpoints between the writes then).
    explicit Clipboard(Client* client);
    virtual ~Clipboard();

    bool Copy(Object* object, const std::string& category);
    // Objects of one type; the display name defaults to the type name and
    // "s".
    bool CopyMultiple(const std::vector<Object*>& objects, const std::string* displayName,
                      const std::string& category);
    // The same category, and a target of the content's type or a container
    // that can make children of it.
    bool CanPaste(Object* target, const std::string& category) const;
    // Over the targets (and the siblings after the last, then new children
    // of its parent, up to `childLimit` children; 0 for no limit), or into a
    // single container target as new children. Destinations of another type
    // are skipped. With `beginUndo`, one undo transaction named `undoText`
    // (or GetPasteUndoText) holds the whole paste.
    bool Paste(const std::vector<Object*>& targets, bool beginUndo, const std::string* undoText, int childLimit);

    // "" when empty.
    std::string GetContentTypeName() const;
    // "Paste <type> '<display name>' to '<target name>'".
    std::string GetPasteUndoText(Object* target) const;
    // The object when storable, else its nearest storable ancestor; null
    // when there is none.
    static ObjectReference FindStorableObject(Object* object);

    bool IsEmpty() const { return mContent == nullptr; }
    std::size_t GetBufferCount() const;

private:
    struct Content {
        std::string typeName;
        std::string category;
        std::string displayName;
        std::vector<std::string> buffers;
    };

    bool PasteAsChildren(Object* target, bool beginUndo, const std::string* undoText, int childLimit);
    void BeginUndo(Object* target, const std::string* undoText);
    void Checkpoint();

    Client* mClient;
    std::unique_ptr<Content> mContent;
};

} // namespace Quorvane
