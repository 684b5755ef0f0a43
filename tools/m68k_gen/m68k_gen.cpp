// Turns the 68000 state description into the core's handler sources: for every state
// a full handler (entered at its first step) and a partial handler (a jump on `sub_state`
// into the same steps), the handler tables, the state rows and the decode patterns, and a
// header that names every state by its row's place. The description format is explained in
// cpu/m68000/README.md.
//
//   m68k_gen --out DIR [--units N] FILE...   write the sources and the header into DIR,
//                                            the handlers split over N sources
//   m68k_gen --print-state NAME FILE...      print one state's expanded steps, each with
//                                            the description line it came from
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The special states lead the rows: the core refers to them by their generated names
// (st_reset to st_line_f), and the decode patterns list the two that own opcodes after the
// instructions.
constexpr int special_state_count = 10;

[[noreturn]] void fail(const std::string& where, const std::string& message)
{
    std::fprintf(stderr, "%s: %s\n", where.c_str(), message.c_str());
    std::exit(1);
}

std::string trim(const std::string& s)
{
    const size_t b = s.find_first_not_of(" \t\r");
    if (b == std::string::npos)
        return "";
    const size_t e = s.find_last_not_of(" \t\r");
    return s.substr(b, e - b + 1);
}

std::vector<std::string> split(const std::string& s, char sep)
{
    std::vector<std::string> out;
    std::string cur;
    for (char ch : s) {
        if (ch == sep) {
            out.push_back(cur);
            cur.clear();
        } else {
            cur += ch;
        }
    }
    out.push_back(cur);
    return out;
}

std::vector<std::string> words(const std::string& s)
{
    std::istringstream in(s);
    std::vector<std::string> out;
    std::string w;
    while (in >> w)
        out.push_back(w);
    return out;
}

bool starts_with(const std::string& s, const std::string& p) { return s.compare(0, p.size(), p) == 0; }
bool ends_with(const std::string& s, const std::string& p)
{
    return s.size() >= p.size() && s.compare(s.size() - p.size(), p.size(), p) == 0;
}

// What the in-budget copy keeps in locals: fields its steps write at nearly every access but
// only its exits can observe. They are stored back at every exit (the jump to the partial
// handler, the address error, the privilege trap, the end) and around any step that might
// look at them, so each exit leaves the fields as the tested steps do. The cycles charged
// so far are a local too (`charged`), taken off `cycles_left` at the same places: along each
// path it is a constant the compiler folds, where each access was a read-modify-write.
// The latches are here because a store through a page pointer may alias any field of its
// type: left in the device, each was read back after every write in place. The call rows
// (desc/calls.m68k) say which of these fields, and whether the budget, each function the
// steps call reads or changes: a call that sees one runs after a store (`sees_shadowed`);
// a function that can takes the field as an argument instead, as `predecode_quick(ird)` does.
struct shadowed_field {
    const char* field;
    const char* local;
    const char* type;
};
constexpr shadowed_field shadowed_fields[] = {
    {"cycle_type", "shadow_cycle_type", "uint16_t"},
    {"bus_addr", "shadow_bus_addr", "uint32_t"},
    {"next_addr", "shadow_next_addr", "uint32_t"},
    {"data_in", "shadow_data_in", "uint16_t"},
    {"read_latch", "shadow_read_latch", "uint16_t"},
    {"data_out", "shadow_data_out", "uint16_t"},
    {"irc", "shadow_irc", "uint16_t"},
    {"irc_latch", "shadow_irc_latch", "uint16_t"},
    {"ird", "shadow_ird", "uint16_t"},
};

bool is_identifier_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; }

struct source_line {
    std::string text;
    std::string where;    // path:line, for messages
    std::string origin;   // file name:line, for the emitted code
};

struct sequence {
    std::string name;
    std::vector<std::string> params;
    std::vector<source_line> lines;
    std::string where;
};

struct state_row {
    int number = -1;   // the row's place in the row file
    std::string name;
    bool has_pattern = false;
    uint16_t bits = 0;
    uint16_t mask = 0;
    std::string accesses;
    std::string cycles;
    std::string body;
    std::string where;
};

struct call_row;

// One step of a state after its sequences are expanded.
struct step {
    enum kind_t { code, access, odd_test, internal, finish, dispatch, privileged, if_open, else_open, block_close, loop_open } kind;
    std::string text;        // code, internal count, control line
    std::string access_kind; // rP rD wD rS rP.b rD.b wD.b
    std::string type;        // cycle type name
    std::string alt;         // condition selecting the extra number
    int alt_order = 0;       // explicit order among the extra numbers
    int fixed_k = 0;         // explicit access number (k=N), 0 when numbered in code order
    bool odd = true;         // word access followed at once by the odd-address test
    bool nostop = false;     // the budget test stops only for a refusal (nostop)
    int redo = 0;            // sub-state a refusal records (redo=N), 0 for 2k-1
    int site = 0;
    int alt_site = 0;
    std::string where;
    std::string origin;
    std::string source;      // the description line, parameters substituted
    std::vector<const call_row*> calls;   // the rows of the functions it calls
};

// A "build" line of a family file: fills one unbuilt row of the row file, so each family
// keeps its whole description in its own file.
struct row_build {
    std::string name;
    std::string accesses;
    std::string cycles;
    std::string body;
    std::string where;
};

// A function the steps may call, from a `call` row: what the generator may assume of it.
struct call_row {
    std::string name;
    std::set<std::string> sees;    // kept fields and the budget it reads or changes; "*" for any
    bool charges = false;          // takes cycles off the budget itself
    bool ends = false;             // may end the slice or hand the boundary back to `run`
    std::string where;
};

struct description {
    std::map<std::string, call_row> calls;
    std::string calls_file;   // the file of the call rows
    std::map<std::string, sequence> sequences;
    std::vector<state_row> rows;
    std::vector<row_build> builds;
    std::set<std::string> family_files;   // files that define sequences
    std::set<std::string> shared_files;   // files marked `shared`: their sequences serve every family
};

bool is_number(const std::string& s)
{
    return !s.empty() && std::all_of(s.begin(), s.end(), [](char c) { return std::isdigit(static_cast<unsigned char>(c)) != 0; });
}

uint16_t parse_hex16(const std::string& s, const std::string& where)
{
    char* end = nullptr;
    const unsigned long v = std::strtoul(s.c_str(), &end, 16);
    if (s.empty() || *end != '\0' || v > 0xFFFF)
        fail(where, "not a 16-bit hex value: " + s);
    return uint16_t(v);
}

