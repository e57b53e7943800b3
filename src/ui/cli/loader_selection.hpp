#pragma once

#include "net/loader_type.hpp"
#include "net/records/records.hpp"
#include "result.hpp"
#include "ui/parsed_arguments.hpp"

#include <vector>

namespace velmora::ui::cli {

// Reads `loader-type` ("fabric"/"quilt" in any ASCII case); anything else fails with
// "Unsupported loader type!".
Result<net::LoaderType> parse_loader_type(const ParsedArguments& arguments);

// Reads `loader-version`: "latest" takes the first entry, another text the first exact match.
Result<net::LoaderVersion> resolve_loader_version(const ParsedArguments& arguments,
                                                  const std::vector<net::LoaderVersion>& versions);

} // namespace velmora::ui::cli
