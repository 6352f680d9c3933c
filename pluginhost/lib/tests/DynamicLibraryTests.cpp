/*
 * Opens modules through DynamicLibrary and checks the handle, failure kind and system text that
 * open reports, symbol lookup by name, and close. Each test that gets a handle closes it again.
 */
#include <gtest/gtest.h>

#include <dlfcn.h>

#include "plugin/DynamicLibrary.h"

namespace {

using Failure = DynamicLibrary::Failure;

TEST(DynamicLibrary, LoadsTheProjectsFixtureAndCallsItsEntry)
{
    DynamicLibrary::OpenResult result = DynamicLibrary::open(ZELVOR_FIXTURE_GOOD_MODULE);
    ASSERT_NE(result.handle, nullptr) << result.systemText.toUtf8();
    EXPECT_EQ(result.failure, Failure::NONE);
    auto entry = reinterpret_cast<int (*)()>(DynamicLibrary::findSymbol(result.handle, "zelvor_fixture_entry"));
    ASSERT_NE(entry, nullptr);
    EXPECT_EQ(entry(), 42);
    // The fixture exports no CLAP entry, so a name the module lacks yields null rather than
    // failing.
    EXPECT_EQ(DynamicLibrary::findSymbol(result.handle, "clap_entry"), nullptr);
    EXPECT_EQ(DynamicLibrary::findSymbol(result.handle, nullptr), nullptr);
    DynamicLibrary::close(result.handle);
}

// Local binding: the module's own symbols do not leak into the global namespace.
TEST(DynamicLibrary, ModuleSymbolsStayLocal)
{
    DynamicLibrary::OpenResult result = DynamicLibrary::open(ZELVOR_FIXTURE_GOOD_MODULE);
    ASSERT_NE(result.handle, nullptr);
    // A lookup over the global scope must not find the fixture's entry while the module is still
    // open.
    EXPECT_EQ(::dlsym(RTLD_DEFAULT, "zelvor_fixture_entry"), nullptr);
    DynamicLibrary::close(result.handle);
}

TEST(DynamicLibrary, LoadsARealClapModule)
{
    const char* path = "/usr/lib/clap/ZamComp.clap";
    DynamicLibrary::OpenResult result = DynamicLibrary::open(path);
    ASSERT_NE(result.handle, nullptr) << result.systemText.toUtf8();
    // This module is found only through its CLAP entry point.
    EXPECT_NE(DynamicLibrary::findSymbol(result.handle, "clap_entry"), nullptr);
    DynamicLibrary::close(result.handle);
}

TEST(DynamicLibrary, NullHandleIsHarmless)
{
    EXPECT_EQ(DynamicLibrary::findSymbol(nullptr, "clap_entry"), nullptr);
    // Closing a null handle passes as long as it returns without crashing.
    DynamicLibrary::close(nullptr);
}

}  // namespace