// `call NAME SEES EFFECT`: SEES names the kept fields (`shadowed_fields`) and the budget
// (`cycles_left`) the function reads or changes, `*` where it may touch any, `-` none;
// EFFECT is `charges`, `ends`, both or `-`. All rows sit in one file, so a reader finds every one.
void read_call_row(const std::string& t, const std::string& where, const std::string& path, description& d)
{
    const std::vector<std::string> w = words(t);
    if (w.size() != 4)
        fail(where, "a call row has 3 columns: name sees effect");
    if (!d.calls_file.empty() && d.calls_file != path)
        fail(where, "the call rows are in " + d.calls_file + ": declare " + w[1] + " there");
    d.calls_file = path;
    const auto known = d.calls.find(w[1]);
    if (known != d.calls.end())
        fail(where, w[1] + " is declared already (" + known->second.where + ")");
    call_row c;
    c.name = w[1];
    c.where = where;
    if (w[2] == "*")
        c.sees.insert("*");
    else if (w[2] != "-")
        for (const std::string& field : split(w[2], ',')) {
            const bool kept = std::any_of(std::begin(shadowed_fields), std::end(shadowed_fields),
                                          [&](const shadowed_field& f) { return field == f.field; });
            if (!kept && field != "cycles_left")
                fail(where, c.name + ": " + field + " is neither a field the in-budget copy keeps in a local nor cycles_left");
            c.sees.insert(field);
        }
    if (w[3] != "-")
        for (const std::string& effect : split(w[3], ',')) {
            if (effect == "charges")
                c.charges = true;
            else if (effect == "ends")
                c.ends = true;
            else
                fail(where, c.name + ": an effect is charges, ends or -, not " + effect);
        }
    d.calls[c.name] = c;
}

void read_file(const std::string& path, description& d)
{
    std::ifstream in(path);
    if (!in)
        fail(path, "cannot open");
    const std::string file_name = path.substr(path.find_last_of('/') + 1);
    std::string line;
    int number = 0;
    sequence* open_seq = nullptr;
    while (std::getline(in, line)) {
        ++number;
        const std::string where = path + ":" + std::to_string(number);
        const std::string t = trim(line);
        if (open_seq) {
            if (t == "endseq") {
                open_seq = nullptr;
                continue;
            }
            if (t.empty() || t[0] == '#')
                continue;
            open_seq->lines.push_back({t, where, file_name + ":" + std::to_string(number)});
            continue;
        }
        if (t.empty() || t[0] == '#')
            continue;
        if (t == "shared") {
            d.shared_files.insert(path);
            continue;
        }
        if (starts_with(t, "seq ")) {
            d.family_files.insert(path);
            std::string head = trim(t.substr(4));
            if (!ends_with(head, ":"))
                fail(where, "a sequence header ends with ':'");
            head = trim(head.substr(0, head.size() - 1));
            sequence s;
            s.where = where;
            const size_t paren = head.find('(');
            if (paren == std::string::npos) {
                s.name = head;
            } else {
                if (!ends_with(head, ")"))
                    fail(where, "unbalanced parameter list");
                s.name = head.substr(0, paren);
                for (const std::string& p : split(head.substr(paren + 1, head.size() - paren - 2), ','))
                    if (!trim(p).empty())
                        s.params.push_back(trim(p));
            }
            if (d.sequences.count(s.name))
                fail(where, "sequence defined twice: " + s.name);
            d.sequences[s.name] = s;
            open_seq = &d.sequences[s.name];
            continue;
        }
        if (starts_with(t, "call ")) {
            read_call_row(t, where, path, d);
            continue;
        }
        if (starts_with(t, "build ")) {
            const std::vector<std::string> b = words(t);
            if (b.size() > 1 && is_number(b[1]))
                fail(where, "a build line names its state, not its number: build name accesses cycles body");
            if (b.size() != 5)
                fail(where, "a build line has 4 columns: name accesses cycles body");
            row_build rb;
            rb.where = where;
            rb.name = b[1];
            rb.accesses = b[2];
            rb.cycles = b[3];
            rb.body = b[4];
            d.builds.push_back(rb);
            continue;
        }
        const std::vector<std::string> w = words(t);
        if (is_number(w[0]))
            fail(where, "a row starts with its state's name: a state's number is its row's place");
        if (w.size() < 5 || w.size() > 6)
            fail(where, "a state row has 5 or 6 columns");
        state_row r;
        r.where = where;
        r.number = int(d.rows.size());
        r.name = w[0];
        if (w[1] != "-" || w[2] != "-") {
            r.has_pattern = true;
            r.bits = parse_hex16(w[1], where);
            r.mask = parse_hex16(w[2], where);
            if (r.mask == 0 || (r.bits & ~r.mask) != 0)
                fail(where, "pattern bits outside its mask");
        }
        r.accesses = w[3];
        r.cycles = w[4];
        if (w.size() == 6)
            r.body = w[5];
        d.rows.push_back(r);
    }
    if (open_seq)
        fail(open_seq->where, "sequence without endseq");
}

// A call "name(a,b)" or "name".
void parse_call(const std::string& call, const std::string& where, std::string& name, std::vector<std::string>& args)
{
    const size_t paren = call.find('(');
    args.clear();
    if (paren == std::string::npos) {
        name = call;
        return;
    }
    if (!ends_with(call, ")"))
        fail(where, "unbalanced call: " + call);
    name = call.substr(0, paren);
    const std::string inner = call.substr(paren + 1, call.size() - paren - 2);
    if (!inner.empty())
        args = split(inner, ',');
}

std::string substitute(const std::string& text, const std::map<std::string, std::string>& values)
{
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '$') {
            size_t j = i + 1;
            while (j < text.size() && (std::isalnum(static_cast<unsigned char>(text[j])) || text[j] == '_'))
                ++j;
            const auto it = values.find(text.substr(i + 1, j - i - 1));
            if (it != values.end()) {
                out += it->second;
                i = j - 1;
                continue;
            }
        }
        out += text[i];
    }
    return out;
}

bool is_access_kind(const std::string& w)
{
    return w == "rP" || w == "rD" || w == "wD" || w == "rS" || w == "rP.b" || w == "rD.b" || w == "wD.b";
}

std::string default_type(const std::string& kind)
{
    if (kind == "rP" || kind == "rP.b")
        return "bc_program_read";
    if (kind == "rS")
        return "bc_int_ack";
    if (kind[0] == 'w')
        return "bc_data_write";
    return "bc_data_read";
}

// A family's sequences are private to its file, so a family's work is one file and a change
// to its steps cannot reach into another family's states. The sequences of a file marked
// `shared` serve every family; a file that defines none (the row file) may name any.
// `written` is the call as `user` wrote it, `call` the same after its parameters are
// substituted: a name built from a parameter (`use $hook`) is the choice of `caller`, the
// line that passed the argument, so that line's family may name its own sequence through it.
std::string file_of(const std::string& where) { return where.substr(0, where.rfind(':')); }

void check_owner(const description& d, const std::string& written, const std::string& call, const std::string& user,
                 const std::string& caller)
{
    const auto it = d.sequences.find(call.substr(0, call.find('(')));
    if (it == d.sequences.end())
        return;   // expand names the missing sequence
    const std::string owner = file_of(it->second.where);
    const bool chosen_by_caller = written.substr(0, written.find('(')).find('$') != std::string::npos;
    if (owner == file_of(user) || (chosen_by_caller && owner == file_of(caller)) || d.shared_files.count(owner) ||
        !d.family_files.count(file_of(user)))
        return;
    fail(user, "uses " + it->first + ", a sequence private to " + owner +
                   (chosen_by_caller ? " (passed from " + caller + ")" : ""));
}

