#pragma once

// A controlled user environment for the launcher's folder and option code: HOME,
// XDG_DATA_HOME, XDG_CONFIG_HOME and TMPDIR point into a private temporary folder, the
// launcher's own variables are unset, and the system version test answers "supported".

#include <gtest/gtest.h>

#include <string>
#include <unistd.h>

#include "LauncherTestSupport.h"
#include "launcher/LauncherPlatform.h"

namespace zelvor::launcher::testing {

class LauncherFixture : public ::testing::Test
{
protected:
    void SetUp() override
    {
        makeFolder(root / "home");
        makeFolder(root / "tmp");
        environment.set("HOME", root / "home");
        environment.set("XDG_DATA_HOME", root / "data");
        environment.set("XDG_CONFIG_HOME", root / "config");
        environment.set("TMPDIR", root / "tmp");
        for (const char* name : {"ZELVOR_DISABLE_ZGC", "ZELVOR_DEBUG_PORT", "ZELVOR_FORCE_ZGC_ERROR",
                                 "ZVTEST_LOG_DIR", "ZELVOR_nightly_DEBUG_PORT", "ZELVOR_tb1_DEBUG_PORT"}) {
            environment.unset(name);
        }
        mPreviousVersionCheck = LauncherPlatform::setVersionCheckForTesting(nullptr);
    }

    void TearDown() override { LauncherPlatform::setVersionCheckForTesting(mPreviousVersionCheck); }

    static void makeFolder(const std::string& path);
    static bool isFolder(const std::string& path);
    static bool exists(const std::string& path);

    std::string settingsFolder() const { return root / "data/Zelvor Studio"; }
    std::string userTemporaryFolder() const { return root / ("tmp/zelvor-" + std::to_string(geteuid())); }

    TemporaryFolder root;
    ScopedEnvironment environment;

private:
    LauncherPlatform::VersionCheck mPreviousVersionCheck = nullptr;
};

} // namespace zelvor::launcher::testing
