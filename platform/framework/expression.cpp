/*
 * Evaluates arithmetic by recursive descent, with a single grammar class that is told by template
 * parameters where tokens come from and what an operation does. TextSource reads characters and
 * TokenSource reads a prepared array; Numbers computes doubles during the parse, while
 * ProgramAlgebra records steps that Program::Run replays on a stack. The grammar calls the algebra
 * in the same order either way, so a compiled program and a direct evaluation do the same
 * arithmetic. Compile must succeed before Run gives anything but 0, and slot values are looked up
 * at evaluation, not at compilation.
 */
#include "platform/framework/expression.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>

namespace platform::Expression {
namespace {

// Bounds the recursion from Unary back into Sum, so deeply nested input fails instead of
// exhausting the call stack. The 200th open parenthesis is accepted, the 201st is not.
constexpr int kMaxDepth = 200;

// Powers of ten that doubles hold exactly: a mantissa below 2^53 divided by
// one of them is correctly rounded, so short decimals need no general conversion.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// Matches a prefix and moves p only on success. The length is compared first so that the view
// never reaches past end; whatever follows the word is left for the caller to accept or reject.
bool Word(const char*& p, const char* end, std::string_view word) {
    if (static_cast<size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) return false;
    p += word.size();
    return true;
}

// A number at p (digits, a point, an exponent, or Infinity / NaN); p moves past it.
bool ReadNumber(const char*& p, const char* end, double& out) {
    if (p < end && (*p == 'I' || *p == 'N')) {
        if (Word(p, end, "Infinity")) {
            out = std::numeric_limits<double>::infinity();
            return true;
        }
        if (Word(p, end, "NaN")) {
            out = std::numeric_limits<double>::quiet_NaN();
            return true;
        }
        return false;
    }
    const char* start = p;
    uint64_t mantissa = 0;
    int digits = 0, fraction = 0;
    while (p < end && IsDigit(*p)) {
        // A long run of digits wraps around here, which is defined for unsigned values and
        // harmless: the mantissa is used only when there are at most 15 digits, and then it stays
        // below 10^15.
        mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
        ++digits;
        ++p;
    }
    if (p < end && *p == '.') {
        ++p;
        while (p < end && IsDigit(*p)) {
            mantissa = mantissa * 10 + static_cast<uint64_t>(*p - '0');
            ++digits;
            ++fraction;
            ++p;
        }
    }
    // Rejects a lone point, or a character that starts no number. Digits may stand on either side
    // of the point, so "5." and ".5" both pass.
    if (digits == 0) return false;
    bool exponent = false;
    if (p < end && (*p == 'e' || *p == 'E')) {
        const char* q = p + 1;
        if (q < end && (*q == '+' || *q == '-')) ++q;
        // An exponent mark without digits spoils the whole number: "2e" and "2e+" are malformed,
        // not a 2 followed by stray text.
        if (q >= end || !IsDigit(*q)) return false;
        while (q < end && IsDigit(*q)) ++q;
        p = q;
        exponent = true;
    }
    // "12.50" gives mantissa 1250 and fraction 2, so 1250 / 100 = 12.5. The fraction never exceeds
    // the digit count, so the index stays at 15 or below, inside the table.
    if (!exponent && digits <= 15) {
        out = static_cast<double>(mantissa) / kPow10[fraction];
        return true;
    }
    // Converts exactly the range scanned above; if the library stops elsewhere, the two disagree
    // about the number and it counts as malformed.
    auto [stop, error] = std::from_chars(start, p, out, std::chars_format::general);
    if (stop != p) return false;
    // from_chars leaves out unmodified when the value is out of range, so a result has to be
    // supplied here: 1e400 becomes infinity and 1e-400 becomes 0.
    if (error == std::errc::result_out_of_range) {
        // Too large becomes an infinity, too small zero, as the invariant reader does.
        bool tiny = false;
        for (const char* c = start; c < p; ++c)
            if (*c == 'e' || *c == 'E') tiny = c + 1 < p && c[1] == '-';
        out = tiny ? 0.0 : std::numeric_limits<double>::infinity();
        return true;
    }
    return error == std::errc();
}

// Tokens straight from text, read as the grammar asks for them.
class TextSource {
public:
    // Keeps pointers into the caller's text, which must outlive the source.
    explicit TextSource(std::string_view t) : p(t.data()), end(t.data() + t.size()) {}
    // The next character after blanks, or '\0' at the end.
    char Peek() {
        while (p < end && IsBlank(*p)) ++p;
        return p < end ? *p : '\0';
    }
    // Has no end check: call it only after Peek has returned a character that is really there.
    void Skip() { ++p; }
    // Does not skip blanks itself. It relies on the Peek that Unary makes just before, which
    // leaves p on the first character of the operand.
    template <class Algebra>
    bool Operand(Algebra& algebra, typename Algebra::Value& out) {
        double value;
        if (!ReadNumber(p, end, value)) return false;
        out = algebra.Number(value);
        return true;
    }
    // A NUL character inside the text also makes Peek return '\0', so the position is compared as
    // well; otherwise such text would pass as finished.
    bool AtEnd() { return Peek() == '\0' && p == end; }

private:
    const char* p;
    const char* end;
};

// Walks a borrowed array whose token kinds double as the characters the grammar looks for. An 'x'
// token matches no operator and no operand, so a sequence containing one cannot parse.
class TokenSource {
public:
    TokenSource(const Token* t, size_t n) : tokens(t), count(n) {}
    char Peek() const { return pos < count ? tokens[pos].kind : '\0'; }
    void Skip() { ++pos; }
    template <class Algebra>
    bool Operand(Algebra& algebra, typename Algebra::Value& out) {
        if (pos == count) return false;
        const Token& token = tokens[pos];
        if (token.kind == 'n') out = algebra.Number(token.value);
        else if (token.kind == 'v') out = algebra.Slot(token.slot);
        else return false;
        ++pos;
        return true;
    }
    bool AtEnd() const { return pos == count; }

private:
    const Token* tokens;
    size_t count;
    size_t pos = 0;
};

// The grammar of expression.h, once, over any source of tokens and any
// algebra (numbers, or the steps of a program).
template <class Source, class Algebra>
class Grammar {
public:
    using Value = typename Algebra::Value;
    Grammar(Source& s, Algebra& a) : source(s), algebra(a) {}