void expand(const description& d, const std::string& call, const std::string& where,
            const std::map<std::string, std::string>& outer, std::vector<step>& out, int depth)
{
    if (depth > 16)
        fail(where, "sequences nest too deep: " + call);
    std::string name;
    std::vector<std::string> args;
    parse_call(substitute(call, outer), where, name, args);
    const auto it = d.sequences.find(name);
    if (it == d.sequences.end())
        fail(where, "no sequence named " + name);
    const sequence& s = it->second;
    if (args.size() != s.params.size())
        fail(where, name + " takes " + std::to_string(s.params.size()) + " arguments");
    std::map<std::string, std::string> values;
    for (size_t i = 0; i < args.size(); ++i)
        values[s.params[i]] = args[i];
    for (const source_line& line : s.lines) {
        const std::string t = substitute(line.text, values);
        const std::vector<std::string> w = words(t);
        step st{};
        st.where = line.where;
        st.origin = line.origin;
        st.source = t;
        if (w[0] == "use") {
            if (w.size() != 2)
                fail(line.where, "use takes one call without spaces");
            check_owner(d, words(line.text)[1], w[1], line.where, where);
            expand(d, w[1], line.where, values, out, depth + 1);
            continue;
        }
        if (is_access_kind(w[0])) {
            st.kind = step::access;
            st.access_kind = w[0];
            st.type = default_type(w[0]);
            st.odd = w[0].find(".b") == std::string::npos;
            for (size_t i = 1; i < w.size(); ++i) {
                if (starts_with(w[i], "type="))
                    st.type = w[i].substr(5);
                else if (starts_with(w[i], "alt="))
                    st.alt = w[i].substr(4);
                else if (starts_with(w[i], "altorder="))
                    st.alt_order = std::atoi(w[i].c_str() + 9);
                else if (starts_with(w[i], "k=") && std::atoi(w[i].c_str() + 2) > 0)
                    st.fixed_k = std::atoi(w[i].c_str() + 2);
                else if (w[i] == "noodd")
                    st.odd = false;
                else if (w[i] == "nostop")
                    st.nostop = true;
                else if (starts_with(w[i], "redo=") && std::atoi(w[i].c_str() + 5) > 0)
                    st.redo = std::atoi(w[i].c_str() + 5);
                else
                    fail(line.where, "unknown access option " + w[i]);
            }
        } else if (w[0] == "odd" && w.size() == 1) {
            st.kind = step::odd_test;
        } else if (w[0] == "i" && w.size() >= 2) {
            st.kind = step::internal;
            st.text = trim(t.substr(1));
        } else if (t == "finish") {
            st.kind = step::finish;
        } else if (t == "dispatch") {
            st.kind = step::dispatch;
        } else if (t == "privileged") {
            st.kind = step::privileged;
        } else if ((starts_with(t, "if ") || starts_with(t, "if(")) && ends_with(t, "{")) {
            st.kind = step::if_open;
            st.text = t;
        } else if (t == "} else {") {
            st.kind = step::else_open;
            st.text = t;
        } else if (t == "}") {
            st.kind = step::block_close;
            st.text = t;
        } else if ((starts_with(t, "while") || starts_with(t, "for") || starts_with(t, "do")) && ends_with(t, "{")) {
            st.kind = step::loop_open;
            st.text = t;
        } else {
            if (ends_with(t, "{") || (starts_with(t, "}") && t != "}"))
                fail(line.where, "control lines are 'if (...) {', '} else {', '}' and loops ending in '{'");
            st.kind = step::code;
            st.text = t;
        }
        out.push_back(st);
    }
}

// The words of the language a step may write before a '(' that call nothing of the device:
// the control words and the casts.
bool is_language_word(const std::string& w)
{
    static const char* const language[] = {"if", "while", "for", "switch", "return", "sizeof", "static_cast",
                                           "bool", "int", "unsigned", "uint8_t", "int8_t", "uint16_t", "int16_t",
                                           "uint32_t", "int32_t", "uint64_t", "int64_t"};
    return std::find_if(std::begin(language), std::end(language), [&](const char* l) { return w == l; }) !=
           std::end(language);
}

// The functions a step's text calls: each name before '(' or before a template's
// arguments and '('.
std::vector<std::string> calls_in(const std::string& text)
{
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        if (!is_identifier_char(text[i])) {
            ++i;
            continue;
        }
        size_t j = i;
        while (j < text.size() && is_identifier_char(text[j]))
            ++j;
        const std::string word = text.substr(i, j - i);
        i = j;
        if (std::isdigit(static_cast<unsigned char>(word[0])) || is_language_word(word))
            continue;
        while (j < text.size() && text[j] == ' ')
            ++j;
        if (j < text.size() && text[j] == '<') {
            size_t k = j + 1;
            while (k < text.size() && (is_identifier_char(text[k]) || text[k] == ' ' || text[k] == ','))
                ++k;
            if (k >= text.size() || text[k] != '>')
                continue;
            j = k + 1;
            while (j < text.size() && text[j] == ' ')
                ++j;
        }
        if (j < text.size() && text[j] == '(')
            out.push_back(word);
    }
    return out;
}

// The rows of the functions a step calls; a call without a row is refused, as the generator
// could not tell what the call may see or spend.
std::vector<const call_row*> called_rows(const description& d, const step& st)
{
    std::vector<const call_row*> out;
    if (st.kind != step::code && st.kind != step::if_open && st.kind != step::loop_open)
        return out;
    for (const std::string& name : calls_in(st.text)) {
        const auto it = d.calls.find(name);
        if (it == d.calls.end())
            fail(st.where, "calls " + name + ", which no call row declares: declare it in " +
                               (d.calls_file.empty() ? std::string("the description's file of call rows") : d.calls_file));
        out.push_back(&it->second);
    }
    return out;
}

// Whether a step's text names `word` whole.
bool names_word(const std::string& text, const std::string& word)
{
    for (size_t at = text.find(word); at != std::string::npos; at = text.find(word, at + 1)) {
        const size_t end = at + word.size();
        if ((at == 0 || !is_identifier_char(text[at - 1])) && (end >= text.size() || !is_identifier_char(text[end])))
            return true;
    }
    return false;
}

