/*
 * Answers the server's plain HTTP requests: a health check, the admin page's files and a small
 * JSON interface for reading and writing the tree. AnswerHttp picks the route, and API calls must
 * pass Authorized before anything is parsed. ReadAdminGet and ReadAdminSet recast the input as a
 * wire request, so wire::ParseRequest applies its own rules to both. Reads go straight to the tree
 * store, while writes must pass AdminWriteError and then go through the caller's write function.
 */
#include "server/admin_http.h"

#include <sodium.h>

#include <cstdint>
#include <map>

#include "platform/engine/files.h"
#include "platform/engine/log.h"
#include "platform/services/remote_protocol.h"

namespace server {

namespace http = boost::beast::http;
namespace wire = platform::wire;
using nlohmann::json;

namespace {

HttpResponse Reply(const HttpRequest& request, http::status status, std::string body,
                   const char* type = "application/json; charset=utf-8") {
    HttpResponse r{status, request.version()};
    r.set(http::field::content_type, type);
    r.set(http::field::cache_control, "no-store");
    r.set("X-Content-Type-Options", "nosniff");
    // Under this policy browsers refuse inline scripts and styles, so the admin page has to load
    // them from its own .js and .css files.
    r.set("Content-Security-Policy", "default-src 'self'; frame-ancestors 'none'");
    r.body() = std::move(body);
    return r;
}

HttpResponse Error(const HttpRequest& request, http::status status, const std::string& why) {
    return Reply(request, status, wire::Dump(json{{"error", why}}));
}

int Hex(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Splits at & and = before decoding, so an escaped %26 or %3D stays part of its value. A part
// without = gets an empty value, and a repeated key keeps its last one: "a=1&a=2" gives 2.
bool ParseQuery(std::string_view query, std::map<std::string, std::string>& out) {
    while (!query.empty()) {
        const size_t amp = query.find('&');
        const std::string_view part = query.substr(0, amp);
        const size_t eq = part.find('=');
        std::string key, value;
        if (!DecodeQueryPart(part.substr(0, eq), key)) return false;
        if (eq != std::string_view::npos && !DecodeQueryPart(part.substr(eq + 1), value)) return false;
        out[key] = value;
        query = amp == std::string_view::npos ? std::string_view() : query.substr(amp + 1);
    }
    return true;
}

bool Authorized(const HttpRequest& request, const std::string& token) {
    const auto raw = request[http::field::authorization];
    const std::string_view header(raw.data(), raw.size());
    constexpr std::string_view bearer = "Bearer ";
    // The lengths must match first, since the comparison below reads token.size() bytes from both
    // sides. For a 5-character token the header has to be 12 long, 7 of them for "Bearer ".
    if (header.size() != bearer.size() + token.size() || header.substr(0, bearer.size()) != bearer) return false;
    // sodium_memcmp takes the same time wherever the first difference lies, so response times
    // don't tell how much of a guess was right.
    return sodium_memcmp(header.data() + bearer.size(), token.data(), token.size()) == 0;
}

HttpResponse StaticFile(const HttpRequest& request, const std::filesystem::path& folder, std::string_view name) {
    // Has to come before the check below, because front() on an empty view is undefined.
    if (name.empty()) name = "index.html";
    // With no slash among the allowed characters a name can't lead into another folder, and names
    // with a leading dot or ".." are refused too. Upper-case letters are not in the set, so page
    // files need lower-case names.
    const bool plain = name.find_first_not_of("abcdefghijklmnopqrstuvwxyz0123456789_-.") == std::string_view::npos &&
                       name.find("..") == std::string_view::npos && name.front() != '.';
    const char* type = nullptr;
    auto ends = [&](std::string_view s) { return name.size() >= s.size() && name.substr(name.size() - s.size()) == s; };
    if (ends(".html")) type = "text/html; charset=utf-8";
    else if (ends(".js")) type = "text/javascript; charset=utf-8";
    else if (ends(".css")) type = "text/css; charset=utf-8";
    // An unlisted extension gets the same answer as a missing file, so a new kind of page file
    // needs its type added above.
    if (!plain || type == nullptr) return Error(request, http::status::not_found, "no such file");
    std::optional<std::string> body = platform::ReadFile(folder / std::string(name), 1 << 20);
    if (!body) return Error(request, http::status::not_found, "no such file");
    return Reply(request, http::status::ok, std::move(*body), type);
}

}  // namespace

// Decodes + to a space and %XX to one byte: "%C5" gives 12 * 16 + 5 = 197. On failure out may hold
// the part decoded so far, so callers must not use it.
bool DecodeQueryPart(std::string_view in, std::string& out) {
    out.clear();
    for (size_t i = 0; i < in.size(); ++i) {
        if (in[i] == '+') {
            out += ' ';
        } else if (in[i] == '%') {
            // Both hex digits must lie within the text: "%4" has size 2, and 0 + 2 >= 2 refuses
            // it.
            if (i + 2 >= in.size()) return false;
            const int hi = Hex(in[i + 1]), lo = Hex(in[i + 2]);
            if (hi < 0 || lo < 0) return false;
            out += static_cast<char>(hi * 16 + lo);
            i += 2;
        } else {
            out += in[i];
        }
    }
    // Checked on the finished text, because one UTF-8 character may be spread over several
    // escapes.
    return platform::IsUtf8(out);
}

// An allow list of two paths; an empty result permits the write. The key count must match exactly,
// so writing a parent such as Varkun/Settings, which would cover its children too, is refused.
std::string AdminWriteError(const wire::Request& w) {
    const auto& keys = w.path.Keys();
    if (keys.size() == 3 && keys[0] == "Varkun" && keys[1] == "Settings" && keys[2] == "Versiyon") {
        if (!w.value.is_string() || w.value.get<std::string>().size() > 64)
            return "the version is text of at most 64 characters";
        return {};
    }
    if (keys.size() == 4 && keys[0] == "Varkun" && keys[1] == "Power" && keys[3] == "Powerx") {
        // Null is accepted for Powerx but not for the version, which has to be text.
        if (w.value.is_null()) return {};
        if (!w.value.is_number_integer() || w.value.get<int64_t>() < INT32_MIN || w.value.get<int64_t>() > INT32_MAX)
            return "Powerx is a 32-bit whole number";
        return {};
    }
    return "the admin page writes only Varkun/Settings/Versiyon and Varkun/Power/<id>/Powerx";
}

std::string ReadAdminGet(std::string_view query, wire::Request& out) {
    out = wire::Request();
    std::map<std::string, std::string> args;
    if (!ParseQuery(query, args)) return "malformed query string";
    // Checked as a wire request, with the same limits.
    json m = {{"id", 0}, {"op", "get"}, {"path", args["path"]}};
    if (args.count("orderBy")) m["orderBy"] = args["orderBy"];
    if (args.count("limit")) m["limit"] = args["limit"];
    if (args.count("count")) {
        const std::string& c = args["count"];
        // Checked before std::stoul, which throws on empty or non-numeric text. Six digits cap the
        // value at 999999, so it can't overflow either.
        if (c.empty() || c.size() > 6 || c.find_first_not_of("0123456789") != std::string::npos)
            return "count is a whole number";
        m["count"] = std::stoul(c);
    }
    return wire::ParseRequest(m.dump(), out);
}

std::string ReadAdminSet(std::string_view body, wire::Request& out) {
    out = wire::Request();
    // Refused before parsing, as a frame would be: copying a deeply nested
    // value recurses once a level.
    if (wire::Nesting(body) > wire::kMaxNesting)
        return "the body nests deeper than " + std::to_string(wire::kMaxNesting) + " levels";
    // With exceptions turned off, broken JSON gives a discarded value, which is not an object and
    // so falls into the refusal below.
    json parsed = json::parse(body, nullptr, false);
    if (!parsed.is_object() || !parsed.contains("path") || !parsed.contains("value"))
        return "the body is {\"path\": ..., \"value\": ...}";
    // Only path and value are taken over, so an "op" or "id" in the body has no effect.
    json m = {{"id", 0}, {"op", "set"}, {"path", parsed["path"]}, {"value", parsed["value"]}};
    return wire::ParseRequest(m.dump(), out);
}

HttpResponse AnswerHttp(const HttpRequest& request, const std::filesystem::path& adminFiles,
                        const std::string& adminToken, TreeStore& tree,
                        const std::function<platform::TaskResult(const wire::Request&)>& write) {
    const std::string_view target(request.target().data(), request.target().size());
    const size_t question = target.find('?');
    const std::string_view route = target.substr(0, question);
    const std::string_view query = question == std::string_view::npos ? std::string_view() : target.substr(question + 1);

    if (route == "/health") return Reply(request, http::status::ok, "ok", "text/plain; charset=utf-8");
    if (route != "/admin" && route.substr(0, 7) != "/admin/") return Error(request, http::status::not_found, "no such page");
    // An empty token turns the admin part off. Authorized is therefore never asked to compare
    // against an empty token.
    if (adminToken.empty()) return Error(request, http::status::not_found, "the admin page is not enabled on this server");

    // Page files are answered before the token check, so nothing private belongs in that folder.
    // Both "/admin" and "/admin/" leave an empty name, which StaticFile turns into index.html.
    if (route.substr(0, 11) != "/admin/api/") {
        if (request.method() != http::verb::get) return Error(request, http::status::method_not_allowed, "GET only");
        return StaticFile(request, adminFiles, route.size() > 7 ? route.substr(7) : std::string_view());
    }
    if (!Authorized(request, adminToken)) {
        platform::Log::Warning("server: admin request without the admin token refused");
        return Error(request, http::status::unauthorized, "the admin token is missing or wrong");
    }

    if (route == "/admin/api/get" && request.method() == http::verb::get) {
        wire::Request r;
        if (std::string why = ReadAdminGet(query, r); !why.empty()) return Error(request, http::status::bad_request, why);
        platform::ReadResult read = tree.Read(r.path, r.query);
        if (!read.Succeeded()) return Error(request, http::status::service_unavailable, read.error);
        json answer = {{"value", read.snapshot.Value()}};
        if (!r.query.orderByChild.empty()) {
            // A JSON object here sorts its members by key and loses the query's order, so the keys
            // are also listed in sequence. Children u1, u2 and u3 with powers 1100, 1234 and 990
            // rank differently by power than by key.
            json order = json::array();
            for (const auto& child : read.snapshot.Children()) order.push_back(child.Key());
            answer["order"] = order;
        }
        return Reply(request, http::status::ok, wire::Dump(answer));
    }

    if (route == "/admin/api/set" && request.method() == http::verb::post) {
        wire::Request r;
        if (std::string why = ReadAdminSet(request.body(), r); !why.empty())
            return Error(request, http::status::bad_request, why);
        // A well-formed write to a path or value outside the allow list gets 403, while a
        // malformed body has already got 400 above.
        if (std::string why = AdminWriteError(r); !why.empty()) return Error(request, http::status::forbidden, why);
        platform::TaskResult result = write(r);
        if (!result.Succeeded()) return Error(request, http::status::service_unavailable, result.error);
        // Logged only after the write succeeded, so the log lists changes that took effect.
        platform::Log::Info("server: admin set \"" + r.path.Text() + "\" to " + wire::Dump(r.value));
        return Reply(request, http::status::ok, "{\"ok\":true}");
    }
    // A known operation with the wrong method also ends here, for example a GET on /admin/api/set.
    return Error(request, http::status::not_found, "no such admin operation");
}

}  // namespace server
