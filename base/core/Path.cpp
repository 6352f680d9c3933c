/*
 * Builds and edits '/'-separated path text. The constructor normalises once, while the editing
 * methods rebuild the text with StringBuilder or substring, locating the last separator or dot by
 * a backward scan.
 */
#include "base/core/Path.h"

#include "base/core/StringBuilder.h"

namespace base::core {

namespace {

constexpr int kSeparator = '/';
constexpr int kQuotationMark = '"';

// Returns the index of the last match, or -1 when there is none, which includes empty text.
int lastIndexOf(const String& text, int codePoint) {
    for (int i = text.length() - 1; i >= 0; --i) {
        if (static_cast<int>(text.charAt(i)) == codePoint) return i;
    }
    return -1;
}

}  // namespace

const Path Path::EMPTY{String()};

Path::Path(const String& text) {
    const int length = text.length();
    // Empty text leaves mText default-constructed, which is the root.
    if (length == 0) return;
    // A lone quotation mark is what an empty quoted argument leaves behind.
    if (length == 1 && static_cast<int>(text.charAt(0)) == kQuotationMark) return;
    if (lastIndexOf(text, kSeparator) < 0) {
        mText = text;  // already normal: share the buffer
        return;
    }
    // A separator is written only once the component after it begins, which
    // drops leading, doubled and trailing separators in one pass.
    StringBuilder builder;
    bool pendingSeparator = false;
    for (int i = 0; i < length; ++i) {
        const int c = static_cast<int>(text.charAt(i));
        if (c == kSeparator) {
            // A separator is remembered only once a component has been written, and a trailing one
            // is never followed by text, so "/a//b/" becomes "a/b".
            pendingSeparator = builder.length() > 0;
            continue;
        }
        if (pendingSeparator) builder.appendChar(kSeparator);
        pendingSeparator = false;
        builder.appendChar(c);
    }
    mText = builder.toString();
}

void Path::appendChild(const String& name) {
    if (name.isNull()) return;
    // On the root, the name becomes the whole text, with no leading separator.
    if (mText.isNull()) {
        mText = name;
        return;
    }
    StringBuilder builder(mText);
    builder.appendChar(kSeparator);
    builder.append(name);
    mText = builder.toString();
}

void Path::removeLastComponent() {
    const int separator = lastIndexOf(mText, kSeparator);
    // "a/b/c" becomes "a/b", and "a" becomes the root.
    mText = separator < 0 ? String() : mText.substring(0, static_cast<unsigned>(separator));
}

void Path::removeExtension() {
    const int dot = lastIndexOf(mText, '.');
    // "d.x/f" keeps its text because its separator at 3 follows the dot at 1, while "a/b.txt"
    // becomes "a/b".
    if (dot < 0 || lastIndexOf(mText, kSeparator) > dot) return;
    mText = mText.substring(0, static_cast<unsigned>(dot));
}

void Path::append(const String& suffix) {
    if (suffix.isNull()) return;
    StringBuilder builder(mText);
    builder.append(suffix);
    mText = builder.toString();
}

bool Path::operator==(const Path& other) const {
    const int length = mText.length();
    if (length != other.mText.length()) return false;
    for (int i = 0; i < length; ++i) {
        if (mText.charAt(i) != other.mText.charAt(i)) return false;
    }
    return true;
}

}  // namespace base::core
