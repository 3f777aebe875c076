// The OpenAPI document against the service's real answers: every route and method it names is
// called, and every answer (its status, its type and its JSON) must be one the document describes.
#include "ServiceFixture.h"

#include <nlohmann/json.hpp>

#include <fstream>
#include <future>
#include <set>

namespace service_test {
namespace {

using nlohmann::json;
namespace http = boost::beast::http;

// The origin that SetUp puts on the service's list and that the preflights below send. The two
// must agree for the OPTIONS calls to get the 204 they expect.
constexpr const char* kListed = "http://counter.example";

// The document's schema subset: $ref, type, nullable, enum, properties, required,
// additionalProperties, items and minimum. Each fault is named by its place in the value.
class SchemaCheck {
public:
    explicit SchemaCheck(const json& document) : document_(document) {}

    // Follows "$ref" until a node has none: "#/components/schemas/Kind" loses its "#", and the
    // rest is a JSON pointer into the document. The result refers into the document or to `node`
    // itself, so both must outlive it. A pointer that leads nowhere throws from at().
    const json& resolve(const json& node) const {
        if (node.is_object() && node.contains("$ref"))
            return resolve(document_.at(json::json_pointer(node["$ref"].get<std::string>().substr(1))));
        return node;
    }

    // Walks a value and its schema side by side and appends to `faults` without clearing it, so
    // one call can report several. A null or a value of the wrong type ends its own branch there,
    // which keeps it to a single fault. The place grows with the recursion: "body", "body.images",
    // "body.images[1]".
    void check(const json& schemaNode, const json& value, const std::string& where, std::vector<std::string>& faults) const {
        const json& schema = resolve(schemaNode);
        // Null is settled before the type check, since hasType refuses null for every type and a
        // nullable field would fail there.
        if (value.is_null()) {
            if (!schema.value("nullable", false)) faults.push_back(where + ": null where the document has no null");
            else if (schema.contains("enum") && !contains(schema["enum"], value)) faults.push_back(where + ": null is not among the enum's values");
            return;
        }
        if (schema.contains("type") && !hasType(value, schema["type"].get<std::string>())) {
            faults.push_back(where + ": " + value.dump().substr(0, 80) + " is not of type " + schema["type"].get<std::string>());
            return;
        }
        if (schema.contains("enum") && !contains(schema["enum"], value)) faults.push_back(where + ": " + value.dump() + " is not in the enum");
        // A schema that gives no type can bring a string or an object this far, and get<double>()
        // would throw on it; hence is_number() first.
        if (schema.contains("minimum") && value.is_number() && value.get<double>() < schema["minimum"].get<double>())
            faults.push_back(where + ": below the minimum");
        if (value.is_object()) {
            // An absent property can be found only from the schema's list, as the loop below sees
            // just the names that the value has.
            for (const auto& name : schema.value("required", json::array()))
                if (!value.contains(name.get<std::string>())) faults.push_back(where + ": " + name.get<std::string>() + " is missing");
            const json properties = schema.value("properties", json::object());
            // A name under "properties" is checked by its own schema. Another name is a fault if
            // additionalProperties is false, is checked by that schema if it is an object, and
            // passes otherwise.
            for (const auto& [name, item] : value.items()) {
                if (properties.contains(name)) check(properties[name], item, where + "." + name, faults);
                else if (schema.contains("additionalProperties") && schema["additionalProperties"] == false)
                    faults.push_back(where + ": " + name + " is not in the document");
                else if (schema.contains("additionalProperties") && schema["additionalProperties"].is_object())
                    check(schema["additionalProperties"], item, where + "." + name, faults);
            }
        }
        if (value.is_array() && schema.contains("items"))
            for (std::size_t i = 0; i < value.size(); ++i) check(schema["items"], value[i], where + "[" + std::to_string(i) + "]", faults);
    }

private:
    static bool contains(const json& values, const json& value) {
        return std::find(values.begin(), values.end(), value) != values.end();
    }
    // A type name outside this list gives false, so an unknown one in the document shows up as a
    // fault instead of passing. "integer" takes 1 but not 1.0, which the JSON library keeps as
    // floating point.
    static bool hasType(const json& value, const std::string& type) {
        if (type == "object") return value.is_object();
        if (type == "array") return value.is_array();
        if (type == "string") return value.is_string();
        if (type == "integer") return value.is_number_integer();
        if (type == "number") return value.is_number();
        if (type == "boolean") return value.is_boolean();
        return false;
    }
    // Held by reference: the document must outlive the checker and keep its place in memory.
    const json& document_;
};

// One row of the tables below, which fill the members by position, so a change of their order
// changes what the rows mean.
struct Call {
    http::verb verb;
    std::string target;
    std::string body;
    Headers headers;
    unsigned status;  // the status the call is made for
};

class OpenApi : public ServiceFixture {
protected:
    // The document is the running service's own answer. It is fetched with get(), which does not
    // note the route in `called_`, so the test still has to make that call itself.
    void SetUp() override {
        startService(kScenario, [](service::ServiceSettings& s) { s.allowedOrigins = {kListed}; });
        document_ = json::parse(get("/v1/openapi.json").body);
    }

