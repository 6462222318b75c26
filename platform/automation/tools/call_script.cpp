// Parsing and running the calls of jbx-dispcall.
#include "call_script.h"

#include <algorithm>
#include <charconv>
#include <limits>

#include "../src/quote.h"

namespace dispcall {

using namespace automation;

// Printed by usage() after the command line synopsis. Parser and Session::run() implement what it
// promises, so a change to the grammar, the variant types or the result lines belongs here as
// well.
const char* const kSyntaxHelp =
    "Calls, each one argument of the command, run in order:\n"
    "  Name              property read, or method without arguments\n"
    "  Name=value        property write\n"
    "  Name(arg, ...)    method call; Name() with no arguments\n"
    "  #36(5)  #1  #1=v  the same by DISPID\n"
    "  &v                print variable v\n"
    "  &v[i]  &v[i..j]   print elements i to j of the array in v (indices include the lower bound)\n"
    "  &v=value          set variable v without calling anything\n"
    "Names are matched without regard to letter case. Arguments and values:\n"
    "  12  -3  0x1F      integer: VT_I2 when it fits, else VT_I4\n"
    "  \"text\"            VT_BSTR; escapes \\\" \\\\ \\n \\r \\t \\xHH\n"
    "  true  false       VT_BOOL\n"
    "  empty             VT_EMPTY\n"
    "  bytes(N)          a byte array (VT_ARRAY|VT_UI1) of N zero bytes, lower bound 0\n"
    "  &v                variable v by reference (VT_BYREF|VT_VARIANT); created empty on first use\n"
    "  &v=value          the same, after setting v to value, e.g. LoadFrameBuffer(&buf=bytes(98305))\n"
    "Each call prints one line, \"<call> -> <result>\" or \"<call> -> <error name>\", followed by\n"
    "\"v = <value>\" for every variable it passed by reference.\n";

namespace {

// Recursive descent over one call: call() decides the form, argument() and value() read the
// operands, and all of them advance the shared pos_. A failure does not rewind pos_, so a Parser
// serves for one call. The text is only viewed and has to outlive the Parser; the resulting Call
// holds its own copies.
class Parser {
public:
    explicit Parser(std::string_view text) : s_(text) {}

    std::optional<Call> call(std::string* error) {
        Call c;
        skip();
        if (peek('&')) {
            ++pos_;
            if (!identifier(&c.name)) return fail(error, "expected a variable name after '&'");
            skip();
            if (atEnd()) {
                c.form = Call::Form::ShowVar;
            } else if (peek('[')) {
                ++pos_;
                c.form = Call::Form::ShowVar;
                int64_t a = 0, b = 0;
                // integer() lets through magnitudes up to 2^32, so the range is checked before the
                // casts to int32_t below. Negative indices are accepted because an array's lower
                // bound may be negative.
                if (!integer(&a) || !fitsIndex(a)) return fail(error, "expected an index after '['");
                // A single index is a range of one: &v[4] gives first = last = 4, and &v[4..7]
                // then overwrites b with 7.
                b = a;
                skip();
                if (s_.substr(pos_, 2) == "..") {
                    pos_ += 2;
                    if (!integer(&b) || !fitsIndex(b)) return fail(error, "expected an index after '..'");
                }
                skip();
                if (!peek(']')) return fail(error, "expected ']'");
                ++pos_;
                if (b < a) return fail(error, "the range ends before it starts");
                c.first = static_cast<int32_t>(a);
                c.last = static_cast<int32_t>(b);
            } else if (peek('=')) {
                ++pos_;
                c.form = Call::Form::SetVar;
                Arg v;
                // value() rather than argument(), so a variable cannot be set to a reference:
                // "&a=&b" fails with "expected a value".
                if (!value(&v, error)) return std::nullopt;
                c.args.push_back(std::move(v));
            } else {
                return fail(error, "expected '[', '=' or the end after the variable");
            }
        } else {
            if (peek('#')) {
                ++pos_;
                int64_t id = 0;
                // Tested on the 64-bit number, since the cast to DISPID would otherwise turn an
                // oversized id into another member's.
                if (!integer(&id) || id < std::numeric_limits<DISPID>::min() || id > std::numeric_limits<DISPID>::max())
                    return fail(error, "expected a DISPID after '#'");
                c.dispid = static_cast<DISPID>(id);
                // The name becomes the decimal form, so #0x24 is named "#36". Session::run() goes
                // by dispid when it is set and does not look this name up.
                c.name = "#" + std::to_string(id);
            } else if (!identifier(&c.name)) {
                return fail(error, "expected a member name or #DISPID");
            }
            skip();
            if (atEnd()) {
                // "Name" and "Name()" stay different forms: only Get makes run() ask whether the
                // member is a property, while "Name()" is invoked as a method in any case.
                c.form = Call::Form::Get;
            } else if (peek('=')) {
                ++pos_;
                c.form = Call::Form::Put;
                Arg v;
                // Unlike the value in "&v=value", a property may be given a variable by reference,
                // hence argument().
                if (!argument(&v, error)) return std::nullopt;
                c.args.push_back(std::move(v));
            } else if (peek('(')) {
                ++pos_;
                c.form = Call::Form::Invoke;
                skip();
                if (peek(')')) {
                    ++pos_;
                } else {
                    // Each round needs an argument, so a comma must be followed by one: "F(1,)"
                    // fails with "expected a value" at the parenthesis.
                    for (;;) {
                        Arg a;
                        if (!argument(&a, error)) return std::nullopt;
                        c.args.push_back(std::move(a));
                        skip();
                        if (peek(',')) {
                            ++pos_;
                            continue;
                        }
                        if (peek(')')) {
                            ++pos_;
                            break;
                        }
                        return fail(error, "expected ',' or ')'");
                    }
                }
            } else {
                return fail(error, "expected '=', '(' or the end after the member");
            }
        }
        skip();
        if (!atEnd()) return fail(error, "unexpected text at the end");
        return c;
    }

private:
    // Keeps the first message, so the innermost reason wins over what a caller might add; this
    // relies on parseCall() emptying the string beforehand. The column counts from 1 in the
    // trimmed text: "Foo(1 2)" stops at offset 6 and reports column 7.
    std::optional<Call> fail(std::string* error, const std::string& why) {
        if (error && error->empty()) *error = why + " (at column " + std::to_string(pos_ + 1) + ")";
        return std::nullopt;
    }
    // The same report for the functions that return bool; call() then returns nothing without
    // adding a message of its own.
    bool failArg(std::string* error, const std::string& why) {
        fail(error, why);
        return false;
    }

