/*
 * Reads gettext PO text into a dictionary and looks up translations, with plural forms chosen by a
 * compiled C expression. POParser::parse feeds lines to a Reader, which gathers one entry at a
 * time and puts finished ones into a staged Dictionary; the caller's dictionary changes only after
 * the whole input was accepted. The header entry's Plural-Forms text goes through
 * PluralForms::from_string, where ExpressionParser builds a node vector that evaluate later walks
 * for a given number. Lookups that find nothing return the source text.
 */
#include "common/po_dictionary.h"

#include <cctype>
#include <cstdio>
#include <exception>
#include <optional>
#include <sstream>

#include "common/hex_text.h"

namespace tinygettext {

// ---------------------------------------------------------------------------
// Plural rule: the C expression is compiled into a small tree of nodes.

struct PluralForms::Node {
    enum Op : uint8_t {
        kNumber,
        kN,
        kNot,
        kMul,
        kDiv,
        kMod,
        kAdd,
        kSub,
        kLt,
        kGt,
        kLe,
        kGe,
        kEq,
        kNe,
        kAnd,
        kOr,
        kIf
    };
    // What the node computes; it also decides which of the members below are in use.
    Op op;
    // Set for kNumber alone; the other operations leave it 0.
    uint64_t value = 0;
    // Operands as indexes into the node vector, -1 when unused. Indexes stay valid when the vector
    // grows, which pointers would not.
    int a = -1, b = -1, c = -1;
};

namespace {

using Node = PluralForms::Node;

// Checked by from_string after the parse, not while nodes are being added.
constexpr size_t kMaxNodes = 256;

// Recursive descent over the expression, C precedence.
class ExpressionParser {
public:
    // Keeps a view of the text and a reference to the vector, so both must outlive the parser.
    // Nodes are appended to what the vector already holds.
    ExpressionParser(std::string_view text, std::vector<Node>& nodes)
        : text_(text), nodes_(nodes) {}

    // Returns the index of the root node. Text left over after a complete expression is an error:
    // "n != 1 )" stops at the bracket and gives nullopt.
    std::optional<int> parse() {
        auto root = conditional(0);
        skip_blanks();
        if (!root || pos_ != text_.size())
            return std::nullopt;
        return root;
    }

private:
    // Limits the recursion of the parser itself. The depth grows with each bracket, "!" and branch
    // of "?:", while the operator levels pass it on unchanged.
    static constexpr int kMaxDepth = 64;

    void skip_blanks() {
        while (pos_ < text_.size() && std::isspace(static_cast<unsigned char>(text_[pos_])))
            ++pos_;
    }
    // Blanks are consumed even when the token does not match, which is harmless because blanks
    // carry no meaning between tokens.
    bool take(std::string_view token) {
        skip_blanks();
        if (text_.substr(pos_, token.size()) != token)
            return false;
        pos_ += token.size();
        return true;
    }
    // Called after the operands were parsed, so children come before their parent and the root is
    // the last node. from_string checks this and get_plural starts from there.
    int add(Node::Op op, int a = -1, int b = -1, int c = -1, uint64_t value = 0) {
        nodes_.push_back(Node{op, value, a, b, c});
        return int(nodes_.size() - 1);
    }

    std::optional<int> conditional(int depth) {
        if (depth > kMaxDepth)
            return std::nullopt;
        auto test = logical_or(depth);
        if (!test)
            return std::nullopt;
        if (!take("?"))
            return test;
        auto yes = conditional(depth + 1);
        if (!yes || !take(":"))
            return std::nullopt;
        // The last branch is again a full conditional, which makes "?:" right-associative: "n==1 ?
        // 0 : n<5 ? 1 : 2" becomes n==1 ? 0 : (n<5 ? 1 : 2).
        auto no = conditional(depth + 1);
        if (!no)
            return std::nullopt;
        return add(Node::kIf, *test, *yes, *no);
    }

