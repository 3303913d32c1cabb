/*
 * Turns one line of a panel script into a PanelScriptStep, or into an error text for whoever wrote
 * the line. ParsePanelScriptLine splits the line into tokens, finds the first one in kSyntax,
 * checks the word count against that row and then gives the remaining words to the parsers the
 * step needs. Parsers chained with && stop at the first failure, so the error tells of the
 * leftmost bad word. Input and LED names are only stored, not looked up, and nothing is kept from
 * one line to the next.
 */
#include "platform/Microcontroller/PanelScript.h"

#include <charconv>
#include <cmath>

namespace Quorvane::TovikPi {

namespace {

using Kind = PanelScriptStep::Kind;

// The quoted flag matters after splitting: a quoted word is not taken as a step word, keyword,
// number or input address. So led 4 means index 4, while led "4" means an LED named 4.
struct Token {
    std::string text;
    bool quoted = false;
};

// Splits a line into words and quoted names; stops at a '#' outside quotes.
bool Tokenize(std::string_view line, std::vector<Token>& tokens, std::string& error)
{
    std::size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n') {
            ++i;
            continue;
        }
        if (c == '#')
            return true;
        Token token;
        if (c == '"') {
            token.quoted = true;
            ++i;
            bool closed = false;
            while (i < line.size()) {
                const char q = line[i++];
                if (q == '"') {
                    closed = true;
                    break;
                }
                // A backslash is dropped only before a quote or another backslash. Before any
                // other character it stays in the name, so \n remains two characters.
                if (q == '\\' && i < line.size() && (line[i] == '"' || line[i] == '\\'))
                    token.text += line[i++];
                else
                    token.text += q;
            }
            if (!closed) {
                error = "a quoted name is not closed";
                return false;
            }
        } else {
            // A quote ends an unquoted word even without a space between them. The first character
            // is neither blank nor quote here, so at least one is consumed and the outer loop
            // moves on.
            while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r' && line[i] != '\n' && line[i] != '"')
                token.text += line[i++];
        }
        // An empty pair of quotes also gives a token, which counts as a word in the checks on the
        // number of arguments.
        tokens.push_back(std::move(token));
    }
    return true;
}

std::string Quote(const std::string& text)
{
    return "\"" + text + "\"";
}

// On failure `value` may already hold a number outside the range, so callers must not use it after
// a false return.
bool ParseInt(const Token& token, const char* what, int minimum, int maximum, int& value, std::string& error)
{
    const char* begin = token.text.data();
    const char* end = begin + token.text.size();
    // std::from_chars takes a minus sign but no plus sign, so a leading plus is stepped over to
    // let "+5" read as 5.
    const char* start = begin != end && *begin == '+' ? begin + 1 : begin;
    const auto [next, problem] = std::from_chars(start, end, value);
    // `next != end` refuses trailing text such as "12x"; a number too large for int is reported
    // through `problem`.
    if (token.quoted || token.text.empty() || problem != std::errc() || next != end || value < minimum || value > maximum) {
        error = std::string(what) + " must be a whole number from " + std::to_string(minimum) + " to " + std::to_string(maximum) + ", not " +
                Quote(token.text);
        return false;
    }
    return true;
}

bool ParseFraction(const Token& token, const char* what, double& value, std::string& error)
{
    const char* begin = token.text.data();
    const char* end = begin + token.text.size();
    const auto [next, problem] = std::from_chars(begin, end, value);
    // std::from_chars also reads "nan" and "inf". NaN would pass both range comparisons, since
    // each is false for it, so isfinite is needed as well.
    if (token.quoted || token.text.empty() || problem != std::errc() || next != end || !std::isfinite(value) || value < 0.0 || value > 1.0) {
        error = std::string(what) + " must be a number from 0.0 to 1.0, not " + Quote(token.text);
        return false;
    }
    return true;
}

bool ParseKind(const std::string& text, PanelInputEvent::Kind& kind)
{
    // Comparing with GetPanelInputKindName keeps the words a script may use the same as those
    // shown in error messages.
    for (PanelInputEvent::Kind candidate : {PanelInputEvent::kSwitch, PanelInputEvent::kRotary, PanelInputEvent::kAnalog, PanelInputEvent::kTwoAxis}) {
        if (text == GetPanelInputKindName(candidate)) {
            kind = candidate;
            return true;
        }
    }
    return false;
}

