/*
 * Converts tree path texts under "Drives" and "Network" to and from Windows and POSIX path texts
 * without touching the file system. The "to" direction splits the tree text with splitTreePath
 * into a first component, a second component and the rest, then assembles the native text from
 * them. The "from" direction strips the native prefix and seeds a ComponentBuilder with "Drives/X"
 * or "Network/host". It then feeds the builder the remaining components, and the builder resolves
 * "." and "..".
 */
#include "base/core/NativePath.h"

#include "base/core/Exception.h"
#include "base/core/StringBuilder.h"

namespace base::core {

namespace {

constexpr int kTreeSeparator = '/';
constexpr int kBackslash = '\\';

// Returns the first index at or after from whose unit equals codePoint, or -1; the callers search
// only for the ASCII separator.
int indexOf(const String& text, int codePoint, int from = 0) {
    for (int i = from; i < text.length(); ++i) {
        if (static_cast<int>(text.charAt(i)) == codePoint) return i;
    }
    return -1;
}

bool equals(const String& text, const char* ascii) { return text.compare(ascii) == 0; }

[[noreturn]] void throwNoNativeForm(const char* message) { throw IOException(String(message)); }

[[noreturn]] void throwCannotConvert(const String& pathText) {
    StringBuilder message("The path ");
    message << pathText << " cannot be converted to a file";
    throw IOException(message.toString());
}

// Appends the units of text[from, end) to the builder, replacing '/' by `separator`.
void appendWithSeparator(StringBuilder& builder, const String& text, int from, int separator) {
    for (int i = from; i < text.length(); ++i) {
        const int c = static_cast<int>(text.charAt(i));
        builder.appendChar(c == kTreeSeparator ? separator : c);
    }
}

// The tree path being rebuilt from native components. ".." drops the last
// component; `floorLength` keeps a prefix that ".." may not climb over
// (0 lets it climb to the root, as the Windows form does).
class ComponentBuilder {
public:
    explicit ComponentBuilder(String start, int floorLength = 0)
        : mText(std::move(start)), mFloorLength(floorLength) {}

    // Adds the components of native[from, end), split at every unit for which
    // isSeparator is true; empty pieces and "." are skipped.
    template <typename IsSeparator>
    void addComponents(const String& native, int from, IsSeparator isSeparator) {
        const int length = native.length();
        int begin = from;
        // The loop runs while begin is at most the length, so the piece after the last separator
        // is also handled. For "a\b" the pieces are [0,1) and [2,3), after which begin becomes 4
        // and the loop ends; a trailing separator yields an empty last piece.
        while (begin <= length) {
            int end = begin;
            while (end < length && !isSeparator(static_cast<int>(native.charAt(end)))) ++end;
            addPiece(native, begin, end);
            begin = end + 1;
        }
    }

    Path toPath() const { return Path(mText); }

private:
    void addPiece(const String& native, int begin, int end) {
        const int size = end - begin;
        // Doubled, leading and trailing separators produce empty pieces, which add nothing.
        if (size <= 0) return;
        const auto at = [&](int i) { return static_cast<int>(native.charAt(begin + i)); };
        if (size == 1 && at(0) == '.') return;
        if (size == 2 && at(0) == '.' && at(1) == '.') {
            dropLastComponent();
            return;
        }
        StringBuilder builder(mText);
        // A null text means no component has been added yet (or ".." climbed to the root), so the
        // first component gets no leading separator.
        if (!mText.isNull()) builder.appendChar(kTreeSeparator);
        for (int i = begin; i < end; ++i) builder.appendChar(static_cast<int>(native.charAt(i)));
        mText = builder.toString();
    }

    void dropLastComponent() {
        int last = -1;
        for (int i = mText.length() - 1; i >= 0; --i) {
            if (static_cast<int>(mText.charAt(i)) == kTreeSeparator) {
                last = i;
                break;
            }
        }
        // Example with floor 0: "Network/srv" drops to "Network", and a further ".." finds no
        // separator and clears the text to the root. With floor 6, "Drives" finds no separator and
        // stays as it is.
        if (last < 0) {
            if (mFloorLength == 0) mText = String();
            return;
        }
        if (last < mFloorLength) last = mFloorLength;
        mText = mText.substring(0, static_cast<unsigned>(last));
    }