    // One level of left-associative binary operators; `next` parses the
    // operands. Longer operators are listed first.
    template <typename Next>
    std::optional<int> binary(int depth,
                              std::initializer_list<std::pair<std::string_view, Node::Op>> ops,
                              Next next) {
        // Each matched operator wraps the tree so far as its left operand, so "n - 2 - 1" becomes
        // (n - 2) - 1. The loop ends when no operator of this level follows; a missing right
        // operand fails the whole parse.
        auto left = next(depth);
        while (left) {
            bool matched = false;
            for (const auto& [token, op] : ops) {
                skip_blanks();
                // "<" must not take the first half of "<=", "!" that of "!=".
                if (text_.substr(pos_, token.size()) != token)
                    continue;
                if (token.size() == 1 && pos_ + 1 < text_.size() && text_[pos_ + 1] == '=' &&
                    (token == "<" || token == ">")) {
                    continue;
                }
                pos_ += token.size();
                auto right = next(depth);
                if (!right)
                    return std::nullopt;
                left = add(op, *left, *right);
                matched = true;
                break;
            }
            if (!matched)
                break;
        }
        return left;
    }

    // From here each level takes its operands from the next tighter one, down to unary. "n%10==1
    // && n%100!=11" therefore groups as ((n%10)==1) && ((n%100)!=11) without any precedence table.
    std::optional<int> logical_or(int d) {
        return binary(d, {{"||", Node::kOr}}, [this](int x) { return logical_and(x); });
    }
    std::optional<int> logical_and(int d) {
        return binary(d, {{"&&", Node::kAnd}}, [this](int x) { return equality(x); });
    }
    std::optional<int> equality(int d) {
        return binary(d, {{"==", Node::kEq}, {"!=", Node::kNe}},
                      [this](int x) { return relation(x); });
    }
    std::optional<int> relation(int d) {
        // "<=" and ">=" stand before "<" and ">" because the first token that matches wins.
        return binary(d, {{"<=", Node::kLe}, {">=", Node::kGe}, {"<", Node::kLt}, {">", Node::kGt}},
                      [this](int x) { return additive(x); });
    }
    std::optional<int> additive(int d) {
        return binary(d, {{"+", Node::kAdd}, {"-", Node::kSub}},
                      [this](int x) { return multiplicative(x); });
    }
    std::optional<int> multiplicative(int d) {
        return binary(d, {{"*", Node::kMul}, {"/", Node::kDiv}, {"%", Node::kMod}},
                      [this](int x) { return unary(x); });
    }

    // Handles "!" by calling itself, so "!!n" works; there is no unary minus or plus, and primary
    // rejects those signs.
    std::optional<int> unary(int depth) {
        if (depth > kMaxDepth)
            return std::nullopt;
        skip_blanks();
        if (pos_ < text_.size() && text_[pos_] == '!' &&
            (pos_ + 1 >= text_.size() || text_[pos_ + 1] != '=')) {
            ++pos_;
            auto operand = unary(depth + 1);
            if (!operand)
                return std::nullopt;
            return add(Node::kNot, *operand);
        }
        return primary(depth);
    }

    std::optional<int> primary(int depth) {
        skip_blanks();
        if (pos_ >= text_.size())
            return std::nullopt;
        char c = text_[pos_];
        // The character after "n" is not looked at here. In "nx" the "x" matches no operator and
        // parse fails on the leftover text.
        if (c == 'n') {
            ++pos_;
            return add(Node::kN);
        }
        if (c >= '0' && c <= '9') {
            uint64_t value = 0;
            while (pos_ < text_.size() && text_[pos_] >= '0' && text_[pos_] <= '9') {
                if (value > UINT64_MAX / 10)
                    return std::nullopt;
                value = value * 10 + uint64_t(text_[pos_++] - '0');
            }
            return add(Node::kNumber, -1, -1, -1, value);
        }
        if (c == '(') {
            ++pos_;
            // A bracket restarts at the loosest level, so it may hold any expression, "?:"
            // included.
            auto inner = conditional(depth + 1);
            if (!inner || !take(")"))
                return std::nullopt;
            return inner;
        }
        return std::nullopt;
    }

