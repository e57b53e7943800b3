#pragma once

#include "result.hpp"

#include <string>
#include <string_view>

namespace velmora::net {

// The address to fetch for a URL that a downloaded document names. An https URL stays as it is;
// a plain http one becomes https at the same host and path (an explicit port 80, http's own,
// goes with the scheme). A URL below a base URL the user set (config.hpp) is the user's choice
// and stays as it is. One without a scheme, with another scheme or without a host fails: an
// HttpError of kind Builder naming the URL.
Result<std::string> document_url(std::string_view url);

} // namespace velmora::net
