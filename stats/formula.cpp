// The fast implementation of the rewriting. It keeps every step of the
// direct one (formula_reference.cpp) and its exact output, but does the part
// that depends on the text alone only once per formula text: the split into
// terms, which term is arithmetic, which clause a term is (found by keyword,
// not by eighteen regular expressions), and the same for every argument and
// nested term. Each calculation then walks that plan, taking the same
// rewriting steps in the same order (the step count and its cap, the random
// draws and the reads of stats and variables happen at calculation time).
// What it hands the evaluator are tokens rather than text, and a step whose
// tokens never change shape runs as a program made once (see PlanStep).
#include "stats/formula.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <deque>
#include <iterator>
#include <memory>
#include <memory_resource>
#include <mutex>
#include <new>
#include <string>
#include <string_view>
#include <vector>

#include <sanitizer/asan_interface.h>

#include "platform/framework/expression.h"
#include "stats/formula_clauses.h"
#include "stats/stats.h"

namespace Korvane::Stats {

namespace {

Formula::Implementation implementation = Formula::Implementation::Fast;

struct Term {
    std::string_view text;
    char operation;  // '+', '-', '*', '/' or 0
    bool needsEvaluation;
};

struct Plan;

using Token = platform::Expression::Token;

// Fields written in place: a copy of a freshly built token would wait for
// smaller stores to land.
inline void Push(std::vector<Token>& tokens, char kind, double value = 0.0) {
    Token& token = tokens.emplace_back();
    token.kind = kind;
    token.value = value;
}

// One piece of a rewritten text.
struct Piece {
    enum class Kind : uint8_t { Char, Math, Value, Whole, Text };
    Kind kind;
    char c = 0;
    float value = 0.0f;
    int whole = 0;
    const Plan* math = nullptr;
    uint32_t offset = 0, length = 0;  // Text: a range of the sink's text
};

// Buffers of one nesting level of rewriting. A level is entered by every
// evaluated argument and by every calculation (nested ones run from inside a
// clause), so a level's buffers are never touched by the steps below it.
struct Level {
    std::string output;    // a rewritten text to evaluate
    std::string argument;  // a clause's name argument being rewritten
    std::vector<Piece> pieces;
    std::string text;      // the pieces' texts
    std::vector<Token> tokens;
};

struct Levels {
    std::vector<std::unique_ptr<Level>> levels;  // levels stay in place as the pool grows
    size_t depth = 0;
};

Levels pool;

class EnterLevel {
public:
    EnterLevel() {
        if (pool.levels.size() <= pool.depth) pool.levels.push_back(std::make_unique<Level>());
        level = pool.levels[pool.depth++].get();
    }
    ~EnterLevel() { --pool.depth; }
    EnterLevel(const EnterLevel&) = delete;
    EnterLevel& operator=(const EnterLevel&) = delete;
    Level& operator*() const { return *level; }
    Level* operator->() const { return level; }

private:
    Level* level;
};

// Whitespace as the regular expressions' \s sees it in the classic locale.
bool IsSpace(char c);
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

struct CharTable {
    bool math[256] = {};
    bool name[256] = {};
    bool split[256] = {};  // what the split into terms looks at
    bool operation[256] = {};
    bool space[256] = {};
    constexpr CharTable() {
        for (const char c : std::string_view("+-*/()[]")) split[static_cast<unsigned char>(c)] = true;
        for (const char c : std::string_view("+-*/")) operation[static_cast<unsigned char>(c)] = true;
        for (const char c : std::string_view(" \t\n\v\f\r")) space[static_cast<unsigned char>(c)] = true;
        for (const char c : std::string_view("0123456789+-/*.()")) math[static_cast<unsigned char>(c)] = true;
        for (int c = 'a'; c <= 'z'; ++c) name[c] = true;
        for (int c = 'A'; c <= 'Z'; ++c) name[c] = true;
        for (int c = '0'; c <= '9'; ++c) name[c] = true;
        name[static_cast<unsigned char>('-')] = true;
        name[static_cast<unsigned char>('/')] = true;
    }
};
constexpr CharTable kChars;

bool IsSpace(char c) { return kChars.space[static_cast<unsigned char>(c)]; }

// Parts of a view known to lie inside it (substr checks the bounds and can
// throw; planning takes thousands of these for a long text).
std::string_view Part(std::string_view text, size_t from, size_t count) { return {text.data() + from, count}; }
std::string_view Rest(std::string_view text, size_t from) { return {text.data() + from, text.size() - from}; }

bool IsMathExpression(std::string_view content) {
    bool digit = false;
    for (const char c : content) {
        if (!kChars.math[static_cast<unsigned char>(c)]) return false;
        digit = digit || IsDigit(c);
    }
    return digit;
}

bool IsVarName(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text)
        if (!kChars.name[static_cast<unsigned char>(c)]) return false;
    return true;
}

// The text being planned, indexed once as a whole: a deeply nested text
// would otherwise be scanned again at every level of its plan (short texts
// too are indexed: it costs them about what scanning does). Every view
// planned lies in that text, except the "0" a leading minus reads as (which
// never needs the index; views elsewhere are scanned by themselves).
class TextIndex {
public:
    static constexpr uint32_t kNone = UINT32_MAX;

