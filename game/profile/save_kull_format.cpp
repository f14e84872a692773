/*
 * Turns a SaveKull into the bytes of a profile file and back. Encode pushes the header, library,
 * class description and values through a Writer in one fixed order. Decode hands the bytes to a
 * Decoder, whose Run loop moves forward once and picks a reader by record type. ReadClass reads a
 * class description and then its values, collecting object ids and strings that later references
 * need, and passes the first class named SaveKull to TakeRecord, which matches members by name and
 * copies them out. Both directions lean on kMembers: Encode writes its values in that order and
 * TakeRecord indexes by it.
 */
#include "game/profile/save_kull_format.h"

#include <array>
#include <map>
#include <set>
#include <unordered_map>

namespace profile {
namespace {

// Record types.
constexpr uint8_t kHeaderRecord = 0x00;
constexpr uint8_t kClassWithMembersAndTypes = 0x05;
constexpr uint8_t kStringObject = 0x06;
constexpr uint8_t kMemberReference = 0x09;
constexpr uint8_t kNullObject = 0x0A;
constexpr uint8_t kMessageEnd = 0x0B;
constexpr uint8_t kLibrary = 0x0C;

// Binary types of a member.
constexpr uint8_t kBinaryPrimitive = 0;
constexpr uint8_t kBinaryString = 1;

// Primitive types used by the record.
constexpr uint8_t kBoolean = 1;
constexpr uint8_t kInt32 = 8;

constexpr int32_t kLibraryId = 2;
constexpr int32_t kClassId = 1;
// Ids 1 and 2 are taken by the class and the library, so strings count from 3.
constexpr int32_t kFirstStringId = 3;

struct MemberInfo {
    std::string_view name;
    uint8_t binaryType;
    uint8_t primitive;  // meaningful for primitives only
};

// Positions matter. Encode writes the values in this order by hand, and TakeRecord uses the
// positions as fixed indexes, for example 12 for language. Adding, removing or moving an entry
// means changing both of those lists as well.
constexpr std::array<MemberInfo, 14> kMembers{{
    {"savedUsername", kBinaryString, 0},
    {"savedEmail", kBinaryString, 0},
    {"savedPassword", kBinaryString, 0},
    {"userid", kBinaryString, 0},
    {"vikingDate2", kBinaryString, 0},
    {"rateDate", kBinaryString, 0},
    {"yeniOyuncus", kBinaryPrimitive, kBoolean},
    {"isSoundsOnS", kBinaryPrimitive, kBoolean},
    {"proPicInd2", kBinaryPrimitive, kInt32},
    {"girisRekSayac", kBinaryPrimitive, kInt32},
    {"rateSayac", kBinaryPrimitive, kInt32},
    {"updateIndex", kBinaryPrimitive, kInt32},
    {"language", kBinaryPrimitive, kInt32},
    {"rekind", kBinaryPrimitive, kInt32},
}};

// Size in bytes of the fixed-size primitive types; 0 for the ones this reader
// does not take (Char and Decimal have variable size, Null and String are not
// member types).
size_t PrimitiveSize(uint8_t type) {
    switch (type) {
        case 1:   // Boolean
        case 2:   // Byte
        case 10:  // SByte
            return 1;
        case 7:   // Int16
        case 14:  // UInt16
            return 2;
        case 8:   // Int32
        case 11:  // Single
        case 15:  // UInt32
            return 4;
        case 6:   // Double
        case 9:   // Int64
        case 12:  // TimeSpan
        case 13:  // DateTime
        case 16:  // UInt64
            return 8;
        default:
            return 0;
    }
}

// ---------------------------------------------------------------- writing

class Writer {
public:
    void Byte(uint8_t v) { out.push_back(v); }
    // Low byte first: 300 (0x12C) becomes 2C 01 00 00 and -1 becomes FF FF FF FF. The cast to
    // unsigned keeps the shifts free of sign bits.
    void Int32(int32_t v) {
        uint32_t u = static_cast<uint32_t>(v);
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(u >> (8 * i)));
    }
    // Writes the length seven bits at a time, lowest first, with the top bit set while more
    // follow. A length of 300 gives AC 02: 300 & 0x7F is 0x2C, marked with 0x80, and the remaining
    // 2 ends it. The do-while makes an empty string still write its single 0 byte.
    void String(std::string_view s) {
        uint64_t n = s.size();
        do {
            uint8_t b = n & 0x7F;
            n >>= 7;
            out.push_back(n ? static_cast<uint8_t>(b | 0x80) : b);
        } while (n);
        out.insert(out.end(), s.begin(), s.end());
    }
    std::vector<uint8_t> out;
};

// ---------------------------------------------------------------- reading

struct Value {
    // Separates an unset string from an empty one, since text is empty in both cases.
    bool isNull = true;
    std::string_view text;  // points into the input
    uint64_t raw = 0;       // primitive bits, little-endian
};

struct Member {
    std::string_view name;
    uint8_t binaryType = 0;
    uint8_t primitive = 0;
};

// Walks the input once, so an instance serves one Run. The views it keeps in data, strings and the
// member lists point into the caller's bytes, which must stay alive until Run returns; the
// finished record holds its own copies.
class Decoder {
public:
    explicit Decoder(std::string_view bytes) : data(bytes) {}