    // The end check rejects leftovers: in "2 3" or "1)" the sum stops after the first number and
    // something still remains.
    bool Parse(Value& out) { return Sum(out) && source.AtEnd(); }

private:
    // Folds to the left by reusing out as the running result: "10-4-3" goes 10, 6, 3. It stops at
    // the first character that is not + or - and leaves it unread, for the closing parenthesis or
    // the end check to judge.
    bool Sum(Value& out) {
        if (!Product(out)) return false;
        for (;;) {
            const char op = source.Peek();
            if (op != '+' && op != '-') return true;
            source.Skip();
            Value rhs;
            if (!Product(rhs)) return false;
            out = op == '+' ? algebra.Add(out, rhs) : algebra.Subtract(out, rhs);
        }
    }

    // Binds tighter because Sum asks for whole products: in "2+3*4" the right operand comes back
    // as 12 before the addition is made.
    bool Product(Value& out) {
        if (!Unary(out)) return false;
        for (;;) {
            const char op = source.Peek();
            if (op != '*' && op != '/') return true;
            source.Skip();
            Value rhs;
            if (!Unary(rhs)) return false;
            out = op == '*' ? algebra.Multiply(out, rhs) : algebra.Divide(out, rhs);
        }
    }

    // Signs are counted by parity in a loop, so "--5" is 5, and a long run of them adds neither
    // recursion nor more than one Negate. Since Product takes its right operand from here, "10*-5"
    // needs no parentheses.
    bool Unary(Value& out) {
        bool negative = false;
        char c = source.Peek();
        while (c == '+' || c == '-') {
            if (c == '-') negative = !negative;
            source.Skip();
            c = source.Peek();
        }
        if (c == '(') {
            // The depth is not restored on the failing paths; a failure ends the whole parse, and
            // the callers make a new Grammar for each one.
            if (++depth > kMaxDepth) return false;
            source.Skip();
            if (!Sum(out) || source.Peek() != ')') return false;
            source.Skip();
            --depth;
        } else if (!source.Operand(algebra, out)) {
            return false;
        }
        if (negative) out = algebra.Negate(out);
        return true;
    }