    void skip() {
        while (pos_ < s_.size() && (s_[pos_] == ' ' || s_[pos_] == '\t')) ++pos_;
    }
    bool atEnd() const { return pos_ >= s_.size(); }
    bool peek(char c) const { return pos_ < s_.size() && s_[pos_] == c; }

    static bool identStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
    static bool identPart(char c) { return identStart(c) || (c >= '0' && c <= '9'); }
    static bool fitsIndex(int64_t v) {
        return v >= std::numeric_limits<int32_t>::min() && v <= std::numeric_limits<int32_t>::max();
    }

    bool identifier(std::string* out) {
        if (atEnd() || !identStart(s_[pos_])) return false;
        size_t start = pos_;
        while (pos_ < s_.size() && identPart(s_[pos_])) ++pos_;
        *out = std::string(s_.substr(start, pos_ - start));
        return true;
    }

    // Decimal with optional sign, or 0x hex; limited to what a 32-bit argument can carry.
    bool integer(int64_t* out) {
        skip();
        // Works on a copy of the position, so a failure leaves pos_ at the start of the number and
        // the reported column points there.
        size_t p = pos_;
        bool negative = false;
        // The sign is taken here because from_chars does not accept one for an unsigned type. A
        // second sign therefore fails, as in "--5".
        if (p < s_.size() && (s_[p] == '-' || s_[p] == '+')) negative = s_[p++] == '-';
        int base = 10;
        if (s_.substr(p, 2) == "0x" || s_.substr(p, 2) == "0X") {
            base = 16;
            p += 2;
        }
        uint64_t magnitude = 0;
        auto [end, ec] = std::from_chars(s_.data() + p, s_.data() + s_.size(), magnitude, base);
        // Catches overflow of 64 bits as well as a missing digit, such as a lone "-" or "0x".
        if (ec != std::errc() || end == s_.data() + p) return false;
        if (end < s_.data() + s_.size() && identPart(*end)) return false;  // "12abc"
        // The bound is wider than int32_t and includes 2^32 itself, so callers check their own
        // range before narrowing. It also keeps the negation below within int64_t.
        if (magnitude > (uint64_t(1) << 32)) return false;
        *out = negative ? -static_cast<int64_t>(magnitude) : static_cast<int64_t>(magnitude);
        pos_ = static_cast<size_t>(end - s_.data());
        return true;
    }

