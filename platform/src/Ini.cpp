/*
 * Reads and writes single values in INI files made of sections and "key=value" lines. Each call
 * loads the whole file, splits it into lines and lets locate() find the section and key; a read
 * then returns the value or the default, while a write builds the new content and replaces the
 * file. Lines, names and values are views into the loaded string, which must stay alive and
 * unchanged while they are used. Nothing is cached between calls.
 */
#include "platform/Ini.h"

#include "platform/FileSystem.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <vector>

namespace platform {

namespace {

constexpr std::string_view kBlank = " \t\r\n\f\v";

std::string_view trim(std::string_view text) {
    auto first = text.find_first_not_of(kBlank);
    if (first == std::string_view::npos) return {};
    auto last = text.find_last_not_of(kBlank);
    // The result is a view into the same text, and an all-blank text has already given an empty
    // one.
    return text.substr(first, last - first + 1);
}

bool sameName(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        // Only A to Z are folded, whatever the locale; other bytes must match exactly.
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

// One line of the file, with its terminator kept so that a rewrite reproduces it exactly.
struct Line {
    std::string_view text;       // without the terminator
    std::string_view terminator; // "", "\n" or "\r\n"
};

std::vector<Line> splitLines(std::string_view content) {
    std::vector<Line> lines;
    std::size_t start = 0;
    // Content that ends in a newline yields no extra empty line, and empty content yields no
    // lines.
    while (start < content.size()) {
        auto end = content.find('\n', start);
        if (end == std::string_view::npos) {
            lines.push_back({content.substr(start), {}});
            break;
        }
        // A '\r' counts as terminator only right before '\n'. In "a=1\r\n" the newline is at 4 and
        // textEnd is 3, leaving "a=1" and a two-byte terminator.
        std::size_t textEnd = (end > start && content[end - 1] == '\r') ? end - 1 : end;
        lines.push_back({content.substr(start, textEnd - start), content.substr(textEnd, end + 1 - textEnd)});
        start = end + 1;
    }
    return lines;
}

// The section name of a "[name]" line.
std::optional<std::string_view> sectionName(std::string_view line) {
    line = trim(line);
    if (line.size() < 2 || line.front() != '[') return std::nullopt;
    // Text after the bracket is ignored: "[ Main ] x" names "Main". Without a closing bracket the
    // line is no header, and keyValue() refuses it as well.
    auto close = line.find(']');
    if (close == std::string_view::npos) return std::nullopt;
    return trim(line.substr(1, close - 1));
}

struct Entry {
    std::string_view key;
    std::string_view value;
};

std::optional<Entry> keyValue(std::string_view line) {
    std::string_view trimmed = trim(line);
    if (trimmed.empty() || trimmed.front() == ';' || trimmed.front() == '[') return std::nullopt;
    // The first '=' divides the line, so "a=b=c" has the key "a" and the value "b=c".
    auto equals = trimmed.find('=');
    if (equals == std::string_view::npos) return std::nullopt;
    return Entry{trim(trimmed.substr(0, equals)), trim(trimmed.substr(equals + 1))};
}

// Where a section and key stand in the file: the index of the section header (if any), the
// index of the key line (if any) and the index after the last non-blank line of the section.
struct Location {
    std::optional<std::size_t> section;
    std::optional<std::size_t> key;
    std::size_t sectionEnd = 0;
};

// The first matching section and the first matching key in it win; later ones of the same name are
// not looked at. For the lines "[A]", "x=1", "" and "[B]", section A gives a sectionEnd of 2, so a
// new key goes before the blank line.
Location locate(const std::vector<Line>& lines, std::string_view section, std::string_view key) {
    Location where;
    bool inside = false;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (auto name = sectionName(lines[i].text)) {
            if (inside) break; // the end of the first matching section
            if (sameName(*name, section)) {
                inside = true;
                where.section = i;
                where.sectionEnd = i + 1;
            }
            continue;
        }
        if (!inside) continue;
        if (!trim(lines[i].text).empty()) where.sectionEnd = i + 1;
        if (!where.key) {
            if (auto entry = keyValue(lines[i].text); entry && sameName(entry->key, key)) where.key = i;
        }
    }
    return where;
}

std::optional<std::string> readContent(const std::string& path) {
    // A file above 64 MiB is treated like one that cannot be read.
    auto bytes = readWholeFile(path, 64u << 20);
    if (!bytes) return std::nullopt;
    return std::string(bytes->begin(), bytes->end());
}

} // namespace

std::string readProfileString(std::string_view section, std::string_view key, std::string_view defaultValue,
                              const std::string& path) {
    auto content = readContent(path);
    if (!content) return std::string(defaultValue);
    auto lines = splitLines(*content);
    auto where = locate(lines, section, key);
    if (!where.key) return std::string(defaultValue);
    // locate() sets the key only where keyValue() found an entry, so the optional holds a value
    // here. A key with nothing after '=' gives an empty string, not the default.
    return std::string(keyValue(lines[*where.key].text)->value);
}

int readProfileInt(std::string_view section, std::string_view key, int defaultValue, const std::string& path) {
    auto content = readContent(path);
    if (!content) return defaultValue;
    auto lines = splitLines(*content);
    auto where = locate(lines, section, key);
    if (!where.key) return defaultValue;
    auto value = keyValue(lines[*where.key].text)->value;
    // Unlike the string version, a key with an empty value counts as missing here.
    if (value.empty()) return defaultValue;
    return parseProfileInt(value);
}

bool writeProfileString(std::string_view section, std::string_view key, std::string_view value,
                        const std::string& path) {
    std::string content;
    // A missing file is taken as empty content. One that exists but cannot be read stops the call,
    // because the rewrite would otherwise replace all it held with a single entry.
    if (fileExists(path)) {
        auto existing = readContent(path);
        if (!existing) return false;
        content = std::move(*existing);
    }
    auto lines = splitLines(content);
    // New lines follow the file's own line ending, Windows style for a new file.
    std::string_view newline = "\r\n";
    for (const auto& line : lines) {
        if (!line.terminator.empty()) {
            newline = line.terminator;
            break;
        }
    }

    // Used only when a line is added; replacing a value keeps the key as the file spells it.
    std::string entry = std::string(trim(key)) + "=" + std::string(trim(value));
    auto where = locate(lines, section, key);

    std::string out;
    out.reserve(content.size() + entry.size() + section.size() + 8);
    auto append = [&](std::size_t from, std::size_t to) {
        for (std::size_t i = from; i < to; ++i) {
            out += lines[i].text;
            out += lines[i].terminator;
        }
    };
    // A last line without a newline would otherwise run into the added text. Empty output needs
    // none, so a new file starts directly with its section.
    auto endLine = [&] {
        if (!out.empty() && out.back() != '\n') out += newline;
    };

    if (where.key) {
        // The line becomes "Key=value" as the Windows profile functions write it, keeping the
        // key's spelling in the file.
        std::size_t at = *where.key;
        append(0, at);
        out += keyValue(lines[at].text)->key;
        out += '=';
        out += trim(value);
        // The line's own terminator is kept, even an empty one at the end of the file, so the
        // other lines come out byte for byte as before.
        out += lines[at].terminator;
        append(at + 1, lines.size());
    } else if (where.section) {
        append(0, where.sectionEnd);
        endLine();
        out += entry;
        out += newline;
        append(where.sectionEnd, lines.size());
    } else {
        // With no such section, the old content stays whole and the new section follows at the
        // end.
        append(0, lines.size());
        endLine();
        out += "[";
        out += trim(section);
        out += "]";
        out += newline;
        out += entry;
        out += newline;
    }
    return writeWholeFile(path, out.data(), out.size());
}

bool writeProfileInt(std::string_view section, std::string_view key, int value, const std::string& path) {
    return writeProfileString(section, key, std::to_string(value), path);
}

} // namespace platform
