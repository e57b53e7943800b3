#pragma once

// Reading a launch jar's Fabric properties entry back with the JVM's own java.util.Properties.

#include <string>
#include <string_view>

namespace velmora::testing {

// PropertiesCheck.java: reads the Fabric properties entry of the jar named by its argument with
// java.util.Properties, from its bytes (ISO 8859-1, as the loader reads it) and as UTF-8 text,
// and prints whether both agree and every key with its value's UTF-8 bytes in hex.
inline constexpr const char* k_properties_check_source = R"(
import java.nio.charset.StandardCharsets;
public final class PropertiesCheck {
    public static void main(String[] args) throws Exception {
        try (java.util.jar.JarFile jar = new java.util.jar.JarFile(args[0])) {
            java.util.zip.ZipEntry entry = jar.getEntry("fabric-server-launch.properties");
            java.util.Properties bytes = new java.util.Properties();
            try (java.io.InputStream in = jar.getInputStream(entry)) {
                bytes.load(in);
            }
            java.util.Properties text = new java.util.Properties();
            try (java.io.Reader in = new java.io.InputStreamReader(jar.getInputStream(entry), StandardCharsets.UTF_8)) {
                text.load(in);
            }
            System.out.println("same=" + bytes.equals(text));
            for (String name : new java.util.TreeSet<String>(bytes.stringPropertyNames())) {
                StringBuilder hex = new StringBuilder();
                for (byte b : bytes.getProperty(name).getBytes(StandardCharsets.UTF_8)) {
                    hex.append(String.format("%02x", b & 0xff));
                }
                System.out.println(name + "=" + hex);
            }
        }
    }
}
)";

// The bytes of `text` in lower-case hex, as PropertiesCheck prints a value.
inline std::string hex_bytes(std::string_view text) {
    static constexpr char k_hex[] = "0123456789abcdef";
    std::string hex;
    for (const char c : text) {
        hex += k_hex[static_cast<unsigned char>(c) >> 4];
        hex += k_hex[static_cast<unsigned char>(c) & 0xF];
    }
    return hex;
}

} // namespace velmora::testing
