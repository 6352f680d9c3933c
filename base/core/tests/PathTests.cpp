#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "base/core/Path.h"

using base::core::Path;
using base::core::String;

namespace {

std::string text(const Path& path) { return path.getText().toUtf8(); }

struct ConstructorCase {
    const char* input;
    const char* expected;
};

void PrintTo(const ConstructorCase& c, std::ostream* os) { *os << '"' << c.input << '"'; }


class PathConstructorTest : public testing::TestWithParam<ConstructorCase> {};

TEST_P(PathConstructorTest, Normalises) {
    const ConstructorCase& c = GetParam();
    Path path{String(c.input)};
    EXPECT_EQ(text(path), c.expected);
    EXPECT_EQ(path.isEmpty(), std::string(c.expected).empty());
}

INSTANTIATE_TEST_SUITE_P(Cases, PathConstructorTest,
                         testing::Values(ConstructorCase{"", ""}, ConstructorCase{"/", ""},
                                         ConstructorCase{"///", ""}, ConstructorCase{"/a//b/", "a/b"},
                                         ConstructorCase{"a/b/", "a/b"}, ConstructorCase{"\"", ""},
                                         ConstructorCase{"\"\"", "\"\""}, ConstructorCase{"a\\b", "a\\b"},
                                         ConstructorCase{"a/./b", "a/./b"}, ConstructorCase{"a/../b", "a/../b"},
                                         ConstructorCase{"//x///y//z//", "x/y/z"}));

enum class Operation { AppendChild, RemoveLastComponent, RemoveExtension, Append };

struct OperationCase {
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
    case Operation::AppendChild: path.appendChild(String(c.argument)); break;
    case Operation::RemoveLastComponent: path.removeLastComponent(); break;
    case Operation::RemoveExtension: path.removeExtension(); break;
    case Operation::Append: path.append(String(c.argument)); break;
    }
    EXPECT_EQ(text(path), c.expected);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathOperationTest,
    testing::Values(OperationCase{"", Operation::AppendChild, "Drives", "Drives"},
                    OperationCase{"Drives/C", Operation::AppendChild, "x", "Drives/C/x"},
                    OperationCase{"Drives/C", Operation::AppendChild, "", "Drives/C"},
                    // Not normalised again: the name's separators stay as written.
                    OperationCase{"a", Operation::AppendChild, "b//c/", "a/b//c/"},
                    OperationCase{"a", Operation::RemoveLastComponent, "", ""},
                    OperationCase{"a/b/c", Operation::RemoveLastComponent, "", "a/b"},
                    OperationCase{"", Operation::RemoveLastComponent, "", ""},
                    OperationCase{"a/b.tar.gz", Operation::RemoveExtension, "", "a/b.tar"},
                    OperationCase{"a.d/file", Operation::RemoveExtension, "", "a.d/file"},
                    OperationCase{"dir/.hidden", Operation::RemoveExtension, "", "dir/"},
                    OperationCase{".profile", Operation::RemoveExtension, "", ""},
                    OperationCase{"noext", Operation::RemoveExtension, "", "noext"},
                    // A backslash is no separator: the dot inside "a.b" is cut.
                    OperationCase{"C:\\a.b\\dump", Operation::RemoveExtension, "", "C:\\a"},
                    OperationCase{"x/crash", Operation::Append, ".info", "x/crash.info"},
                    OperationCase{"x", Operation::Append, "/y", "x/y"},
                    OperationCase{"", Operation::Append, "", ""}));

TEST(PathTest, ChangingACopyLeavesTheOriginal) {
    const Path original{String("a/b/c")};
    Path copy = original;
    copy.removeLastComponent();
    copy.appendChild(String("z"));
    EXPECT_EQ(text(original), "a/b/c");
    EXPECT_EQ(text(copy), "a/b/z");
}

TEST(PathTest, EmptyIsTheRoot) {
    EXPECT_TRUE(Path::EMPTY.isEmpty());
    EXPECT_TRUE(Path::EMPTY.getText().isNull());
    EXPECT_EQ(Path::EMPTY, Path(String("/")));
}

}  // namespace
