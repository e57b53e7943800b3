#pragma once

#include <string>
#include <string_view>

namespace velmora::actions::server {

// `value` (UTF-8) escaped as the value of a line of a Java properties file, so that
// java.util.Properties reads back exactly `value` and no line of its own: backslash, tab, line
// feed, carriage return and form feed as \\, \t, \n, \r and \f, a leading space as "\ ", every
// other control character and every character beyond ASCII as \uXXXX (UTF-16 units), so that
// the text is ASCII and reads the same in ISO 8859-1 and in UTF-8. A byte that starts no
// well-formed UTF-8 sequence stands for U+FFFD. Text that needs none of this comes out unchanged.
std::string escape_properties_value(std::string_view value);

} // namespace velmora::actions::server
