package com.zelvor.vrn.app;

import java.lang.management.GarbageCollectorMXBean;
import java.lang.management.ManagementFactory;

/** A small example application: shows what the launcher handed to the Java side. */
public final class ZelvorStudioMain {
    private ZelvorStudioMain() {
    }

    public static void main(String[] args) {
        System.out.println("Hello from the example Zelvor Studio application");
        System.out.println("Arguments (" + args.length + "):");
        for (String arg : args) {
            System.out.println("  " + arg);
        }
        System.out.println("Java " + System.getProperty("java.version") + " from " + System.getProperty("java.home"));
        StringBuilder collectors = new StringBuilder();
        for (GarbageCollectorMXBean collector : ManagementFactory.getGarbageCollectorMXBeans()) {
            collectors.append(collectors.length() == 0 ? "" : ", ").append(collector.getName());
        }
        System.out.println("Collectors: " + collectors);
        System.out.println("Temporary directory: " + System.getProperty("java.io.tmpdir"));
        System.out.println("Installation root: " + System.getProperty("installationRoot")
                + " (working directory " + System.getProperty("user.dir") + ")");
        System.out.println("Class path: " + System.getProperty("java.class.path"));
        System.out.println("VM options: " + ManagementFactory.getRuntimeMXBean().getInputArguments());
    }
}
