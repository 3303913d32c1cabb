#pragma once

#include <string>

namespace Quorvane {
class Object;
class PanelBase;
class PanelScreenFieldBase;
class PanelScreenPageBase;
class ServerObject;
}

namespace Quorvane::CommonPanel {

// How the sound pages find and bind the objects they show.

// The object below `base` at `path` ("|"-separated names, or one name);
// null for a null base or a path that finds nothing. Looked up as
// FindObjectByPathRemembered does (answers kept while the tree stays).
ServerObject* FindServerObject(Object* base, const std::string& path);
// Binds `field` (may be null) to the object below `base` at `path`
// (unbound when there is none).
void BindField(PanelScreenFieldBase* field, Object* base, const std::string& path);
// The integer value of `object` into `value`; false (and `value` left) for
// a null object or a value of another kind.
bool ReadInt(Object* object, int& value);
// The letter of the front panel's selected layer ("A" + its index; "A"
// without a front panel or a layers section).
char SelectedLayerLetter(PanelBase* panel);
// The letter, ": " and `text` ("B: Filter").
std::string LayerTitle(PanelBase* panel, const std::string& text);
// The page and every page above it active.
bool IsPageShownWithParents(const PanelScreenPageBase* page);

} // namespace Quorvane::CommonPanel
