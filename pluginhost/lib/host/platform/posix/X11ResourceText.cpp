// Reading the X server's resources text (the root window's RESOURCE_MANAGER property) without
// Xlib's resource database, which follows "#include" lines into local files.

#include "host/platform/posix/X11ResourceText.h"

#include <array>
#include <charconv>
#include <cmath>
#include <string>
#include <vector>

namespace {

// How well a resource line's name matches the two levels Xft / dpi (classes Xft / Dpi), in the
// resource manager's order of precedence: level by level from the left, a level matched by a
// component beats one a loose binding skips, a name beats a class beats '?', and a tight binding
// beats a loose one. Compared as arrays; all zero never matches.
using Precedence = std::array<int, 6>;

struct NamePart
{
    bool tight;
    std::string_view component;
};

int componentMatch(std::string_view component, int level)
{
    static constexpr std::string_view kNames[2] = {"Xft", "dpi"};
    static constexpr std::string_view kClasses[2] = {"Xft", "Dpi"};
    if (component == kNames[level])
        return 3;
    if (component == kClasses[level])
        return 2;
    return component == "?" ? 1 : 0;
}

void matchLevels(const std::vector<NamePart>& parts, size_t part, int level, Precedence& current,
                 Precedence& best)
{
    if (part == parts.size() || level == 2) {
        if (part == parts.size() && level == 2 && current > best)
            best = current;
        return;
    }
    const NamePart& next = parts[part];
    if (const int kind = componentMatch(next.component, level)) {
        current[3 * level] = 1;
        current[3 * level + 1] = kind;
        current[3 * level + 2] = next.tight ? 1 : 0;
        matchLevels(parts, part + 1, level + 1, current, best);
    }
    if (!next.tight) {
        current[3 * level] = current[3 * level + 1] = current[3 * level + 2] = 0;
        matchLevels(parts, part, level + 1, current, best);
    }
    current[3 * level] = current[3 * level + 1] = current[3 * level + 2] = 0;
}

// The precedence of a resource name ("Xft.dpi", "*dpi", "Xft*Dpi", ...); all zero when it does
// not name Xft.dpi or is not a well-formed name.
Precedence namePrecedence(std::string_view name)
{
    std::vector<NamePart> parts;
    bool tight = true;
    size_t start = 0;
    for (size_t i = 0; i <= name.size(); ++i) {
        const char c = i < name.size() ? name[i] : '.';
        if (c != '.' && c != '*')
            continue;
        if (i > start) {
            if (parts.size() == 4)
                return Precedence{};
            parts.push_back(NamePart{tight, name.substr(start, i - start)});
            tight = true;
        }
        if (c == '*')
            tight = false;
        start = i + 1;
    }
    Precedence current{};
    Precedence best{};
    matchLevels(parts, 0, 0, current, best);
    return best;
}

bool isNameCharacter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
           c == '-' || c == '.' || c == '*' || c == '?';
}

}  // namespace

// Lines as the resource manager reads them ("!" comments, a backslash at a line's end continues
// it, "name: value" with blanks around the colon), but a directive line ("#include") is skipped:
// followed, it would make the host open a local file the property names, and a FIFO there
// would stop the main thread for ever.
double xftDpiFromResourceText(std::string_view text, double minDpi, double maxDpi)
{
    if (const size_t end = text.find('\0'); end != std::string_view::npos)
        text = text.substr(0, end);
    Precedence best{};
    std::string value;
    std::string line;
    size_t at = 0;
    while (at < text.size()) {
        // One logical line: backslash-newline pairs join physical lines.
        line.clear();
        while (at < text.size()) {
            const size_t newline = text.find('\n', at);
            const size_t stop = newline == std::string_view::npos ? text.size() : newline;
            std::string_view piece = text.substr(at, stop - at);
            at = newline == std::string_view::npos ? text.size() : newline + 1;
            if (!piece.empty() && piece.back() == '\\' && newline != std::string_view::npos) {
                piece.remove_suffix(1);
                line.append(piece);
                continue;
            }
            line.append(piece);
            break;
        }
        std::string_view rest(line);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        if (rest.empty() || rest.front() == '!' || rest.front() == '#')
            continue;
        size_t nameEnd = 0;
        while (nameEnd < rest.size() && isNameCharacter(rest[nameEnd]))
            ++nameEnd;
        const std::string_view name = rest.substr(0, nameEnd);
        rest.remove_prefix(nameEnd);
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        if (name.empty() || rest.empty() || rest.front() != ':')
            continue;
        rest.remove_prefix(1);
        const Precedence precedence = namePrecedence(name);
        // A later line of the same name replaces an earlier one.
        if (precedence == Precedence{} || precedence < best)
            continue;
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t'))
            rest.remove_prefix(1);
        best = precedence;
        value.assign(rest);
    }
    if (best == Precedence{})
        return 0;
    // Whatever locale a plug-in set, the number is read in the C form.
    double parsed = 0;
    const std::from_chars_result read = std::from_chars(value.data(), value.data() + value.size(), parsed);
    return read.ec == std::errc() && std::isfinite(parsed) && parsed >= minDpi && parsed <= maxDpi ? parsed : 0;
}

