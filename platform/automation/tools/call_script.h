// The calls of jbx-dispcall: their syntax, and a session that runs them against one object.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "automation/dispatch.h"

namespace dispcall {

// One argument or assigned value as written.
struct Arg {
    enum class Kind { Integer, Text, Boolean, Empty, Bytes, Reference };
    Kind kind = Kind::Empty;
    int64_t integer = 0;     // Integer; Bytes: the element count
    std::string text;        // Text; Reference: the variable's name
    bool boolean = false;    // Boolean
    std::vector<Arg> init;   // Reference: at most one value the variable is set to first
};

struct Call {
    enum class Form {
        Get,       // Name or #id: a property read or a method without arguments
        Put,       // Name=value: a property write
        Invoke,    // Name(args): a method
        ShowVar,   // &v, &v[i] or &v[i..j]: prints a variable or some of its array elements
        SetVar,    // &v=value: sets a variable, calls nothing
    };
    std::string text;  // as written, trimmed
    Form form = Form::Get;
    std::string name;                // member or variable name
    std::optional<automation::DISPID> dispid;  // #id
    std::vector<Arg> args;           // Invoke: the arguments; Put, SetVar: the value
    std::optional<int32_t> first, last;  // ShowVar: the element range
};

// Parses one call; on failure returns nothing and says why in `error`.
std::optional<Call> parseCall(std::string_view text, std::string* error);

extern const char* const kSyntaxHelp;

// Variables live as long as the session, at fixed addresses, so a member may keep filling them.
class Session {
public:
    explicit Session(automation::IDispatch* object) : object_(object) {}
    // Runs one call and prints its result line, then the by-reference variables it used.
    void run(const Call& call, std::ostream& out);
    automation::Variant& variable(const std::string& name) { return variables_[name]; }
    void clear() { variables_.clear(); }

private:
    bool isProperty(automation::DISPID id);
    bool toVariant(const Arg& arg, automation::Variant* out, std::string* error);

    automation::IDispatch* object_;
    std::map<std::string, automation::Variant> variables_;
};

}  // namespace dispcall
