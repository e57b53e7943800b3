#pragma once

#include "net/records/records.hpp"
#include "result.hpp"

#include <string_view>
#include <vector>

namespace velmora::install {

// "latest" takes the first entry, another text the first exact match.
Result<net::LoaderVersion> resolve_loader_version(std::string_view requested,
                                                  const std::vector<net::LoaderVersion>& versions);

} // namespace velmora::install