    // One pass over the characters that count (brackets, operators,
    // whitespace, commas), found by the C library's search, then one back
    // over what it recorded: what a plan asks of any part of the text is
    // then a look-up or two, however deeply that part lies.
    void Build(const std::string& text) {
        const size_t n = text.size();
        base = text.data();
        size = n;
        const auto N = static_cast<uint32_t>(n);
        Reserve(n);
        Record* const records = this->records.get();
        uint32_t* const slots = slot.get();
        std::memset(mathEnd.get(), 0xFF, (n + 1) * sizeof(uint32_t));  // kNone: not looked at yet
        std::memset(digitFrom.get(), 0xFF, (n + 1) * sizeof(uint32_t));
        // Open brackets by the split's rules ('(' and '[' open, a closer
        // closes the innermost open bracket when it is of its kind), by the
        // argument cut's (a closer closes the innermost of either kind), and
        // counting parentheses only.
        uint32_t* const split = stacks.get();
        uint32_t* const any = split + room;
        uint32_t* const parens = any + room;
        uint32_t splitTop = 0, anyTop = 0, parenTop = 0;
        uint32_t k = 0, operators = 0, lastBracket = 0;
        for (uint32_t i = 0;; ++i) {
            i += static_cast<uint32_t>(std::strcspn(base + i, kRecorded));
            const char c = base[i];
            if (c == '\0') {  // the end, or a '\0' inside the text (an ordinary character)
                if (i >= N) break;
                continue;
            }
            slots[i] = k;
            Record& r = records[k++];
            r.pos = i;
            r.operatorsBefore = operators;
            r.lastBracket = lastBracket;
            r.close = r.counted = r.parenClose = kNone;
            switch (c) {
                case '+':
                case '-':
                case '*':
                case '/':
                    ++operators;
                    break;
                case '(':
                    parens[parenTop++] = k - 1;
                    [[fallthrough]];
                case '[':
                    split[splitTop++] = k - 1;
                    any[anyTop++] = k - 1;
                    break;
                case ')':
                    if (parenTop != 0) records[parens[--parenTop]].parenClose = i;
                    [[fallthrough]];
                case ']':
                    if (splitTop != 0 && base[records[split[splitTop - 1]].pos] == (c == ')' ? '(' : '['))
                        records[split[--splitTop]].close = k - 1;
                    if (anyTop != 0) records[any[--anyTop]].counted = k - 1;
                    if (c == ']') lastBracket = i + 1;
                    break;
                default:  // whitespace, ','
                    break;
            }
        }
        slots[n] = k;
        Record& end = records[k];
        end.pos = N;
        end.operatorsBefore = operators;
        end.lastBracket = lastBracket;
        end.nextOperator = end.nextCut = end.nextBlank = end.nextComma = N;
        for (uint32_t at = k; at-- > 0;) {
            Record& r = records[at];
            const Record& next = records[at + 1];
            r.nextOperator = next.nextOperator;
            r.nextCut = next.nextCut;
            r.nextBlank = next.nextBlank;
            r.nextComma = next.nextComma;
            switch (base[r.pos]) {
                case '+':
                case '-':
                case '*':
                case '/':
                    r.nextOperator = r.pos;
                    break;
                case '(':
                case '[':
                    // What lies inside the bracket is deeper than where it opens.
                    r.nextOperator = r.close == kNone ? N : records[r.close + 1].nextOperator;
                    r.nextCut = r.counted == kNone ? N : records[r.counted + 1].nextCut;
                    break;
                case ',':
                    r.nextComma = r.nextCut = r.pos;
                    break;
                case ')':
                case ']':
                    break;
                default:  // whitespace
                    r.nextBlank = r.pos;
                    break;
            }
        }
    }
    // Done with the text; the room is kept for the next one unless it is
    // large (a text of more than 64 KiB is not kept around for).
    void Clear() {
        base = nullptr, size = 0;
        if (room > kKeptRoom) {
            room = 0;
            records.reset(), slot.reset(), mathEnd.reset(), digitFrom.reset(), stacks.reset();
        }
    }

    // The offset of `view` in the indexed text, or npos when it lies elsewhere
    // (or no text is indexed).
    size_t Offset(std::string_view view) const {
        const auto from = reinterpret_cast<uintptr_t>(base), at = reinterpret_cast<uintptr_t>(view.data());
        if (!base || at < from || at + view.size() > from + size) return std::string_view::npos;
        return static_cast<size_t>(at - from);
    }

    // The split into terms of `text` from `start` on (see SplitClauses); false
    // for text that lies elsewhere (it is then scanned by itself). A scan of
    // `text` alone keeps, of the brackets the whole text has open at each
    // position, those opened since the fewest were open: an operator splits
    // `text` where no fewer brackets are open than anywhere before it in
    // `text`, and the records link each position to the next such operator.
    bool Split(std::string_view text, size_t start, std::vector<Term>& terms) const {
        const size_t at = Offset(text);
        if (at == std::string_view::npos) return false;
        const size_t from = at + start, end = at + text.size();
        const Record* const records = this->records.get();
        const Record& first = records[Rank(from)];
        uint32_t before = first.operatorsBefore;
        size_t termStart = from;
        for (uint32_t i = first.nextOperator; i < end;) {
            const uint32_t k = slot[i];
            const Record& op = records[k];
            terms.push_back({Part(text, termStart - at, i - termStart), base[i], op.operatorsBefore != before});
            termStart = i + 1;
            before = op.operatorsBefore + 1;
            i = records[k + 1].nextOperator;
        }
        terms.push_back({Rest(text, termStart - at), 0, records[Rank(end)].operatorsBefore != before});
        return true;
    }

    // Where a whole-number clause's argument [from, end) is cut: the commas
    // outside brackets, where a closer closes any bracket. True for exactly
    // one such comma (at `cut`).
    bool OneCut(size_t from, size_t end, uint32_t& cut) const {
        cut = records[Rank(from)].nextCut;
        return cut < end && records[slot[cut] + 1].nextCut >= end;
    }

    // The ')' that closes the '(' at `at`, counting parentheses only (kNone: none).
    uint32_t ParenClose(size_t at) const { return records[slot[at]].parenClose; }
    // One past the last ']' before i; 0 for none.
    uint32_t LastBracket(size_t i) const { return records[Rank(i)].lastBracket; }
    // The first whitespace and the first ',' at or after i (the size: none).
    uint32_t NextBlank(size_t i) const { return records[Rank(i)].nextBlank; }
    uint32_t NextComma(size_t i) const { return records[Rank(i)].nextComma; }

