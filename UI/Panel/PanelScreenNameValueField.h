#pragma once

#include <string>

#include "UI/Panel/PanelScreenValueField.h"

namespace Quorvane {

// A value field with a name beside it ("Cutoff:").
class PanelScreenNameValueField : public PanelScreenValueField {
public:
    // The name gets ":" appended unless it ends with one (an empty name
    // stays empty). Drawn at once when the page is shown.
    PanelScreenNameValueField(PanelScreenPageFieldEdit* page, int font, const char* name, const PanelRect& nameRect,
                              const PanelRect& valueRect, const char* unitText, int nameAlignment = 0,
                              int valueAlignment = 0);

    void Draw() override;
    void ClearField() override;
    virtual void DrawName();

    const std::string& GetFieldName() const { return mName; }
    const PanelRect& GetNameRect() const { return mNameRect; }
    int GetNameFont() const { return mNameFont; }
    int GetNameAlignment() const { return mNameAlignment; }
    void SetNameFont(int font) { mNameFont = font; }

protected:
    std::string mName;
    int mNameFont;
    PanelRect mNameRect;
    int mNameAlignment;
    bool mAppendColon = true;
};

} // namespace Quorvane
