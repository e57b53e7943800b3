#include "actions/prism_pack/entry_names.hpp"

#include <fmt/format.h>

namespace velmora::actions::prism_pack {

Result<void> check_plain_name(std::string_view name, std::string_view what) {
    // Both separators count: the instance is meant to be opened on Windows as well.
    if (name.find_first_of("/\\") != std::string_view::npos || name == "..") {
        return fail(fmt::format("Refusing the {} \"{}\": it is not a plain file name and could "
                                "lead outside the instance",
                                what, name));
    }
    return {};
}

} // namespace velmora::actions::prism_pack