    // Expects pos_ on the opening quote, which value() has checked. Reads up to the next unescaped
    // quote and leaves pos_ behind it; blanks inside the text are kept.
    bool text(std::string* out, std::string* error) {
        ++pos_;  // the opening quote
        out->clear();
        while (pos_ < s_.size()) {
            char c = s_[pos_++];
            if (c == '"') return true;
            if (c != '\\') {
                *out += c;
                continue;
            }
            // A backslash as the last character has nothing to escape and is reported as a missing
            // closing quote.
            if (pos_ >= s_.size()) break;
            char e = s_[pos_++];
            switch (e) {
            case '"': *out += '"'; break;
            case '\\': *out += '\\'; break;
            case 'n': *out += '\n'; break;
            case 'r': *out += '\r'; break;
            case 't': *out += '\t'; break;
            case 'x': {
                // Both digits must lie inside the text before either is read. For \x41, hi is 4
                // and lo is 1, giving 4 << 4 | 1 = 0x41, the letter A.
                int hi = pos_ + 1 < s_.size() ? detail::hexDigit(s_[pos_]) : -1;
                int lo = pos_ + 1 < s_.size() ? detail::hexDigit(s_[pos_ + 1]) : -1;
                if (hi < 0 || lo < 0) return failArg(error, "expected two hex digits after \\x");
                *out += static_cast<char>(hi << 4 | lo);
                pos_ += 2;
                break;
            }
            default: return failArg(error, std::string("unknown escape \\") + e);
            }
        }
        return failArg(error, "text without closing quote");
    }

