/*
 * Reads a permit's text fields a second time and prints what each pass gave. Both sides become
 * grey copies, views onto those copies go to the reader with the anchors already found, and an
 * observer set beforehand prints the passes as the reader reports them. The closing line gives the
 * code of this second reading.
 */
#include "PassReport.h"

#include "GlyphSort.h"
#include "GreyImage.h"
#include "QrPeek.h"

namespace permiteval {

PassReport::PassReport() : reader_(SingleClassify_eng, QRDecodeFromBuf) {}

void PassReport::print(std::FILE* out, int permit, const DibImage& first, const DibImage& second, std::int32_t anchorIndex,
                       std::int32_t anchorSide, const PermitResult& result) {
    if (result.fields == nullptr) return;
    // The views point into the copies' pixels, so the copies must outlive the readFields call.
    permitscan::GreyCopy copies[2];
    permitscan::GreyView views[2];
    const DibImage* images[2] = {&first, &second};
    for (int side = 0; side < 2; ++side) {
        if (permitscan::GreyCopy::make(*images[side], copies[side]) != permitscan::GreyCopyStatus::Ok) return;
        const permitscan::DibInfo& info = copies[side].info();
        views[side] = {info.width, info.height, info.rowBytes, copies[side].descriptor().bits};
    }
    int field = 0;
    reader_.observePasses([&](std::span<const permitscan::PassText> passes, int chosen) {
        std::fprintf(out, "permit %d field %d: chosen pass %d\n", permit, field, chosen);
        for (std::size_t p = 0; p < passes.size(); ++p) {
            const permitscan::PassText& pass = passes[p];
            std::fprintf(out, "  pass %zu: \"%.*s\"", p, static_cast<int>(pass.length), pass.text);
            for (std::size_t i = 0; i < pass.length; ++i)
                std::fprintf(out, " %a", static_cast<double>(pass.confidences[i]));
            std::fprintf(out, "\n");
        }
        ++field;
    });
    // Only the anchors are carried over; the fields read again belong to this local result and are
    // released here, leaving the caller's untouched.
    PermitResult again{};
    again.anchor1X = result.anchor1X;
    again.anchor1Y = result.anchor1Y;
    again.anchor2X = result.anchor2X;
    again.anchor2Y = result.anchor2Y;
    const int code = reader_.readFields(anchorSide, anchorIndex, again, views[0], views[1]);
    std::fprintf(out, "permit %d read again: code %d, failed field %d\n", permit, code, again.failedField);
    ReleaseOCRResult(&again);
    // The observer holds references to locals of this call, while reader_ lives on, so it must be
    // removed before returning.
    reader_.observePasses(nullptr);
}

} // namespace permiteval
