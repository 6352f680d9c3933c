/*
 * Table-driven tests fix how NativePath turns Drives/... or Network/... path text into Windows or
 * POSIX native text and back, with the exact IOException message for each refused input. ToCase
 * and FromCase rows pair a mapping label with a conversion function. One parameterised body runs
 * each kind of row, and the helpers beside them name and print the rows. Two closing tests check
 * that POSIX forms survive a round trip, including names whose bytes are not UTF-8.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/core/Exception.h"
#include "base/core/FileNameEncoding.h"
#include "base/core/NativePath.h"

using base::core::FileNameEncoding;
using base::core::IOException;
using base::core::NativePath;
using base::core::Path;
using base::core::String;

namespace {

using ToNative = String (*)(const String&);
using FromNative = Path (*)(const String&);

// expected: the native text, or the IOException message when `fails`.
struct ToCase {
    const char* mapping;
    ToNative convert;
    const char* pathText;
    bool fails;
    const char* expected;
};

// gtest finds this overload by argument-dependent lookup and prints a failing row as its mapping
// and quoted path instead of a raw byte dump of the struct.
void PrintTo(const ToCase& c, std::ostream* os) { *os << c.mapping << " \"" << c.pathText << '"'; }


// Names are the mapping plus the row index, such as Windows0 or Posix8, which keeps them unique
// and made only of letters and digits as gtest requires.
std::string describe(const testing::TestParamInfo<ToCase>& info) {
    return std::string(info.param.mapping) + std::to_string(info.index);
}

class ToNativeTest : public testing::TestWithParam<ToCase> {};

// A succeeding row returns after comparing UTF-8 text; a failing row reaches FAIL only when
// convert returns instead of throwing, and an exception other than IOException is reported by
// gtest as unexpected.
TEST_P(ToNativeTest, ConvertsOrNamesTheReason) {
    const ToCase& c = GetParam();
    if (!c.fails) {
        EXPECT_EQ(c.convert(String(c.pathText)).toUtf8(), c.expected);
        return;
    }
    try {
        c.convert(String(c.pathText));
        FAIL() << "no exception for " << c.pathText;
    } catch (const IOException& e) {
        EXPECT_EQ(e.getMessage().toUtf8(), c.expected);
    }
}

// On Windows a single component, whether Drives, Network or an unknown name like docs, is refused
// with this text; on POSIX, Drives alone is accepted.
constexpr const char* kOneComponent = "Windows does not have a root file for drives or network machines";
constexpr const char* kNoRoot = "Windows has no root for file system";

// The drive letter keeps its case and gains a colon and backslash, Network/srv becomes a
// double-backslash server name, and a backslash inside a component passes through. First
// components match with case, so drives/c/x is refused like Home/x.
INSTANTIATE_TEST_SUITE_P(
    Windows, ToNativeTest,
    testing::Values(ToCase{"Windows", NativePath::toWindows, "Drives/C", false, "C:\\"},
                    ToCase{"Windows", NativePath::toWindows, "Drives/C/Users/a", false, "C:\\Users\\a"},
                    ToCase{"Windows", NativePath::toWindows, "Drives/c/x", false, "c:\\x"},
                    ToCase{"Windows", NativePath::toWindows, "Drives/C/a\\b", false, "C:\\a\\b"},
                    ToCase{"Windows", NativePath::toWindows, "Network/srv", false, "\\\\srv"},
                    ToCase{"Windows", NativePath::toWindows, "Network/srv/share/d", false, "\\\\srv\\share\\d"},
                    ToCase{"Windows", NativePath::toWindows, "", true, kNoRoot},
                    ToCase{"Windows", NativePath::toWindows, "Drives", true, kOneComponent},
                    ToCase{"Windows", NativePath::toWindows, "Network", true, kOneComponent},
                    ToCase{"Windows", NativePath::toWindows, "docs", true, kOneComponent},
                    ToCase{"Windows", NativePath::toWindows, "Home/x", true,
                           "The path Home/x cannot be converted to a file"},
                    ToCase{"Windows", NativePath::toWindows, "drives/c/x", true,
                           "The path drives/c/x cannot be converted to a file"}),
    describe);

// Drives alone maps to the root slash and each further component follows a slash, so
// Drives/home/a/b c gives /home/a/b c with its space kept.
INSTANTIATE_TEST_SUITE_P(
    Posix, ToNativeTest,
    testing::Values(ToCase{"Posix", NativePath::toPosix, "Drives", false, "/"},
                    ToCase{"Posix", NativePath::toPosix, "Drives/tmp", false, "/tmp"},
                    ToCase{"Posix", NativePath::toPosix, "Drives/home/a/b c", false, "/home/a/b c"},
                    // Only '/' separates: a backslash stays part of its component.
                    ToCase{"Posix", NativePath::toPosix, "Drives/a\\b", false, "/a\\b"},
                    ToCase{"Posix", NativePath::toPosix, "", true, kNoRoot},
                    ToCase{"Posix", NativePath::toPosix, "Network", true, kOneComponent},
                    ToCase{"Posix", NativePath::toPosix, "docs", true, kOneComponent},
                    // There is no network form on POSIX systems.
                    ToCase{"Posix", NativePath::toPosix, "Network/srv/x", true,
                           "The path Network/srv/x cannot be converted to a file"},
                    ToCase{"Posix", NativePath::toPosix, "drives/tmp", true,
                           "The path drives/tmp cannot be converted to a file"}),
    describe);

// Rows whose native text is not absolute, such as C:, C:x or relative/x, expect the empty path
// text.
struct FromCase {
    const char* mapping;
    FromNative convert;
    const char* native;
    const char* expected;
};

void PrintTo(const FromCase& c, std::ostream* os) { *os << c.mapping << " \"" << c.native << '"'; }


std::string describeFrom(const testing::TestParamInfo<FromCase>& info) {
    return std::string(info.param.mapping) + std::to_string(info.index);
}

class FromNativeTest : public testing::TestWithParam<FromCase> {};

// Only the text of the returned Path is compared, and the native input is repeated in the message
// because the row name carries just an index.
TEST_P(FromNativeTest, PlacesTheTextInTheTree) {
    const FromCase& c = GetParam();
    EXPECT_EQ(c.convert(String(c.native)).getText().toUtf8(), c.expected) << c.native;
}

INSTANTIATE_TEST_SUITE_P(
    Windows, FromNativeTest,
    testing::Values(FromCase{"Windows", NativePath::fromWindows, "C:\\Users\\a", "Drives/C/Users/a"},
                    FromCase{"Windows", NativePath::fromWindows, "C:/Users/a", "Drives/C/Users/a"},
                    FromCase{"Windows", NativePath::fromWindows, "C:\\", "Drives/C"},
                    FromCase{"Windows", NativePath::fromWindows, "C:", ""},
                    FromCase{"Windows", NativePath::fromWindows, "relative\\x", ""},
                    FromCase{"Windows", NativePath::fromWindows, "", ""},
                    FromCase{"Windows", NativePath::fromWindows, ":\\x", ""},
                    FromCase{"Windows", NativePath::fromWindows, "C:x", ""},
                    FromCase{"Windows", NativePath::fromWindows, "C:\\a\\.\\b\\..\\c", "Drives/C/a/c"},
                    FromCase{"Windows", NativePath::fromWindows, "C:\\a\\\\b\\", "Drives/C/a/b"},
                    FromCase{"Windows", NativePath::fromWindows, "C:\\..", "Drives"},
                    FromCase{"Windows", NativePath::fromWindows, "C:\\a\\..\\..\\..\\x", "x"},
                    // The first ":\" wins over an earlier ":/".
                    FromCase{"Windows", NativePath::fromWindows, "C:/x\\D:\\y", "Drives/C:/x\\D/y"},
                    FromCase{"Windows", NativePath::fromWindows, "\\\\srv\\share\\x", "Network/srv/share/x"},
                    FromCase{"Windows", NativePath::fromWindows, "\\\\srv", "Network/srv"},
                    FromCase{"Windows", NativePath::fromWindows, "\\\\srv\\", "Network/srv"},
                    FromCase{"Windows", NativePath::fromWindows, "\\\\srv/a/../b", "Network/srv/b"},
                    FromCase{"Windows", NativePath::fromWindows, "\\\\", ""},
                    FromCase{"Windows", NativePath::fromWindows, "\\\\\\x", ""}),
    describeFrom);

// Runs of slashes collapse and a trailing slash is dropped, so //tmp///a/ gives Drives/tmp/a; a
// backslash is an ordinary character, and a drive form counts as relative.
INSTANTIATE_TEST_SUITE_P(
    Posix, FromNativeTest,
    testing::Values(FromCase{"Posix", NativePath::fromPosix, "/", "Drives"},
                    FromCase{"Posix", NativePath::fromPosix, "/tmp/a", "Drives/tmp/a"},
                    FromCase{"Posix", NativePath::fromPosix, "//tmp///a/", "Drives/tmp/a"},
                    FromCase{"Posix", NativePath::fromPosix, "/a/./b/../c", "Drives/a/c"},
                    // ".." never climbs above "/", as on POSIX systems.
                    FromCase{"Posix", NativePath::fromPosix, "/..", "Drives"},
                    FromCase{"Posix", NativePath::fromPosix, "/a/../../../x", "Drives/x"},
                    FromCase{"Posix", NativePath::fromPosix, "/a\\b", "Drives/a\\b"},
                    FromCase{"Posix", NativePath::fromPosix, "relative/x", ""},
                    FromCase{"Posix", NativePath::fromPosix, "./x", ""},
                    FromCase{"Posix", NativePath::fromPosix, "", ""},
                    FromCase{"Posix", NativePath::fromPosix, "C:\\x", ""}),
    describeFrom);

// Each native form is read into a Path and written back, and it must come out byte for byte as it
// went in.
TEST(NativePathTest, PosixFormsRoundTrip) {
    for (const char* native : {"/", "/tmp", "/tmp/a b/c.d", "/x\\y"}) {
        const Path path = NativePath::fromPosix(String(native));
        EXPECT_EQ(NativePath::toPosix(path.getText()).toUtf8(), native);
    }
}

// Bytes that do not form valid UTF-8, alone or after a valid sequence, are decoded through
// FileNameEncoding, carried through the path tree and re-encoded; encode must report success and
// return the very same bytes.
TEST(NativePathTest, PosixNamesThatAreNotUtf8KeepTheirBytes) {
    for (const char* native : {"/caf\xE9/x", "/\xFF\xFE", "/a/caf\xC3\xA9\xE9"}) {
        SCOPED_TRACE(native);
        const Path path = NativePath::fromPosix(FileNameEncoding::decode(native));
        std::string bytes;
        ASSERT_TRUE(FileNameEncoding::encode(NativePath::toPosix(path.getText()), bytes));
        EXPECT_EQ(bytes, native);
    }
}

}  // namespace