    String mText;
    int mFloorLength;
};

// Splits a tree path text into its first component F, its second C and the
// rest X (after the second separator); throws for texts with no native form.
struct TreePathParts {
    String first;
    String second;
    int restBegin = -1;  // index of X in the text, -1 when absent
};

// Example: "Drives/C/a/b" gives first "Drives", second "C" and restBegin 9, the index of "a". A
// single component fills only first, and a null text (the root) throws.
TreePathParts splitTreePath(const String& pathText) {
    if (pathText.isNull()) throwNoNativeForm("Windows has no root for file system");
    const int firstSeparator = indexOf(pathText, kTreeSeparator);
    TreePathParts parts;
    if (firstSeparator < 0) {
        parts.first = pathText;
        return parts;
    }
    parts.first = pathText.substring(0, static_cast<unsigned>(firstSeparator));
    const int secondSeparator = indexOf(pathText, kTreeSeparator, firstSeparator + 1);
    if (secondSeparator < 0) {
        parts.second = pathText.substring(static_cast<unsigned>(firstSeparator + 1), String::TO_END);
    } else {
        parts.second = pathText.substring(static_cast<unsigned>(firstSeparator + 1),
                                          static_cast<unsigned>(secondSeparator));
        parts.restBegin = secondSeparator + 1;
    }
    return parts;
}

constexpr const char* kOneComponentMessage =
    "Windows does not have a root file for drives or network machines";

}  // namespace

String NativePath::toWindows(const String& pathText) {
    const TreePathParts parts = splitTreePath(pathText);
    // A single component such as "Drives" or "Network" has no Windows text, so it throws even
    // though splitTreePath accepted it.
    if (indexOf(pathText, kTreeSeparator) < 0) throwNoNativeForm(kOneComponentMessage);
    StringBuilder native;
    if (equals(parts.first, "Drives")) {
        // "Drives/C/a/b" becomes "C:\" followed by "a\b", which gives "C:\a\b"; "Drives/C" gives
        // "C:\".
        native << parts.second << ":\\";
        if (parts.restBegin >= 0) appendWithSeparator(native, pathText, parts.restBegin, kBackslash);
    } else if (equals(parts.first, "Network")) {
        // "Network/srv/share" becomes "\\srv\share", and "Network/srv" becomes "\\srv" with no
        // trailing backslash.
        native << "\\\\" << parts.second;
        if (parts.restBegin >= 0) {
            native.appendChar(kBackslash);
            appendWithSeparator(native, pathText, parts.restBegin, kBackslash);
        }
    } else {
        throwCannotConvert(pathText);
    }
    return native.toString();
}

Path NativePath::fromWindows(const String& native) {
    const auto isSeparator = [](int c) { return c == kBackslash || c == kTreeSeparator; };
    const int length = native.length();
    // Only two leading backslashes mark a network path; "//srv" falls through to the drive search
    // and, lacking a colon, maps to the root.
    if (length >= 2 && native.charAt(0) == kBackslash && native.charAt(1) == kBackslash) {
        int hostEnd = 2;
        while (hostEnd < length && !isSeparator(static_cast<int>(native.charAt(hostEnd)))) ++hostEnd;
        // With no host, as in "\\" or "\\\x", the text is mapped to the root.
        if (hostEnd == 2) return Path::EMPTY;
        StringBuilder start("Network/");
        start << native.substring(2, static_cast<unsigned>(hostEnd));
        ComponentBuilder builder(start.toString());
        // Components are added only when something follows the separator after the host.
        if (hostEnd + 1 < length) builder.addComponents(native, hostEnd + 1, isSeparator);
        return builder.toPath();
    }
    int colon = -1;
    // The search looks for ":\" throughout the text before it looks for ":/". A colon not followed
    // by a separator, as in the relative "C:x", is never taken.
    for (const int second : {kBackslash, kTreeSeparator}) {
        for (int i = 0; i + 1 < length; ++i) {
            if (native.charAt(i) == ':' && static_cast<int>(native.charAt(i + 1)) == second) {
                colon = i;
                break;
            }
        }
        if (colon >= 0) break;
    }
    // A missing colon, or a colon at index 0 with no drive name before it, maps to the root. Text
    // before the colon may be longer than one letter, so "ab:\x" gives Drives/ab/x.
    if (colon <= 0) return Path::EMPTY;
    StringBuilder start("Drives/");
    start << native.substring(0, static_cast<unsigned>(colon));
    ComponentBuilder builder(start.toString());
    // Starting at the separator after the colon yields an empty first piece, which is skipped. For
    // example, "C:/x/./y" gives Drives/C/x/y.
    builder.addComponents(native, colon + 1, isSeparator);
    return builder.toPath();
}

String NativePath::toPosix(const String& pathText) {
    const TreePathParts parts = splitTreePath(pathText);
    const int firstSeparator = indexOf(pathText, kTreeSeparator);
    // Among single components only "Drives" has a POSIX form, the root "/"; all others throw.
    if (firstSeparator < 0) {
        if (equals(pathText, "Drives")) return String("/");
        throwNoNativeForm(kOneComponentMessage);
    }
    // There is no network form on POSIX systems.
    if (!equals(parts.first, "Drives")) throwCannotConvert(pathText);
    // The substring begins at the first separator, so it keeps the leading '/': "Drives/a/b" gives
    // "/a/b".
    return pathText.substring(static_cast<unsigned>(firstSeparator), String::TO_END);
}

Path NativePath::fromPosix(const String& native) {
    // Texts not starting with '/' are relative and map to the root.
    if (native.isNull() || native.charAt(0) != kTreeSeparator) return Path::EMPTY;
    // "/.." is "/" on POSIX systems: ".." never climbs above "Drives".
    static constexpr int kDrivesLength = 6;
    // A floor of 6, the length of "Drives", stops ".." there: "/a/../.." gives Drives/a, then
    // Drives, then Drives again, which is "/".
    ComponentBuilder builder(String("Drives"), kDrivesLength);
    builder.addComponents(native, 1, [](int c) { return c == kTreeSeparator; });
    return builder.toPath();
}

}  // namespace base::core