    std::optional<SaveKull> Run();
    const std::string& Error() const { return error; }

private:
    // Keeps the first reason only, so a caller that fails because a helper failed cannot overwrite
    // the more exact message. It returns false so that readers can write "return Fail(...)". The
    // byte reported is the start of the current record or value, not the exact byte that was
    // refused.
    bool Fail(const std::string& reason) {
        if (error.empty()) error = reason + " at byte " + std::to_string(mark);
        return false;
    }
    // Cannot wrap below zero: pos moves only after a check that enough bytes are left.
    size_t Remaining() const { return data.size() - pos; }

    bool Byte(uint8_t& v) {
        if (Remaining() < 1) return Fail("file ends early");
        v = static_cast<uint8_t>(data[pos++]);
        return true;
    }
    bool Int32(int32_t& v) {
        uint64_t raw = 0;
        if (!Fixed(4, raw)) return false;
        v = static_cast<int32_t>(static_cast<uint32_t>(raw));
        return true;
    }
    // Takes n up to 8, as a larger one would shift past the 64 bits of raw. Each char goes through
    // uint8_t first, otherwise a byte of 0x80 or more could be sign-extended and overwrite the
    // higher bytes. On failure pos stays where it was.
    bool Fixed(size_t n, uint64_t& raw) {
        if (Remaining() < n) return Fail("file ends early");
        raw = 0;
        for (size_t i = 0; i < n; ++i) raw |= uint64_t{static_cast<uint8_t>(data[pos + i])} << (8 * i);
        pos += n;
        return true;
    }
    // Length-prefixed string: 7 bits a byte, at most 5 bytes, at most 2^31 - 1.
    bool String(std::string_view& s) {
        uint64_t length = 0;
        // Reverses Writer::String: AC 02 gives 0x2C + (2 << 7) = 300. A fifth byte that still has
        // its top bit set is refused, so the shift stops at 28 and the sum fits easily in 64 bits.
        for (int i = 0;; ++i) {
            uint8_t b = 0;
            if (!Byte(b)) return false;
            length |= uint64_t{static_cast<uint8_t>(b & 0x7F)} << (7 * i);
            if (!(b & 0x80)) break;
            if (i == 4) return Fail("string length prefix is longer than 5 bytes");
        }
        // Five groups of seven bits can hold 35 bits, so a prefix of legal size may still exceed
        // the int32 range.
        if (length > 0x7FFFFFFF) return Fail("string length is out of range");
        // Must come before substr, which would quietly return a shorter string instead of failing.
        if (length > Remaining()) return Fail("string length " + std::to_string(length) + " exceeds the file");
        s = data.substr(pos, static_cast<size_t>(length));
        pos += static_cast<size_t>(length);
        return true;
    }
    // Covers classes and strings, which share one set of ids. Library ids are kept in a set of
    // their own, so a library and an object may both have id 2.
    bool NewObjectId(int32_t& id) {
        if (!Int32(id)) return false;
        if (id <= 0) return Fail("object id " + std::to_string(id) + " is not positive");
        if (!objectIds.insert(id).second) return Fail("object id " + std::to_string(id) + " is used twice");
        return true;
    }