    // IsMathExpression for [at, at + count): where the run of arithmetic
    // characters from `at` ends, and where the first digit of that run is,
    // are each looked for once for every position of the run.
    bool IsMath(size_t at, size_t count) const {
        if (count == 0) return false;
        if (RunEnd(mathEnd.get(), at, kMathChars) < at + count) return false;
        return RunEnd(digitFrom.get(), at, kMathSigns) < at + count;
    }

private:
    static constexpr const char* kMathChars = "0123456789+-/*.()";
    static constexpr const char* kMathSigns = "+-/*.()";  // the arithmetic characters but the digits
    static constexpr const char* kRecorded = "+-*/()[] \t\n\v\f\r,";
    static constexpr size_t kKeptRoom = size_t{1} << 16;
    struct Record {
        uint32_t pos;
        uint32_t operatorsBefore;  // operators in [0, pos)
        uint32_t lastBracket;      // one past the last ']' before pos; 0 for none
        uint32_t parenClose;       // a '(': the ')' closing it, counting parentheses only
        // An opening bracket: the record of the closer that closes it, by the
        // split's rules and by the argument cut's (see Build); kNone: never.
        uint32_t close, counted;
        // From pos on: the first operator where no fewer brackets are open
        // (by the split's rules) than anywhere from pos to it, the first
        // comma likewise by the cut's rules, the first whitespace, the first
        // ','; the size for none.
        uint32_t nextOperator, nextCut, nextBlank, nextComma;
    };
    // The record of the first recorded character at or after i (the last
    // record, at the size, for none).
    uint32_t Rank(size_t i) const {
        for (;;) {
            i += std::strcspn(base + i, kRecorded);
            if (base[i] != '\0' || i >= size) return slot[i];
            ++i;
        }
    }
    // Where the run of characters of `set` from `at` ends, remembered in
    // `ends` for every position of the run.
    uint32_t RunEnd(uint32_t* ends, size_t at, const char* set) const {
        if (ends[at] == kNone) {
            const size_t end = at + std::strspn(base + at, set);
            if (end == at) ends[at] = static_cast<uint32_t>(at);
            else Fill(ends, at, end, static_cast<uint32_t>(end));
        }
        return ends[at];
    }
    void Reserve(size_t n) {
        if (n + 2 <= room) return;
        room = std::max(n + 2, 2 * room);
        records.reset(new Record[room]);
        slot.reset(new uint32_t[room]);
        mathEnd.reset(new uint32_t[room]);
        digitFrom.reset(new uint32_t[room]);
        stacks.reset(new uint32_t[3 * room]);
    }
    // Positions [from, to) get `value`: one written, then copied in doubling runs.
    static void Fill(uint32_t* p, size_t from, size_t to, uint32_t value) {
        p[from] = value;
        for (size_t have = 1, want = to - from; have < want;) {
            const size_t more = std::min(have, want - have);
            std::memcpy(p + from + have, p + from, more * sizeof(uint32_t));
            have += more;
        }
    }

    const char* base = nullptr;
    size_t size = 0;
    // Room for a text of up to room - 2 characters, kept for the next texts:
    // the records in the order of the text and one at its size; by
    // position, the record of a recorded character (only those are written)
    // and the ends of runs that IsMath has looked at; the bracket stacks.
    size_t room = 0;
    std::unique_ptr<Record[]> records;
    std::unique_ptr<uint32_t[]> slot, mathEnd, digitFrom, stacks;
};

TextIndex planning;  // the text Recompile is planning

// Room reused from one plan to the next while a step is planned.
struct Scratch {
    std::vector<Term> terms;
    std::vector<Token> tokens;
    std::vector<const Plan*> slots;
    std::string stack;
};
Scratch scratch;

// Where the '(' that `text` begins with closes.
size_t MatchingParenthesis(std::string_view text) {
    if (const size_t at = planning.Offset(text); at != std::string_view::npos) {
        const uint32_t close = planning.ParenClose(at);
        return close != TextIndex::kNone && close < at + text.size() ? close - at : std::string_view::npos;
    }
    int depth = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '(') ++depth;
        else if (text[i] == ')' && --depth == 0) return i;
    }
    return std::string_view::npos;
}

std::string_view WithoutEnclosingParentheses(std::string_view text) {
    while (text.size() > 1 && text[0] == '(' && MatchingParenthesis(text) == text.size() - 1)
        text = Part(text, 1, text.size() - 2);
    return text;
}

void SplitClauses(std::string_view text, std::vector<Term>& terms) {
    terms.clear();
    text = WithoutEnclosingParentheses(text);
    size_t start = 0;
    if (text.size() > 1 && text[0] == '-') {
        // A leading minus reads as "0-".
        terms.push_back({"0", '-', false});
        start = 1;
    }
    if (planning.Split(text, start, terms)) {
        for (Term& term : terms) term.text = WithoutEnclosingParentheses(term.text);
        return;
    }
    char stackInline[32];
    std::string& stackSpill = scratch.stack;
    stackSpill.clear();
    size_t stackSize = 0;
    auto push = [&](char c) {
        if (stackSize < sizeof stackInline) stackInline[stackSize] = c;
        else stackSpill.push_back(c);
        ++stackSize;
    };
    auto top = [&]() { return stackSize <= sizeof stackInline ? stackInline[stackSize - 1] : stackSpill.back(); };
    auto pop = [&]() {
        if (stackSize > sizeof stackInline) stackSpill.pop_back();
        --stackSize;
    };

    size_t termStart = start;
    bool needsEvaluation = false;
    for (size_t i = start; i < text.size(); ++i) {
        const char c = text[i];
        if (!kChars.split[static_cast<unsigned char>(c)]) continue;
        switch (c) {
            case '+':
            case '-':
            case '*':
            case '/':
                if (stackSize != 0) {
                    needsEvaluation = true;
                } else {
                    terms.push_back({Part(text, termStart, i - termStart), c, needsEvaluation});
                    termStart = i + 1;
                    needsEvaluation = false;
                }
                break;
            case '(':
            case '[':
                push(c);
                break;
            case ')':
            case ']':
                if (stackSize != 0 && top() == (c == ')' ? '(' : '[')) pop();
                break;
            default:
                break;
        }
    }
    terms.push_back({Rest(text, termStart), 0, needsEvaluation});
    for (Term& term : terms) term.text = WithoutEnclosingParentheses(term.text);
}

enum class Kind {
    This, Stat, Attr, StatOther, AttrOther, Local, LocalOther, Global, Rand, Dice, Chance,
    Min, Max, Round, Floor, Ceil, TableRise, Table
};

struct Keyword {
    std::string_view opening;  // keyword with its '['
    Kind kind;
    bool twoArguments;
};

// No opening is a prefix of another, so at most one can match a term and the
// order of the clause table decides nothing here: they are kept by first
// letter, and a term is held against those of its own first letter only.
constexpr Keyword kKeywords[] = {
    {"attr[", Kind::Attr, false},          {"attr:other[", Kind::AttrOther, false},
    {"chance[", Kind::Chance, false},      {"ceil[", Kind::Ceil, false},
    {"dice[", Kind::Dice, true},           {"floor[", Kind::Floor, false},
    {"global[", Kind::Global, false},      {"local[", Kind::Local, false},
    {"local:other[", Kind::LocalOther, false}, {"min[", Kind::Min, true},
    {"max[", Kind::Max, true},             {"rand[", Kind::Rand, true},
    {"round[", Kind::Round, false},        {"stat[", Kind::Stat, false},
    {"stat:other[", Kind::StatOther, false}, {"table:rise[", Kind::TableRise, false},
    {"table[", Kind::Table, false},
};