    // A value that is no reference.
    bool value(Arg* out, std::string* error) {
        // The first character selects the kind: a quote starts text, a digit or sign an integer,
        // and anything else has to be one of the known words.
        skip();
        if (atEnd()) return failArg(error, "expected a value");
        const char c = s_[pos_];
        if (c == '"') {
            out->kind = Arg::Kind::Text;
            return text(&out->text, error);
        }
        if ((c >= '0' && c <= '9') || c == '-' || c == '+') {
            int64_t v = 0;
            if (!integer(&v)) return failArg(error, "malformed integer");
            // Narrower than the limit in integer(), so that toVariant() can cast to int32_t
            // without loss: 2147483647 passes and 2147483648 is refused.
            if (v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
                return failArg(error, "integer out of the 32-bit range");
            out->kind = Arg::Kind::Integer;
            out->integer = v;
            return true;
        }
        std::string word;
        if (!identifier(&word)) return failArg(error, "expected a value");
        if (namesEqual(word, "true") || namesEqual(word, "false")) {
            out->kind = Arg::Kind::Boolean;
            out->boolean = namesEqual(word, "true");
            return true;
        }
        if (namesEqual(word, "empty")) {
            out->kind = Arg::Kind::Empty;
            return true;
        }
        if (namesEqual(word, "bytes")) {
            skip();
            if (!peek('(')) return failArg(error, "expected '(' after bytes");
            ++pos_;
            int64_t n = 0;
            // The sign is tested before the conversion to unsigned, and the size limit here bounds
            // the later cast to uint32_t in toVariant(). A count of 0 is accepted.
            if (!integer(&n) || n < 0 || uint64_t(n) > kSafeArrayMaxBytes)
                return failArg(error, "expected an element count after bytes(");
            skip();
            if (!peek(')')) return failArg(error, "expected ')' after the element count");
            ++pos_;
            out->kind = Arg::Kind::Bytes;
            out->integer = n;
            return true;
        }
        return failArg(error, "unknown value \"" + word + "\"");
    }

    // Reads an operand that may be a reference. The initial value goes through value(), so it is
    // never a reference itself and init nests one level deep at most.
    bool argument(Arg* out, std::string* error) {
        skip();
        if (!peek('&')) return value(out, error);
        ++pos_;
        out->kind = Arg::Kind::Reference;
        if (!identifier(&out->text)) return failArg(error, "expected a variable name after '&'");
        skip();
        if (peek('=')) {
            ++pos_;
            Arg init;
            if (!value(&init, error)) return false;
            out->init.push_back(std::move(init));
        }
        return true;
    }

    std::string_view s_;
    size_t pos_ = 0;
};

std::string_view trimmed(std::string_view s) {
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t')) s.remove_suffix(1);
    return s;
}

// One element of an array as a variant, for printing.
HRESULT element(const SafeArray* a, int32_t index, Variant* out) {
    HRESULT h = S_OK;
    switch (a->vt) {
    case VT_VARIANT: return SafeArrayGetElement(a, &index, out);
    case VT_BSTR: {
        Bstr b;
        h = SafeArrayGetElement(a, &index, &b);
        if (SUCCEEDED(h)) *out = Variant::bstr(std::move(b));
        return h;
    }
    case VT_UI1: {
        uint8_t v = 0;
        h = SafeArrayGetElement(a, &index, &v);
        if (SUCCEEDED(h)) *out = Variant::ui1(v);
        return h;
    }
    case VT_I1: {
        int8_t v = 0;
        h = SafeArrayGetElement(a, &index, &v);
        if (SUCCEEDED(h)) *out = Variant::i1(v);
        return h;
    }
    case VT_I2: {
        int16_t v = 0;
        h = SafeArrayGetElement(a, &index, &v);
        if (SUCCEEDED(h)) *out = Variant::i2(v);
        return h;
    }
    case VT_BOOL: {
        VARIANT_BOOL v = 0;
        h = SafeArrayGetElement(a, &index, &v);
        if (SUCCEEDED(h)) *out = Variant::boolean(v != VARIANT_FALSE);
        return h;
    }
    case VT_I4: {
        int32_t v = 0;
        h = SafeArrayGetElement(a, &index, &v);
        if (SUCCEEDED(h)) *out = Variant::i4(v);
        return h;
    }
    // A new element type needs its own case above; until then printing such an array answers with
    // this error.
    default: return DISP_E_BADVARTYPE;
    }
}

}  // namespace

// Clears the error first because Parser::fail() writes only into an empty string. A null error
// pointer is accepted. The trimmed text is stored in the call, where run() uses it to label the
// output.
std::optional<Call> parseCall(std::string_view text, std::string* error) {
    if (error) error->clear();
    const std::string_view t = trimmed(text);
    if (t.empty()) {
        if (error) *error = "empty call";
        return std::nullopt;
    }
    auto c = Parser(t).call(error);
    if (c) c->text = std::string(t);
    return c;
}

// Converts a parsed operand into the variant handed to the object. A reference yields a pointer
// into variables_, whose map nodes stay put when further variables are added, so the pointer holds
// until the session is cleared or destroyed.
bool Session::toVariant(const Arg& arg, Variant* out, std::string* error) {
    switch (arg.kind) {
    case Arg::Kind::Integer:
        // The smallest fitting type is chosen: 32767 becomes VT_I2 and 32768 becomes VT_I4.
        if (arg.integer >= INT16_MIN && arg.integer <= INT16_MAX)
            *out = Variant::i2(static_cast<int16_t>(arg.integer));
        else
            *out = Variant::i4(static_cast<int32_t>(arg.integer));
        return true;
    case Arg::Kind::Text: *out = Variant::bstr(arg.text); return true;
    case Arg::Kind::Boolean: *out = Variant::boolean(arg.boolean); return true;
    case Arg::Kind::Empty: out->clear(); return true;
    case Arg::Kind::Bytes: {
        SafeArray* a = SafeArrayCreateVector(VT_UI1, 0, static_cast<uint32_t>(arg.integer));
        if (!a) {
            *error = hresultName(E_OUTOFMEMORY);
            return false;
        }
        *out = Variant::array(a);
        return true;
    }
    case Arg::Kind::Reference: {
        Variant& target = variable(arg.text);
        // The variable is set before the call is made. In F(&a=1, &a=2) both arguments point to
        // the same variable, so the member sees 2 through each.
        if (!arg.init.empty() && !toVariant(arg.init.front(), &target, error)) return false;
        *out = Variant::byRef(&target);
        return true;
    }
    }
    return false;
}

// Asks the object's type information whether the id is a property. Without type information the
// answer is false, and run() then invokes a bare name as a method.
bool Session::isProperty(DISPID id) {
    uint32_t count = 0;
    if (FAILED(object_->GetTypeInfoCount(&count)) || count == 0) return false;
    TypeInfo info;
    if (FAILED(object_->GetTypeInfo(0, 0, &info)) || !info.iface) return false;
    return info.iface->findProperty(id) != nullptr;
}

// Setting and showing variables return early without touching the object. Other forms resolve the
// member, convert the arguments, invoke and print. Failures become output lines rather than return
// values, so the caller carries on with the next call.
void Session::run(const Call& call, std::ostream& out) {
    std::string error;
    if (call.form == Call::Form::SetVar) {
        Variant& v = variable(call.name);
        if (!toVariant(call.args.front(), &v, &error)) {
            out << call.text << " -> " << error << std::endl;
            return;
        }
        out << call.name << " = " << v.describe() << std::endl;
        return;
    }
    if (call.form == Call::Form::ShowVar) {
        const Variant& v = variable(call.name);
        // No range means the whole variable, whatever its type. A variable not used before is
        // created empty by the lookup above.
        if (!call.first) {
            out << call.name << " = " << v.describe() << std::endl;
            return;
        }
        const SafeArray* a = v.arrayOrNull();
        if (!a || SafeArrayGetDim(a) != 1) {  // one index reaches the elements of a vector only
            out << call.text << " -> " << hresultName(DISP_E_TYPEMISMATCH) << std::endl;
            return;
        }
        // Elements are collected first, so a failing index prints only the error and no partial
        // list.
        std::string list;
        // A 64-bit counter lets the loop end when last is INT32_MAX; an int32_t would overflow on
        // the final increment.
        for (int64_t i = *call.first; i <= *call.last; ++i) {
            Variant e;
            HRESULT h = element(a, static_cast<int32_t>(i), &e);
            if (FAILED(h)) {
                out << call.text << " -> " << hresultName(h) << std::endl;
                return;
            }
            list += (list.empty() ? "" : ", ") + e.describe();
        }
        out << call.name << "[" << *call.first;
        if (*call.last != *call.first) out << ".." << *call.last;
        out << "] = " << (call.first == call.last ? list : "{" + list + "}") << std::endl;
        return;
    }

    DISPID id = DISPID_UNKNOWN;
    HRESULT h = S_OK;
    if (call.dispid)
        id = *call.dispid;
    else
        h = dispatchLookup(object_, call.name, &id);
    if (FAILED(h)) {
        out << call.text << " -> " << hresultName(h);
        if (h == DISP_E_UNKNOWNNAME) out << " (the object has no member named " << detail::quote(call.name) << ")";
        out << std::endl;
        return;
    }

    std::vector<Variant> args(call.args.size());
    std::vector<std::string> references;
    for (size_t i = 0; i < call.args.size(); ++i) {
        // A failure here skips the invocation, but variables already set by earlier arguments of
        // the same call keep their new values.
        if (!toVariant(call.args[i], &args[i], &error)) {
            out << call.text << " -> " << error << std::endl;
            return;
        }
        const Arg& a = call.args[i];
        // A variable passed twice is listed once, at its first position, so its value is printed
        // once after the call.
        if (a.kind == Arg::Kind::Reference &&
            std::find(references.begin(), references.end(), a.text) == references.end())
            references.push_back(a.text);
    }

    InvokeKind kind = InvokeKind::Method;
    if (call.form == Call::Form::Put)
        kind = InvokeKind::PropertyPut;
    else if (call.form == Call::Form::Get && isProperty(id))
        kind = InvokeKind::PropertyGet;

    Variant result;
    ExcepInfo excep;
    // Starts out of range, so an Invoke that does not name an argument fails the argErr <
    // args.size() test and no argument number is printed.
    uint32_t argErr = UINT32_MAX;
    h = object_->Invoke(id, kind, std::span<Variant>(args), &result, &excep, &argErr);
    out << call.text << " -> ";
    if (SUCCEEDED(h)) {
        // A property write has no value to show, so its status name is printed instead.
        out << (kind == InvokeKind::PropertyPut ? hresultName(h) : result.describe());
    } else {
        out << hresultName(h);
        if (h == DISP_E_EXCEPTION) {
            out << " (" << hresultName(excep.scode);
            if (!excep.description.empty()) out << ": " << excep.description;
            out << ")";
        } else if ((h == DISP_E_TYPEMISMATCH || h == DISP_E_PARAMNOTFOUND || h == DISP_E_OVERFLOW) &&
                   argErr < args.size()) {
            // argErr counts from 0 and the output from 1: 0 prints "argument 1".
            out << " (argument " << argErr + 1 << ")";
        }
    }
    out << std::endl;
    // Runs after a failed Invoke too, since the member may have changed the variables before it
    // gave up.
    for (const auto& name : references) out << name << " = " << variable(name).describe() << std::endl;
}

}  // namespace dispcall