    // The document's path template that `target` fills in.
    std::string templateOf(const std::string& target) const {
        // The document's paths have no query, so the target's is cut off; without a "?", find
        // gives npos and the whole target stays.
        const std::string path = target.substr(0, target.find('?'));
        for (const auto& [pattern, item] : document_["paths"].items()) {
            const auto open = pattern.find('{');
            if (open == std::string::npos) {
                if (pattern == path) return pattern;
                continue;
            }
            // The text around the one parameter a pattern may have. For
            // "/v1/scanners/{device}/scan" that is "/v1/scanners/" (13 characters) and "/scan"
            // (5).
            const std::string before = pattern.substr(0, open);
            const std::string after = pattern.substr(pattern.find('}') + 1);
            // With "/v1/scanners/1/scan" the path has 19 characters, more than 13 + 5, and the one
            // left between is "1". The strict ">" refuses an empty parameter and keeps the
            // subtractions below from wrapping round. A "/" in the middle means a longer route,
            // not this one.
            if (path.size() > before.size() + after.size() && path.rfind(before, 0) == 0 &&
                path.compare(path.size() - after.size(), after.size(), after) == 0 &&
                path.substr(before.size(), path.size() - before.size() - after.size()).find('/') == std::string::npos)
                return pattern;
        }
        // The page's other names have no path of their own in the document and count as "/". An
        // empty result means that no route fits, which call() reports.
        return path == "/index.html" || path == "/counter.js" || path == "/counter.css" ? "/" : "";
    }

    // Makes the call and checks its answer against the document; the answer, for the next calls.
    Answer call(const Call& c) {
        // Beast gives the method in capitals, while the document's keys are in lower case: "POST"
        // serves the messages, "post" the lookup.
        const std::string method = std::string(http::to_string(c.verb));
        std::string lower = method;
        for (char& ch : lower) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const std::string where = method + " " + c.target;
        const Answer answer = request(c.verb, c.target, c.body, c.headers);
        // An EXPECT, not an ASSERT: after an unexpected status the answer is still compared with
        // what the document says of that status.
        EXPECT_EQ(answer.status, c.status) << where << ": " << answer.body.substr(0, 200);
        const std::string pattern = templateOf(c.target);
        const json item = document_["paths"].value(pattern, json::object());
        json operation = item.value(lower, json());
        // The key is the template and the method, such as "/v1/scanners/{device}/scan post", so
        // calls for devices 1 and 7 count as one. The test's last loop builds the same text and
        // must keep to this form.
        if (!operation.is_null()) called_.insert(pattern + " " + lower);
        // Another method is answered 405, as each of the route's operations documents.
        if (operation.is_null() && answer.status == 405 && !item.empty()) operation = item.begin().value();
        // Reached with null if the route is unknown, or if its method is not in the document and
        // was answered by something other than 405.
        if (operation.is_null()) {
            ADD_FAILURE() << where << ": no such route and method in the document";
            return answer;
        }
        const std::string status = std::to_string(answer.status);
        if (!operation["responses"].contains(status)) {
            ADD_FAILURE() << where << ": status " << status << " is not in the document";
            return answer;
        }
        const SchemaCheck schemas(document_);
        // A response may be a "$ref" to a shared one. The reference can point into the local
        // `operation`, which therefore has to stay unchanged from here on.
        const json& response = schemas.resolve(operation["responses"][status]);
        // Looked up by the lower-case name that request() stores; count() comes first because at()
        // throws when the header is missing.
        const std::string type = answer.headers.count("content-type") ? answer.headers.at("content-type") : "";
        if (!response.contains("content")) {
            if (c.verb != http::verb::head) {
                EXPECT_TRUE(answer.body.empty()) << where << ": a body where the document has none";
            }
            return answer;
        }
        // The document may give HEAD the content that GET has, but a HEAD answer brings no body to
        // check against it.
        if (c.verb == http::verb::head) {
            EXPECT_TRUE(answer.body.empty()) << where;
            return answer;
        }
        bool typeDocumented = false;
        for (const auto& [documented, media] : response["content"].items()) {
            // Compared as a prefix, since the header may go on with parameters: "text/html;
            // charset=utf-8" fits the documented "text/html".
            if (type.rfind(documented, 0) != 0) continue;
            typeDocumented = true;
            if (documented == "application/json" && media.contains("schema")) {
                // Parsed without exceptions: a body that is not JSON becomes a discarded value,
                // which has none of the schema's types and so is reported as a fault of "body".
                const json body = json::parse(answer.body, nullptr, false);
                std::vector<std::string> faults;
                schemas.check(media["schema"], body, "body", faults);
                for (const std::string& fault : faults) ADD_FAILURE() << where << " (" << status << "): " << fault;
            }
        }
        EXPECT_TRUE(typeDocumented) << where << ": " << type << " is not a type the document gives for " << status;
        return answer;
    }