// The keywords of each first letter: kKeywords[from[c], to[c]).
struct KeywordsByLetter {
    uint8_t from[256] = {};
    uint8_t to[256] = {};
    constexpr KeywordsByLetter() {
        for (size_t i = 0; i < std::size(kKeywords); ++i) {
            const auto c = static_cast<unsigned char>(kKeywords[i].opening[0]);
            if (from[c] == to[c]) from[c] = static_cast<uint8_t>(i);
            to[c] = static_cast<uint8_t>(i + 1);
        }
    }
};
constexpr KeywordsByLetter kByLetter;

// What one rewriting step (ParseFormula) of one text does, known ahead.
struct Step;

// A formula's plan lives in one arena, its compiled formula's (planning a
// text then costs a handful of allocations, not several for every term):
// steps, their terms and the terms' tokens are placed there, and only
// destroyed when the plan goes, never freed one by one.
std::pmr::memory_resource* arena = nullptr;  // the arena of the plan being made

template <class T>
T* Place(size_t count) {
    return static_cast<T*>(arena->allocate(count * sizeof(T), alignof(T)));
}

// A run of elements in the arena.
template <class T>
struct Placed {
    T* first = nullptr;
    uint32_t count = 0;
    T* begin() const { return first; }
    T* end() const { return first + count; }
    T* data() const { return first; }
    size_t size() const { return count; }
};

template <class T>
Placed<const T> Copy(const T* from, size_t count) {
    T* to = Place<T>(count);
    std::uninitialized_copy_n(from, count, to);
    return {to, static_cast<uint32_t>(count)};
}

struct DestroyStep {
    void operator()(Step* step) const;
};
using StepPtr = std::unique_ptr<Step, DestroyStep>;

struct Plan {
    enum class What { Math, Clause, Nested, Dropped };
    What what = What::Dropped;
    std::string_view text;  // the term (Math: appended in parentheses)
    char operation = 0;
    Kind kind = Kind::This;
    std::string_view name;              // a plain-name argument
    std::string_view clause;            // the matched clause text (for errors)
    StepPtr arguments[2];                // rewritten arguments; the nested term
    Placed<const Token> tokens;          // Math: the term in parentheses, as tokens
    // A stat clause's record as last looked up, on which stats component.
    struct Resolved {
        const Stats* who = nullptr;
        uint64_t generation = 0;
        RuntimeStatData* record = nullptr;
    };
    mutable Resolved resolved;
};

struct Step {
    Step() = default;
    Step(const Step&) = delete;
    Step& operator=(const Step&) = delete;
    ~Step() { std::destroy(terms.begin(), terms.end()); }

    bool empty = false;
    bool mayWriteText = false;  // a variable clause may write text that is no number
    Placed<Plan> terms;
    // A step whose terms are arithmetic or clauses that each yield one number
    // (this[value], and stat, attr and their :other forms with a plain name)
    // is evaluated by a program made once: its tokens are always the same,
    // with the clause values as operands, read in term order into `slots`.
    static constexpr size_t kMaxSlots = 16;
    bool planned = false;
    platform::Expression::Program program;
    Placed<const Plan* const> slots;
};

void DestroyStep::operator()(Step* step) const { step->~Step(); }

StepPtr NewStep() { return StepPtr(new (Place<Step>(1)) Step); }

void PlanStep(Step& step) {
    if (step.empty || step.mayWriteText) return;
    std::vector<Token>& tokens = scratch.tokens;
    std::vector<const Plan*>& slots = scratch.slots;
    tokens.clear();
    slots.clear();
    for (const Plan& plan : step.terms) {
        switch (plan.what) {
            case Plan::What::Math:
                tokens.insert(tokens.end(), plan.tokens.begin(), plan.tokens.end());
                break;
            case Plan::What::Clause: {
                const bool oneNumber = plan.kind == Kind::This ||
                                       ((plan.kind == Kind::Stat || plan.kind == Kind::Attr ||
                                         plan.kind == Kind::StatOther || plan.kind == Kind::AttrOther) &&
                                        !plan.arguments[0]);
                if (!oneNumber) return;
                Token slot{'v'};
                slot.slot = static_cast<uint32_t>(slots.size());
                tokens.push_back(slot);
                slots.push_back(&plan);
                break;
            }
            case Plan::What::Nested: return;
            case Plan::What::Dropped: continue;  // with its operator
        }
        if (plan.operation != 0) tokens.push_back({plan.operation});
    }
    if (slots.size() > Step::kMaxSlots) return;
    step.program.Compile(tokens.data(), tokens.size());  // a malformed one runs to 0, as its text would
    step.slots = Copy(slots.data(), slots.size());
    step.planned = true;
}

StepPtr Compile(std::string_view text);
Placed<const Token> LexMath(std::string_view content);

