// Hand assembly of profile files, record by record, straight from the file
// layout: little-endian int32, 7-bit length prefixes, the record type bytes.
// Independent of the library's writer so that the two can be held against
// each other. Every knob defaults to the canonical layout.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace profile_test {

using Bytes = std::vector<uint8_t>;

inline void Put(Bytes& b, std::initializer_list<uint8_t> raw) { b.insert(b.end(), raw); }
inline void Put(Bytes& b, const Bytes& raw) { b.insert(b.end(), raw.begin(), raw.end()); }
inline void I32(Bytes& b, int32_t v) {
    uint32_t u = static_cast<uint32_t>(v);
    Put(b, {uint8_t(u), uint8_t(u >> 8), uint8_t(u >> 16), uint8_t(u >> 24)});
}
// Lengths below 16384 take one or two prefix bytes.
inline void Lps(Bytes& b, std::string_view s) {
    size_t n = s.size();
    if (n < 0x80)
        Put(b, {uint8_t(n)});
    else
        Put(b, {uint8_t(0x80 | (n & 0x7F)), uint8_t(n >> 7)});
    b.insert(b.end(), s.begin(), s.end());
}

// One string member's value record.
struct Str {
    enum Kind { Object, Null, Ref, Raw } kind = Null;
    int32_t id = 0;
    std::string text;
    Bytes raw;
};
inline Str Obj(int32_t id, std::string text) { return {Str::Object, id, std::move(text), {}}; }
inline Str Nul() { return {}; }
inline Str Ref(int32_t id) { return {Str::Ref, id, {}, {}}; }
inline Str RawValue(Bytes raw) { return {Str::Raw, 0, {}, std::move(raw)}; }

inline const std::array<std::string, 14> kNames = {
    "savedUsername", "savedEmail",  "savedPassword", "userid",        "vikingDate2",
    "rateDate",      "yeniOyuncus", "isSoundsOnS",   "proPicInd2",    "girisRekSayac",
    "rateSayac",     "updateIndex", "language",      "rekind"};

struct FileLayout {
    uint8_t headerType = 0x00;
    int32_t major = 1, minor = 0;
    uint8_t libraryType = 0x0C;
    int32_t libraryId = 2;
    std::string libraryName = "Varkun.Game";
    uint8_t classType = 0x05;
    int32_t classId = 1;
    std::string className = "SaveKull";
    std::vector<std::string> names{kNames.begin(), kNames.end()};
    Bytes binaryTypes = {1, 1, 1, 1, 1, 1, 0, 0, 0, 0, 0, 0, 0, 0};
    Bytes primitiveTypes = {1, 1, 8, 8, 8, 8, 8, 8};
    int32_t classLibraryId = 2;
    std::optional<int32_t> memberCount;  // unset: the number of names
    std::array<Str, 6> strings{Obj(3, "Zav7"), Obj(4, "Zav742"), Nul(), Obj(5, "uid-1"), Nul(), Nul()};
    uint8_t flags[2] = {1, 1};
    int32_t ints[6] = {0, 0, 0, 0, 0, 0};
    Bytes tail = {0x0B};  // message end
};

inline Bytes Build(const FileLayout& f) {
    Bytes b;
    Put(b, {f.headerType});
    I32(b, 1);   // root id
    I32(b, -1);  // header id
    I32(b, f.major);
    I32(b, f.minor);

    Put(b, {f.libraryType});
    I32(b, f.libraryId);
    Lps(b, f.libraryName);

    Put(b, {f.classType});
    I32(b, f.classId);
    Lps(b, f.className);
    I32(b, f.memberCount.value_or(int32_t(f.names.size())));
    for (const std::string& n : f.names) Lps(b, n);
    Put(b, f.binaryTypes);
    Put(b, f.primitiveTypes);
    I32(b, f.classLibraryId);

    for (const Str& s : f.strings) {
        switch (s.kind) {
            case Str::Object: Put(b, {0x06}); I32(b, s.id); Lps(b, s.text); break;
            case Str::Null: Put(b, {0x0A}); break;
            case Str::Ref: Put(b, {0x09}); I32(b, s.id); break;
            case Str::Raw: Put(b, s.raw); break;
        }
    }
    Put(b, {f.flags[0], f.flags[1]});
    for (int32_t v : f.ints) I32(b, v);
    Put(b, f.tail);
    return b;
}

inline std::string_view View(const Bytes& b) { return {reinterpret_cast<const char*>(b.data()), b.size()}; }

}  // namespace profile_test
