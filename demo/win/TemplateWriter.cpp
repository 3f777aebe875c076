/*
 * Serialises a dialog description into the in-memory template layout Windows reads when it creates
 * a dialog, as one run of 16-bit words. The constructor writes the header, then one record per
 * control in the order of the description; the field order is the format itself, so no write can
 * be moved or dropped alone. The helpers append to the same word buffer, and alignment is worked
 * out from its current length. Captions arrive as UTF-8 and are widened on the way in.
 */
#include "TemplateWriter.h"

#include <commctrl.h>

namespace demo::win {

// The first call measures and the second converts. The length is passed explicitly, so no
// terminator is counted in the result and embedded zeros survive. Empty input returns early
// because the API treats a length of 0 as an error; a failed measurement also gives an empty
// string.
std::wstring wideText(const std::string& utf8) {
    if (utf8.empty()) return {};
    const int size = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
    std::wstring out(static_cast<std::size_t>(size > 0 ? size : 0), L'\0');
    if (size > 0) MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), size);
    return out;
}

std::string utf8Text(const std::wstring& wide) {
    if (wide.empty()) return {};
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<std::size_t>(size > 0 ? size : 0), '\0');
    if (size > 0)
        WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), size, nullptr, nullptr);
    return out;
}

namespace {

constexpr WORD kButtonClass = 0x0080, kEditClass = 0x0081, kStaticClass = 0x0082, kComboClass = 0x0085;

// Holds only what depends on the kind of control; the constructor adds WS_CHILD and, unless the
// control is hidden, WS_VISIBLE.
struct ControlClass {
    WORD atom;  // 0: the class is named
    const wchar_t* name;
    DWORD style;
    DWORD exStyle;
};

ControlClass controlClass(const ControlSpec& spec) {
    constexpr DWORD field = WS_TABSTOP;
    switch (spec.kind) {
    case ControlKind::Group: return {kButtonClass, nullptr, BS_GROUPBOX, 0};
    case ControlKind::Label: return {kStaticClass, nullptr, SS_LEFT, 0};
    case ControlKind::ReadOnlyLine: return {kEditClass, nullptr, ES_AUTOHSCROLL | ES_READONLY | field, WS_EX_CLIENTEDGE};
    case ControlKind::ReadOnlyText:
        return {kEditClass, nullptr, ES_MULTILINE | ES_AUTOVSCROLL | ES_READONLY | WS_VSCROLL | field, WS_EX_CLIENTEDGE};
    case ControlKind::Line: return {kEditClass, nullptr, ES_AUTOHSCROLL | field, WS_EX_CLIENTEDGE};
    case ControlKind::Digits: return {kEditClass, nullptr, ES_AUTOHSCROLL | ES_NUMBER | field, WS_EX_CLIENTEDGE};
    case ControlKind::Button:
        // Only the button with the identifier IDOK becomes the default one, which Enter presses.
        return {kButtonClass, nullptr, static_cast<DWORD>(spec.id == IDOK ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON) | field, 0};
    case ControlKind::CheckBox: return {kButtonClass, nullptr, BS_AUTOCHECKBOX | field, 0};
    case ControlKind::DropList: return {kComboClass, nullptr, CBS_DROPDOWNLIST | WS_VSCROLL | field, 0};
    case ControlKind::EditableList: return {kComboClass, nullptr, CBS_DROPDOWN | CBS_AUTOHSCROLL | WS_VSCROLL | field, 0};
    // SS_NOTIFY makes the static control report clicks to the dialog; the other owner-drawn kinds
    // stay silent.
    case ControlKind::Picture: return {kStaticClass, nullptr, SS_OWNERDRAW | SS_NOTIFY, 0};
    case ControlKind::ImageView: return {kStaticClass, nullptr, SS_OWNERDRAW, 0};
    case ControlKind::Icon: return {kStaticClass, nullptr, SS_OWNERDRAW, 0};
    // Named by string since it has no predefined atom; the common controls must have registered
    // the class before the dialog is created.
    case ControlKind::Progress: return {0, PROGRESS_CLASSW, WS_BORDER, 0};
    }
    return {kStaticClass, nullptr, 0, 0};
}

} // namespace

// Low word first, as little-endian memory holds it: 0x50010080 is stored as 0x0080, 0x5001.
void DialogTemplateMemory::dword(DWORD value) {
    word(LOWORD(value));
    word(HIWORD(value));
}

void DialogTemplateMemory::text(const std::wstring& value) {
    for (wchar_t c : value) word(static_cast<WORD>(c));
    word(0);
}

void DialogTemplateMemory::alignToDword() {
    if (words_.size() % 2 != 0) word(0);
}

DialogTemplateMemory::DialogTemplateMemory(const DialogTemplate& dialog, Language language, DWORD style) {
    // DS_SETFONT announces the point size and face after the caption; without it they would be
    // read as control data.
    dword(style | DS_SETFONT);
    dword(0);
    word(static_cast<WORD>(dialog.controls.size()));
    word(0);
    word(0);
    word(static_cast<WORD>(dialog.width));
    word(static_cast<WORD>(dialog.height));
    word(0);  // no menu
    word(0);  // the dialog class
    text(wideText(dialog.caption));
    word(static_cast<WORD>(dialog.points));
    text(wideText(dialog.face));
    for (const ControlSpec& spec : dialog.controls) {
        // Control records must start on a 4-byte boundary: after 37 words one zero is added, after
        // 38 none.
        alignToDword();
        const ControlClass cls = controlClass(spec);
        dword(WS_CHILD | (spec.hidden ? 0 : WS_VISIBLE) | cls.style);
        dword(cls.exStyle);
        word(static_cast<WORD>(spec.x));
        word(static_cast<WORD>(spec.y));
        word(static_cast<WORD>(spec.width));
        // A combo box's template height includes its open list.
        const bool list = spec.kind == ControlKind::DropList || spec.kind == ControlKind::EditableList;
        word(static_cast<WORD>(list ? spec.height + 90 : spec.height));
        // Identifier 0 becomes 0xFFFF, the usual -1 of controls that are never addressed.
        word(static_cast<WORD>(spec.id == 0 ? 0xFFFF : spec.id));
        if (cls.atom != 0) {
            // 0xFFFF marks the next word as a class atom instead of the first character of a name.
            word(0xFFFF);
            word(cls.atom);
        } else {
            text(cls.name);
        }
        text(wideText(captionText(spec.caption, language)));
        word(0);  // no creation data
    }
}

} // namespace demo::win
