// Fuzzes the path texts that come from outside (preset and plug-in locations in requests, file
// dialogs, settings): Path normalisation and NativePath in both mappings (POSIX and Windows).
//
// Input: byte 0 picks how the rest becomes a text (bit 0: UTF-16LE units, else UTF-8 bytes
// with malformed sequences dropped through Latin-1) and which mapping is tested (bit 1).
// Properties: a Path is normalised (no leading, trailing or doubled '/') and normalising again
// changes nothing; a tree path made from a native text either has no native form or its native
// form maps back to the same tree path (for Windows: unless the drive part holds separators).

#include <string>

#include "base/core/Exception.h"
#include "base/core/NativePath.h"
#include "base/core/Path.h"
#include "base/core/String.h"
#include "base/core/TextEncoding.h"
#include "support/FuzzTarget.h"

using namespace base::core;

namespace {

String textOf(const uint8_t* data, size_t size, bool utf16)
{
    const auto count = static_cast<int32_t>(size);
    if (utf16)
        return String(data, count & ~1, TextEncoding::UTF16LE);
    try {
        return String(data, count, TextEncoding::UTF8);
    } catch (const IOException&) {
        return String(data, count, TextEncoding::LATIN1);
    }
}

void checkNormalised(const Path& path)
{
    const String& text = path.getText();
    const int32_t n = text.length();
    if (n > 0) {
        FUZZ_CHECK(text.charAt(0) != '/');
        FUZZ_CHECK(text.charAt(n - 1) != '/');
    }
    for (int32_t i = 1; i < n; ++i)
        FUZZ_CHECK(!(text.charAt(i) == '/' && text.charAt(i - 1) == '/'));
    // The one exception by design: the constructor maps a lone quotation mark (what an empty
    // quoted argument leaves) to the root, but only when the text is that mark to begin with,
    // so "\"/" normalises to a path that a second normalisation would empty.
    if (text.compare("\"") != 0)
        FUZZ_CHECK(Path(text) == path);
}

// True when a separator stands before a ':' of a Windows text that is not a network path. The
// drive is everything before ":\" (or ":/"), separators included, and such a drive has no
// Windows form that maps back to the same tree path.
bool driveMayHoldSeparators(const String& native)
{
    if (native.length() >= 2 && native.charAt(0) == '\\' && native.charAt(1) == '\\')
        return false;
    bool separatorSeen = false;
    for (int32_t i = 0; i < native.length(); ++i) {
        const int32_t c = native.charAt(i);
        if (c == '\\' || c == '/')
            separatorSeen = true;
        else if (c == ':' && separatorSeen)
            return true;
    }
    return false;
}

template <typename ToNative, typename FromNative>
void checkMapping(const String& native, ToNative toNative, FromNative fromNative, bool windows)
{
    const Path tree = fromNative(native);
    checkNormalised(tree);
    if (windows && driveMayHoldSeparators(native))
        return;
    String back;
    try {
        back = toNative(tree.getText());
    } catch (const IOException&) {
        return;  // the root and the one-component paths have no native form
    }
    FUZZ_CHECK(fromNative(back) == tree);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 1)
        return 0;
    const String text = textOf(data + 1, size - 1, data[0] & 1);

    const Path path(text);
    checkNormalised(path);
    Path changed = path;
    changed.appendChild(text);
    changed.removeExtension();
    changed.removeLastComponent();
    changed.append(text);

    if (data[0] & 2)
        checkMapping(text, NativePath::toWindows, NativePath::fromWindows, true);
    else
        checkMapping(text, NativePath::toPosix, NativePath::fromPosix, false);
    return 0;
}

void fuzz::writeFuzzSeeds(SeedWriter& seeds)
{
    const char* posix[] = {"/", "/usr/lib/clap/zam.clap", "/a/./b/../c//d/", "relative/x",
                           "/home/user/My Presets/\xC3\xA9t\xC3\xA9.clap-preset"};
    const char* windows[] = {"C:\\", "C:\\Program Files\\Common Files\\VST3\\x.vst3",
                             "\\\\server\\share\\dir\\..\\file", "C:/mixed\\separators/..\\x",
                             "D:relative"};
    int index = 0;
    for (const char* text : posix) {
        Bytes bytes{0};
        bytes.insert(bytes.end(), text, text + std::char_traits<char>::length(text));
        seeds.add("posix" + std::to_string(index++), bytes);
    }
    for (const char* text : windows) {
        Bytes bytes{2};
        bytes.insert(bytes.end(), text, text + std::char_traits<char>::length(text));
        seeds.add("windows" + std::to_string(index++), bytes);
        // The same text as UTF-16LE units.
        Bytes wide{3};
        for (const char* p = text; *p; ++p) {
            wide.push_back(static_cast<uint8_t>(*p));
            wide.push_back(0);
        }
        seeds.add("windows-utf16-" + std::to_string(index++), wide);
    }
}
