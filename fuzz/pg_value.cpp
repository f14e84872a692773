// The rows PostgreSQL hands back on a read, on arbitrary bytes: the first
// line is the read node's path, every further line one row (parent path, key
// and stored value, split by tabs). A stored value is a text or a finite
// number or is refused with a reason; the rows assemble into an object whose
// every leaf is such a value.
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "server/pg_store.h"

namespace {

using nlohmann::json;

bool OnlyLeaves(const json& value) {
    std::vector<const json*> open{&value};
    while (!open.empty()) {
        const json* at = open.back();
        open.pop_back();
        if (at->is_object()) {
            for (const auto& child : *at) open.push_back(&child);
        } else if (!at->is_string() && !(at->is_number() && std::isfinite(at->get<double>()))) {
            return false;
        }
    }
    return true;
}

std::vector<std::string_view> Split(std::string_view text, char by) {
    std::vector<std::string_view> parts;
    for (;;) {
        const size_t at = text.find(by);
        parts.push_back(text.substr(0, at));
        if (at == std::string_view::npos) return parts;
        text.remove_prefix(at + 1);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 65536) return 0;
    const auto lines = Split(std::string_view(reinterpret_cast<const char*>(data), size), '\n');
    const std::string_view base = lines[0];
    json value;
    bool placed = false;
    for (size_t i = 1; i < lines.size(); ++i) {
        const auto fields = Split(lines[i], '\t');
        if (fields.size() != 3) continue;
        json stored;
        const std::string why = server::ReadStoredLeaf(fields[2], stored);
        if (!why.empty()) {
            FUZZ_CHECK(stored.is_null());
            continue;
        }
        FUZZ_CHECK(OnlyLeaves(stored) && !stored.is_object());
        FUZZ_CHECK(json::parse(stored.dump()) == stored);
        server::PlaceStoredLeaf(base, fields[0], std::string(fields[1]), std::move(stored), value);
        placed = true;
    }
    if (placed) {
        FUZZ_CHECK(value.is_object());
        FUZZ_CHECK(OnlyLeaves(value));
    }
    return 0;
}