// Cycle totals of every path through steps[i..] up to the closing brace of the block.
// Returns false when a path cannot be counted (a loop or a computed internal count).
bool path_totals(const std::vector<step>& steps, size_t& i, std::set<long>& totals)
{
    totals = {0};
    bool countable = true;
    while (i < steps.size()) {
        const step& st = steps[i];
        if (st.kind == step::block_close || st.kind == step::else_open)
            return countable;
        ++i;
        if (st.kind == step::access || st.kind == step::internal) {
            long add = 4;
            if (st.kind == step::internal) {
                char* end = nullptr;
                add = std::strtol(st.text.c_str(), &end, 10);
                if (*end != '\0')
                    countable = false;
            }
            std::set<long> next;
            for (long t : totals)
                next.insert(t + add);
            totals = next;
        } else if (st.kind == step::if_open) {
            std::set<long> then_totals, else_totals = {0};
            countable = path_totals(steps, i, then_totals) && countable;
            if (i < steps.size() && steps[i].kind == step::else_open) {
                ++i;
                countable = path_totals(steps, i, else_totals) && countable;
            }
            ++i;   // closing brace
            // A branch under a constant condition is only reached by resuming a sub-state
            // that another state of the family records; its cycles are not this state's.
            if (st.text == "if (false) {")
                then_totals.clear();
            else if (st.text == "if (true) {")
                else_totals.clear();
            std::set<long> next;
            for (long t : totals) {
                for (long a : then_totals)
                    next.insert(t + a);
                for (long b : else_totals)
                    next.insert(t + b);
            }
            totals = next;
        } else if (st.kind == step::loop_open) {
            std::set<long> inner;
            path_totals(steps, i, inner);
            ++i;
            countable = false;
        }
    }
    return countable;
}

struct built_state {
    const state_row* row;
    std::vector<step> steps;
    int sites = 0;       // numbered in code order
    int extra = 0;       // extra numbers of the alternative sites
    int max_sub_state = 0;
    // The most cycles any path of the full handler takes, where a budget above it lets the
    // full handler run its in-budget copy (`in_budget_form`); -1 where it cannot.
    long in_budget_above = -1;
};

// The budget above which a state's full handler runs its in-budget copy, -1 for none: the
// state's longest path, where it has a fixed cycle total, no loop, every access one a page
// can answer (CPU space always calls out, and a callback may change the budget), no step
// that names the budget or calls a function whose row charges or ends, and at least one
// access. Even a one-access state gains: the tested access takes
// its 4 cycles off `cycles_left` in memory and the end reads the count back, so every
// instruction waited on the last one's store; the in-budget copy keeps the count in a
// register from the entry's test to one store at its exit.
long in_budget_bound(const std::vector<step>& steps, int sites, bool countable, const std::set<long>& totals)
{
    if (!countable || totals.empty() || sites < 1)
        return -1;
    for (const step& st : steps) {
        if (st.kind == step::loop_open || (st.kind == step::access && st.access_kind == "rS"))
            return -1;
        if ((st.kind == step::code || st.kind == step::if_open) && names_word(st.text, "cycles_left"))
            return -1;
        for (const call_row* c : st.calls)
            if (c->charges || c->ends)
                return -1;
    }
    return *totals.rbegin();
}

built_state build_state(const description& d, const state_row& row)
{
    built_state b;
    b.row = &row;
    for (const std::string& call : split(row.body, '+')) {
        check_owner(d, call, call, row.where, row.where);
        expand(d, call, row.where, {}, b.steps, 0);
    }
    for (step& st : b.steps)
        st.calls = called_rows(d, st);
    // Number the sites: code order first, then the alternatives after the highest.
    std::vector<step*> alts;
    std::vector<step*> sites;
    std::vector<std::string> kinds_in_order;
    int depth = 0;
    for (step& st : b.steps) {
        if (st.kind == step::if_open || st.kind == step::loop_open)
            ++depth;
        if (st.kind == step::block_close && --depth < 0)
            fail(st.where, "'}' without an open block");
        if (st.kind == step::access) {
            ++b.sites;
            sites.push_back(&st);
            if (!st.alt.empty())
                alts.push_back(&st);
        }
    }
    if (depth != 0)
        fail(row.where, row.name + ": a block is left open");
    // Sites with k=N take that number; the others take the numbers left, in code order.
    std::vector<bool> taken(size_t(b.sites) + 1, false);
    for (step* st : sites) {
        if (st->fixed_k == 0)
            continue;
        if (st->fixed_k > b.sites || taken[size_t(st->fixed_k)])
            fail(st->where, row.name + ": access number k=" + std::to_string(st->fixed_k) + " is out of range or repeated");
        taken[size_t(st->fixed_k)] = true;
        st->site = st->fixed_k;
    }
    int free_number = 1;
    for (step* st : sites) {
        if (st->fixed_k != 0)
            continue;
        while (taken[size_t(free_number)])
            ++free_number;
        taken[size_t(free_number)] = true;
        st->site = free_number;
    }
    std::vector<step*> by_number = sites;
    std::sort(by_number.begin(), by_number.end(), [](const step* a, const step* b) { return a->site < b->site; });
    for (const step* st : by_number)
        kinds_in_order.push_back(st->access_kind);
    std::vector<std::pair<int, step*>> ordered;
    for (size_t i = 0; i < alts.size(); ++i)
        ordered.push_back({alts[i]->alt_order ? alts[i]->alt_order : int(i + 1), alts[i]});
    std::sort(ordered.begin(), ordered.end(), [](auto& a, auto& b) { return a.first < b.first; });
    for (size_t i = 1; i < ordered.size(); ++i)
        if (ordered[i].first == ordered[i - 1].first)
            fail(ordered[i].second->where, row.name + ": two alternative sites share altorder " + std::to_string(ordered[i].first));
    for (auto& [order, st] : ordered) {
        st->alt_site = b.sites + ++b.extra;
        kinds_in_order.push_back(st->access_kind);
    }
    b.max_sub_state = 2 * (b.sites + b.extra);

    // The row must agree with the steps: the access sites in number order, and the cycles.
    std::string listed;
    for (const std::string& k : kinds_in_order)
        listed += (listed.empty() ? "" : ",") + k;
    if (listed.empty())
        listed = "-";
    if (row.accesses != listed)
        fail(row.where, row.name + ": the row lists accesses " + row.accesses + ", the steps make " + listed);
    size_t i = 0;
    std::set<long> totals;
    const bool countable = path_totals(b.steps, i, totals);
    if (row.cycles != "*") {
        if (!countable)
            fail(row.where, row.name + ": the cycles cannot be counted; write '*' in the row");
        std::set<long> listed_totals;
        for (const std::string& c : split(row.cycles, '|'))
            listed_totals.insert(std::atol(c.c_str()));
        if (listed_totals != totals) {
            std::string got;
            for (long t : totals)
                got += (got.empty() ? "" : "|") + std::to_string(t);
            fail(row.where, row.name + ": the row gives " + row.cycles + " cycles, the steps take " + got);
        }
    }
    if (row.cycles != "*")
        b.in_budget_above = in_budget_bound(b.steps, b.sites, countable, totals);
    return b;
}

std::string sub_expr(const step& st, int offset)
{
    const int k = st.site;
    if (st.alt.empty())
        return std::to_string(2 * k - offset);
    return "(" + st.alt + " ? " + std::to_string(2 * st.alt_site - offset) + " : " + std::to_string(2 * k - offset) + ")";
}