    std::string_view text_;
    size_t pos_ = 0;
    std::vector<Node>& nodes_;
};

// Computes the subtree at index in unsigned 64-bit arithmetic, so 0 - 1 wraps to the largest
// value, and comparisons yield 0 or 1. The operands are lambdas so that "&&", "||" and "?:"
// evaluate just the side they need.
uint64_t evaluate(const std::vector<Node>& nodes, int index, uint64_t n) {
    const Node& node = nodes[size_t(index)];
    auto a = [&] { return evaluate(nodes, node.a, n); };
    auto b = [&] { return evaluate(nodes, node.b, n); };
    switch (node.op) {
        case Node::kNumber:
            return node.value;
        case Node::kN:
            return n;
        case Node::kNot:
            return !a();
        case Node::kMul:
            return a() * b();
        case Node::kDiv: {
            // The divisor is computed first; a zero divisor yields 0, since dividing by it would
            // be undefined behaviour.
            uint64_t d = b();
            return d == 0 ? 0 : a() / d;
        }
        case Node::kMod: {
            uint64_t d = b();
            return d == 0 ? 0 : a() % d;
        }
        case Node::kAdd:
            return a() + b();
        case Node::kSub:
            return a() - b();
        case Node::kLt:
            return a() < b();
        case Node::kGt:
            return a() > b();
        case Node::kLe:
            return a() <= b();
        case Node::kGe:
            return a() >= b();
        case Node::kEq:
            return a() == b();
        case Node::kNe:
            return a() != b();
        case Node::kAnd:
            return a() && b();
        case Node::kOr:
            return a() || b();
        case Node::kIf:
            return a() ? b() : evaluate(nodes, node.c, n);
    }
    return 0;
}

// The value of `key` ("nplurals", "plural") in "key=value; key=value;".
std::optional<std::string_view> field(std::string_view text, std::string_view key) {
    for (size_t pos = 0; pos < text.size();) {
        size_t end = text.find(';', pos);
        if (end == std::string_view::npos)
            end = text.size();
        std::string_view part = text.substr(pos, end - pos);
        // Splitting at the first "=" keeps later ones in the value: " plural=(n != 1)" gives the
        // name "plural" after trimming and the value "(n != 1)". The value stays untrimmed and is
        // a view into text, so it must not outlive it.
        size_t eq = part.find('=');
        if (eq != std::string_view::npos) {
            std::string_view name = part.substr(0, eq);
            while (!name.empty() && std::isspace(static_cast<unsigned char>(name.front())))
                name.remove_prefix(1);
            while (!name.empty() && std::isspace(static_cast<unsigned char>(name.back())))
                name.remove_suffix(1);
            if (name == key)
                return part.substr(eq + 1);
        }
        pos = end + 1;
    }
    return std::nullopt;
}

}  // namespace

// Starts with two forms: the number 1 selects form 0 and any other number form 1. The tree has
// three nodes, n, 1 and the comparison, with the root at index 2.
PluralForms::PluralForms() : nplural_(2) {
    auto program = std::make_shared<std::vector<Node>>();
    ExpressionParser("(n != 1)", *program).parse();
    program_ = std::move(program);
}

PluralForms::~PluralForms() = default;
// A copy shares the node vector instead of duplicating it. That holds because from_string stores a
// fresh vector and does not alter the one already in use.
PluralForms::PluralForms(const PluralForms&) = default;
PluralForms& PluralForms::operator=(const PluralForms&) = default;

// Both keys must be present and valid. out is written only after the last check, so a refused text
// leaves the previous rule in force.
bool PluralForms::from_string(std::string_view text, PluralForms& out) {
    auto count = field(text, "nplurals");
    auto rule = field(text, "plural");
    if (!count || !rule)
        return false;
    unsigned int nplural = 0;
    std::string digits(*count);
    char rest = 0;
    // The extra %c catches trailing text: "2" converts one item and passes, "2 x" converts two and
    // fails.
    if (std::sscanf(digits.c_str(), " %u %c", &nplural, &rest) != 1 || nplural < 1 ||
        nplural > 64) {
        return false;
    }
    auto program = std::make_shared<std::vector<Node>>();
    auto root = ExpressionParser(*rule, *program).parse();
    // Every rule in use needs a handful of nodes; the bound keeps the
    // evaluation's recursion short.
    if (!root || *root != int(program->size()) - 1 || program->size() > kMaxNodes)
        return false;
    out.nplural_ = nplural;
    out.program_ = std::move(program);
    return true;
}

// The result may be beyond the number of forms; plural_form handles that.
unsigned int PluralForms::get_plural(uint64_t n) const {
    uint64_t form = evaluate(*program_, int(program_->size()) - 1, n);
    // Clamped because a plain cast would drop the high bits and turn 4294967296 into form 0.
    return form > UINT32_MAX ? UINT32_MAX : unsigned(form);
}

// ---------------------------------------------------------------------------
// Dictionary

Dictionary::Dictionary(const std::string& charset) : charset_(charset) {}

// Accepts a null map so that the result of context() can be passed on unchecked. The returned
// pointer refers into the map and is used at once by the callers here.
const Dictionary::Entry* Dictionary::find(const Entries* entries, std::string_view msgid) const {
    if (entries == nullptr)
        return nullptr;
    auto it = entries->find(msgid);
    return it == entries->end() ? nullptr : &it->second;
}

const Dictionary::Entries* Dictionary::context(std::string_view msgctxt) const {
    auto it = contexts_.find(msgctxt);
    return it == contexts_.end() ? nullptr : &it->second;
}

std::string Dictionary::translate(std::string_view msgid) const {
    const Entry* entry = find(&entries_, msgid);
    // The add functions store no empty list, so front() has an element. For a plural entry this
    // gives its first form.
    return entry != nullptr ? entry->forms.front() : std::string(msgid);
}

std::string Dictionary::translate_ctxt(std::string_view msgctxt, std::string_view msgid) const {
    // An unknown context or message gives msgid back; the entries without a context are not tried
    // instead.
    const Entry* entry = find(context(msgctxt), msgid);
    return entry != nullptr ? entry->forms.front() : std::string(msgid);
}

// Shared by both plural lookups. An entry added without plural forms is treated like a missing
// one, and the source texts are chosen by num == 1 whatever the loaded rule says.
std::string Dictionary::plural_form(const Entry* entry, std::string_view msgid,
                                    std::string_view msgid_plural, uint64_t num) const {
    if (entry == nullptr || !entry->plural)
        return std::string(num == 1 ? msgid : msgid_plural);
    unsigned int form = plural_forms_.get_plural(num);
    // With the default rule and two forms, 1 gives forms[0] and 5 gives forms[1]. A form number
    // outside the list falls back to the first form.
    return form < entry->forms.size() ? entry->forms[form] : entry->forms.front();
}

std::string Dictionary::translate_plural(std::string_view msgid, std::string_view msgid_plural,
                                         uint64_t num) const {
    return plural_form(find(&entries_, msgid), msgid, msgid_plural, num);
}

std::string Dictionary::translate_ctxt_plural(std::string_view msgctxt, std::string_view msgid,
                                              std::string_view msgid_plural, uint64_t num) const {
    return plural_form(find(context(msgctxt), msgid), msgid, msgid_plural, num);
}

void Dictionary::add_translation(const std::string& msgid, const std::string& msgstr) {
    // An earlier entry with the same msgid is replaced, its plural forms included.
    entries_[msgid] = Entry{{msgstr}, false};
}

// The plural source text is not stored: lookups go by msgid, and the fallback uses the plural text
// that the caller of the lookup supplies.
void Dictionary::add_translation(const std::string& msgid, const std::string& /*msgid_plural*/,
                                 const std::vector<std::string>& msgstrs) {
    // An empty list is ignored and leaves an earlier entry as it is; storing it would break the
    // front() calls of the lookups.
    if (msgstrs.empty())
        return;
    entries_[msgid] = Entry{msgstrs, true};
}

// The type of the third argument picks the overload: with three strings the first is the context,
// with a vector in third place the first is the msgid.
void Dictionary::add_translation(const std::string& msgctxt, const std::string& msgid,
                                 const std::string& msgstr) {
    contexts_[msgctxt][msgid] = Entry{{msgstr}, false};
}

void Dictionary::add_translation(const std::string& msgctxt, const std::string& msgid,
                                 const std::string& /*msgid_plural*/,
                                 const std::vector<std::string>& msgstrs) {
    if (msgstrs.empty())
        return;
    contexts_[msgctxt][msgid] = Entry{msgstrs, true};
}

// The same msgid counts once for each context it appears in.
size_t Dictionary::size() const {
    size_t count = entries_.size();
    for (const auto& entry : contexts_)
        count += entry.second.size();
    return count;
}

// ---------------------------------------------------------------------------
// PO reader

namespace {

// The optionals tell a missing keyword from an empty string, which matters because an empty msgid
// marks the header.
struct PoEntry {
    bool fuzzy = false;
    std::optional<std::string> msgctxt;
    std::optional<std::string> msgid;
    std::optional<std::string> msgid_plural;
    std::vector<std::string> msgstr;  // one form, or the msgstr[n] forms
    bool has_msgstr = false;