// Recognises the clause at the start of `content`; false when none matches.
bool Recognise(std::string_view content, Plan& plan) {
    if (content.substr(0, 11) == "this[value]") {
        plan.kind = Kind::This;
        return true;
    }
    const Keyword* keyword = nullptr;
    const auto letter = static_cast<unsigned char>(content.empty() ? '\0' : content[0]);
    for (size_t i = kByLetter.from[letter]; i < kByLetter.to[letter]; ++i) {
        const Keyword& k = kKeywords[i];
        if (content.size() > k.opening.size() && content.substr(0, k.opening.size()) == k.opening) {
            keyword = &k;
            break;
        }
    }
    if (!keyword) return false;

    // The bracket's argument runs over non-space characters up to the last
    // ']' they reach; the clause needs at least one character inside (and,
    // with two arguments, a comma with a character on either side).
    const size_t inside = keyword->opening.size();
    const size_t at = planning.Offset(content);
    size_t end = inside;
    size_t close = std::string_view::npos;
    if (at != std::string_view::npos) {
        end = std::min<size_t>(planning.NextBlank(at + inside) - at, content.size());
        const uint32_t last = end >= inside + 2 ? planning.LastBracket(at + end) : 0;
        if (last != 0 && last - 1 >= at + inside + 1) close = last - 1 - at;
    } else {
        while (end < content.size() && !IsSpace(content[end])) ++end;
        for (size_t j = end; j-- > inside + 1;) {
            if (content[j] == ']') {
                close = j;
                break;
            }
        }
    }
    if (close == std::string_view::npos) return false;
    if (keyword->twoArguments) {
        bool comma = false;
        if (at != std::string_view::npos) comma = close >= inside + 3 && planning.NextComma(at + inside + 1) + 2 <= at + close;
        else
            for (size_t c = inside + 1; c + 2 <= close && !comma; ++c) comma = content[c] == ',';
        if (!comma) return false;
    }
    const std::string_view argument = Part(content, inside, close - inside);
    plan.kind = keyword->kind;
    plan.clause = Part(content, 0, close + 1);

    switch (keyword->kind) {
        case Kind::Stat:
        case Kind::Attr:
        case Kind::StatOther:
        case Kind::AttrOther:
        case Kind::Local:
        case Kind::LocalOther:
        case Kind::Global:
            // A plain name is itself; anything else is rewritten and the text is the name.
            if (IsVarName(argument)) plan.name = argument;
            else plan.arguments[0] = Compile(argument);
            break;
        case Kind::Rand:
        case Kind::Dice:
        case Kind::Min:
        case Kind::Max: {
            // Cut at commas outside brackets; anything but two pieces reads as two empty texts.
            std::string_view pieces[2];
            if (at != std::string_view::npos) {
                const size_t from = at + inside;
                if (uint32_t cut = 0; planning.OneCut(from, from + argument.size(), cut)) {
                    pieces[0] = Part(argument, 0, cut - from);
                    pieces[1] = Rest(argument, cut - from + 1);
                }
                plan.arguments[0] = Compile(pieces[0]);
                plan.arguments[1] = Compile(pieces[1]);
                break;
            }
            size_t count = 1, start = 0;
            int depth = 0;
            for (size_t i = 0; i < argument.size(); ++i) {
                const char c = argument[i];
                if (c == '(' || c == '[') ++depth;
                else if ((c == ')' || c == ']') && depth > 0) --depth;
                else if (c == ',' && depth == 0) {
                    if (count <= 2) pieces[count - 1] = Part(argument, start, i - start);
                    ++count;
                    start = i + 1;
                }
            }
            if (count == 2) pieces[1] = Rest(argument, start);
            else pieces[0] = pieces[1] = std::string_view();
            plan.arguments[0] = Compile(pieces[0]);
            plan.arguments[1] = Compile(pieces[1]);
            break;
        }
        default:
            plan.arguments[0] = Compile(argument);
            break;
    }
    return true;
}

StepPtr Compile(std::string_view text) {
    StepPtr step = NewStep();
    if (text.empty()) {
        step->empty = true;
        return step;
    }
    SplitClauses(text, scratch.terms);
    // Taken out of the scratch room before planning the terms reuses it.
    const Placed<const Term> terms = Copy(scratch.terms.data(), scratch.terms.size());
    step->terms = {Place<Plan>(terms.size()), 0};
    for (size_t i = 0; i < terms.size(); ++i) {
        const Term& term = terms.data()[i];
        Plan& plan = *new (step->terms.first + i) Plan;
        ++step->terms.count;
        plan.text = term.text;
        plan.operation = term.operation;
        if (const size_t at = planning.Offset(term.text);
            at != std::string_view::npos ? planning.IsMath(at, term.text.size()) : IsMathExpression(term.text)) {
            plan.what = Plan::What::Math;
            plan.tokens = LexMath(term.text);
        }
        else if (!term.needsEvaluation || terms.size() == 1)
            plan.what = Recognise(term.text, plan) ? Plan::What::Clause : Plan::What::Dropped;
        else {
            plan.what = Plan::What::Nested;
            plan.arguments[0] = Compile(term.text);
        }
        if (plan.what == Plan::What::Clause &&
            (plan.kind == Kind::Local || plan.kind == Kind::LocalOther || plan.kind == Kind::Global))
            step->mayWriteText = true;
        if (plan.what == Plan::What::Nested && plan.arguments[0]->mayWriteText) step->mayWriteText = true;
    }
    PlanStep(*step);
    return step;
}

// --- Evaluating without text --------------------------------------------------
//
// A calculation's rewritten text is made of the plan's arithmetic terms,
// operators, parentheses and the numbers the clauses write. Instead of
// writing it out and reading it back, the fast path keeps those pieces and
// evaluates them with the evaluator's own grammar and arithmetic (see
// platform/framework/expression.h): the same tokens, the same doubles (a
// number reads back from its written digits), the same order of operations
// and the same verdict on malformed input (0 for the whole). A piece that is
// not a number (a variable holding text) cannot be represented so; the
// pieces are then written out and the evaluator reads the text after all.


// Tokens of "(" + content + ")" for an arithmetic term; one unreadable token
// for a term the evaluator would reject.
Placed<const Token> LexMath(std::string_view content) {
    std::vector<Token>& tokens = scratch.tokens;
    tokens.assign(1, Token{'('});
    if (!platform::Expression::Lex(content, tokens)) tokens.assign(1, Token{'x'});
    else tokens.push_back({')'});
    return Copy(tokens.data(), tokens.size());
}

// Where a rewriting step writes: text, or pieces.
struct TextSink {
    std::string& out;
    void Char(char c) { out += c; }
    void Math(const Plan& plan) {
        out += '(';
        out += plan.text;
        out += ')';
    }
    void Value(float v) { AppendInvariant(out, v); }
    void Whole(int v) { AppendInvariant(out, v); }
    void Text(std::string_view text) { out += text; }
};

struct PieceSink {
    std::vector<Piece>& pieces;
    std::string& text;
    bool hasText = false;
    void Char(char c) { pieces.push_back({Piece::Kind::Char, c}); }
    void Math(const Plan& plan) {
        Piece p{Piece::Kind::Math};
        p.math = &plan;
        pieces.push_back(p);
    }
    void Value(float v) {
        Piece p{Piece::Kind::Value};
        p.value = v;
        pieces.push_back(p);
    }
    void Whole(int v) {
        Piece p{Piece::Kind::Whole};
        p.whole = v;
        pieces.push_back(p);
    }
    void Text(std::string_view t) {
        Piece p{Piece::Kind::Text};
        p.offset = static_cast<uint32_t>(text.size());
        p.length = static_cast<uint32_t>(t.size());
        text += t;
        pieces.push_back(p);
        hasText = true;
    }
};