// The in-place form of a data or program access, true where the address has a page.
std::string in_place_access(const std::string& kind)
{
    if (kind == "rP" || kind == "rD")
        return "read_in_place(bus_addr)";
    if (kind == "rP.b" || kind == "rD.b")
        return "read_byte_in_place(bus_addr)";
    if (kind == "wD")
        return "write_in_place(bus_addr, data_out)";
    return "write_byte_in_place(bus_addr, data_out)";
}

// The step's description line rides on the first line of code it makes, so a reader of the
// generated handler can find where each step was written.
std::string with_origin(const std::string& code, const step& st)
{
    const size_t end = code.find('\n');
    if (end == std::string::npos)
        return code;
    return code.substr(0, end) + "  // " + st.origin + code.substr(end);
}

// The quick constant of the opcode in `quick_data` is made where an instruction's end hands
// the boundary back (to `run`, a caller, a saved state), not at an end that goes straight on
// in the next handler. A full handler that can be entered so (any state after st_trace)
// therefore finds the field a step behind: a state whose steps read or write it makes it
// first, and every other one makes it where it leaves the chain before its end, so the
// field holds at every return what the step-by-step run leaves there.
enum class quick_entry { valid, make_first, make_on_leaving };

quick_entry quick_entry_of(const built_state& b, int trace_number)
{
    if (b.row->number <= trace_number)
        return quick_entry::valid;
    for (const step& st : b.steps)
        if (st.text.find("quick_data") != std::string::npos || st.text.find("predecode_quick") != std::string::npos)
            return quick_entry::make_first;
    return quick_entry::make_on_leaving;
}

// Whether a step assigns `field` (plain or compound assignment, increment or decrement, not a
// comparison).
bool assigns(const std::string& text, const std::string& field)
{
    for (size_t at = text.find(field); at != std::string::npos; at = text.find(field, at + 1)) {
        const size_t end = at + field.size();
        if ((at > 0 && is_identifier_char(text[at - 1])) || (end < text.size() && is_identifier_char(text[end])))
            continue;
        size_t i = end;
        while (i < text.size() && text[i] == ' ')
            ++i;
        if (i + 1 < text.size() && std::strchr("+-*/%&|^", text[i]) && text[i + 1] == '=')
            return true;
        if (i + 2 < text.size() && (text.compare(i, 3, "<<=") == 0 || text.compare(i, 3, ">>=") == 0))
            return true;
        if (i + 1 < text.size() && (text.compare(i, 2, "++") == 0 || text.compare(i, 2, "--") == 0))
            return true;
        if (at >= 2 && (text.compare(at - 2, 2, "++") == 0 || text.compare(at - 2, 2, "--") == 0))
            return true;
        if (i < text.size() && text[i] == '=' && (i + 1 >= text.size() || text[i + 1] != '='))
            return true;
    }
    return false;
}

// The shadowed fields a state's steps change: the others stay fields, read where they lie,
// with nothing to store back. An access sets `cycle_type`, an in-place read `data_in`.
std::vector<const shadowed_field*> shadows_of(const std::vector<step>& steps)
{
    std::vector<const shadowed_field*> out;
    for (const shadowed_field& f : shadowed_fields) {
        bool written = false;
        for (const step& st : steps)
            written = written ||
                      (st.kind == step::access && (f.field == std::string("cycle_type") ||
                                                   (f.field == std::string("data_in") && st.access_kind[0] == 'r'))) ||
                      ((st.kind == step::code || st.kind == step::if_open) && assigns(st.text, f.field));
        if (written)
            out.push_back(&f);
    }
    return out;
}

// `text` with every whole-word use of a shadowed field turned into its local.
std::string with_shadows(const std::string& text, const std::vector<const shadowed_field*>& shadows)
{
    std::string out;
    for (size_t i = 0; i < text.size();) {
        if (!is_identifier_char(text[i])) {
            out += text[i++];
            continue;
        }
        size_t j = i;
        while (j < text.size() && is_identifier_char(text[j]))
            ++j;
        std::string word = text.substr(i, j - i);
        for (const shadowed_field* f : shadows)
            if (word == f->field)
                word = f->local;
        out += word;
        i = j;
    }
    return out;
}

// Whether a step might see the budget or a kept field other than through its own words
// (which `with_shadows` turns into the locals): it names the budget or the cycle type, or
// calls a function whose row sees one of them. Such a step runs between a store of the
// locals and a reload.
bool sees_shadowed(const step& st)
{
    if (names_word(st.text, "cycles_left") || names_word(st.text, "cycle_type"))
        return true;
    return std::any_of(st.calls.begin(), st.calls.end(), [](const call_row* c) { return !c->sees.empty(); });
}

// Whether every path through steps[i..] to the end of its block returns: `finish` and
// `dispatch` do, and so does an if with an else whose two arms both do. A loop may take no pass.
bool returns_at_end(const std::vector<step>& steps, size_t& i)
{
    bool returned = false;
    while (i < steps.size()) {
        const step& st = steps[i];
        if (st.kind == step::block_close || st.kind == step::else_open)
            return returned;
        ++i;
        if (st.kind == step::finish || st.kind == step::dispatch) {
            returned = true;
        } else if (st.kind == step::if_open) {
            const bool then_returns = returns_at_end(steps, i);
            bool else_returns = false;
            if (i < steps.size() && steps[i].kind == step::else_open) {
                ++i;
                else_returns = returns_at_end(steps, i);
            }
            ++i;   // closing brace
            returned = returned || (then_returns && else_returns);
        } else if (st.kind == step::loop_open) {
            returns_at_end(steps, i);
            ++i;
        }
    }
    return returned;
}

// A state's handlers are written in three forms: the partial handler (`partial_form`), the
// full handler's tested steps (`tested_form`) and the full handler's in-budget copy
// (`in_budget_form`). `walk_steps` takes each form over the same steps; a form says what
// each kind of step becomes in it.
class handler_form {
public:
    virtual ~handler_form() = default;
    int indent = 1;
    std::string pad(int depth = 0) const { return std::string(size_t(indent + depth) * 4, ' '); }

