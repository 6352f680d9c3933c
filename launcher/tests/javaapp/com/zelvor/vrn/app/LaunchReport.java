package com.zelvor.vrn.app;

import java.io.IOException;
import java.io.OutputStreamWriter;
import java.io.Writer;
import java.lang.management.GarbageCollectorMXBean;
import java.lang.management.ManagementFactory;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Paths;

/**
 * The test application's view of how the launcher started it. Both main classes write one
 * report (UTF-8, one "key=value" per line) into the file named by ZELVOR_TEST_REPORT_FILE,
 * then act on the control arguments:
 *   --throw            an exception leaves main
 *   --exit-code=N      System.exit(N) after the report
 *   --daemon-thread    a busy daemon thread is still running when main returns
 */
public final class LaunchReport {
    private static final String[] PROPERTIES = {
        "java.io.tmpdir", "java.awt.headless", "jdk.io.File.allowDeleteReadOnlyFiles",
        "installationRoot", "java.library.path", "java.class.path", "org.sqlite.lib.path",
        "user.dir", "java.home",
    };

    private LaunchReport() {
    }

    public static void run(String mainName, String[] args) throws Exception {
        String reportFile = System.getenv("ZELVOR_TEST_REPORT_FILE");
        if (reportFile != null && !reportFile.isEmpty()) {
            write(reportFile, mainName, args);
        }
        System.out.println("Test application " + mainName + " ran with " + args.length + " arguments");
        for (String arg : args) {
            if (arg.equals("--throw")) {
                throw new IllegalStateException("Failure requested by the test");
            }
            if (arg.equals("--daemon-thread")) {
                Thread spinner = new Thread(() -> {
                    long n = 0;
                    while (true) {
                        n++;
                        if ((n & 0xFFFFF) == 0) {
                            Thread.yield();
                        }
                    }
                }, "busy daemon");
                spinner.setDaemon(true);
                spinner.start();
            }
            if (arg.startsWith("--exit-code=")) {
                System.exit(Integer.parseInt(arg.substring("--exit-code=".length())));
            }
        }
    }

    private static void write(String reportFile, String mainName, String[] args) throws IOException {
        StringBuilder out = new StringBuilder();
        out.append("main=").append(mainName).append('\n');
        out.append("argCount=").append(args.length).append('\n');
        for (String arg : args) {
            out.append("arg=").append(arg).append('\n');
            out.append("argUnits=");
            for (int i = 0; i < arg.length(); i++) {
                if (i > 0) {
                    out.append(' ');
                }
                out.append(String.format("%04X", (int) arg.charAt(i)));
            }
            out.append('\n');
        }
        for (String name : PROPERTIES) {
            String value = System.getProperty(name);
            out.append("property.").append(name).append('=').append(value == null ? "<unset>" : value).append('\n');
        }
        for (String option : ManagementFactory.getRuntimeMXBean().getInputArguments()) {
            out.append("vmOption=").append(option).append('\n');
        }
        for (GarbageCollectorMXBean collector : ManagementFactory.getGarbageCollectorMXBeans()) {
            out.append("collector=").append(collector.getName()).append('\n');
        }
        String disable = System.getenv("ZELVOR_DISABLE_ZGC");
        out.append("env.ZELVOR_DISABLE_ZGC=").append(disable == null ? "<unset>" : disable).append('\n');
        out.append("end\n");
        try (Writer writer = new OutputStreamWriter(Files.newOutputStream(Paths.get(reportFile)),
                StandardCharsets.UTF_8)) {
            writer.write(out.toString());
        }
    }
}
