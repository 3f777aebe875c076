#pragma once
// Dialog templates in memory, in the form DialogBoxIndirectParamW takes, written from the core's
// template tables: the same controls at the same dialog-unit rectangles as the Qt window.
#include "DialogLayout.h"

#include <windows.h>

#include <string>
#include <vector>

namespace demo::win {

std::wstring wideText(const std::string& utf8);
std::string utf8Text(const std::wstring& wide);

// The template of `dialog` with every control's caption in the language. `style` is the
// dialog's own window style (DS_SETFONT is added).
class DialogTemplateMemory {
public:
    DialogTemplateMemory(const DialogTemplate& dialog, Language language, DWORD style);
    const DLGTEMPLATE* get() const { return reinterpret_cast<const DLGTEMPLATE*>(words_.data()); }

private:
    void word(WORD value) { words_.push_back(value); }
    void dword(DWORD value);
    void text(const std::wstring& value);
    void alignToDword();
    std::vector<WORD> words_;
};

} // namespace demo::win
