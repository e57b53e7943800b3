package net.velmoramc.server_launcher;

import java.util.ArrayList;
import java.util.Collections;
import java.util.LinkedHashMap;
import java.util.List;
import java.util.Map;

/**
 * The contents of velmora-args.json: the Zarn agent jar, the server's main class and its JVM
 * arguments. The document is written by the installer, so a small reader of plain JSON does.
 */
public final class ServerLaunchArgs {
    private final String zarnJar;
    private final String mainClass;
    private final List<String> jvmArgs;

    public ServerLaunchArgs(String zarnJar, String mainClass, List<String> jvmArgs) {
        this.zarnJar = zarnJar;
        this.mainClass = mainClass;
        this.jvmArgs = Collections.unmodifiableList(new ArrayList<String>(jvmArgs));
    }

    public String zarnJar() {
        return zarnJar;
    }

    public String mainClass() {
        return mainClass;
    }

    public List<String> jvmArgs() {
        return jvmArgs;
    }

    /** Reads the document; throws IllegalArgumentException naming what is wrong. */
    public static ServerLaunchArgs parse(String json) {
        Reader reader = new Reader(json);
        Object value = reader.readDocument();
        if (!(value instanceof Map)) {
            throw new IllegalArgumentException("velmora-args.json is not a JSON object");
        }
        Map<?, ?> object = (Map<?, ?>) value;
        String zarnJar = requireString(object, "zarn_jar");
        String mainClass = requireString(object, "main_class");
        List<String> jvmArgs = new ArrayList<String>();
        Object args = object.get("jvm_args");
        if (args != null) {
            if (!(args instanceof List)) {
                throw new IllegalArgumentException("jvm_args is not an array");
            }
            for (Object arg : (List<?>) args) {
                if (!(arg instanceof String)) {
                    throw new IllegalArgumentException("jvm_args holds a value that is not a string");
                }
                jvmArgs.add((String) arg);
            }
        }
        return new ServerLaunchArgs(zarnJar, mainClass, jvmArgs);
    }

    private static String requireString(Map<?, ?> object, String key) {
        Object value = object.get(key);
        if (!(value instanceof String)) {
            throw new IllegalArgumentException(key + " is missing or not a string");
        }
        return (String) value;
    }

    /** Objects become maps, arrays lists, strings strings; numbers, booleans and null are kept as text or null. */
    private static final class Reader {
        private final String text;
        private int at;

        Reader(String text) {
            this.text = text;
        }

        Object readDocument() {
            Object value = readValue();
            skipSpace();
            if (at != text.length()) {
                throw error("unexpected text after the document");
            }
            return value;
        }

        private Object readValue() {
            skipSpace();
            if (at >= text.length()) {
                throw error("unexpected end");
            }
            char c = text.charAt(at);
            if (c == '{') {
                return readObject();
            }
            if (c == '[') {
                return readArray();
            }
            if (c == '"') {
                return readString();
            }
            if (text.startsWith("true", at)) {
                at += 4;
                return Boolean.TRUE;
            }
            if (text.startsWith("false", at)) {
                at += 5;
                return Boolean.FALSE;
            }
            if (text.startsWith("null", at)) {
                at += 4;
                return null;
            }
            int start = at;
            while (at < text.length() && "+-0123456789.eE".indexOf(text.charAt(at)) >= 0) {
                at++;
            }
            if (start == at) {
                throw error("unexpected character");
            }
            return text.substring(start, at);
        }

        private Map<String, Object> readObject() {
            Map<String, Object> object = new LinkedHashMap<String, Object>();
            at++;
            skipSpace();
            if (peek() == '}') {
                at++;
                return object;
            }
            while (true) {
                skipSpace();
                if (peek() != '"') {
                    throw error("expected a key");
                }
                String key = readString();
                skipSpace();
                expect(':');
                object.put(key, readValue());
                skipSpace();
                char c = next();
                if (c == '}') {
                    return object;
                }
                if (c != ',') {
                    throw error("expected ',' or '}'");
                }
            }
        }

        private List<Object> readArray() {
            List<Object> array = new ArrayList<Object>();
            at++;
            skipSpace();
            if (peek() == ']') {
                at++;
                return array;
            }
            while (true) {
                array.add(readValue());
                skipSpace();
                char c = next();
                if (c == ']') {
                    return array;
                }
                if (c != ',') {
                    throw error("expected ',' or ']'");
                }
            }
        }

        private String readString() {
            expect('"');
            StringBuilder out = new StringBuilder();
            while (true) {
                char c = next();
                if (c == '"') {
                    return out.toString();
                }
                if (c != '\\') {
                    out.append(c);
                    continue;
                }
                char escape = next();
                switch (escape) {
                    case '"': out.append('"'); break;
                    case '\\': out.append('\\'); break;
                    case '/': out.append('/'); break;
                    case 'b': out.append('\b'); break;
                    case 'f': out.append('\f'); break;
                    case 'n': out.append('\n'); break;
                    case 'r': out.append('\r'); break;
                    case 't': out.append('\t'); break;
                    case 'u':
                        if (at + 4 > text.length()) {
                            throw error("cut-off \\u escape");
                        }
                        try {
                            out.append((char) Integer.parseInt(text.substring(at, at + 4), 16));
                        } catch (NumberFormatException e) {
                            throw error("bad \\u escape");
                        }
                        at += 4;
                        break;
                    default:
                        throw error("bad escape");
                }
            }
        }

        private void skipSpace() {
            while (at < text.length() && " \t\r\n".indexOf(text.charAt(at)) >= 0) {
                at++;
            }
        }

        private char peek() {
            if (at >= text.length()) {
                throw error("unexpected end");
            }
            return text.charAt(at);
        }

        private char next() {
            char c = peek();
            at++;
            return c;
        }

        private void expect(char c) {
            if (next() != c) {
                throw error("expected '" + c + "'");
            }
        }

        private IllegalArgumentException error(String what) {
            return new IllegalArgumentException("velmora-args.json: " + what + " at offset " + at);
        }
    }
}
