package com.zelvor.vrn.app;

/** Stand-in for the workstation's main class: reports how it was started (see LaunchReport). */
public final class ZelvorStudioMain {
    private ZelvorStudioMain() {
    }

    public static void main(String[] args) throws Exception {
        LaunchReport.run("ZelvorStudioMain", args);
    }
}
