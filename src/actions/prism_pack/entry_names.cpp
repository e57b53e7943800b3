#include "actions/prism_pack/entry_names.hpp"

#include "platform/plain_name.hpp"

#include <fmt/format.h>

namespace velmora::actions::prism_pack {

Result<void> check_plain_name(std::string_view name, std::string_view what) {
    if (!platform::is_plain_name(name)) {
        return fail(fmt::format("Refusing the {} \"{}\": it is not a plain file name and could "
                                "lead outside the instance",
                                what, platform::escape_controls(name)));
    }
    return {};
}

} // namespace velmora::actions::prism_pack