    // Also true when just comment lines were seen. msgstr needs no test, since Reader refuses it
    // without a msgid.
    bool empty() const { return !msgctxt && !msgid; }
};

// Reads one quoted string (C escapes) that must fill the rest of the line.
bool read_quoted(std::string_view text, std::string& out, std::string& why) {
    // Characters are appended to out, so continuation lines extend the same string. After a
    // failure out may hold part of the line.
    size_t pos = text.find_first_not_of(" \t");
    if (pos == std::string_view::npos || text[pos] != '"') {
        why = "a quoted string was expected";
        return false;
    }
    ++pos;
    for (;;) {
        if (pos >= text.size()) {
            why = "unterminated string";
            return false;
        }
        char c = text[pos++];
        if (c == '"')
            break;
        if (c != '\\') {
            out += c;
            continue;
        }
        if (pos >= text.size()) {
            why = "unterminated string";
            return false;
        }
        char e = text[pos++];
        switch (e) {
            case 'n':
                out += '\n';
                break;
            case 't':
                out += '\t';
                break;
            case 'r':
                out += '\r';
                break;
            case 'a':
                out += '\a';
                break;
            case 'b':
                out += '\b';
                break;
            case 'f':
                out += '\f';
                break;
            case 'v':
                out += '\v';
                break;
            case '\\':
            case '"':
            case '\'':
            case '?':
                out += e;
                break;
            case 'x': {
                int value = 0, digits = 0;
                // At most two digits are taken, whereas C would go on: "\x41B" is byte 65 followed
                // by the letter B.
                while (pos < text.size() && digits < 2 && Zorv::Hex::DigitValue(text[pos]) >= 0) {
                    value = value * 16 + Zorv::Hex::DigitValue(text[pos++]);
                    ++digits;
                }
                if (digits == 0) {
                    why = "invalid escape \\x";
                    return false;
                }
                out += char(value);
                break;
            }
            default:
                if (e >= '0' && e <= '7') {
                    int value = e - '0';
                    // Up to two more octal digits: "\101" gives (1*8+0)*8+1 = 65. Three digits can
                    // reach 511, so the mask below keeps the low eight bits.
                    for (int i = 0;
                         i < 2 && pos < text.size() && text[pos] >= '0' && text[pos] <= '7'; ++i) {
                        value = value * 8 + (text[pos++] - '0');
                    }
                    out += char(value & 0xFF);
                    break;
                }
                why = std::string("invalid escape \\") + e;
                return false;
        }
    }
    if (text.find_first_not_of(" \t", pos) != std::string_view::npos) {
        why = "text after the closing quote";
        return false;
    }
    return true;
}

std::string lower(std::string_view text) {
    std::string out(text);
    // tolower is undefined for negative values, hence the cast to unsigned char.
    for (char& c : out)
        c = char(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

// Collects the entry under way in current_ while target_ names the string that a following quoted
// line extends. line() is called once per input line in order, then finish() once more for the
// last entry, which no later line completes.
class Reader {
public:
    Reader(Dictionary& staged, PluralForms& forms, bool& has_forms)
        : staged_(staged), forms_(forms), has_forms_(has_forms) {}

    bool line(std::string_view text, std::string& why) {
        // getline removes just the line feed, so text with CRLF line ends still carries the
        // carriage return.
        if (!text.empty() && text.back() == '\r')
            text.remove_suffix(1);
        size_t start = text.find_first_not_of(" \t");
        // A blank line changes no state: it neither ends the entry nor stops a quoted string below
        // it from continuing.
        if (start == std::string_view::npos)
            return true;  // a blank line
        text.remove_prefix(start);

        if (text[0] == '#') {
            // Comments belong to the entry that follows.
            if (current_.has_msgstr && !finish(why))
                return false;
            // Flags are compared whole after trimming, so "#, c-format, fuzzy" sets the mark.
            // Other comments, obsolete entries behind "#~" among them, are skipped.
            if (text.size() > 1 && text[1] == ',') {
                std::string flags(text.substr(2));
                std::stringstream list(flags);
                for (std::string flag; std::getline(list, flag, ',');) {
                    size_t a = flag.find_first_not_of(" \t"), b = flag.find_last_not_of(" \t");
                    if (a != std::string::npos && flag.substr(a, b - a + 1) == "fuzzy")
                        current_.fuzzy = true;
                }
            }
            return true;
        }
        if (text[0] == '"') {
            // target_ is null at the start and after finish(), so a quoted line directly below a
            // comment that closed an entry is refused.
            if (target_ == nullptr) {
                why = "a continued string without a keyword";
                return false;
            }
            return read_quoted(text, *target_, why);
        }

        // A quote ends the keyword too, so msgid"x" is read like msgid "x".
        size_t end = text.find_first_of(" \t\"");
        std::string_view keyword = text.substr(0, end);
        std::string_view rest =
            end == std::string_view::npos ? std::string_view() : text.substr(end);

        if (keyword == "msgctxt" || keyword == "msgid") {
            // A new entry starts here, so a pending one that has its translation is completed
            // first. Without a translation, the order check below decides.
            if (current_.has_msgstr && !finish(why))
                return false;
            // The context must precede the msgid, and each may appear once per entry.
            if (keyword == "msgctxt" ? (current_.msgctxt || current_.msgid)
                                     : bool(current_.msgid)) {
                why = std::string("unexpected ") + std::string(keyword);
                return false;
            }
            auto& slot = keyword == "msgctxt" ? current_.msgctxt : current_.msgid;
            slot.emplace();
            // Points into current_, so it is valid until finish() moves the entry out.
            target_ = &*slot;
            return read_quoted(rest, *target_, why);
        }
        if (keyword == "msgid_plural") {
            if (!current_.msgid || current_.msgid_plural || current_.has_msgstr) {
                why = "unexpected msgid_plural";
                return false;
            }
            current_.msgid_plural.emplace();
            target_ = &*current_.msgid_plural;
            return read_quoted(rest, *target_, why);
        }
        if (keyword == "msgstr") {
            // With a msgid_plural the indexed form msgstr[n] is required.
            if (!current_.msgid || current_.msgid_plural || current_.has_msgstr) {
                why = "unexpected msgstr";
                return false;
            }
            current_.has_msgstr = true;
            // Growing the vector may move the earlier strings, but target_ is set to the new
            // element at once.
            target_ = &current_.msgstr.emplace_back();
            return read_quoted(rest, *target_, why);
        }
        if (keyword.substr(0, 7) == "msgstr[") {
            size_t index = 0;
            size_t pos = 7;
            // Stopping at 1000 keeps index within four digits, so it cannot overflow; a longer
            // number then fails the bracket check.
            while (pos < keyword.size() && keyword[pos] >= '0' && keyword[pos] <= '9' &&
                   index < 1000) {
                index = index * 10 + size_t(keyword[pos++] - '0');
            }
            // The bracket must end the keyword, and the forms must come in order without gaps:
            // after msgstr[0] only msgstr[1] is accepted.
            if (pos == 7 || pos + 1 != keyword.size() || keyword[pos] != ']' ||
                !current_.msgid_plural || index != current_.msgstr.size()) {
                why = "unexpected " + std::string(keyword);
                return false;
            }
            current_.has_msgstr = true;
            target_ = &current_.msgstr.emplace_back();
            return read_quoted(rest, *target_, why);
        }
        why = "unknown keyword " + std::string(keyword);
        return false;
    }

    // Completes the entry under way.
    bool finish(std::string& why) {
        // The entry is taken out and the state reset before any check, so each return below leaves
        // the reader ready for a new entry. target_ must be cleared because its string has been
        // moved away.
        PoEntry entry = std::move(current_);
        current_ = PoEntry();
        target_ = nullptr;
        if (entry.empty())
            return true;
        // line() calls this only once a msgstr exists, so the error arises for an entry cut short
        // by the end of the input.
        if (!entry.msgid || !entry.has_msgstr) {
            why = "an entry without msgid or msgstr";
            return false;
        }
        // Tested before the fuzzy mark, so a fuzzy header still sets the plural rule. An empty
        // msgid with a context is an ordinary entry.
        if (!entry.msgctxt && entry.msgid->empty())
            return header(entry.msgstr.front(), why);
        if (entry.fuzzy)
            return true;
        for (const auto& form : entry.msgstr) {
            // One empty form drops the whole entry, so lookups return the source text instead of
            // an empty string.
            if (form.empty())
                return true;  // untranslated
        }
        if (entry.msgid_plural) {
            if (entry.msgctxt) {
                staged_.add_translation(*entry.msgctxt, *entry.msgid, *entry.msgid_plural,
                                        entry.msgstr);
            } else {
                staged_.add_translation(*entry.msgid, *entry.msgid_plural, entry.msgstr);
            }
        } else if (entry.msgctxt) {
            staged_.add_translation(*entry.msgctxt, *entry.msgid, entry.msgstr.front());
        } else {
            staged_.add_translation(*entry.msgid, entry.msgstr.front());
        }
        return true;
    }

private:
    // The header entry: the charset must be UTF-8; Plural-Forms sets the rule.
    bool header(const std::string& text, std::string& why) {
        std::stringstream lines(text);
        for (std::string field; std::getline(lines, field);) {
            size_t colon = field.find(':');
            if (colon == std::string::npos)
                continue;
            // Field names match in any case; lines without a colon and unknown fields are passed
            // over.
            std::string name = lower(field.substr(0, colon));
            std::string value = field.substr(colon + 1);
            if (name == "content-type") {
                std::string type = lower(value);
                size_t at = type.find("charset=");
                if (at == std::string::npos)
                    continue;
                // The 8 is the length of "charset=": "text/plain; charset=UTF-8" has been lowered
                // and yields "utf-8".
                std::string charset = type.substr(at + 8);
                charset = charset.substr(0, charset.find_first_of("; \t"));
                // "charset" is the placeholder that gettext templates carry until the header is
                // filled in.
                if (charset != "utf-8" && charset != "utf8" && charset != "charset") {
                    why = "unsupported charset " + charset;
                    return false;
                }
            } else if (name == "plural-forms") {
                if (!PluralForms::from_string(value, forms_)) {
                    why = "invalid Plural-Forms";
                    return false;
                }
                // Tells parse that forms_ came from the input and is not merely the default rule.
                has_forms_ = true;
            }
        }
        return true;
    }

    // These references are to locals of parse, which outlive the reader.
    Dictionary& staged_;
    PluralForms& forms_;
    bool& has_forms_;
    PoEntry current_;
    std::string* target_ = nullptr;
};

}  // namespace

// Returns false with dict unchanged when a line is malformed or reading fails. Empty input
// succeeds and adds nothing.
bool POParser::parse(const std::string& filename, std::istream& in, Dictionary& dict,
                     std::string* error) {
    Dictionary staged(dict.get_charset());
    PluralForms forms;
    bool has_forms = false;
    Reader reader(staged, forms, has_forms);
    std::string why;
    size_t number = 0;
    bool ok = true;
    try {
        // ok is tested before the next line is read, so number stays at the line that failed.
        for (std::string text; ok && std::getline(in, text);) {
            ++number;
            ok = reader.line(text, why);
        }
        // getline also ends at the normal end of input; bad() singles out a real read failure.
        if (ok && in.bad()) {
            why = "read error";
            ok = false;
        }
    } catch (const std::exception&) {
        // A stream whose read fails may throw instead of setting badbit.
        why = "read error";
        ok = false;
    }
    // A failure here is reported with the number of the last line read.
    if (ok && !reader.finish(why))
        ok = false;
    if (!ok) {
        if (error != nullptr)
            *error = filename + ":" + std::to_string(number) + ": " + why;
        return false;
    }
    // Without a Plural-Forms header the rule already in dict stays in use.
    if (has_forms)
        dict.set_plural_forms(forms);
    // Entries from this input replace those of dict with the same context and msgid; others
    // remain, so several files can be merged. msgid is passed twice because add_translation
    // ignores the plural source text.
    staged.for_each([&dict](const std::string* context, const std::string& msgid,
                            const std::vector<std::string>& msgstrs, bool plural) {
        if (context != nullptr && plural) {
            dict.add_translation(*context, msgid, msgid, msgstrs);
        } else if (context != nullptr) {
            dict.add_translation(*context, msgid, msgstrs.front());
        } else if (plural) {
            dict.add_translation(msgid, msgid, msgstrs);
        } else {
            dict.add_translation(msgid, msgstrs.front());
        }
    });
    return true;
}

}  // namespace tinygettext
