// Fuzzes the reading of Xft.dpi from the X server's resources text (the root window's
// RESOURCE_MANAGER property, which any client of the display may set).
//
// Input: the property's bytes as they stand.
// Properties: the text is read within its bytes (the sanitizers watch); the answer is 0 or a
// finite number within the bounds asked for; directive and comment lines count not, so lines
// "#include ..." and "! ..." put in front change nothing; and a line "Xft.dpi: 123" put after a
// text without a zero byte always wins (nothing outranks the full name, and a later line of the
// same name replaces an earlier one).

#include <cmath>
#include <cstring>
#include <string>
#include <string_view>

#include "host/platform/posix/X11ResourceText.h"
#include "support/FuzzTarget.h"

namespace {

constexpr double kMinDpi = 24;
constexpr double kMaxDpi = 2400;

double dpiOf(std::string_view text)
{
    return xftDpiFromResourceText(text, kMinDpi, kMaxDpi);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    // A copy of exactly the input's size, so a read beyond it is a sanitizer report.
    const std::string text(reinterpret_cast<const char*>(data), size);
    const double dpi = dpiOf(text);
    FUZZ_CHECK(dpi == 0 || (std::isfinite(dpi) && dpi >= kMinDpi && dpi <= kMaxDpi));

    const std::string ignored = "#include \"/dev/zero\"\n! Xft.dpi: 300\n#define X 1\n";
    FUZZ_CHECK(dpiOf(ignored + text) == dpi);

    if (text.find('\0') == std::string::npos) {
        // Two line ends: a backslash at the text's end joins only the first.
        FUZZ_CHECK(dpiOf(text + "\n\nXft.dpi: 123\n") == 123);
    }
    return 0;
}

void fuzz::writeFuzzSeeds(SeedWriter& seeds)
{
    const char* const texts[][2] = {
        {"desktop", "Xft.antialias:\t1\nXft.dpi:\t144\nXft.hinting:\t1\nXcursor.size:\t24\n"},
        {"precedence", "*dpi: 110\nXft*Dpi: 100\n?.dpi: 99\nXft.Dpi: 98\n"},
        {"include", "#include \"/nonexistent\"\nXft.dpi: 96\n"},
        {"continued", "! comment\nXft.d\\\npi: 120\nOther: x\\\n"},
    };
    for (const auto& [name, text] : texts) {
        const auto* bytes = reinterpret_cast<const uint8_t*>(text);
        seeds.add(name, Bytes(bytes, bytes + std::strlen(text)));
    }
}