// <controller>:<kind>:<code>, or a name.
bool ParseInput(const Token& token, PanelScriptStep& step, std::string& error)
{
    // Quotes force a name, so an input whose name contains a colon can still be written. Whether
    // the name exists is decided when the step is run.
    if (token.quoted || token.text.find(':') == std::string::npos) {
        step.name = token.text;
        return true;
    }
    const std::size_t first = token.text.find(':');
    const std::size_t second = token.text.find(':', first + 1);
    const auto bad = [&] {
        error = "an input address is <controller>:<kind>:<code>, such as 1:switch:12, not " + Quote(token.text);
        return false;
    };
    // Exactly two colons are required: "1:switch" and "1:switch:12:3" are both refused.
    if (second == std::string::npos || token.text.find(':', second + 1) != std::string::npos)
        return bad();
    PanelInputAddress address;
    const Token controller{token.text.substr(0, first), false};
    const Token code{token.text.substr(second + 1), false};
    if (!ParseInt(controller, "the controller", 0, 1, address.mcu, error))
        return false;
    // For 1:switch:12 the colons are at 1 and 8, so the kind is the 8 - 1 - 1 = 6 characters from
    // position 2, "switch".
    if (!ParseKind(token.text.substr(first + 1, second - first - 1), address.kind)) {
        error = "an input kind is switch, encoder, analog or xy, not " + Quote(token.text.substr(first + 1, second - first - 1));
        return false;
    }
    if (!ParseInt(code, "the code", 0, 16383, address.code, error))
        return false;
    // The address is stored only after all three parts are valid. Its withShift stays false, so a
    // step given by address never holds Shift.
    step.address = address;
    return true;
}

bool ParseLed(const Token& token, PanelScriptStep& step, std::string& error)
{
    // Only plain digits make an index. "-4" is taken as a name, while "99999" counts as a number
    // and fails the range check below instead of becoming an unknown name.
    const bool number = !token.quoted && !token.text.empty() && token.text.find_first_not_of("0123456789") == std::string::npos;
    if (!number) {
        step.name = token.text;
        return true;
    }
    int index = 0;
    if (!ParseInt(token, "an LED index", 0, 16383, index, error))
        return false;
    step.ledIndex = index;
    return true;
}

// The name is later joined to a folder path and an extension. With no slash allowed and no dot in
// front, it cannot point to another folder, and ".." is refused.
bool IsFileName(const std::string& name)
{
    if (name.empty() || name.size() > 100 || name[0] == '.')
        return false;
    for (char c : name) {
        const bool allowed = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' || c == '_' || c == '.';
        if (!allowed)
            return false;
    }
    return true;
}

struct Syntax {
    const char* word;
    Kind kind;
    std::size_t minimum;  // words after the step's name
    std::size_t maximum;
    const char* usage;
};

// The parsing code indexes words without checking the size again and relies on `minimum` for that,
// so lowering a minimum can cause a read past the end. A new row also needs a case in
// ParsePanelScriptLine. The counts are only a first check; pedal, expect-led and others narrow
// them further.
constexpr Syntax kSyntax[] = {
    {"press", Kind::kPress, 1, 1, "press <input>"},
    {"release", Kind::kRelease, 1, 1, "release <input>"},
    {"double-press", Kind::kDoublePress, 1, 1, "double-press <input>"},
    {"turn", Kind::kTurn, 2, 3, "turn <input> <steps> [<speed>]"},
    {"set", Kind::kSet, 2, 2, "set <input> <position>"},
    {"move", Kind::kMove, 3, 4, "move <input> <x> <y> [<flag>]"},
    {"key-press", Kind::kKeyPress, 1, 2, "key-press <note> [<velocity>]"},
    {"key-release", Kind::kKeyRelease, 1, 2, "key-release <note> [<velocity>]"},
    {"damper", Kind::kDamper, 1, 1, "damper <position>"},
    {"aftertouch", Kind::kAftertouch, 1, 1, "aftertouch <pressure>"},
    {"pedal", Kind::kPedal, 1, 2, "pedal plug [positive|negative] | pedal unplug"},
    {"led", Kind::kReadLed, 1, 1, "led <led>"},
    {"expect-led", Kind::kExpectLed, 2, 64, "expect-led <led> <level>... | off | blink <time 1> <time 2> <level 1> <level 2>..."},
    {"save", Kind::kSave, 1, 1, "save <name>"},
    {"sync", Kind::kSync, 0, 0, "sync"},
    {"expect-screen", Kind::kExpectScreen, 1, 1, "expect-screen <name>"},
    {"advance-clock", Kind::kAdvanceClock, 1, 1, "advance-clock <ms>"},
};

