#pragma once
// The program's dialog templates: each control's identifier, kind, rectangle in dialog units and
// caption, for every front end. The Qt window and the Windows dialog are both built from these
// tables, so a control sits at the same place with the same texts in both.
#include "Texts.h"

#include <span>

namespace demo {

enum class ControlKind {
    Group,          // group box with a caption
    Label,          // static text
    ReadOnlyLine,   // one-line field the program fills
    ReadOnlyText,   // multi-line field the program fills
    Line,           // one-line field the operator edits
    Digits,         // one-line field that takes digits only
    Button,
    CheckBox,
    DropList,       // combo box, choice from its list only
    EditableList,   // combo box with an edit field
    Picture,        // bitmap picture with a frame
    ImageView,      // picture that draws a bitmap file scaled into it
    Icon,           // an icon (the status line's, the about box's)
    Progress,       // progress bar
};

// A caption: a text of the table in Texts.h in the selected language, or one fixed text that is
// the same in both languages (nullptr and Text ignored: no caption).
struct Caption {
    bool translated = false;
    Text text = Text::Welcome;
    const char* fixed = nullptr;
};

struct ControlSpec {
    int id;  // 0: a static control nothing refers to
    ControlKind kind;
    int x, y, width, height;  // dialog units
    Caption caption;
    // A list's entries, separated by '|'; nullptr for none.
    const char* items = nullptr;
    // Created hidden (the picture until it has a bitmap, controls kept for their values only).
    bool hidden = false;
};

struct DialogTemplate {
    int id;  // the template's resource identifier
    int width, height;  // dialog units
    const char* caption;  // UTF-8, the same in both languages
    const char* face;  // UTF-8
    int points;
    std::span<const ControlSpec> controls;
};

const DialogTemplate& mainDialogTemplate();
const DialogTemplate& settingDialogTemplate();
const DialogTemplate& aboutDialogTemplate();

// The control with the identifier in the template, or nullptr.
const ControlSpec* findControl(const DialogTemplate& dialog, int id);

// The caption in the language, UTF-8; "" for a control without one.
const char* captionText(const Caption& caption, Language language);

} // namespace demo
