package com.zelvor.vrn.headless;

import com.zelvor.vrn.app.LaunchReport;

/** Stand-in for the headless main class: reports how it was started (see LaunchReport). */
public final class ZelvorStudioHeadlessMain {
    private ZelvorStudioHeadlessMain() {
    }

    public static void main(String[] args) throws Exception {
        LaunchReport.run("ZelvorStudioHeadlessMain", args);
    }
}