void PushValue(std::vector<Token>& tokens, float value);
void PushWhole(std::vector<Token>& tokens, int value);

// Straight to tokens, for steps that write numbers only.
struct TokenSink {
    std::vector<Token>& tokens;
    void Char(char c) { Push(tokens, c); }
    void Math(const Plan& plan);
    void Value(float v) { PushValue(tokens, v); }
    void Whole(int v) { PushWhole(tokens, v); }
    void Text(std::string_view) { Push(tokens, 'x'); }  // not reached: such steps use pieces
};

// The double the evaluator reads from the written text of a finite magnitude.
// Whole numbers read back as themselves; other values are written and read
// once and then remembered by their bits (main thread only, as all of this).
double ReadBack(float magnitude) {
    if (magnitude < 16777216.0f && static_cast<float>(static_cast<int32_t>(magnitude)) == magnitude)
        return static_cast<double>(magnitude);
    struct Entry {
        uint32_t bits = 0;
        bool used = false;
        double value = 0.0;
    };
    static Entry remembered[256];
    uint32_t bits;
    std::memcpy(&bits, &magnitude, sizeof bits);
    Entry& entry = remembered[(bits * 2654435761u) >> 24];
    if (entry.used && entry.bits == bits) return entry.value;
    std::string digits;
    AppendInvariant(digits, magnitude);
    entry = Entry{bits, true, platform::Expression::Evaluate(digits)};
    return entry.value;
}

void PushNumber(std::vector<Token>& tokens, double magnitude, bool negative) {
    if (negative) Push(tokens, '-');
    Push(tokens, 'n', magnitude);
}

void PushValue(std::vector<Token>& tokens, float value) {
    // Written as 0 when not finite; a negative one as a minus and its digits.
    if (!std::isfinite(value)) PushNumber(tokens, 0.0, false);
    else PushNumber(tokens, ReadBack(std::fabs(value)), std::signbit(value));
}

void PushWhole(std::vector<Token>& tokens, int value) {
    PushNumber(tokens, std::fabs(static_cast<double>(value)), value < 0);
}

void TokenSink::Math(const Plan& plan) { tokens.insert(tokens.end(), plan.tokens.begin(), plan.tokens.end()); }

float EvaluateTokens(const std::vector<Token>& tokens) {
    if (tokens.empty()) return 0.0f;
    return static_cast<float>(platform::Expression::TryEvaluate(tokens.data(), tokens.size()).value_or(0.0));
}

// A clause value as the evaluator would read it from its written text (see PushValue).
[[gnu::noinline]] double SlotValueWritten(float value) {
    if (!std::isfinite(value)) return 0.0;
    const double magnitude = ReadBack(std::fabs(value));
    return std::signbit(value) ? -magnitude : magnitude;
}

// The common case first: a whole number below 2^24 (of either sign, -0
// included) reads back as itself.
inline double SlotValue(float value) {
    if (std::fabs(value) < 16777216.0f && static_cast<float>(static_cast<int32_t>(value)) == value)
        return static_cast<double>(value);
    return SlotValueWritten(value);
}

float EvaluatePieces(const PieceSink& sink, Level& level) {
    if (sink.hasText) {
        std::string& text = level.output;
        text.clear();
        TextSink out{text};
        for (const Piece& p : sink.pieces) {
            switch (p.kind) {
                case Piece::Kind::Char: out.Char(p.c); break;
                case Piece::Kind::Math: out.Math(*p.math); break;
                case Piece::Kind::Value: out.Value(p.value); break;
                case Piece::Kind::Whole: out.Whole(p.whole); break;
                case Piece::Kind::Text: out.Text(std::string_view(sink.text).substr(p.offset, p.length)); break;
            }
        }
        return Clauses::Evaluate(text);
    }
    if (sink.pieces.empty()) return 0.0f;
    std::vector<Token>& tokens = level.tokens;
    tokens.clear();
    for (const Piece& p : sink.pieces) {
        switch (p.kind) {
            case Piece::Kind::Char:
                Push(tokens, p.c);
                break;
            case Piece::Kind::Math:
                tokens.insert(tokens.end(), p.math->tokens.begin(), p.math->tokens.end());
                break;
            case Piece::Kind::Value:
                PushValue(tokens, p.value);
                break;
            case Piece::Kind::Whole:
                PushWhole(tokens, p.whole);
                break;
            case Piece::Kind::Text:
                break;
        }
    }
    return EvaluateTokens(tokens);
}

class Runner {
public:
    explicit Runner(const FormulaData& d) : data(d) {}

    // One rewriting step: writes the rewritten text of `step` to `sink`.
    template <class Sink>
    void ParseFormula(const Step& step, Sink& sink) {
        const int n = Formula::NUM_ITERATIONS;
        Formula::NUM_ITERATIONS = n + 1;
        if (n > Formula::MAX_ITERATIONS) {
            sink.Whole(-1);
            return;
        }
        if (step.empty) return;
        for (const Plan& plan : step.terms) {
            switch (plan.what) {
                case Plan::What::Math:
                    sink.Math(plan);
                    break;
                case Plan::What::Clause:
                    Clause(plan, sink);
                    break;
                case Plan::What::Nested:
                    sink.Char('(');
                    ParseFormula(*plan.arguments[0], sink);
                    sink.Char(')');
                    break;
                case Plan::What::Dropped:
                    continue;  // with its operator
            }
            if (plan.operation != 0) sink.Char(plan.operation);
        }
    }

    // A rewritten argument, evaluated.
    float Number(const Step& argument) {
        if (argument.planned) return Planned(argument);
        return Rewritten(argument);
    }

