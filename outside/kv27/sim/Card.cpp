#include "Card.h"

#include "MachineReadable.h"
#include "Random.h"

#include <algorithm>

namespace kv27 {

namespace {

using cardsynth::CardValues;

constexpr const char* kPlaceholders[] = {
    // identity card sides
    "name", "sex", "nation", "birthText", "address1", "address2", "idNumber", "authority", "validity",
    // Taiwan permit
    "nameZh", "nameEn", "sexZh", "birth", "issueCount", "docNumber", "serial", "twIdNumber", "mrz1", "mrz2",
    "mrz3",
    // Hong Kong and Macau permit
    "mrz", "endorsementHk", "endorsementUntil", "endorsementMo", "endorsementUntil2", "qr1", "qr2"};
// Chip values that no side prints.
constexpr const char* kExtras[] = {"nationality", "passNumber"};

constexpr const char* kNationalities[] = {"CAN", "USA", "GBR", "DEU", "FRA",
                                          "JPN", "KOR", "AUS", "SGP", "ITA"};

std::string digitsOnly(const std::string& text) {
    std::string out;
    for (char c : text)
        if (c >= '0' && c <= '9') out += c;
    return out;
}

std::string randomDigits(int count, toolsupport::Random& random) {
    std::string out;
    for (int i = 0; i < count; ++i)
        out += static_cast<char>('0' + random.integer(0, 9));
    return out;
}

// A validity's first day, "YYYY.0M.TU": a year from firstYear to lastYear, a month from 1 to 9, the
// day's tens digit given and its unit from 0 to lastUnit. Drawn day, month, year, one per statement
// (the cards of the scenarios were first drawn in that order).
std::string randomValidityStart(toolsupport::Random& random, int firstYear, int lastYear, char tens, int lastUnit) {
    const int unit = random.integer(0, lastUnit);
    const int month = random.integer(1, 9);
    const int year = random.integer(firstYear, lastYear);
    return std::to_string(year) + ".0" + std::to_string(month) + "." + tens + std::to_string(unit);
}

// "2015.01.01-2035.01.01" -> {"20150101", "20350101"}
std::pair<std::string, std::string> validitySpan(const std::string& text) {
    const auto dash = text.find('-');
    if (dash == std::string::npos) return {digitsOnly(text), {}};
    return {digitsOnly(text.substr(0, dash)), digitsOnly(text.substr(dash + 1))};
}

// "1990.01.02" -> "1990年1月2日", as the identity card prints a birth date.
std::string birthText(const std::string& dotted) {
    const std::string d = digitsOnly(dotted);
    if (d.size() != 8) return dotted;
    return d.substr(0, 4) + "年" + std::to_string(std::stoi(d.substr(4, 2))) + "月" +
           std::to_string(std::stoi(d.substr(6, 2))) + "日";
}

std::string dottedYearsLater(const std::string& dotted, int years) {
    const std::string d = digitsOnly(dotted);
    if (d.size() != 8) return dotted;
    return std::to_string(std::stoi(d.substr(0, 4)) + years) + "." + d.substr(4, 2) + "." + d.substr(6, 2);
}

std::vector<std::uint8_t> fingerprintOf(std::uint64_t seed) {
    toolsupport::Random random(seed ^ 0xF1A9E2u);
    std::vector<std::uint8_t> data(1024);
    for (auto& b : data)
        b = static_cast<std::uint8_t>(random.next() >> 56);
    data[0] = 0x43; // the template's format byte, as the card stores it
    data[1] = 0x01;
    return data;
}

void applyOrder(CardValues& values, const CardOrder& order, Document document) {
    for (const auto& [key, value] : order.values)
        values[key] = value;
    auto given = [&](const char* key) { return order.values.count(key) != 0; };
    if (given("birth") && !given("birthText")) values["birthText"] = birthText(values["birth"]);
    // A document number set alone is carried into the machine-readable lines and QR codes, as a
    // real permit carries it everywhere.
    if (!given("docNumber")) return;
    const std::string& number = values["docNumber"];
    if (document == Document::TwPermit && !given("mrz1")) {
        values["mrz1"] = taiwanLine1For(number);
        if (!given("mrz2")) values["mrz2"] = taiwanLine2For(values["mrz1"], values["mrz2"]);
    } else if (document == Document::HkPermit) {
        const std::string drawn = values["hkDocNumber"];
        if (!given("mrz")) values["mrz"] = hongKongLineFor(values["mrz"], number);
        for (const char* qr : {"qr1", "qr2"}) {
            std::string& text = values[qr];
            const auto at = text.find(drawn);
            if (!given(qr) && !drawn.empty() && at != std::string::npos)
                text.replace(at, drawn.size(), number);
        }
    }
}

} // namespace

std::vector<std::string> cardValueNames() {
    std::vector<std::string> names(std::begin(kPlaceholders), std::end(kPlaceholders));
    names.insert(names.end(), std::begin(kExtras), std::end(kExtras));
    return names;
}

std::optional<int> chipType(Document document) {
    switch (document) {
    case Document::Resident:
        return 0;
    case Document::Foreign:
        return 1;
    case Document::Residence:
        return 2;
    default:
        return std::nullopt;
    }
}

Card makeCard(Document document, int number, std::uint64_t seed, const CardOrder& order) {
    Card card;
    card.number = number;
    card.document = order.document.value_or(document);
    card.seed = seed;
    switch (card.document) {
    case Document::TwPermit:
        card.frontSide = "tw-front", card.backSide = "tw-back";
        break;
    case Document::HkPermit:
        card.frontSide = "hk-front", card.backSide = "hk-back";
        break;
    default:
        card.frontSide = "id-front", card.backSide = "id-back";
        break;
    }
    // One set of values for both sides: randomValues gives the same person for every side name
    // and only maps the shared keys (document number, validity) to the side's own card.
    CardValues values = cardsynth::randomValues(seed, card.frontSide);
    toolsupport::Random random(seed ^ 0x5EED0FCA7Dull);
    const bool male = values["sex"] == "男";
    if (card.document == Document::Foreign) {
        const std::string nationality = order.values.count("nationality")
                                            ? order.values.at("nationality")
                                            : kNationalities[random.next() % std::size(kNationalities)];
        const std::string birth = digitsOnly(values["birth"]);
        values["nationality"] = nationality;
        // One draw per statement, last part first: the operands of + are evaluated in an
        // unspecified order, and a card must come out the same on every processor.
        const std::string serial = randomDigits(4, random);
        const std::string region = randomDigits(2, random);
        values["idNumber"] = nationality.substr(0, 3) + region + birth.substr(2) + serial;
        values["nation"] = nationality;
        values["address1"] = "";
        values["address2"] = "";
        values["authority"] = "中华人民共和国国家移民管理局";
        const std::string from = randomValidityStart(random, 2017, 2025, '1', 9);
        values["validity"] = from + "-" + dottedYearsLater(from, 10);
    } else if (card.document == Document::Residence) {
        static constexpr const char* kRegions[] = {"810000", "820000", "830000"};
        const int region = random.integer(0, 2);
        const char sexDigit = static_cast<char>('0' + 2 * random.integer(0, 4) + (male ? 1 : 0));
        const std::string sequence = randomDigits(2, random);
        std::string first17 = std::string(kRegions[region]) + digitsOnly(values["birth"]) + sequence + sexDigit;
        values["idNumber"] = first17 + cardsynth::identityCheckCharacter(first17);
        values["nation"] = "";
        values["passNumber"] = (region == 0 ? "H" : region == 1 ? "M" : "") + randomDigits(8, random);
        values["issueCount"] = "0" + std::to_string(random.integer(1, 5));
        const std::string from = randomValidityStart(random, 2019, 2025, '2', 8);
        values["validity"] = from + "-" + dottedYearsLater(from, 5);
    }
    applyOrder(values, order, card.document);
    card.front = values;
    card.back = values;
    if (chipType(card.document)) {
        ChipData chip;
        chip.name = values["name"];
        chip.englishName = values["nameEn"];
        for (char& c : chip.englishName)
            if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
        chip.sex = values["sex"];
        chip.nation = values["nation"];
        chip.nationality = values["nationality"];
        chip.birth = digitsOnly(values["birth"]);
        chip.address = values["address1"] + values["address2"];
        chip.idNumber = values["idNumber"];
        chip.authority = values["authority"];
        std::tie(chip.validFrom, chip.validTo) = validitySpan(values["validity"]);
        chip.passNumber = values["passNumber"];
        chip.issueCount = values["issueCount"];
        if (card.document != Document::Foreign) chip.fingerprint = fingerprintOf(seed);
        card.chip = std::move(chip);
    }
    const int draw = static_cast<int>((seed >> 17) % 20);
    card.readTries = order.readTries.value_or(draw < 16 ? 0 : draw < 19 ? 1 : 2);
    return card;
}

} // namespace kv27
