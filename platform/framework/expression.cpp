#include "platform/framework/expression.h"

#include <charconv>
#include <cstdint>
#include <cmath>
#include <limits>

namespace platform::Expression {
namespace {

constexpr int kMaxDepth = 200;

// Powers of ten that doubles hold exactly: a mantissa below 2^53 divided by
// one of them is correctly rounded, so short decimals need no general conversion.
constexpr double kPow10[] = {1e0,  1e1,  1e2,  1e3,  1e4,  1e5,  1e6,  1e7,  1e8,  1e9,  1e10, 1e11,
                             1e12, 1e13, 1e14, 1e15, 1e16, 1e17, 1e18, 1e19, 1e20, 1e21, 1e22};

class Parser {
public:
    explicit Parser(std::string_view t) : p(t.data()), end(t.data() + t.size()) {}

    bool Parse(double& out) {
        if (!Sum(out)) return false;
        return Peek() == '\0' && p == end;
    }

private:
    // The next character after blanks, or '\0' at the end.
    char Peek() {
        while (p < end && (*p == ' ' || *p == '\t' || *p == '\n' || *p == '\r')) ++p;
        return p < end ? *p : '\0';
    }

    bool Sum(double& out) {
        if (!Product(out)) return false;
        for (;;) {
            const char op = Peek();
            if (op != '+' && op != '-') return true;
            ++p;
            double rhs;
            if (!Product(rhs)) return false;
            out = op == '+' ? out + rhs : out - rhs;
        }
    }

    bool Product(double& out) {
        if (!Unary(out)) return false;
        for (;;) {
            const char op = Peek();
            if (op != '*' && op != '/') return true;
            ++p;
            double rhs;
            if (!Unary(rhs)) return false;
            out = op == '*' ? out * rhs : out / rhs;
        }
    }

    bool Unary(double& out) {
        bool negative = false;
        char c = Peek();
        while (c == '+' || c == '-') {
            if (c == '-') negative = !negative;
            ++p;
            c = Peek();
        }
        if (c == '(') {
            if (++depth > kMaxDepth) return false;
            ++p;
            if (!Sum(out) || Peek() != ')') return false;
            ++p;
            --depth;
        } else if (!Number(out)) {
            return false;
        }
        if (negative) out = -out;
        return true;
    }

    static bool IsDigit(char c) { return c >= '0' && c <= '9'; }

    bool Word(std::string_view word) {
        if (static_cast<size_t>(end - p) < word.size() || std::string_view(p, word.size()) != word) return false;
        p += word.size();
        return true;
    }

    bool Number(double& out) {
        if (p < end && (*p == 'I' || *p == 'N')) {
            if (Word("Infinity")) {
                out = std::numeric_limits<double>::infinity();
                return true;
            }
            if (Word("NaN")) {
                out = std::numeric_limits<double>::quiet_NaN();
                return true;
            }
            return false;
        }
        const char* start = p;
        uint64_t mantissa = 0;
        int digits = 0, fraction = 0;
        while (p < end && IsDigit(*p)) {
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
        if (digits == 0) return false;
        bool exponent = false;
        if (p < end && (*p == 'e' || *p == 'E')) {
            const char* q = p + 1;
            if (q < end && (*q == '+' || *q == '-')) ++q;
            if (q >= end || !IsDigit(*q)) return false;
            while (q < end && IsDigit(*q)) ++q;
            p = q;
            exponent = true;
        }
        if (!exponent && digits <= 15) {
            out = static_cast<double>(mantissa) / kPow10[fraction];
            return true;
        }
        auto [stop, error] = std::from_chars(start, p, out, std::chars_format::general);
        if (stop != p) return false;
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

    const char* p;
    const char* end;
    int depth = 0;
};

bool Blank(std::string_view text) {
    for (char c : text)
        if (c != ' ' && c != '\t' && c != '\n' && c != '\r') return false;
    return true;
}

}  // namespace

std::optional<double> TryEvaluate(std::string_view text) {
    if (Blank(text)) return 0.0;
    Parser parser(text);
    double value = 0.0;
    if (!parser.Parse(value)) return std::nullopt;
    return value;
}

double Evaluate(std::string_view text) { return TryEvaluate(text).value_or(0.0); }

}  // namespace platform::Expression