    // What Number gives for a planned step: the same rewriting step counted,
    // the same clauses read in the same order, the same arithmetic.
    [[gnu::always_inline]] float Planned(const Step& step) {
        const int n = Formula::NUM_ITERATIONS;
        Formula::NUM_ITERATIONS = n + 1;
        if (n > Formula::MAX_ITERATIONS) return -1.0f;  // the step writes -1
        double values[Step::kMaxSlots];
        const size_t count = step.slots.size();
        const Plan* const* slots = step.slots.data();
        for (size_t i = 0; i < count; ++i) values[i] = SlotValue(OneNumber(*slots[i]));
        return static_cast<float>(step.program.Run(values));
    }

private:
    // Number for a step that is not planned: rewritten to tokens (or text) and evaluated.
    [[gnu::noinline]] float Rewritten(const Step& argument) {
        EnterLevel level;
        if (!argument.mayWriteText) {
            level->tokens.clear();
            TokenSink sink{level->tokens};
            ParseFormula(argument, sink);
            return EvaluateTokens(level->tokens);
        }
        level->pieces.clear();
        level->text.clear();
        PieceSink sink{level->pieces, level->text};
        ParseFormula(argument, sink);
        return EvaluatePieces(sink, *level);
    }

    float OneNumber(const Plan& plan) const {
        switch (plan.kind) {
            case Kind::Stat: return ReadStat(plan, data.origin, data.target);
            case Kind::Attr: return Clauses::Attr(data.origin, plan.name);
            case Kind::StatOther: return ReadStat(plan, data.target, data.origin);
            case Kind::AttrOther: return Clauses::Attr(data.target, plan.name);
            default: return data.baseValue;
        }
    }

    // Clauses::Stat, with the name looked up once per stats component (and
    // again whenever that component builds its data anew).
    static float ReadStat(const Plan& plan, Stats* who, Stats* other) {
        if (!who) return 0.0f;
        const Plan::Resolved& cached = plan.resolved;
        if (cached.who == who && cached.generation == who->IndexGeneration())
            return who->GetStat(*cached.record, other);
        RuntimeStatData* record = Resolve(plan, who);
        return record ? who->GetStat(*record, other) : 0.0f;  // a miss is logged by the look-up, as every time
    }

    [[gnu::noinline]] static RuntimeStatData* Resolve(const Plan& plan, Stats* who) {
        RuntimeStatData* record = who->FindStat(plan.name);
        if (record) plan.resolved = Plan::Resolved{who, who->IndexGeneration(), record};
        return record;
    }

    template <class Sink>
    void Variable(const std::optional<platform::VariableValue>& value, Sink& sink) {
        float number = 0.0f;
        if (Clauses::IsNumeric(value, number)) {
            sink.Value(number);
            return;
        }
        std::string text;
        Clauses::AppendVariable(text, value);
        sink.Text(text);
    }

    template <class Sink>
    void Clause(const Plan& plan, Sink& sink) {
        switch (plan.kind) {
            case Kind::This:
                sink.Value(data.baseValue);
                break;
            case Kind::Stat: {
                if (!plan.arguments[0]) {
                    sink.Value(Clauses::Stat(data.origin, plan.name, data.target));
                    break;
                }
                EnterLevel level;
                sink.Value(Clauses::Stat(data.origin, Name(plan, *level), data.target));
                break;
            }
            case Kind::Attr: {
                if (!plan.arguments[0]) {
                    sink.Value(Clauses::Attr(data.origin, plan.name));
                    break;
                }
                EnterLevel level;
                sink.Value(Clauses::Attr(data.origin, Name(plan, *level)));
                break;
            }
            case Kind::StatOther: {
                if (!plan.arguments[0]) {
                    sink.Value(Clauses::Stat(data.target, plan.name, data.origin));
                    break;
                }
                EnterLevel level;
                sink.Value(Clauses::Stat(data.target, Name(plan, *level), data.origin));
                break;
            }
            case Kind::AttrOther: {
                if (!plan.arguments[0]) {
                    sink.Value(Clauses::Attr(data.target, plan.name));
                    break;
                }
                EnterLevel level;
                sink.Value(Clauses::Attr(data.target, Name(plan, *level)));
                break;
            }
            case Kind::Local: {
                EnterLevel level;
                Variable(Clauses::Local(data.origin, Name(plan, *level)), sink);
                break;
            }
            case Kind::LocalOther: {
                EnterLevel level;
                Variable(Clauses::Local(data.target, Name(plan, *level)), sink);
                break;
            }
            case Kind::Global: {
                EnterLevel level;
                Variable(Clauses::Global(Name(plan, *level)), sink);
                break;
            }
            case Kind::Rand: {
                const auto [a, b] = WholeNumbers(plan);
                sink.Whole(Clauses::Rand(a, b));
                break;
            }
            case Kind::Dice: {
                const auto [count, sides] = WholeNumbers(plan);
                sink.Value(Clauses::Dice(count, sides));
                break;
            }
            case Kind::Chance:
                sink.Whole(Clauses::Chance(Number(*plan.arguments[0])));
                break;
            case Kind::Min: {
                const auto [a, b] = WholeNumbers(plan);
                sink.Whole(a < b ? a : b);
                break;
            }
            case Kind::Max: {
                const auto [a, b] = WholeNumbers(plan);
                sink.Whole(a > b ? a : b);
                break;
            }
            case Kind::Round:
                sink.Value(Clauses::Round(Number(*plan.arguments[0])));
                break;
            case Kind::Floor:
                sink.Value(std::floor(Number(*plan.arguments[0])));
                break;
            case Kind::Ceil:
                sink.Value(std::ceil(Number(*plan.arguments[0])));
                break;
            case Kind::TableRise:
                sink.Value(data.table.PercentNextTier(Number(*plan.arguments[0])));
                break;
            case Kind::Table:
                sink.Value(data.table.Tier(Number(*plan.arguments[0])));
                break;
        }
    }

    // The name stays in `level` while the clause reads with it.
    std::string_view Name(const Plan& plan, Level& level) {
        if (!plan.arguments[0]) return plan.name;
        level.argument.clear();
        TextSink sink{level.argument};
        ParseFormula(*plan.arguments[0], sink);
        return level.argument;
    }

    std::pair<int, int> WholeNumbers(const Plan& plan) {
        const float a = Number(*plan.arguments[0]);
        const float b = Number(*plan.arguments[1]);
        return {Clauses::WholeNumber(a, plan.clause), Clauses::WholeNumber(b, plan.clause)};
    }

    const FormulaData& data;
};

}  // namespace