    Source& source;
    Algebra& algebra;
    int depth = 0;
};

// Computes at once. The slots pointer may be null as long as Slot is not called, which holds for
// text because TextSource only ever produces numbers.
struct Numbers {
    using Value = double;
    const double* slots;
    double Number(double v) const { return v; }
    double Slot(uint32_t i) const { return slots[i]; }
    double Add(double a, double b) const { return a + b; }
    double Subtract(double a, double b) const { return a - b; }
    double Multiply(double a, double b) const { return a * b; }
    double Divide(double a, double b) const { return a / b; }
    double Negate(double a) const { return -a; }
};

bool Blank(std::string_view text) {
    for (char c : text)
        if (!IsBlank(c)) return false;
    return true;
}

}  // namespace

// Emits the steps of a program in the order the grammar meets them, so the
// program does the same operations on the same operands.
struct ProgramAlgebra {
    // Empty because operands are unknown while compiling. What the grammar passes around carries
    // nothing; the order of the recorded steps alone says which operands belong together.
    struct Value {};
    Program& program;
    // The height the run-time stack would have at this point. Its peak becomes stackSize, which
    // Run trusts without bounds checks, so an emitted step must keep this count right.
    size_t depth = 0;
    void Push(Program::Step step) {
        program.steps.push_back(step);
        // The peak counts an operand before Binary folds it away: "1+2" records 2 although its
        // steps, Number 1 and AddNumber 2, use one place. The size is therefore an upper bound.
        if (++depth > program.stackSize) program.stackSize = depth;
    }
    // The right operand was pushed last: a lone number or slot when the last
    // step is its push (anything larger ends with an operation).
    void Binary(Program::Step::Op op) {
        using Op = Program::Step::Op;
        // There is a last step, since the grammar combines values only after both operands have
        // been emitted.
        Program::Step& last = program.steps.back();
        // Depends on the order of Op: the four plain operations, their Number forms and their Slot
        // forms must list add, subtract, multiply, divide alike. Divide has offset 3, and
        // AddNumber plus 3 is DivideNumber.
        const int offset = static_cast<int>(op) - static_cast<int>(Op::Add);
        // Rewrites the push in place, so its value or slot stays in the step. A signed operand
        // ends in Negate and is not folded: "10*-5" becomes Number 10, Number 5, Negate, Multiply.
        if (last.op == Op::Number) last.op = static_cast<Op>(static_cast<int>(Op::AddNumber) + offset);
        else if (last.op == Op::Slot) last.op = static_cast<Op>(static_cast<int>(Op::AddSlot) + offset);
        else program.steps.push_back({op});
        --depth;
    }
    Value Number(double v) {
        Push({Program::Step::Op::Number, 0, v});
        return {};
    }
    Value Slot(uint32_t i) {
        Push({Program::Step::Op::Slot, i});
        return {};
    }
    Value Add(Value, Value) { return Binary(Program::Step::Op::Add), Value{}; }
    Value Subtract(Value, Value) { return Binary(Program::Step::Op::Subtract), Value{}; }
    Value Multiply(Value, Value) { return Binary(Program::Step::Op::Multiply), Value{}; }
    Value Divide(Value, Value) { return Binary(Program::Step::Op::Divide), Value{}; }
    Value Negate(Value) {
        // Works on the top of the stack in place, so the depth does not change.
        program.steps.push_back({Program::Step::Op::Negate});
        return {};
    }
};

// Splits without judging syntax, so ")+" lexes fine and fails later in the grammar. A sign is
// always a token of its own: "-5" gives '-' and then 'n' with 5. Existing contents of out are
// kept, also on failure.
bool Lex(std::string_view text, std::vector<Token>& out) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end) {
        const char c = *p;
        if (IsBlank(c)) {
            ++p;
        } else if (c == '+' || c == '-' || c == '*' || c == '/' || c == '(' || c == ')') {
            out.push_back({c});
            ++p;
        } else {
            double value;
            if (!ReadNumber(p, end, value)) {
                // Leaves a mark that makes any later parse of these tokens fail, even if the
                // caller ignores the result.
                out.push_back({'x'});
                return false;
            }
            out.push_back({'n', value});
        }
    }
    return true;
}