    bool ReadLibrary();
    bool ReadClass();
    bool ReadStringValue(Value& v);
    bool TakeRecord(const std::vector<Member>& members, const std::vector<Value>& values);

    std::string_view data;
    size_t pos = 0;
    size_t mark = 0;  // start of the record being read, for messages
    std::string error;

    std::set<int32_t> libraryIds;
    std::set<int32_t> objectIds;
    // Holds string objects only, while objectIds also holds classes; the difference tells a
    // reference to a class from a reference to an id not yet seen.
    std::unordered_map<int32_t, std::string_view> strings;
    std::optional<SaveKull> record;
};

std::optional<SaveKull> Decoder::Run() {
    uint8_t type = 0;
    if (!Byte(type)) return std::nullopt;
    if (type != kHeaderRecord) {
        Fail("file does not start with a serialisation header (record type " + std::to_string(type) + ")");
        return std::nullopt;
    }
    // The two ids are read to get past them; only the version decides whether the file goes on.
    int32_t rootId = 0, headerId = 0, major = 0, minor = 0;
    if (!Int32(rootId) || !Int32(headerId) || !Int32(major) || !Int32(minor)) return std::nullopt;
    if (major != 1 || minor != 0) {
        Fail("unsupported format version " + std::to_string(major) + "." + std::to_string(minor));
        return std::nullopt;
    }
    for (;;) {
        mark = pos;
        if (!Byte(type)) {
            // Byte has already stored "file ends early", and Fail keeps the first reason, so it
            // has to be cleared for the clearer message to be stored.
            error.clear();
            Fail("file ends before the message end record");
            return std::nullopt;
        }
        bool ok = false;
        switch (type) {
            case kLibrary: ok = ReadLibrary(); break;
            case kClassWithMembersAndTypes: ok = ReadClass(); break;
            // Returning here is what makes bytes after the message end harmless to the result:
            // they are not looked at.
            case kMessageEnd:
                if (!record) {
                    Fail("file holds no SaveKull record");
                    return std::nullopt;
                }
                return record;
            default: ok = Fail("unexpected record type " + std::to_string(type)); break;
        }
        if (!ok) return std::nullopt;
    }
}

bool Decoder::ReadLibrary() {
    int32_t id = 0;
    std::string_view name;
    if (!Int32(id)) return false;
    if (id <= 0) return Fail("library id " + std::to_string(id) + " is not positive");
    if (!libraryIds.insert(id).second) return Fail("library id " + std::to_string(id) + " is used twice");
    return String(name);
}

// The description is stored by column: all names, then all binary types, then one primitive type
// for each primitive member, then the library id, and only then the values. Classes with other
// names are read in full too, because the record carries no total size to skip by and later
// members may refer to their strings.
bool Decoder::ReadClass() {
    int32_t id = 0, count = 0, libraryId = 0;
    std::string_view className;
    if (!NewObjectId(id) || !String(className) || !Int32(count)) return false;
    // Every member needs at least a name length byte and a type byte.
    if (count < 0 || static_cast<size_t>(count) > Remaining() / 2)
        return Fail("member count " + std::to_string(count) + " does not fit the file");
    std::vector<Member> members(static_cast<size_t>(count));
    for (Member& m : members)
        if (!String(m.name)) return false;
    for (Member& m : members) {
        if (!Byte(m.binaryType)) return false;
        if (m.binaryType != kBinaryPrimitive && m.binaryType != kBinaryString)
            return Fail("member type " + std::to_string(m.binaryType) + " is not supported");
    }
    // String members have no byte in this column, so skipping them keeps the rest aligned. A
    // canonical file has fourteen names but eight bytes here.
    for (Member& m : members) {
        if (m.binaryType != kBinaryPrimitive) continue;
        if (!Byte(m.primitive)) return false;
        // Refusing size 0 here guarantees that Fixed later gets 1, 2, 4 or 8.
        if (PrimitiveSize(m.primitive) == 0)
            return Fail("primitive type " + std::to_string(m.primitive) + " is not supported");
    }
    if (!Int32(libraryId)) return false;
    if (!libraryIds.count(libraryId))
        return Fail("class refers to library id " + std::to_string(libraryId) + " not declared before it");

    std::vector<Value> values(members.size());
    for (size_t i = 0; i < members.size(); ++i) {
        if (members[i].binaryType == kBinaryString) {
            if (!ReadStringValue(values[i])) return false;
        } else {
            mark = pos;
            values[i].isNull = false;
            if (!Fixed(PrimitiveSize(members[i].primitive), values[i].raw)) return false;
        }
    }
    // The first SaveKull wins; a later one is still read and checked for form, then dropped.
    if (className == "SaveKull" && !record) return TakeRecord(members, values);
    return true;
}

// A string member holds a new string, a null, or a reference to a string already read. With object
// 3 holding "Zav7", a reference to 3 yields the same view of the input. The lookup sees only what
// came earlier, so a forward reference fails.
bool Decoder::ReadStringValue(Value& v) {
    mark = pos;
    uint8_t type = 0;
    int32_t id = 0;
    if (!Byte(type)) return false;
    switch (type) {
        case kStringObject:
            if (!NewObjectId(id) || !String(v.text)) return false;
            v.isNull = false;
            strings.emplace(id, v.text);
            return true;
        case kNullObject:
            v.isNull = true;
            return true;
        case kMemberReference: {
            if (!Int32(id)) return false;
            auto it = strings.find(id);
            if (it == strings.end()) {
                if (objectIds.count(id)) return Fail("reference to object " + std::to_string(id) + ", not a string");
                return Fail("reference to object " + std::to_string(id) + " not seen before");
            }
            v.isNull = false;
            v.text = it->second;
            return true;
        }
        default:
            return Fail("unexpected record type " + std::to_string(type) + " for a string member");
    }
}

// Matches by name, so the file may order members differently or carry extra ones. The record is
// assigned only after all members have been found with the right types, so a failure leaves
// nothing half-filled.
bool Decoder::TakeRecord(const std::vector<Member>& members, const std::vector<Value>& values) {
    // The braces set every pointer to null, which the duplicate and missing checks below rely on.
    std::array<const Value*, kMembers.size()> found{};
    for (size_t k = 0; k < kMembers.size(); ++k) {
        const MemberInfo& want = kMembers[k];
        // Runs on after a match so that a second member of the same name is noticed.
        for (size_t i = 0; i < members.size(); ++i) {
            if (members[i].name != want.name) continue;
            if (found[k]) return Fail("SaveKull has member " + std::string(want.name) + " twice");
            if (members[i].binaryType != want.binaryType ||
                (want.binaryType == kBinaryPrimitive && members[i].primitive != want.primitive))
                return Fail("SaveKull member " + std::string(want.name) + " has an unexpected type");
            found[k] = &values[i];
        }
        if (!found[k]) return Fail("SaveKull lacks member " + std::string(want.name));
    }
    auto text = [&](size_t k) -> std::optional<std::string> {
        if (found[k]->isNull) return std::nullopt;
        return std::string(found[k]->text);
    };
    auto int32 = [&](size_t k) { return static_cast<int32_t>(static_cast<uint32_t>(found[k]->raw)); };
    SaveKull r;
    r.savedUsername = text(0);
    r.savedEmail = text(1);
    r.savedPassword = text(2);
    r.userid = text(3);
    r.vikingDate2 = text(4);
    r.rateDate = text(5);
    // Any nonzero byte counts as true, and Encode writes it back as 1.
    r.yeniOyuncus = found[6]->raw != 0;
    r.isSoundsOnS = found[7]->raw != 0;
    r.proPicInd2 = int32(8);
    r.girisRekSayac = int32(9);
    r.rateSayac = int32(10);
    r.updateIndex = int32(11);
    r.language = int32(12);
    r.rekind = int32(13);
    record = std::move(r);
    return true;
}

}  // namespace

