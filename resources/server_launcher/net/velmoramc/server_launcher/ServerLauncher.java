package net.velmoramc.server_launcher;

import java.io.ByteArrayOutputStream;
import java.io.File;
import java.io.IOException;
import java.io.InputStream;
import java.lang.management.ManagementFactory;
import java.net.URI;
import java.net.URISyntaxException;
import java.nio.charset.StandardCharsets;
import java.nio.file.FileSystemNotFoundException;
import java.nio.file.Files;
import java.nio.file.Path;
import java.nio.file.Paths;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.List;
import java.util.Properties;
import java.util.jar.Attributes;
import java.util.jar.JarFile;
import java.util.jar.Manifest;
import java.util.zip.ZipEntry;

/**
 * Starts the server's main class in a new Java process that carries the Zarn agent, so that the
 * agent is in place before any game class loads, and this process's own JVM arguments. The
 * launch jar that holds this class also holds velmora-args.json (agent, main class, JVM
 * arguments) and a manifest whose Class-Path lists the server's libraries as relative URLs; the
 * relative paths and URLs of both are taken from the directory of that jar.
 */
public final class ServerLauncher {
    private static final String ARGS_ENTRY = "velmora-args.json";
    private static final String FABRIC_PROPERTIES_ENTRY = "fabric-server-launch.properties";
    // What a URI path holds as it is, "%" of the escapes included.
    private static final String URI_PATH_PUNCTUATION = "-_.!~*'();:@&=+$,/%";
    private static final String HEX_DIGITS = "0123456789ABCDEF";

    private ServerLauncher() {
    }

    public static void main(String[] args) {
        int status;
        try {
            status = run(args);
        } catch (Exception e) {
            System.err.println("Could not launch the server: " + e.getMessage());
            status = 1;
        }
        System.exit(status);
    }

    private static int run(String[] programArgs) throws IOException, InterruptedException {
        Path ownJar = ownJar();
        Path baseDir = ownJar.getParent();
        ServerLaunchArgs launchArgs;
        String classPath;
        boolean fabric;
        try (JarFile jar = new JarFile(ownJar.toFile())) {
            ZipEntry argsEntry = jar.getEntry(ARGS_ENTRY);
            if (argsEntry == null) {
                throw new IOException(ARGS_ENTRY + " is missing from " + ownJar);
            }
            launchArgs = ServerLaunchArgs.parse(readUtf8(jar.getInputStream(argsEntry)));
            Manifest manifest = jar.getManifest();
            classPath = manifest == null ? null : manifest.getMainAttributes().getValue(Attributes.Name.CLASS_PATH);
            fabric = jar.getEntry(FABRIC_PROPERTIES_ENTRY) != null;
        }

        List<String> command = new ArrayList<String>();
        command.add(javaExecutable());
        command.add("-javaagent:" + baseDir.resolve(launchArgs.zarnJar()));
        // What the user gave this JVM (memory, properties) is meant for the server; the loader's
        // own arguments follow, so where both set one thing the loader's wins as it would alone.
        command.addAll(ManagementFactory.getRuntimeMXBean().getInputArguments());
        command.addAll(launchArgs.jvmArgs());
        command.add((fabric ? "-Dfabric.gameJarPath=" : "-Dloader.gameJarPath=") + gameJar(fabric));
        command.add("-cp");
        command.add(classPath(ownJar, baseDir, classPath));
        command.add(launchArgs.mainClass());
        command.addAll(Arrays.asList(programArgs));

        Process server = new ProcessBuilder(command).inheritIO().start();
        return server.waitFor();
    }

    private static Path ownJar() throws IOException {
        try {
            return Paths.get(ServerLauncher.class.getProtectionDomain().getCodeSource().getLocation().toURI())
                    .toAbsolutePath();
        } catch (URISyntaxException | SecurityException | NullPointerException e) {
            throw new IOException("cannot locate the launch jar", e);
        }
    }

    private static String javaExecutable() {
        boolean windows = System.getProperty("os.name", "").toLowerCase().startsWith("windows");
        return Paths.get(System.getProperty("java.home"), "bin", windows ? "java.exe" : "java").toString();
    }

    /** The server jar: server.jar in the working directory unless the launcher properties name another. */
    private static String gameJar(boolean fabric) throws IOException {
        Path workDir = Paths.get("").toAbsolutePath();
        Path properties = workDir.resolve(fabric ? "fabric-server-launcher.properties" : "quilt-server-launcher.properties");
        String serverJar = null;
        if (Files.isRegularFile(properties)) {
            Properties values = new Properties();
            try (InputStream in = Files.newInputStream(properties)) {
                values.load(in);
            }
            serverJar = values.getProperty("serverJar");
        }
        if (serverJar == null || serverJar.trim().isEmpty()) {
            serverJar = "server.jar";
        }
        return workDir.resolve(serverJar.trim()).toString();
    }

    /** This jar first, then the manifest's Class-Path entries resolved against its directory. */
    private static String classPath(Path ownJar, Path baseDir, String manifestClassPath) throws IOException {
        StringBuilder result = new StringBuilder(ownJar.toString());
        if (manifestClassPath != null) {
            URI base = baseDir.toUri();
            for (String entry : manifestClassPath.trim().split("\\s+")) {
                if (!entry.isEmpty()) {
                    result.append(File.pathSeparatorChar).append(classPathFile(base, entry));
                }
            }
        }
        return result.toString();
    }

    /**
     * A Class-Path entry is a relative URL, percent-encoded as the JVM reads it (a space is %20,
     * a non-ASCII character its UTF-8 bytes), so it is resolved as a URL and then made a path.
     */
    private static Path classPathFile(URI base, String entry) throws IOException {
        try {
            return Paths.get(base.resolve(new URI(quoteForUri(entry))));
        } catch (URISyntaxException | IllegalArgumentException | FileSystemNotFoundException e) {
            throw new IOException("cannot read the Class-Path entry " + entry, e);
        }
    }

    /**
     * The entry with what java.net.URI refuses in a path but the JVM's own lenient URL reading
     * takes as it is ("[", "|" and the like) percent-encoded; escapes already there stay.
     */
    private static String quoteForUri(String entry) {
        StringBuilder quoted = new StringBuilder(entry.length());
        for (byte b : entry.getBytes(StandardCharsets.UTF_8)) {
            int c = b & 0xff;
            boolean plain = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
                    || URI_PATH_PUNCTUATION.indexOf(c) >= 0;
            if (plain) {
                quoted.append((char) c);
            } else {
                quoted.append('%').append(HEX_DIGITS.charAt(c >> 4)).append(HEX_DIGITS.charAt(c & 0xf));
            }
        }
        return quoted.toString();
    }

    private static String readUtf8(InputStream in) throws IOException {
        try (InputStream stream = in) {
            ByteArrayOutputStream out = new ByteArrayOutputStream();
            byte[] buffer = new byte[8192];
            int count;
            while ((count = stream.read(buffer)) > 0) {
                out.write(buffer, 0, count);
            }
            return new String(out.toByteArray(), StandardCharsets.UTF_8);
        }
    }
}