bool ParseExpectLed(const std::vector<Token>& words, PanelScriptStep& step, std::string& error)
{
    // Words 0 and 1 are the step and the LED. Word 2 exists because the expect-led row demands at
    // least two arguments.
    std::size_t i = 2;
    if (words[i].text == "off" && !words[i].quoted) {
        step.ledCheck = PanelScriptStep::LedCheck::kOff;
        if (words.size() != 3) {
            error = "nothing may follow \"off\"";
            return false;
        }
        return true;
    }
    if (words[i].text == "blink" && !words[i].quoted) {
        step.ledCheck = PanelScriptStep::LedCheck::kBlink;
        // Five words come before the levels (step, LED, blink and two times), then two per
        // channel: 7 words for one channel, 11 for three.
        if (words.size() < 7 || (words.size() - 5) % 2 != 0) {
            error = "blink takes two times and two levels per channel";
            return false;
        }
        if (!ParseInt(words[3], "a blink time", 0, 16383, step.time1, error) || !ParseInt(words[4], "a blink time", 0, 16383, step.time2, error))
            return false;
        for (i = 5; i < words.size(); ++i) {
            int level = 0;
            if (!ParseInt(words[i], "a level", 0, 127, level, error))
                return false;
            step.levels.push_back(level);
        }
        return true;
    }
    for (; i < words.size(); ++i) {
        const std::string& word = words[i].text;
        // Each of these takes the word after it as its value, and the extra ++i below skips that
        // word.
        if (!words[i].quoted && (word == "fade" || word == "trim")) {
            if (i + 1 >= words.size()) {
                error = Quote(word) + " needs a value";
                return false;
            }
            int value = 0;
            if (!ParseInt(words[i + 1], word == "fade" ? "the fade" : "the trim", 0, 127, value, error))
                return false;
            (word == "fade" ? step.fade : step.trim) = value;
            ++i;
            continue;
        }
        // The optionals count as set even when the value given is 0, so "10 fade 0 20" is refused
        // here too.
        if (step.fade || step.trim) {
            error = "levels come before fade and trim";
            return false;
        }
        int level = 0;
        if (!ParseInt(words[i], "a level", 0, 127, level, error))
            return false;
        step.levels.push_back(level);
    }
    // "fade 5" alone gets this far without a level. Whether the number of levels suits the LED is
    // checked by the runner, which knows the wiring.
    if (step.levels.empty()) {
        error = "expect-led needs a level";
        return false;
    }
    return true;
}

} // namespace

const char* GetPanelInputKindName(PanelInputEvent::Kind kind)
{
    switch (kind) {
    case PanelInputEvent::kSwitch:
        return "switch";
    case PanelInputEvent::kRotary:
        return "encoder";
    case PanelInputEvent::kAnalog:
        return "analog";
    case PanelInputEvent::kTwoAxis:
        return "xy";
    }
    // Reached only for a value outside the enum, since each enumerator returns above.
    return "unknown";
}

// An empty result is how the runner tells that a step has no input to resolve, so a new step that
// acts on an input must be listed here.
std::optional<PanelInputEvent::Kind> PanelScriptStep::GetInputKind() const
{
    switch (kind) {
    case Kind::kPress:
    case Kind::kRelease:
    case Kind::kDoublePress:
        return PanelInputEvent::kSwitch;
    case Kind::kTurn:
        return PanelInputEvent::kRotary;
    case Kind::kSet:
        return PanelInputEvent::kAnalog;
    case Kind::kMove:
        return PanelInputEvent::kTwoAxis;
    default:
        return std::nullopt;
    }
}