namespace {

// Where the plans' arenas take their chunks: a chunk of a plan that goes is
// kept for the next plan (a long text's plan takes a dozen chunks of growing
// sizes, and the next text that long asks for the same sizes), up to a
// bound, rather than going back to the heap. A kept chunk is poisoned for
// the address sanitizer until it is handed out again, so a read of a plan
// that is gone is still reported. Plans may go on any thread.
class ChunkCache final : public std::pmr::memory_resource {
public:
    // Never destroyed: plans of formulas in static storage go at exit.
    static ChunkCache& Instance() {
        static ChunkCache* const cache = new ChunkCache;
        return *cache;
    }

private:
    static constexpr size_t kMaxBytes = size_t{1} << 20;
    static constexpr size_t kMaxChunks = 64;
    struct Kept {
        void* at;
        size_t bytes;
        size_t alignment;
    };
    // Kept chunks by the bit width of their size, so that a request looks
    // through the few of about its size only.
    static constexpr size_t kClasses = 64;
    static size_t ClassOf(size_t bytes) { return static_cast<size_t>(std::bit_width(bytes)) % kClasses; }

    ChunkCache() = default;

    void* do_allocate(size_t bytes, size_t alignment) override {
        {
            const std::lock_guard lock(mutex);
            std::vector<Kept>& same = kept[ClassOf(bytes)];
            for (size_t i = same.size(); i-- > 0;) {
                if (same[i].bytes != bytes || same[i].alignment != alignment) continue;
                void* const at = same[i].at;
                same[i] = same.back();
                same.pop_back();
                keptBytes -= bytes;
                --keptChunks;
                ASAN_UNPOISON_MEMORY_REGION(at, bytes);
                return at;
            }
        }
        return std::pmr::new_delete_resource()->allocate(bytes, alignment);
    }
    void do_deallocate(void* at, size_t bytes, size_t alignment) override {
        {
            const std::lock_guard lock(mutex);
            if (keptChunks < kMaxChunks && keptBytes + bytes <= kMaxBytes) {
                ASAN_POISON_MEMORY_REGION(at, bytes);
                kept[ClassOf(bytes)].push_back({at, bytes, alignment});
                keptBytes += bytes;
                ++keptChunks;
                return;
            }
        }
        std::pmr::new_delete_resource()->deallocate(at, bytes, alignment);
    }
    bool do_is_equal(const std::pmr::memory_resource& other) const noexcept override { return this == &other; }

    std::mutex mutex;
    std::vector<Kept> kept[kClasses];
    size_t keptBytes = 0, keptChunks = 0;
};

}  // namespace

// The plan of one formula text; the views point into `text`.
struct CompiledFormula {
    std::string source;  // the formula as written, to tell when it changed
    std::string text;    // without spaces
    std::pmr::monotonic_buffer_resource arena{1024, &ChunkCache::Instance()};  // holds the plan; goes after it
    StepPtr step;
};

namespace {

// Calculations in progress (nested ones count), and the plans replaced
// meanwhile: a clause may change a formula's text while an outer calculation
// still walks its old plan, which then stays until the outermost one ends.
int calculating = 0;
std::vector<std::shared_ptr<const CompiledFormula>> retired;

class Calculating {
public:
    Calculating() { ++calculating; }
    ~Calculating() {
        if (--calculating == 0 && !retired.empty()) retired.clear();
    }
    Calculating(const Calculating&) = delete;
    Calculating& operator=(const Calculating&) = delete;
};

[[gnu::noinline]] const CompiledFormula& Recompile(const Formula& formula,
                                                   std::shared_ptr<const CompiledFormula>& cache) {
    auto made = std::make_shared<CompiledFormula>();
    made->source = formula.formula;
    made->text.reserve(formula.formula.size());
    std::string_view rest = formula.formula;
    for (size_t space; (space = rest.find(' ')) != std::string_view::npos; rest.remove_prefix(space + 1))
        made->text.append(rest.data(), space);
    made->text.append(rest);
    if (!made->text.empty()) {
        struct Planning {
            Planning(const std::string& text, std::pmr::memory_resource& into) {
                planning.Build(text);
                arena = &into;
            }
            ~Planning() {
                planning.Clear();
                arena = nullptr;
            }
        } during(made->text, made->arena);
        made->step = Compile(made->text);
    }
    if (cache && calculating > 0) retired.push_back(std::move(cache));
    cache = std::move(made);
    return *cache;
}

// The plan of the formula's text as it reads now: the text is public and may
// have been changed in place, so it is compared in full every time.
inline const CompiledFormula& CompiledOf(const Formula& formula, std::shared_ptr<const CompiledFormula>& cache) {
    const CompiledFormula* plan = cache.get();
    const std::string& text = formula.formula;
    if (plan && plan->source.size() == text.size() && std::memcmp(plan->source.data(), text.data(), text.size()) == 0)
        return *plan;
    return Recompile(formula, cache);
}

}  // namespace

void Formula::SetImplementation(Implementation chosen) { implementation = chosen; }
Formula::Implementation Formula::GetImplementation() { return implementation; }

float Formula::Calculate(float value, Stats* origin, Stats* target) const {
    return implementation == Implementation::Fast ? CalculateFast(value, origin, target)
                                                  : CalculateReference(value, origin, target);
}

std::string Formula::Rewrite(float value, Stats* origin, Stats* target) const {
    return implementation == Implementation::Fast ? RewriteFast(value, origin, target)
                                                  : RewriteReference(value, origin, target);
}

float Formula::CalculateFast(float value, Stats* origin, Stats* target) const {
    NUM_ITERATIONS = 0;
    const CompiledFormula& plan = CompiledOf(*this, compiled);
    if (!plan.step) return 0.0f;
    const Calculating guard;
    const FormulaData data{value, table, origin, target};
    Runner runner(data);
    return plan.step->planned ? runner.Planned(*plan.step) : runner.Number(*plan.step);
}

std::string Formula::RewriteFast(float value, Stats* origin, Stats* target) const {
    NUM_ITERATIONS = 0;
    const CompiledFormula& plan = CompiledOf(*this, compiled);
    if (!plan.step) return "";
    const Calculating guard;
    const CompiledFormula* keep = &plan;
    const FormulaData data{value, table, origin, target};
    std::string out;
    TextSink sink{out};
    Runner(data).ParseFormula(*keep->step, sink);
    return out;
}

}  // namespace Korvane::Stats