std::optional<double> TryEvaluate(std::string_view text) {
    // The grammar would report a missing operand for blank text, so it is answered beforehand. The
    // token overload has no such case: zero tokens yield nothing, not 0.
    if (Blank(text)) return 0.0;
    TextSource source(text);
    Numbers numbers{nullptr};
    Grammar<TextSource, Numbers> grammar(source, numbers);
    double value = 0.0;
    if (!grammar.Parse(value)) return std::nullopt;
    return value;
}

double Evaluate(std::string_view text) { return TryEvaluate(text).value_or(0.0); }

// Slot numbers are used as indices unchecked, so slots must cover the highest one among the 'v'
// tokens.
std::optional<double> TryEvaluate(const Token* tokens, size_t count, const double* slots) {
    TokenSource source(tokens, count);
    Numbers numbers{slots};
    Grammar<TokenSource, Numbers> grammar(source, numbers);
    double value = 0.0;
    if (!grammar.Parse(value)) return std::nullopt;
    return value;
}

// Replaces whatever was compiled before, also when the new tokens turn out malformed. Slot values
// play no part here.
bool Program::Compile(const Token* tokens, size_t count) {
    steps.clear();
    stackSize = 0;
    TokenSource source(tokens, count);
    ProgramAlgebra algebra{*this};
    Grammar<TokenSource, ProgramAlgebra> grammar(source, algebra);
    ProgramAlgebra::Value value;
    valid = grammar.Parse(value);
    // Drops the steps emitted before the parse failed.
    if (!valid) steps.clear();
    // Reserves the working stack now, so that Run allocates nothing.
    stack.assign(valid ? stackSize : 0, 0.0);
    return valid;
}

// Const for callers, yet it writes the shared member stack, so one program must not run on two
// threads at once. "10-4*2" runs as Number 10, Number 4, MultiplyNumber 2, Subtract, and the stack
// goes 10; 10 4; 10 8; 2.
double Program::Run(const double* slots) const {
    if (!valid) return 0.0;
    double* stack = this->stack.data();
    size_t top = 0;
    for (const Step& step : steps) {
        switch (step.op) {
            case Step::Op::Number: stack[top++] = step.value; break;
            case Step::Op::Slot: stack[top++] = slots[step.slot]; break;
            case Step::Op::Negate: stack[top - 1] = -stack[top - 1]; break;
            // After the decrement, stack[top] is the right operand and stack[top - 1] the left,
            // which matters for subtraction and division.
            case Step::Op::Add: --top, stack[top - 1] = stack[top - 1] + stack[top]; break;
            case Step::Op::Subtract: --top, stack[top - 1] = stack[top - 1] - stack[top]; break;
            case Step::Op::Multiply: --top, stack[top - 1] = stack[top - 1] * stack[top]; break;
            case Step::Op::Divide: --top, stack[top - 1] = stack[top - 1] / stack[top]; break;
            case Step::Op::AddNumber: stack[top - 1] = stack[top - 1] + step.value; break;
            case Step::Op::SubtractNumber: stack[top - 1] = stack[top - 1] - step.value; break;
            case Step::Op::MultiplyNumber: stack[top - 1] = stack[top - 1] * step.value; break;
            case Step::Op::DivideNumber: stack[top - 1] = stack[top - 1] / step.value; break;
            case Step::Op::AddSlot: stack[top - 1] = stack[top - 1] + slots[step.slot]; break;
            case Step::Op::SubtractSlot: stack[top - 1] = stack[top - 1] - slots[step.slot]; break;
            case Step::Op::MultiplySlot: stack[top - 1] = stack[top - 1] * slots[step.slot]; break;
            case Step::Op::DivideSlot: stack[top - 1] = stack[top - 1] / slots[step.slot]; break;
        }
    }
    // A well-formed expression leaves exactly one value.
    return stack[0];
}

}  // namespace platform::Expression
