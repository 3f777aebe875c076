// The exported C face of the permit reader: the binding of the classifier and the QR decoder,
// the image checks and grey copies, and the steps of a read. Nothing thrown inside gets past here.

#include "PermitScan.h"

#include "core/AnchorLocator.h"
#include "core/FieldReader.h"
#include "core/GreyImage.h"
#include "platform/SharedLibrary.h"

#include <cstdlib>
#include <memory>
#include <string>

namespace {

using namespace permitscan;

using InitDictionaryFunction = decltype(&InitDictionary);

constexpr std::size_t kPathBufferBytes = 260;

// The library's single state: the two loaded libraries, their bound functions and the reader
// with its work buffers.
struct Library {
    platform::SharedLibrary glyphSort;
    platform::SharedLibrary qrPeek;
    ClassifyFunction classify = nullptr;
    InitDictionaryFunction initDictionary = nullptr;
    QrDecodeFunction decode = nullptr;
    std::unique_ptr<FieldReader> reader;
    bool ready = false;

    void unload() {
        ready = false;
        reader.reset();
        classify = nullptr;
        initDictionary = nullptr;
        decode = nullptr;
        qrPeek.close();
        glyphSort.close();
    }
};

Library& library() {
    static Library instance;
    return instance;
}

// "folder/name" when it fits the 260-byte path buffer with its terminator.
bool libraryPath(const char* folder, const char* name, std::string& path) {
    path = std::string(folder) + "/" + name;
    return path.size() < kPathBufferBytes;
}

std::int32_t initPermitScan(const char* folder) {
    if (folder == nullptr) return PERMITSCAN_INIT_NO_FOLDER;
    // A new initialisation replaces whatever an earlier one loaded.
    Library& lib = library();
    lib.unload();
    std::string path;
    if (!libraryPath(folder, CARDSCAN_LIBRARY_FILE("GlyphSort"), path)) return PERMITSCAN_INIT_LOAD_FAILED;
    lib.glyphSort = platform::SharedLibrary::open(path);
    if (!lib.glyphSort.loaded()) return PERMITSCAN_INIT_LOAD_FAILED;
    lib.classify = lib.glyphSort.bind<ClassifyFunction>("SingleClassify_eng");
    lib.initDictionary = lib.glyphSort.bind<InitDictionaryFunction>("InitDictionary");
    if (lib.classify == nullptr || lib.initDictionary == nullptr) return PERMITSCAN_INIT_LOAD_FAILED;
    if (lib.initDictionary(folder) != 0) return PERMITSCAN_INIT_LOAD_FAILED;
    if (libraryPath(folder, CARDSCAN_LIBRARY_FILE("QrPeek"), path)) lib.qrPeek = platform::SharedLibrary::open(path);
    lib.decode = lib.qrPeek.loaded() ? lib.qrPeek.bind<QrDecodeFunction>("QRDecodeFromBuf") : nullptr;
    if (lib.decode == nullptr) {
        // Without a QR decoder nothing stays loaded.
        lib.unload();
        return PERMITSCAN_INIT_LOAD_FAILED;
    }
    lib.reader = std::make_unique<FieldReader>(lib.classify, lib.decode);
    lib.ready = true;
    return PERMITSCAN_INIT_OK;
}

GreyView viewOf(const DibImage& image, const DibInfo& info) {
    return {info.width, info.height, (static_cast<std::size_t>(info.width) + 3) / 4 * 4, image.bits};
}

std::int32_t permitScan(const DibImage* image1, const DibImage* image2, std::int32_t* anchorIndex, std::int32_t* anchorSide,
                        PermitResult* result) {
    // A missing image or result record is refused before anything is written.
    if (image1 == nullptr || image2 == nullptr || result == nullptr) return PERMITSCAN_BAD_ARGUMENT;
    // From here on every failure leaves `fields` null, unless field reading has allocated it.
    result->fields = nullptr;
    Library& lib = library();
    if (!lib.ready) return PERMITSCAN_NOT_INITIALISED;

    // A 24-bit first image means both are converted; otherwise both are used as they are, and
    // must then be 8-bit grey images (rows of another depth would be read past their end).
    GreyCopy copy1, copy2;
    GreyView view1, view2;
    if (statedBitCount(*image1) == 24) {
        if (GreyCopy::make(*image1, copy1) != GreyCopyStatus::Ok || GreyCopy::make(*image2, copy2) != GreyCopyStatus::Ok)
            return PERMITSCAN_BAD_IMAGE;
        view1 = viewOf(copy1.descriptor(), copy1.info());
        view2 = viewOf(copy2.descriptor(), copy2.info());
    } else {
        const auto info1 = readGreyInfo(*image1), info2 = readGreyInfo(*image2);
        if (!info1 || !info2) return PERMITSCAN_BAD_IMAGE;
        view1 = viewOf(*image1, *info1);
        view2 = viewOf(*image2, *info2);
    }

    // The anchor search is what needs somewhere to put the anchor: images are judged first.
    if (anchorIndex == nullptr || anchorSide == nullptr) return PERMITSCAN_BAD_ARGUMENT;
    const AnchorResult first = locateAnchor(view1, anchorTemplates());
    if (first.status != 0) return first.status;
    *anchorIndex = first.anchorIndex;
    *anchorSide = first.anchorSide;
    result->anchor1X = first.x;
    result->anchor1Y = first.y;
    const AnchorResult second = locateAnchor(view2, anchorTemplates());
    if (second.status != 0) return second.status;
    result->anchor2X = second.x;
    result->anchor2Y = second.y;
    return lib.reader->readFields(first.anchorSide, first.anchorIndex, *result, view1, view2);
}

} // namespace

extern "C" PERMITSCAN_API std::int32_t CARDSCAN_CALL InitPermitScan(const char* dictionaryFolder) {
    try {
        return initPermitScan(dictionaryFolder);
    } catch (...) {
        library().unload();
        return PERMITSCAN_INIT_LOAD_FAILED;
    }
}

extern "C" PERMITSCAN_API std::int32_t CARDSCAN_CALL PermitScan(const DibImage* image1, const DibImage* image2, std::int32_t* anchorIndex,
                                                  std::int32_t* anchorSide, PermitResult* result) {
    try {
        return permitScan(image1, image2, anchorIndex, anchorSide, result);
    } catch (...) {
        return PERMITSCAN_NO_MEMORY;
    }
}

extern "C" PERMITSCAN_API void CARDSCAN_CALL ReleaseOCRResult(PermitResult* result) {
    if (result == nullptr || result->fields == nullptr) return;
    std::free(result->fields);
    result->fields = nullptr;
}

extern "C" PERMITSCAN_API void CARDSCAN_CALL ReleasePermitScan(void) { library().unload(); }
