/*
 * Turns JSON text into a tree of json_value nodes by recursive descent, and looks up members in
 * that tree. One cursor, `pos`, moves forward through the text: value() picks a branch from the
 * next character and calls itself for nested elements. The first failure stores its message and
 * returns false through each level up to json_parse, which then copies the message out. Strings
 * are copied into the tree, so the text need only outlive the call.
 */
#include "json_reader.h"

#include <cctype>

namespace {

struct parser {
    std::string_view text;
    size_t pos = 0;
    std::string error;

    // The cast matters: isspace on a negative char is undefined, and bytes above 0x7F can be
    // negative.
    void skip_space()
    {
        while (pos < text.size() && std::isspace(static_cast<unsigned char>(text[pos]))) ++pos;
    }

    // Returns false so that a caller can report and leave in one statement. An earlier message is
    // kept, and the offset is wherever `pos` stands at the call.
    bool fail(const char* what)
    {
        if (error.empty()) error = std::string(what) + " at offset " + std::to_string(pos);
        return false;
    }

    bool literal(std::string_view word)
    {
        // substr clips at the end of the text, so a cut-off "nu" compares unequal. What follows
        // the word is left to the caller: "nullx" fails there as a missing comma or trailing
        // characters.
        if (text.substr(pos, word.size()) != word) return fail("unknown literal");
        pos += word.size();
        return true;
    }

    // Expects `pos` on the opening quote and leaves it after the closing one. Characters are
    // appended, so `out` must arrive empty.
    bool string(std::string& out)
    {
        ++pos;   // opening quote
        while (pos < text.size() && text[pos] != '"') {
            char c = text[pos++];
            if (c == '\\') {
                if (pos >= text.size()) return fail("unterminated escape");
                c = text[pos++];
                switch (c) {
                case 'n': c = '\n'; break;
                case 't': c = '\t'; break;
                case 'r': c = '\r'; break;
                case 'b': c = '\b'; break;
                case 'f': c = '\f'; break;
                case 'u': return fail("unicode escapes are not supported");
                default: break;   // \" \\ \/
                }
            }
            out.push_back(c);
        }
        if (pos >= text.size()) return fail("unterminated string");
        ++pos;
        return true;
    }

    // Reads text[pos] unchecked, so the caller must have ruled out the end of the text.
    bool number(int64_t& out)
    {
        bool negative = false;
        if (text[pos] == '-') {
            negative = true;
            ++pos;
        }
        if (pos >= text.size() || !std::isdigit(static_cast<unsigned char>(text[pos])))
            return fail("bad number");
        int64_t v = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
            // Tested before multiplying, so that v * 10 + 9 still fits. The largest magnitude
            // accepted is 9223372036854775799, which also keeps the negation below from
            // overflowing.
            if (v > (INT64_MAX - 9) / 10) return fail("number out of range");
            v = v * 10 + (text[pos++] - '0');
        }
        // Without this, "1.5" would stop after the 1 and be reported by the caller as a missing
        // comma or trailing characters.
        if (pos < text.size() && (text[pos] == '.' || text[pos] == 'e' || text[pos] == 'E'))
            return fail("only integers are supported");
        out = negative ? -v : v;
        return true;
    }

    // Fills `out` by appending, so it must be a fresh node.
    bool value(json_value& out, int depth)
    {
        // Bounds the recursion, and so the stack. The outermost value has depth 0, and depth 64 is
        // the last accepted.
        if (depth > 64) return fail("nesting too deep");
        skip_space();
        if (pos >= text.size()) return fail("unexpected end");
        const char c = text[pos];
        if (c == '{') {
            out.type = json_value::kind::object;
            ++pos;
            skip_space();
            if (pos < text.size() && text[pos] == '}') {
                ++pos;
                return true;
            }
            for (;;) {
                // A comma leads back here, so a key must follow it: {"a":1,} fails.
                skip_space();
                if (pos >= text.size() || text[pos] != '"') return fail("expected a key");
                std::pair<std::string, json_value> member;
                if (!string(member.first)) return false;
                skip_space();
                if (pos >= text.size() || text[pos] != ':') return fail("expected ':'");
                ++pos;
                if (!value(member.second, depth + 1)) return false;
                out.members.push_back(std::move(member));
                skip_space();
                if (pos < text.size() && text[pos] == ',') {
                    ++pos;
                    continue;
                }
                if (pos < text.size() && text[pos] == '}') {
                    ++pos;
                    return true;
                }
                return fail("expected ',' or '}'");
            }
        }
        if (c == '[') {
            out.type = json_value::kind::array;
            ++pos;
            skip_space();
            if (pos < text.size() && text[pos] == ']') {
                ++pos;
                return true;
            }
            for (;;) {
                out.items.emplace_back();
                // The reference stays valid during the recursion, which only grows vectors inside
                // the new element.
                if (!value(out.items.back(), depth + 1)) return false;
                skip_space();
                if (pos < text.size() && text[pos] == ',') {
                    ++pos;
                    continue;
                }
                if (pos < text.size() && text[pos] == ']') {
                    ++pos;
                    return true;
                }
                return fail("expected ',' or ']'");
            }
        }
        if (c == '"') {
            out.type = json_value::kind::string;
            return string(out.text);
        }
        if (c == 'n') {
            out.type = json_value::kind::null;
            return literal("null");
        }
        if (c == 't' || c == 'f') {
            out.type = json_value::kind::boolean;
            out.number = c == 't';
            return literal(c == 't' ? "true" : "false");
        }
        // Any other character lands here, so a stray one is reported as a bad number.
        out.type = json_value::kind::number;
        return number(out.number);
    }
};

}  // namespace

const json_value* json_value::find(std::string_view key) const
{
    // With duplicate keys the first wins. Other kinds have no members and give nullptr.
    for (const auto& m : members)
        if (m.first == key) return &m.second;
    return nullptr;
}

int64_t json_value::int_at(std::string_view key, int64_t fallback) const
{
    const json_value* v = find(key);
    // A member of another kind also gives the fallback, even a boolean, whose 0 or 1 is stored in
    // `number`.
    return v && v->type == kind::number ? v->number : fallback;
}

bool json_parse(std::string_view text, json_value& out, std::string& error)
{
    parser p;
    p.text = text;
    // Clears earlier contents, since parsing only appends to containers. After a failure `out` may
    // hold a partial tree.
    out = json_value{};
    if (!p.value(out, 0)) {
        error = p.error;
        return false;
    }
    p.skip_space();
    if (p.pos != text.size()) {
        error = "trailing characters at offset " + std::to_string(p.pos);
        return false;
    }
    return true;
}
