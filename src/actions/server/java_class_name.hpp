#pragma once

#include <string_view>

namespace velmora::actions::server {

// Whether `text` is a Java class name: identifiers joined by single dots. An identifier is not
// empty and does not begin with an ASCII digit; its ASCII characters are letters, digits, '$' or
// '_'. Other characters must be well-formed UTF-8 and neither a C1 control nor a Unicode space or
// line separator (Java allows letters of every script; which of them are letters is left to the
// JVM). Keywords are not refused: the JVM's binary names allow them.
bool is_java_class_name(std::string_view text);

} // namespace velmora::actions::server
