/*
 * Tests Path's normalisation and in-place edits, comparing the text as UTF-8. The constructor
 * drops leading, trailing and repeated '/' while leaving backslashes, '.' and '..' as written, so
 * a root or all-slash input becomes the empty path. appendChild, removeLastComponent,
 * removeExtension and append are checked from one table of start text, argument and expected text.
 * Copies are independent, and Path::EMPTY matches the normalised root.
 */
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/core/Path.h"

using base::core::Path;
using base::core::String;

namespace {

std::string text(const Path& path) { return path.getText().toUtf8(); }

struct ConstructorCase {
    const char* name;
    const char* input;
    const char* expected;
};

// gtest calls this to show a failing parameter as its quoted input instead of raw bytes.
void PrintTo(const ConstructorCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }


class PathConstructorTest : public testing::TestWithParam<ConstructorCase> {};

TEST_P(PathConstructorTest, Normalises) {
    const ConstructorCase& c = GetParam();
    Path path{String(c.input)};
    EXPECT_EQ(text(path), c.expected);
    // isEmpty must agree with the normalised text being empty.
    EXPECT_EQ(path.isEmpty(), std::string(c.expected).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PathConstructorTest,
                         testing::Values(ConstructorCase{"Empty", "", ""}, ConstructorCase{"Root", "/", ""},
                                         ConstructorCase{"OnlySlashes", "///", ""},
                                         ConstructorCase{"OuterAndDoubledSlashes", "/a//b/", "a/b"},
                                         ConstructorCase{"TrailingSlash", "a/b/", "a/b"},
                                         ConstructorCase{"LoneQuote", "\"", ""},
                                         ConstructorCase{"TwoQuotes", "\"\"", "\"\""},
                                         ConstructorCase{"BackslashIsNoSeparator", "a\\b", "a\\b"},
                                         ConstructorCase{"DotStays", "a/./b", "a/./b"},
                                         ConstructorCase{"DotDotStays", "a/../b", "a/../b"},
                                         ConstructorCase{"SlashRuns", "//x///y//z//", "x/y/z"}),
                         [](const auto& info) { return std::string(info.param.name); });

enum class Operation { AppendChild, RemoveLastComponent, RemoveExtension, Append };

struct OperationCase {
    const char* name;
    const char* start;
    Operation operation;
    const char* argument;
    const char* expected;
};

void PrintTo(const OperationCase& c, std::ostream* os) { *os << '"' << c.start << "\" op " << static_cast<int>(c.operation) << " \"" << c.argument << '"'; }


class PathOperationTest : public testing::TestWithParam<OperationCase> {};

TEST_P(PathOperationTest, ChangesInPlace) {
    const OperationCase& c = GetParam();
    Path path{String(c.start)};
    switch (c.operation) {
    // Only AppendChild and Append read the argument; the remove operations ignore it.
    case Operation::AppendChild: path.appendChild(String(c.argument)); break;
    case Operation::RemoveLastComponent: path.removeLastComponent(); break;
    case Operation::RemoveExtension: path.removeExtension(); break;
    case Operation::Append: path.append(String(c.argument)); break;
    }
    EXPECT_EQ(text(path), c.expected);
}

// appendChild adds no separator to an empty path, and an empty name changes nothing.
// removeExtension cuts from the last '.' after the last '/', so "dir/.hidden" keeps "dir/". append
// is plain concatenation, so "/y" gives "x/y".
INSTANTIATE_TEST_SUITE_P(
    Cases, PathOperationTest,
    testing::Values(OperationCase{"ChildOfEmpty", "", Operation::AppendChild, "Drives", "Drives"},
                    OperationCase{"Child", "Drives/C", Operation::AppendChild, "x", "Drives/C/x"},
                    OperationCase{"EmptyChild", "Drives/C", Operation::AppendChild, "", "Drives/C"},
                    // Not normalised again: the name's separators stay as written.
                    OperationCase{"ChildWithSlashes", "a", Operation::AppendChild, "b//c/", "a/b//c/"},
                    OperationCase{"RemoveOnlyComponent", "a", Operation::RemoveLastComponent, "", ""},
                    OperationCase{"RemoveLastOfThree", "a/b/c", Operation::RemoveLastComponent, "", "a/b"},
                    OperationCase{"RemoveFromEmpty", "", Operation::RemoveLastComponent, "", ""},
                    OperationCase{"LastExtensionOnly", "a/b.tar.gz", Operation::RemoveExtension, "", "a/b.tar"},
                    OperationCase{"DotInFolderName", "a.d/file", Operation::RemoveExtension, "", "a.d/file"},
                    OperationCase{"HiddenFile", "dir/.hidden", Operation::RemoveExtension, "", "dir/"},
                    OperationCase{"HiddenFileAlone", ".profile", Operation::RemoveExtension, "", ""},
                    OperationCase{"NoExtension", "noext", Operation::RemoveExtension, "", "noext"},
                    // A backslash is no separator: the dot inside "a.b" is cut.
                    OperationCase{"DotBeforeBackslash", "C:\\a.b\\dump", Operation::RemoveExtension, "",
                                  "C:\\a"},
                    OperationCase{"AppendText", "x/crash", Operation::Append, ".info", "x/crash.info"},
                    OperationCase{"AppendSlashText", "x", Operation::Append, "/y", "x/y"},
                    OperationCase{"AppendNothing", "", Operation::Append, "", ""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PathTest, ChangingACopyLeavesTheOriginal) {
    const Path original{String("a/b/c")};
    // The copy is changed to "a/b/z" while the original keeps "a/b/c".
    Path copy = original;
    copy.removeLastComponent();
    copy.appendChild(String("z"));
    EXPECT_EQ(text(original), "a/b/c");
    EXPECT_EQ(text(copy), "a/b/z");
}

TEST(PathTest, EmptyIsTheRoot) {
    EXPECT_TRUE(Path::EMPTY.isEmpty());
    // EMPTY's text is null, not merely empty, yet it still compares equal to the path built from
    // "/".
    EXPECT_TRUE(Path::EMPTY.getText().isNull());
    EXPECT_EQ(Path::EMPTY, Path(String("/")));
}

}  // namespace