    virtual void code(std::ostream& so, const step& st) { so << pad() << st.text << "\n"; }
    virtual void control(std::ostream& so, const step& st) { so << pad() << st.text << "\n"; }
    virtual void internal(std::ostream& so, const step& st) { so << pad() << "cycles_left -= " << st.text << ";\n"; }
    virtual void access(std::ostream& so, const step& st) = 0;
    virtual void finish(std::ostream& so) { so << store(0) << pad() << "return end_instruction();\n"; }
    void privileged(std::ostream& so)
    {
        so << pad() << "if ((sr & 0x2000) == 0) {\n" << store(1) << pad() << "    state = st_privilege;\n" << leaving(1)
           << pad() << "    return;\n" << pad() << "}\n";
    }
    void odd_test(std::ostream& so)
    {
        so << pad() << "if (" << local("bus_addr") << " & 1) {\n" << store(1) << pad() << "    cycles_left -= 4;\n" << pad()
           << "    state = st_address_error;" << clear << "\n" << leaving(1) << pad() << "    return;\n" << pad() << "}\n";
    }
    void dispatch(std::ostream& so)
    {
        so << store(0) << pad() << "state = dispatch_state();" << clear << "\n" << leaving(0) << pad() << "return;\n";
    }

protected:
    handler_form(const built_state& b, bool make_on_leaving, std::string clear)
        : b(b), make_on_leaving(make_on_leaving), clear(std::move(clear))
    {
    }
    const built_state& b;
    // A full handler that leaves the chain before its end makes `quick_data` first (`quick_entry`).
    const bool make_on_leaving;
    const std::string clear;   // what a done exit also stores
    std::string leaving(int depth) const { return make_on_leaving ? pad(depth) + "refresh_quick();\n" : std::string(); }
    // A field's name as the form's steps write it, and what an exit stores first.
    virtual std::string local(const std::string& text) const { return text; }
    virtual std::string store(int) const { return ""; }

    // The cycle test after an access of a form with budget tests.
    void cycle_test(std::ostream& so, const step& st) const
    {
        const std::string redo = st.redo ? std::to_string(st.redo) : sub_expr(st, 1);
        const std::string test =
            st.nostop ? "access_refused(" + redo + ")" : "access_ends_slice(" + redo + ", " + sub_expr(st, 0) + ")";
        if (!make_on_leaving)
            so << pad() << "if (" << test << ")\n" << pad() << "    return;\n";
        else
            so << pad() << "if (" << test << ") {\n" << leaving(1) << pad() << "    return;\n" << pad() << "}\n";
    }
    // A full handler reads or writes a page in place. Without a page it goes on in the partial
    // handler at the call of this access, as after a refusal: that makes the access through
    // the callback and finishes the instruction. `test` opens the block taken without a page.
    void in_place(std::ostream& so, const step& st, const std::string& test) const
    {
        so << pad() << test << store(1) << pad() << "    sub_state = " << 2 * st.site - 1 << ";\n" << leaving(1) << pad()
           << "    return m68k_partial_" << b.row->number << "(*this);\n" << pad() << "}\n";
    }
};

void walk_steps(const built_state& b, handler_form& form, std::ostream& o)
{
    for (const step& st : b.steps) {
        std::ostringstream so;
        switch (st.kind) {
        case step::code:
            form.code(so, st);
            break;
        case step::if_open:
        case step::loop_open:
            form.control(so, st);
            ++form.indent;
            break;
        case step::else_open:
            --form.indent;
            so << form.pad() << st.text << "\n";
            ++form.indent;
            break;
        case step::block_close:
            --form.indent;
            so << form.pad() << "}\n";
            break;
        case step::internal:
            form.internal(so, st);
            break;
        case step::privileged:
            form.privileged(so);
            break;
        case step::access:
            form.access(so, st);
            if (st.odd)
                form.odd_test(so);
            break;
        case step::odd_test:
            form.odd_test(so);
            break;
        case step::finish:
            form.finish(so);
            break;
        case step::dispatch:
            form.dispatch(so);
            break;
        }
        o << with_origin(so.str(), st);
    }
}

// Resumes the state at `sub_state` and makes every access through its view and the callback.
class partial_form : public handler_form {
public:
    explicit partial_form(const built_state& b) : handler_form(b, false, " sub_state = 0;") {}
    void head(std::ostream& o) const
    {
        o << "    switch (sub_state) {\n    case 0:\n        break;\n";
        for (const step& st : b.steps) {
            if (st.kind != step::access)
                continue;
            std::vector<int> numbers = {st.site};
            if (st.alt_site)
                numbers.push_back(st.alt_site);
            for (int k : numbers) {
                o << "    case " << 2 * k - 1 << ":\n        goto access_" << st.site << "_call;\n";
                o << "    case " << 2 * k << ":\n        goto access_" << st.site << "_done;\n";
            }
        }
        o << "    default:\n        return;\n    }\n";
    }
    void access(std::ostream& so, const step& st) override
    {
        const std::string& k = st.access_kind;
        const std::string label = "access_" + std::to_string(st.site);
        // A refused write makes the read of its pair again, so that read's resume point
        // stores its own cycle type.
        if (st.nostop)
            so << label << "_call:\n";
        so << pad() << "cycle_type = " << st.type << ";\n";
        if (!st.nostop)
            so << label << "_call:\n";
        if (k == "rP")
            so << pad() << "data_in = program_view.read_word(bus_addr);\n";
        else if (k == "rD")
            so << pad() << "data_in = data_view.read_word(bus_addr);\n";
        else if (k == "rS")
            so << pad() << "data_in = cpu_space_view.read_word(bus_addr);\n";
        else if (k == "rP.b")
            so << pad() << "data_in = program_view.read_byte(bus_addr);\n";
        else if (k == "rD.b")
            so << pad() << "data_in = data_view.read_byte(bus_addr);\n";
        else if (k == "wD")
            so << pad() << "data_view.write_word(bus_addr, data_out);\n";
        else
            so << pad() << "data_view.write_byte(bus_addr, data_out);\n";
        cycle_test(so, st);
        so << label << "_done:\n";
        if (!st.odd)
            so << pad() << ";\n";
    }
    void finish(std::ostream& so) override
    {
        so << pad() << "sub_state = 0;\n";
        handler_form::finish(so);
    }
};

// The full handler's steps with every budget test: accesses in place, CPU space through the
// callback.
class tested_form : public handler_form {
public:
    tested_form(const built_state& b, bool make_on_leaving) : handler_form(b, make_on_leaving, "") {}
    void access(std::ostream& so, const step& st) override
    {
        const std::string& k = st.access_kind;
        so << pad() << "cycle_type = " << st.type << ";\n";
        if (k != "rS")
            in_place(so, st, "if (!" + in_place_access(k) + ") {\n");
        else
            so << leaving(0) << pad() << "data_in = cpu_space_view.read_word(bus_addr);\n";
        cycle_test(so, st);
    }
};

// With more cycles left than the state's longest path takes, no access can end the slice:
// every in-place access only charges its 4 cycles (a page never refuses or waits), so the
// in-budget copy runs the same steps without the tests. A missing page still goes on in the
// partial handler, whose tests are all there. The copy keeps in locals what only its exits
// can observe (`shadowed_fields`), and the cycles it charges: it stores them back at every
// exit and around a step that might look at them. Only the locals some step before has set
// (on any path: each starts as its field) are stored; storing the others would make the
// compiler hold every field from the entry to the exit.
class in_budget_form : public handler_form {
public:
    in_budget_form(const built_state& b, bool make_on_leaving)
        : handler_form(b, make_on_leaving, ""), shadows(shadows_of(b.steps)), assigned(shadows.size())
    {
        indent = 2;
    }
    void head(std::ostream& o) const
    {
        std::string kept = "the cycles charged";
        for (size_t i = 0; i < shadows.size(); ++i)
            kept += (i + 1 == shadows.size() ? " and " : ", ") + std::string(shadows[i]->field);
        o << "    // In-budget copy: runs with more than " << b.in_budget_above
          << " cycles left, where no access can end the slice; keeps " << kept << " in locals.\n";
        o << "    if (cycles_left > " << b.in_budget_above << ") [[likely]] {\n";
        o << pad() << "int32_t charged = 0;\n";
        for (const shadowed_field* f : shadows)
            o << pad() << f->type << " " << f->local << " = " << f->field << ";\n";
    }
    // Every path of the steps ends in a return as a rule; one that could run off their end
    // returns as the tested steps would, with the locals stored.
    void tail(std::ostream& o) const
    {
        size_t i = 0;
        if (!returns_at_end(b.steps, i))
            o << store(0) << pad() << "return;\n";
        o << "    }\n";
    }

