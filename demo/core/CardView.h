#pragma once
// What the card jobs need of the main window: its fields, photo, status line and image list.
// The window implements it; tests implement it with a recorder.
#include <string>

namespace demo {

// Identifiers of the window's fields that show card data.
enum FieldId {
    kFieldName = 1005, kFieldSex = 1006, kFieldNation = 1007, kFieldBirth = 1008, kFieldAddress = 1009,
    kFieldIdNumber = 1010, kFieldAuthority = 1011, kFieldValidity = 1012, kFieldFingerprint = 1013,
    kFieldEnglishName = 1014, kFieldTwResult = 1015, kFieldCardVersion = 1018, kFieldCardType = 1019,
    kFieldHkResult = 1020,
};

class CardView {
public:
    virtual ~CardView() = default;
    virtual void setField(int field, const std::string& utf8) = 0;
    // Shows the photo picture with the bitmap file at `path` (nothing when it does not load).
    virtual void showPhoto(const std::string& path) = 0;
    // Removes the photo from its picture.
    virtual void removePhoto() = 0;
    virtual void showStatus(bool ok, const std::string& utf8) = 0;
    // Shows a scanner code's text, as a code message to the window itself.
    virtual void showCode(int code) = 0;
    virtual void clearImageList() = 0;
    virtual void addImage(const std::string& path) = 0;
    // Selects the image list's last entry and repaints the window.
    virtual void selectLastImage() = 0;
};

} // namespace demo