bool ParsePanelScriptLine(std::string_view line, std::optional<PanelScriptStep>& step, std::string& error)
{
    // Cleared first, so a blank line or a failed one never leaves the caller with the step of an
    // earlier line.
    step.reset();
    std::vector<Token> words;
    if (!Tokenize(line, words, error))
        return false;
    if (words.empty())
        return true;
    const Syntax* syntax = nullptr;
    for (const Syntax& candidate : kSyntax) {
        if (!words[0].quoted && words[0].text == candidate.word)
            syntax = &candidate;
    }
    if (syntax == nullptr) {
        error = "unknown step " + Quote(words[0].text);
        return false;
    }
    // The list is not empty here, so the unsigned subtraction cannot wrap around.
    const std::size_t arguments = words.size() - 1;
    if (arguments < syntax->minimum || arguments > syntax->maximum) {
        error = std::string("usage: ") + syntax->usage;
        return false;
    }
    // The step is built in a local and moved out only on success; a half-filled one is never
    // handed to the caller.
    PanelScriptStep parsed;
    parsed.kind = syntax->kind;
    bool ok = true;
    switch (parsed.kind) {
    case Kind::kPress:
    case Kind::kRelease:
    case Kind::kDoublePress:
        ok = ParseInput(words[1], parsed, error);
        break;
    case Kind::kTurn:
        // The count includes the step's own word: "turn X 5" has three words and keeps speed 0,
        // "turn X 5 20" has four and reads the speed.
        ok = ParseInput(words[1], parsed, error) && ParseInt(words[2], "the steps", -16383, 16383, parsed.steps, error) &&
             (words.size() < 4 || ParseInt(words[3], "the speed", 0, 127, parsed.speed, error));
        break;
    case Kind::kSet:
        ok = ParseInput(words[1], parsed, error) && ParseFraction(words[2], "the position", parsed.position, error);
        break;
    case Kind::kMove:
        ok = ParseInput(words[1], parsed, error) && ParseFraction(words[2], "x", parsed.x, error) && ParseFraction(words[3], "y", parsed.y, error) &&
             (words.size() < 5 || ParseInt(words[4], "the flag", 0, 127, parsed.flag, error));
        break;
    case Kind::kKeyPress:
        // The default goes in before parsing and stays when the word is left out. A press needs a
        // velocity of at least 1, while a release may have 0.
        parsed.velocity = 100;
        ok = ParseInt(words[1], "the note", 0, 127, parsed.note, error) &&
             (words.size() < 3 || ParseInt(words[2], "the velocity", 1, 127, parsed.velocity, error));
        break;
    case Kind::kKeyRelease:
        parsed.velocity = 64;
        ok = ParseInt(words[1], "the note", 0, 127, parsed.note, error) &&
             (words.size() < 3 || ParseInt(words[2], "the velocity", 0, 127, parsed.velocity, error));
        break;
    case Kind::kDamper:
        ok = ParseFraction(words[1], "the position", parsed.position, error);
        break;
    case Kind::kAftertouch:
        ok = ParseInt(words[1], "the pressure", 0, 127, parsed.value, error);
        break;
    case Kind::kPedal: {
        // The lambda does not check its index, so word 2 may be asked for only when there are
        // three words.
        const auto word = [&words](std::size_t i, const char* text) { return !words[i].quoted && words[i].text == text; };
        if (word(1, "plug")) {
            parsed.pedalConnected = true;
            if (words.size() == 3) {
                // The syntax row lets any second word through, so it is checked here. Without one,
                // pedalPositive keeps its default of true.
                ok = word(2, "positive") || word(2, "negative");
                parsed.pedalPositive = word(2, "positive");
            }
        } else {
            // "pedal unplug positive" fits the word count of the row but has no meaning, so the
            // size is checked again.
            ok = word(1, "unplug") && words.size() == 2;
            parsed.pedalConnected = false;
        }
        if (!ok)
            error = "usage: pedal plug [positive|negative] | pedal unplug";
        break;
    }
    case Kind::kReadLed:
        ok = ParseLed(words[1], parsed, error);
        break;
    case Kind::kExpectLed:
        ok = ParseLed(words[1], parsed, error) && ParseExpectLed(words, parsed, error);
        break;
    case Kind::kSave:
    case Kind::kExpectScreen:
        // The quoted flag is ignored for file names: with or without quotes, the same character
        // rules apply.
        parsed.fileName = words[1].text;
        if (!IsFileName(parsed.fileName)) {
            error = "a picture's name is letters, digits, '-', '_' and '.', not starting with '.', not " + Quote(parsed.fileName);
            ok = false;
        }
        break;
    case Kind::kAdvanceClock:
        ok = ParseInt(words[1], "the time", 0, 3600000, parsed.milliseconds, error);
        break;
    case Kind::kSync:
        break;
    }
    if (!ok)
        return false;
    step = std::move(parsed);
    return true;
}

} // namespace Quorvane::TovikPi