// The order of the writes must mirror what Run and ReadClass expect. The root id in the header is
// the class object's id, so it has to change together with kClassId.
std::vector<uint8_t> Encode(const SaveKull& r) {
    Writer w;
    w.Byte(kHeaderRecord);
    w.Int32(1);   // root object id
    w.Int32(-1);  // header id
    w.Int32(1);   // major version
    w.Int32(0);   // minor version

    w.Byte(kLibrary);
    w.Int32(kLibraryId);
    w.String(kLibraryName);

    w.Byte(kClassWithMembersAndTypes);
    w.Int32(kClassId);
    w.String("SaveKull");
    w.Int32(static_cast<int32_t>(kMembers.size()));
    for (const MemberInfo& m : kMembers) w.String(m.name);
    for (const MemberInfo& m : kMembers) w.Byte(m.binaryType);
    for (const MemberInfo& m : kMembers)
        if (m.binaryType == kBinaryPrimitive) w.Byte(m.primitive);
    w.Int32(kLibraryId);

    // A string equal to one already written becomes a reference to it.
    std::map<std::string, int32_t, std::less<>> written;
    int32_t nextId = kFirstStringId;
    // Unset gives a null record, while an empty string is an ordinary string object of length 0.
    // If savedUsername and savedEmail are both "Zav7", the first becomes object 3, the second a
    // reference to 3, and the next new string gets id 4.
    auto text = [&](const std::optional<std::string>& s) {
        if (!s) {
            w.Byte(kNullObject);
            return;
        }
        if (auto it = written.find(*s); it != written.end()) {
            w.Byte(kMemberReference);
            w.Int32(it->second);
            return;
        }
        w.Byte(kStringObject);
        w.Int32(nextId);
        w.String(*s);
        written.emplace(*s, nextId++);
    };
    text(r.savedUsername);
    text(r.savedEmail);
    // The null still has to be written: values carry no names, so leaving it out would shift each
    // later value onto the wrong member.
    text(std::nullopt);  // the password lives in protected storage
    text(r.userid);
    text(r.vikingDate2);
    text(r.rateDate);
    w.Byte(r.yeniOyuncus ? 1 : 0);
    w.Byte(r.isSoundsOnS ? 1 : 0);
    w.Int32(0);  // proPicInd2
    w.Int32(r.girisRekSayac);
    w.Int32(r.rateSayac);
    w.Int32(0);  // updateIndex
    w.Int32(r.language);
    w.Int32(r.rekind);

    w.Byte(kMessageEnd);
    // A member of a local object is not moved implicitly on return; without the move the buffer
    // would be copied.
    return std::move(w.out);
}

// The result owns its strings, so the caller may drop the bytes afterwards. On success why is left
// untouched.
std::optional<SaveKull> Decode(std::string_view bytes, std::string* why) {
    Decoder d(bytes);
    std::optional<SaveKull> r = d.Run();
    if (!r && why) *why = d.Error();
    return r;
}

}  // namespace profile
