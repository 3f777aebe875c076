/*
 * Reads the JSON design file into a CardDesign and derives from it what drawing needs: the outline
 * mask and the keys of fillable texts. loadDesign does the whole parse through parseElement and
 * rgb, which report bad input by throwing; it alone catches, so callers see either a complete
 * design or an empty result with a message. Nothing here keeps state between calls.
 */
#include "CardDesign.h"

#include "platform/FileSystem.h"
#include "platform/InstallLayout.h"
#include "platform/ModulePath.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <fstream>

namespace cardsynth {

namespace {

// A list shorter than three throws at at(), which loadDesign turns into its error; entries after
// the third are ignored.
Rgb rgb(const nlohmann::json& value) {
    return {value.at(0).get<std::uint8_t>(), value.at(1).get<std::uint8_t>(), value.at(2).get<std::uint8_t>()};
}

Element parseElement(const nlohmann::json& e) {
    Element element;
    const std::string type = e.at("type");
    if (type == "text") element.kind = Element::Kind::Text;
    else if (type == "photo") element.kind = Element::Kind::Photo;
    else if (type == "emblem") element.kind = Element::Kind::Emblem;
    else if (type == "qr") element.kind = Element::Kind::Qr;
    else if (type == "field") element.kind = Element::Kind::Field;
    else throw std::runtime_error("unknown element type " + type);
    // value() supplies its default only when the key is absent. A key that is present with the
    // wrong JSON type still throws and fails the whole design.
    element.text = e.value("text", "");
    element.font = e.value("font", "");
    element.size = e.value("size", 0);
    element.x = e.value("x", 0);
    element.y = e.value("y", 0);
    element.width = e.value("width", 0);
    element.height = e.value("height", 0);
    if (e.contains("color")) element.color = rgb(e["color"]);
    element.sample = e.value("sample", "");
    element.moduleSize = e.value("moduleSize", 0);
    element.version = e.value("version", 0);
    element.ecLevel = e.value("ecLevel", std::string("M")).front();
    element.number = e.value("number", -1);
    return element;
}

} // namespace

// The pointer refers into `sides`, so it holds only while this design lives and that vector is
// unchanged.
const Side* CardDesign::side(const std::string& name) const {
    for (const auto& s : sides)
        if (s.name == name) return &s;
    return nullptr;
}

std::optional<CardDesign> loadDesign(const std::string& path, std::string* error) {
    try {
        std::ifstream in(path);
        if (!in) throw std::runtime_error("cannot read " + path);
        const auto json = nlohmann::json::parse(in);
        CardDesign design;
        const auto& canvas = json.at("canvas");
        design.width = canvas.at("width");
        design.height = canvas.at("height");
        design.dpi = canvas.at("dpi");
        design.cornerRadius = canvas.at("cornerRadius");
        design.outsideCorner = rgb(canvas.at("outsideCorner"));
        for (const auto& [key, font] : json.at("fonts").items()) design.fonts[key] = {font.at("file"), font.value("index", 0)};
        // items() walks a JSON object in key order, so `sides` ends up sorted by name and not in
        // file order. The elements come from an array and keep their order, which is the order of
        // painting.
        for (const auto& [name, side] : json.at("sides").items()) {
            Side s;
            s.name = name;
            s.role = side.value("role", "");
            s.background = rgb(side.at("background"));
            for (const auto& e : side.at("elements")) s.elements.push_back(parseElement(e));
            design.sides.push_back(std::move(s));
        }
        const auto& scan = json.at("scan");
        design.scan.bedWidthMm = scan.at("bedWidthMm");
        design.scan.bedHeightMm = scan.at("bedHeightMm");
        design.scan.bedColor = rgb(scan.at("bedColor"));
        design.scan.cardLeftMm = {scan.at("cardLeftMm").at(0), scan.at("cardLeftMm").at(1)};
        design.scan.cardTopMm = {scan.at("cardTopMm").at(0), scan.at("cardTopMm").at(1)};
        design.scan.resolutions = scan.at("resolutions").get<std::vector<int>>();
        // The sizes are checked before any caller can allocate a mask or an image from them.
        if (design.width <= 0 || design.height <= 0 || design.width > 20000 || design.height > 20000)
            throw std::runtime_error("impossible canvas size");
        return design;
    } catch (const std::exception& e) {
        if (error != nullptr) *error = path + ": " + e.what();
        return std::nullopt;
    }
}

std::vector<std::uint8_t> cardOutlineMask(const CardDesign& design) {
    // Pixels are tested at their centres.
    constexpr double kCentre = 0.5;
    const int w = design.width, h = design.height;
    const double r = design.cornerRadius;
    std::vector<std::uint8_t> mask(static_cast<std::size_t>(std::max(w, 0)) * static_cast<std::size_t>(std::max(h, 0)), 1);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const double px = x + kCentre, py = y + kCentre;
            // (cx, cy) is the point nearest to the pixel centre in the rectangle inset by r, so
            // only corner pixels can lie farther than r from it. With r = 10, pixel (0, 0) is 9.5
            // off on both axes: 180.5 > 100, outside. Pixel (50, 0) of a 100-wide card is 9.5 off
            // on one axis: 90.25, inside.
            const double cx = px < r ? r : px > w - r ? w - r : px;
            const double cy = py < r ? r : py > h - r ? h - r : py;
            if ((px - cx) * (px - cx) + (py - cy) * (py - cy) > r * r)
                mask[static_cast<std::size_t>(y) * static_cast<std::size_t>(w) + static_cast<std::size_t>(x)] = 0;
        }
    return mask;
}

std::string defaultDesignPath() {
    const std::string design =
        platform::joinPath(platform::folderHolding("card-design.json", platform::kDataFromPrograms), "card-design.json");
    // The fallback path is returned without a test, so a file absent there shows up as
    // loadDesign's error.
    if (platform::fileExists(design)) return design;
    return CARDSYNTH_SOURCE_DESIGN;
}

std::string valueKey(const std::string& text) {
    // The braces must enclose the whole text: "{docNumber}" gives "docNumber", while "No.
    // {docNumber}" is a fixed text and is drawn as it stands.
    if (text.size() > 2 && text.front() == '{' && text.back() == '}') return text.substr(1, text.size() - 2);
    return {};
}

} // namespace cardsynth
