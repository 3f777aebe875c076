/*
 * Holds the layouts of the three dialogs as compile-time tables and offers lookups on them. Each
 * row gives a control's identifier, kind, position, size and caption, and each template joins one
 * table with its window's size, title and font. A caller takes a template from its accessor, finds
 * a control in it by identifier and resolves the caption for the language in use. Nothing here
 * changes at run time, so there is no state to set up and no order of calls to keep.
 */
#include "DialogLayout.h"

#include <cstring>

namespace demo {
namespace {

using K = ControlKind;
// For captions that depend on the language: only the Text key is stored, and captionText looks up
// the words when asked, so one table serves both languages.
constexpr Caption tr(Text text) { return {true, text, nullptr}; }
// For captions that read the same in both languages. Text::Welcome merely fills the slot;
// captionText tests the translated flag first and does not look at the key here.
constexpr Caption fixed(const char* utf8) { return {false, Text::Welcome, utf8}; }
// For controls without a caption of their own, such as fields, lists and pictures.
constexpr Caption none() { return {}; }

constexpr const char* kFace = "宋体";

// Template 102. Left column: the image area and the card data, whose two columns of fields are
// labelled in Chinese in both languages, the photo at the right. Middle: the two permits and the
// verification codes. Right: scanning and maintenance. The status icon and line along the bottom.
constexpr ControlSpec kMain[] = {
    {1083, K::Group, 3, 3, 311, 211, tr(Text::GroupScanImage)},
    {1002, K::ImageView, 8, 13, 300, 177, none(), nullptr, true},
    {1084, K::Label, 8, 197, 40, 10, tr(Text::LabelSwitch)},
    {1004, K::EditableList, 50, 195, 258, 14, none()},

    {1080, K::Group, 3, 218, 311, 156, tr(Text::GroupCardInfo)},
    {0, K::Label, 8, 232, 50, 10, fixed("中文姓名：")},
    {1005, K::ReadOnlyLine, 58, 230, 66, 12, none()},
    {0, K::Label, 8, 246, 50, 10, fixed("性别：")},
    {1006, K::ReadOnlyLine, 58, 244, 66, 12, none()},
    {0, K::Label, 8, 260, 50, 10, fixed("英文姓名(外)：")},
    {1014, K::ReadOnlyLine, 58, 258, 66, 12, none()},
    {0, K::Label, 8, 274, 50, 10, fixed("出生：")},
    {1008, K::ReadOnlyLine, 58, 272, 66, 12, none()},
    {0, K::Label, 8, 288, 50, 10, fixed("证件号码：")},
    {1010, K::ReadOnlyLine, 58, 286, 66, 12, none()},
    {0, K::Label, 8, 302, 50, 10, fixed("民族\\国籍：")},
    {1007, K::ReadOnlyLine, 58, 300, 66, 12, none()},
    {0, K::Label, 128, 232, 50, 10, fixed("住址：")},
    {1009, K::ReadOnlyLine, 178, 230, 62, 12, none()},
    {0, K::Label, 128, 246, 50, 10, fixed("有效日期：")},
    {1012, K::ReadOnlyLine, 178, 244, 62, 12, none()},
    {0, K::Label, 128, 260, 50, 10, fixed("证件版本(外)：")},
    {1018, K::ReadOnlyLine, 178, 258, 62, 12, none()},
    {0, K::Label, 128, 274, 50, 10, fixed("发证机关：")},
    {1011, K::ReadOnlyLine, 178, 272, 62, 12, none()},
    {0, K::Label, 128, 288, 50, 10, fixed("证件类型(外)：")},
    {1019, K::ReadOnlyLine, 178, 286, 62, 12, none()},
    {1045, K::Picture, 246, 228, 61, 84, none(), nullptr, true},
    {0, K::Label, 8, 318, 50, 10, fixed("指纹信息：")},
    {1013, K::ReadOnlyText, 58, 316, 249, 52, none()},

    {1085, K::Group, 321, 3, 118, 103, tr(Text::GroupHkCard)},
    {1020, K::ReadOnlyText, 327, 14, 106, 86, none()},
    {1086, K::Group, 321, 111, 118, 103, tr(Text::GroupTwCard)},
    {1015, K::ReadOnlyText, 327, 122, 106, 86, none()},
    {0, K::Group, 321, 218, 118, 156, fixed("DN Code")},
    {1060, K::Button, 327, 230, 50, 14, tr(Text::ButtonCtrlVersion)},
    {1067, K::Button, 383, 230, 50, 14, tr(Text::ButtonInputCode)},
    {1072, K::Button, 327, 248, 50, 14, tr(Text::ButtonValidation)},
    {1073, K::Line, 383, 248, 50, 14, none()},
    {1016, K::ReadOnlyText, 327, 266, 106, 102, none()},

    {1081, K::Group, 446, 3, 87, 211, tr(Text::GroupScan)},
    {1041, K::Button, 453, 16, 73, 16, tr(Text::ButtonEnumerate)},
    {1038, K::DropList, 453, 40, 73, 14, none()},
    {1054, K::Button, 453, 64, 73, 16, tr(Text::ButtonSettings)},
    {1051, K::Button, 453, 92, 73, 16, tr(Text::ButtonStartScan)},
    {1070, K::ReadOnlyLine, 453, 116, 73, 14, none()},
    {1052, K::Button, 453, 140, 73, 16, tr(Text::ButtonStopScan)},
    {1017, K::Button, 453, 184, 73, 16, tr(Text::ButtonClearInfo)},

    {1082, K::Group, 446, 218, 87, 156, tr(Text::GroupMaintain)},
    {1057, K::Button, 453, 232, 73, 16, tr(Text::ButtonCisCalibrate)},
    {1059, K::Button, 453, 256, 73, 16, tr(Text::ButtonSensorCalibrate)},
    {1058, K::Button, 453, 280, 73, 16, tr(Text::ButtonFwUpdate)},
    {1069, K::Progress, 453, 306, 73, 10, none()},
    {1053, K::Button, 453, 350, 73, 16, tr(Text::ButtonExit)},

    {1032, K::Icon, 3, 378, 14, 14, none()},
    {1027, K::ReadOnlyLine, 20, 377, 513, 16, none()},
};

// Template 134. The two hidden check boxes carry their values through unchanged; 1056 is unused.
constexpr ControlSpec kSetting[] = {
    {1087, K::Label, 8, 12, 56, 10, tr(Text::LabelImageFormat)},
    {1038, K::DropList, 66, 10, 70, 14, none(), "BMP|JPG|PNG"},
    {1088, K::Label, 146, 12, 56, 10, tr(Text::LabelScanLight)},
    {1023, K::DropList, 204, 10, 70, 14, none(), "red|green|blue|white|color"},
    {1089, K::Label, 8, 34, 56, 10, tr(Text::LabelAfterScan)},
    {1027, K::DropList, 66, 32, 70, 14, none(), "BackAndHold|Back|Retain|BackIdCardToRerec"},
    {1090, K::Label, 146, 34, 56, 10, tr(Text::LabelResolution)},
    {1029, K::DropList, 204, 32, 70, 14, none(), "150|200|300"},
    {1091, K::Label, 8, 56, 56, 10, tr(Text::LabelScanTimes)},
    {1061, K::Digits, 66, 54, 70, 13, none()},
    {0, K::Label, 146, 56, 56, 10, fixed("扫描间隔时间：")},
    {1075, K::Digits, 204, 54, 50, 13, none()},
    {0, K::Label, 256, 56, 20, 10, fixed("(ms)")},
    {1046, K::CheckBox, 8, 78, 120, 12, tr(Text::CheckReadCardInfo)},
    {1025, K::CheckBox, 146, 78, 120, 12, tr(Text::CheckMerge)},
    {1047, K::CheckBox, 8, 94, 120, 12, none(), nullptr, true},
    {1062, K::CheckBox, 146, 94, 120, 12, none(), nullptr, true},
    {1056, K::CheckBox, 8, 106, 120, 12, fixed("自动检测身份证正面"), nullptr, true},
    {1, K::Button, 158, 116, 54, 15, tr(Text::ButtonOk)},
    {2, K::Button, 218, 116, 54, 15, tr(Text::ButtonCancel)},
};

// Template 100.
constexpr ControlSpec kAbout[] = {
    {0, K::Icon, 14, 14, 21, 20, none()},
    {0, K::Label, 42, 18, 114, 8, fixed("KV27DLLDemo_VC V1.20")},
    {1, K::Button, 113, 41, 50, 14, fixed("确定")},
};

// The size must enclose the controls: the rightmost ones end at 446 + 87 = 533 of 538 and the
// status line at 377 + 16 = 393 of 401. A control moved or added beyond that needs a larger
// template.
constexpr DialogTemplate kMainTemplate{102, 538, 401, "LM-KV27 DLL Demo", kFace, 9, kMain};
// The "(ms)" label ends furthest right, at 256 + 20 = 276 of 281, and the two buttons end lowest,
// at 116 + 15 = 131 of 137.
constexpr DialogTemplate kSettingTemplate{134, 281, 137, "参数设置", kFace, 9, kSetting};
// The button sets both limits: it ends at 113 + 50 = 163 of 170 across and at 41 + 14 = 55 of 62
// down.
constexpr DialogTemplate kAboutTemplate{100, 170, 62, "关于 KV27DLLDemo_VC", kFace, 9, kAbout};

// Compares each control with those after it, so each pair is met once. Identifier 0 marks controls
// that nobody needs to look up, such as fixed labels, and may repeat. The quadratic cost falls on
// the compiler, not on the running program.
constexpr bool identifiersUnique(std::span<const ControlSpec> controls) {
    for (std::size_t i = 0; i < controls.size(); ++i)
        for (std::size_t j = i + 1; j < controls.size(); ++j)
            if (controls[i].id != 0 && controls[i].id == controls[j].id) return false;
    return true;
}
// Each table is checked by itself, because identifiers do recur between dialogs: 1038 and 1027
// stand in both the main and the settings table, and 1 in both settings and about. An identifier
// therefore means something only together with its template. A duplicate within one table stops
// the build.
static_assert(identifiersUnique(kMain) && identifiersUnique(kSetting) && identifiersUnique(kAbout),
              "a control identifier is used twice in one template");

} // namespace

// The accessors return references to constants with static storage, so callers may keep them, and
// pointers to their controls, for as long as the program runs.
const DialogTemplate& mainDialogTemplate() { return kMainTemplate; }
const DialogTemplate& settingDialogTemplate() { return kSettingTemplate; }
const DialogTemplate& aboutDialogTemplate() { return kAboutTemplate; }

// Returns null for an unknown identifier and for 0, which would otherwise match the first unnamed
// label. Callers must test the result before using it. In the templates defined here the first
// match is also the sole one, thanks to the build-time check.
const ControlSpec* findControl(const DialogTemplate& dialog, int id) {
    for (const ControlSpec& control : dialog.controls)
        if (control.id == id && id != 0) return &control;
    return nullptr;
}

// The flag decides which member counts: a translated caption goes through the text table, while
// "DN Code" comes back unchanged whatever the language.
const char* captionText(const Caption& caption, Language language) {
    if (caption.translated) return text(caption.text, language);
    // A caption without fixed text becomes an empty string, so this branch gives callers a usable
    // pointer rather than null.
    return caption.fixed != nullptr ? caption.fixed : "";
}

} // namespace demo