    void code(std::ostream& so, const step& st) override
    {
        if (sees_shadowed(st))
            so << store(0) << pad() << st.text << "\n" << take_again();
        else
            so << pad() << local(st.text) << "\n";
        note_assigned(st.text);
    }
    void control(std::ostream& so, const step& st) override
    {
        if (sees_shadowed(st))
            fail(st.where, "a control line of a state with an in-budget copy calls a function that may see its locals");
        so << pad() << local(st.text) << "\n";
        note_assigned(st.text);
    }
    void internal(std::ostream& so, const step& st) override { so << pad() << "charged += " << st.text << ";\n"; }
    void access(std::ostream& so, const step& st) override
    {
        const std::string& k = st.access_kind;
        so << pad() << local("cycle_type") << " = " << st.type << ";\n";
        note_assigned("cycle_type = ");
        // A read takes the page's word into the local for `data_in`.
        if (k[0] == 'r') {
            in_place(so, st,
                     "if (const uint32_t word = " + std::string(k.size() > 2 ? "byte" : "word") + "_in_place(" +
                         local("bus_addr") + "); word <= 0xFFFF) {\n" + pad() + "    " + local("data_in") +
                         " = uint16_t(word);\n" + pad() + "} else {\n");
            note_assigned("data_in = ");
        } else {
            in_place(so, st, "if (!" + local(in_place_access(k)) + ") {\n");
        }
        so << pad() << "charged += 4;\n";
    }

private:
    const std::vector<const shadowed_field*> shadows;
    std::vector<bool> assigned;

    std::string local(const std::string& text) const override { return with_shadows(text, shadows); }
    std::string store(int depth) const override
    {
        std::string text = pad(depth) + "cycles_left -= charged;\n";
        for (size_t i = 0; i < shadows.size(); ++i)
            if (assigned[i])
                text += pad(depth) + shadows[i]->field + " = " + shadows[i]->local + ";\n";
        return text;
    }
    std::string take_again() const
    {
        std::string text = pad() + "charged = 0;\n";
        for (const shadowed_field* f : shadows)
            text += pad() + f->local + " = " + f->field + ";\n";
        return text;
    }
    void note_assigned(const std::string& text)
    {
        for (size_t i = 0; i < shadows.size(); ++i)
            assigned[i] = assigned[i] || assigns(text, shadows[i]->field);
    }
};

void emit_handler(std::ostream& o, const built_state& b, bool partial, int trace_number)
{
    const int s = b.row->number;
    const quick_entry quick = partial ? quick_entry::valid : quick_entry_of(b, trace_number);
    const bool make_on_leaving = quick == quick_entry::make_on_leaving;
    o << "// " << b.row->name << "\n";
    if (!partial)
        o << "void m68k_partial_" << s << "(m68000_device& cpu);\n";
    // Inline so its one caller, the table entry below, holds the body and dispatch is a
    // single indirect call.
    o << "template <> [[gnu::always_inline]] inline void m68000_device::handler_" << (partial ? "partial" : "full")
      << "<" << s << ">()\n{\n";
    if (partial) {
        partial_form form(b);
        form.head(o);
        walk_steps(b, form, o);
    } else {
        if (quick == quick_entry::make_first)
            o << "    refresh_quick();\n";
        if (b.in_budget_above >= 0) {
            in_budget_form copy(b, make_on_leaving);
            copy.head(o);
            walk_steps(b, copy, o);
            copy.tail(o);
        }
        tested_form form(b, make_on_leaving);
        walk_steps(b, form, o);
    }
    o << "}\n\n";
    // The table entry: a plain function the handler is inlined into.
    o << "void m68k_" << (partial ? "partial" : "full") << "_" << s << "(m68000_device& cpu)\n{\n    cpu.handler_"
      << (partial ? "partial" : "full") << "<" << s << ">();\n}\n\n";
}

std::string c_string(const std::string& s) { return "\"" + s + "\""; }

void check_rows(const description& d)
{
    std::set<std::string> names;
    for (const state_row& r : d.rows) {
        if (!names.insert(r.name).second)
            fail(r.where, "state name used twice: " + r.name);
        if (r.number >= special_state_count && !r.has_pattern)
            fail(r.where, "an instruction state needs a decode pattern");
        if (r.body.empty() && (r.accesses != "?" || r.cycles != "?"))
            fail(r.where, r.name + ": an unbuilt row gives '?' for accesses and cycles");
    }
    if (d.rows.size() <= size_t(special_state_count))
        fail("description", "no instruction state after the " + std::to_string(special_state_count) + " special states");
    // Instruction forms are numbered by their lowest opcode (Bcc.B starts at low byte 1).
    uint32_t previous = 0;
    for (size_t i = special_state_count; i < d.rows.size(); ++i) {
        const state_row& r = d.rows[i];
        const uint32_t lowest = r.mask == 0xFF00 ? uint32_t(r.bits | 1) : r.bits;
        if (i > special_state_count && lowest <= previous)
            fail(r.where, r.name + ": lowest opcodes must rise with the state number");
        previous = lowest;
    }
}

// Each build line must name an existing, still unbuilt row, once; after them every state
// must have steps, as every state owns an entry in both handler tables.
void apply_builds(description& d)
{
    std::map<std::string, state_row*> by_name;
    for (state_row& r : d.rows)
        by_name[r.name] = &r;
    for (const row_build& b : d.builds) {
        const auto it = by_name.find(b.name);
        if (it == by_name.end())
            fail(b.where, "no state row named " + b.name);
        state_row& r = *it->second;
        if (!r.body.empty())
            fail(b.where, "state " + r.name + " is built already (" + r.where + ")");
        r.accesses = b.accesses;
        r.cycles = b.cycles;
        r.body = b.body;
        r.where = b.where;
    }
    for (const state_row& r : d.rows)
        if (r.body.empty())
            fail(r.where, r.name + ": no row body or build line gives this state its steps");
}

// FNV-1a over the names in row order, each ended by a newline: any reordering, insertion
// or rename of a state changes it, and with it what a saved `state` number means.
uint32_t state_order_digest(const std::vector<state_row>& rows)
{
    uint32_t h = 0x811C9DC5u;
    for (const state_row& r : rows)
        for (const char ch : r.name + "\n") {
            h ^= uint8_t(ch);
            h *= 0x01000193u;
        }
    return h;
}