    // Replaces the whole scenario file. The temporary stream closes at the end of the statement,
    // so the text is on disk before the next request goes out.
    void scenario(const std::string& text) { std::ofstream(folder() + "/lib/kv27-sim.ini") << text; }

    json document_;
    std::set<std::string> called_;
};

TEST_F(OpenApi, EveryRoutesRealAnswersAreDescribed) {
    using http::verb;
    // An origin that SetUp did not list, for the 403 that the document describes.
    const Headers evil{{"Origin", "https://evil.example"}};
    const Headers preflight{{"Origin", kListed}, {"Access-Control-Request-Method", "POST"}};
    // These calls need no card and no earlier answer. The padded header of 9000 characters is
    // beyond the 8 KiB limit (431), and the body of 65537 bytes is one more than 64 KiB (413).
    for (const Call& c : std::vector<Call>{
             {verb::get, "/", "", {}, 200}, {verb::head, "/", "", {}, 200}, {verb::get, "/counter.js", "", {}, 200},
             {verb::get, "/cardscan.js", "", {}, 200}, {verb::head, "/cardscan.js", "", {}, 200},
             {verb::get, "/cardscan.d.ts", "", {}, 200}, {verb::head, "/cardscan.d.ts", "", {}, 200},
             {verb::post, "/", "", {}, 405},
             {verb::get, "/v1/status", "", {}, 200}, {verb::head, "/v1/status", "", {}, 200},
             {verb::get, "/v1/status", "", evil, 403}, {verb::options, "/v1/status", "", preflight, 204},
             {verb::get, "/v1/status", "", {{"X-Pad", std::string(9000, 'a')}}, 431},
             {verb::get, "/v1/scanners", "", {}, 200}, {verb::head, "/v1/scanners", "", {}, 200},
             {verb::post, "/v1/scanners", "", {}, 405}, {verb::options, "/v1/scanners", "", preflight, 204},
             {verb::options, "/v1/openapi.json", "", preflight, 204},
             {verb::get, "/v1/openapi.json", "", {}, 200}, {verb::head, "/v1/openapi.json", "", {}, 200},
             {verb::get, "/v1/events", "", {}, 426}, {verb::head, "/v1/events", "", {}, 426},
             {verb::options, "/v1/events", "", preflight, 204},
             {verb::post, "/v1/reader/read", R"({"format": "bmp"})", {}, 200},
             {verb::post, "/v1/reader/read", R"({"format": "png", "fingerprint": true})", {}, 200},
             {verb::post, "/v1/reader/read", R"({"format": "gif"})", {}, 400},
             {verb::options, "/v1/reader/read", "", preflight, 204},
             {verb::post, "/v1/scanners/1/cancel", "", {}, 200}, {verb::post, "/v1/scanners/7/cancel", "", {}, 404},
             {verb::get, "/v1/scanners/1/cancel", "", {}, 405}, {verb::options, "/v1/scanners/1/cancel", "", preflight, 204},
             {verb::post, "/v1/scanners/1/scan", "{", {}, 400}, {verb::post, "/v1/scanners/7/scan", "", {}, 404},
             {verb::get, "/v1/scanners/1/scan", "", {}, 405}, {verb::options, "/v1/scanners/1/scan", "", preflight, 204},
             {verb::post, "/v1/scanners/1/scan", std::string(65537, ' '), {}, 413},
         })
        call(c);

    // A card of each kind, with and without the fingerprint, one image and two: their nulls too.
    std::vector<std::string> images;
    // Scans take the scenario's documents in turn, so the order of the bodies matters: the two
    // that recognise a permit come second and fourth, where tw-permit and hk-permit are fed.
    for (const char* body : {R"({"format": "bmp", "fingerprint": true})", R"({"recognise": "permit", "format": "png"})",
                             R"({"recognise": "resident", "merge": true})", R"({"recognise": "permit"})",
                             R"({"chip": false, "recognise": "resident"})"}) {
        const Answer answer = call({verb::post, "/v1/scanners/1/scan", body, {}, 200});
        const json card = json::parse(answer.body, nullptr, false);
        for (const json& image : card.value("images", json::array())) images.push_back(image["url"]);
    }
    // Fatal, because the calls below index two images: the first is used up by its deletion, the
    // second serves the methods that need one still there.
    ASSERT_GE(images.size(), 2u);
    call({verb::get, images[0], "", {}, 200});
    call({verb::head, images[0], "", {}, 200});
    call({verb::delete_, images[0], "", {}, 204});
    call({verb::get, images[0], "", {}, 404});
    call({verb::delete_, images[0], "", {}, 404});
    call({verb::post, images[1], "", {}, 405});
    call({verb::options, images[1], "", preflight, 204});

    // The SDK's failure, no card in time, a busy device and a cancelled wait.
    scenario(std::string(kScenario) + "[results]\nStartScanIdCard = 8\n");
    // The added [results] section makes the scan itself fail, which the service answers with 502.
    call({verb::post, "/v1/scanners/1/scan", "", {}, 502});
    // Written afresh without [results], so the failure above ends here. No cards are fed, but
    // device 2 stays for the busy case.
    scenario("[scanner]\ndevices = 1, 2\n[feeder]\ncards = 0\n");
    call({verb::post, "/v1/scanners/1/scan", R"({"waitMs": 0})", {}, 504});
    // Sent with post(), as call() writes to `called_` without a lock and must stay on the test's
    // own thread.
    auto waiting = std::async(std::launch::async, [&] { return post("/v1/scanners/2/scan", R"({"waitMs": 20000})"); });
    Answer busy;
    // Probes until the long scan has its device. A probe that comes too early ends in 504, which
    // is no failure here, so it too goes through post(). The pauses add up to about 2 s at most.
    for (int i = 0; i < 200 && busy.status != 409; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        busy = post("/v1/scanners/2/scan", R"({"waitMs": 0})");
    }
    // Now that the device is known to be busy, the same request is made once more through call(),
    // to check the 409 against the document.
    call({verb::post, "/v1/scanners/2/scan", R"({"waitMs": 0})", {}, 409});
    // Ends the long scan; without it the get() below would wait out the rest of the 20 s.
    call({verb::post, "/v1/scanners/2/cancel", "", {}, 200});
    waiting.get();

    // Every route and method of the document was called.
    std::vector<std::string> missed;
    // Each member of a path is taken for a method, so anything else placed beside the methods in
    // the document would be listed here as missed.
    for (const auto& [pattern, item] : document_["paths"].items())
        for (const auto& [method, operation] : item.items())
            if (!called_.count(pattern + " " + method)) missed.push_back(pattern + " " + method);
    EXPECT_TRUE(missed.empty()) << testing::PrintToString(missed);
}

// The document's own schema check catches what it is for: an answer that breaks its schema.
TEST(OpenApiSchemaCheck, FindsWhatBreaksTheSchema) {
    // In these braces a list whose elements are all pairs with a string first becomes an object,
    // and another list an array: {"a", "b"} is the enum's array.
    const json document = {{"components", {{"schemas", {{"Kind", {{"type", "string"}, {"nullable", true}, {"enum", {"a", "b"}}}}}}}}};
    // "kind" goes through the "$ref" and is required; "n" may be absent. Another name breaks
    // additionalProperties.
    const json schema = {{"type", "object"}, {"additionalProperties", false}, {"required", {"kind"}},
                         {"properties", {{"kind", {{"$ref", "#/components/schemas/Kind"}}}, {"n", {{"type", "integer"}, {"minimum", 0}}}}}};
    const SchemaCheck check(document);
    // The number of faults is compared, not their wording. {"n": -1} beside a good kind is an
    // integer and fails the minimum alone; {"n": "1"} stops at its type and never reaches the
    // minimum, so it too counts once.
    const struct {
        json value;
        std::size_t faults;
    } cases[] = {
        {{{"kind", "a"}, {"n", 1}}, 0},
        {{{"kind", nullptr}}, 1},   // nullable, but null is not among the enum's values
        {{{"kind", "c"}}, 1},
        {{{"n", 1}}, 1},            // required
        {{{"kind", "a"}, {"x", 1}}, 1},
        {{{"kind", "a"}, {"n", -1}}, 1},
        {{{"kind", "a"}, {"n", "1"}}, 1},
    };
    for (const auto& c : cases) {
        // New for each case, as check() adds to what the list already holds.
        std::vector<std::string> faults;
        check.check(schema, c.value, "body", faults);
        EXPECT_EQ(faults.size(), c.faults) << c.value << ": " << testing::PrintToString(faults);
    }
}

} // namespace
} // namespace service_test