// An output whose text is unchanged keeps its time stamp, so the build recompiles nothing for
// it: every source of the core and the board includes the state header.
void write_if_changed(const std::string& path, const std::string& text)
{
    {
        std::ifstream in(path, std::ios::binary);
        std::ostringstream old;
        old << in.rdbuf();
        if (in && old.str() == text)
            return;
    }
    std::ofstream f(path, std::ios::binary);
    f << text;
    if (!f)
        fail(path, "cannot write");
}

void write_state_header(const std::string& out_dir, const std::string& banner, const description& d)
{
    std::ostringstream h;
    h << banner << "#pragma once\n\n#include <cstddef>\n#include <cstdint>\n\n"
      << "// Every state by its row's name; a state's number is its row's place in the description.\n"
      << "namespace m68k_state {\n";
    for (const state_row& r : d.rows)
        h << "inline constexpr uint16_t " << r.name << " = " << r.number << ";\n";
    char digest[16];
    std::snprintf(digest, sizeof digest, "0x%08X", state_order_digest(d.rows));
    h << "}  // namespace m68k_state\n\n"
      << "inline constexpr size_t m68k_state_count = " << d.rows.size() << ";\n"
      << "// The state names in row order, hashed (FNV-1a, each name ended by a newline). A saved\n"
      << "// state section holds a state number, so the board's blob records the digest its layout\n"
      << "// tag was made for.\n"
      << "inline constexpr uint32_t m68k_state_order_digest = " << digest << ";\n";
    write_if_changed(out_dir + "/m68k_states.h", h.str());
}

// One state's steps after expansion, as written in the description with the parameters
// put in, each with the file and line it came from and every access with its number.
void print_state(const built_state& b)
{
    const state_row& r = *b.row;
    std::printf("%s: state %d, accesses %s, cycles %s, body %s (%s)\n", r.name.c_str(), r.number, r.accesses.c_str(),
                r.cycles.c_str(), r.body.c_str(), r.where.c_str());
    int depth = 0;
    for (const step& st : b.steps) {
        if (st.kind == step::block_close || st.kind == step::else_open)
            --depth;
        std::string line = std::string(size_t(depth) * 4, ' ') + st.source;
        if (st.kind == step::access) {
            line += "   [access " + std::to_string(st.site);
            if (st.alt_site)
                line += ", " + std::to_string(st.alt_site) + " when " + st.alt;
            line += "]";
        }
        std::printf("  %-20s %s\n", st.origin.c_str(), line.c_str());
        if (st.kind == step::if_open || st.kind == step::loop_open || st.kind == step::else_open)
            ++depth;
    }
}

}  // namespace

int main(int argc, char** argv)
{
    std::string out_dir;
    std::string print_name;
    int units = 8;
    std::vector<std::string> files;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--out" && i + 1 < argc)
            out_dir = argv[++i];
        else if (a == "--units" && i + 1 < argc)
            units = std::atoi(argv[++i]);
        else if (a == "--print-state" && i + 1 < argc)
            print_name = argv[++i];
        else
            files.push_back(a);
    }
    if (files.empty() || out_dir.empty() == print_name.empty() || units < 1) {
        std::fprintf(stderr,
                     "usage: m68k_gen --out DIR [--units N] FILE...\n"
                     "       m68k_gen --print-state NAME FILE...\n");
        return 2;
    }
    description d;
    for (const std::string& f : files)
        read_file(f, d);
    // The row file is checked as written, so a missing row is reported as such rather
    // than as a build line without its row.
    check_rows(d);
    apply_builds(d);

    std::vector<built_state> built;
    std::vector<int> max_sub(d.rows.size(), 0);
    for (const state_row& r : d.rows) {
        built.push_back(build_state(d, r));
        max_sub[size_t(r.number)] = built.back().max_sub_state;
    }
    if (!print_name.empty()) {
        for (const built_state& b : built)
            if (b.row->name == print_name) {
                print_state(b);
                return 0;
            }
        fail(print_name, "no state of that name");
    }

    // The states up to the trace state are entered only from `run` or a handler's slow end.
    int trace_number = special_state_count - 1;
    for (const state_row& r : d.rows)
        if (r.name == "st_trace")
            trace_number = r.number;
    const std::string banner = "// Generated by m68k_gen from the state description; do not edit.\n";
    for (int u = 0; u < units; ++u) {
        std::ostringstream o;
        o << banner << "#include \"cpu/m68000/m68000.h\"\n\n";
        for (size_t i = size_t(u); i < built.size(); i += size_t(units)) {
            emit_handler(o, built[i], false, trace_number);
            emit_handler(o, built[i], true, trace_number);
        }
        write_if_changed(out_dir + "/m68k_handlers_" + std::to_string(u) + ".cpp", o.str());
    }

    std::ostringstream t;
    t << banner << "#include \"cpu/m68000/m68000.h\"\n\n";
    for (const built_state& b : built)
        t << "void m68k_full_" << b.row->number << "(m68000_device& cpu);\n"
          << "void m68k_partial_" << b.row->number << "(m68000_device& cpu);\n";
    for (const char* table : {"full", "partial"}) {
        t << "\nconst m68k_handler m68k_handlers_" << table << "[m68k_state_count] = {\n";
        for (size_t s = 0; s < d.rows.size(); ++s)
            t << "    m68k_" << table << "_" << s << ",\n";
        t << "};\n";
    }
    t << "\nconst m68k_state_row m68k_state_rows[m68k_state_count] = {\n";
    for (const state_row& r : d.rows) {
        char pattern[32];
        std::snprintf(pattern, sizeof pattern, "0x%04X, 0x%04X", r.bits, r.mask);
        t << "    {" << r.number << ", " << c_string(r.name) << ", " << pattern << ", " << c_string(r.accesses) << ", "
          << c_string(r.cycles) << ", " << max_sub[size_t(r.number)] << ", " << (r.body.empty() ? 0 : 1) << "},\n";
    }
    t << "};\n";
    // The instruction states in order, then the special states that own opcodes (line A, line F).
    size_t pattern_count = 0;
    t << "\nconst uint16_t m68k_decode_patterns[][3] = {\n";
    for (int pass = 0; pass < 2; ++pass) {
        for (const state_row& r : d.rows) {
            if (!r.has_pattern || (pass == 0) != (r.number >= special_state_count))
                continue;
            char entry[48];
            std::snprintf(entry, sizeof entry, "    {0x%04X, 0x%04X, %d},\n", r.bits, r.mask, r.number);
            t << entry;
            ++pattern_count;
        }
    }
    t << "    {0, 0, 0},\n};\n";
    t << "const size_t m68k_decode_pattern_count = " << pattern_count << ";\n";
    write_if_changed(out_dir + "/m68k_tables.cpp", t.str());
    write_state_header(out_dir, banner, d);
    return 0;
}
