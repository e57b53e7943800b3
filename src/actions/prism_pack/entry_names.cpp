/*
 * Validates names that come from servers before they become file names or pack component ids. Each
 * check returns an empty success, or a failure message with control characters escaped.
 */
#include "actions/prism_pack/entry_names.hpp"

#include "platform/ascii_case.hpp"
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

Result<void> check_unique_component_id(const std::vector<std::string>& ids, std::size_t library) {
    // at() throws for an index past the list. Every other position is compared, so only a second
    // component with the id refuses it, never the library's own slot.
    const std::string& id = ids.at(library);
    for (std::size_t other = 0; other < ids.size(); ++other) {
        if (other != library && platform::equal_ignoring_case(ids[other], id)) {
            return fail(fmt::format("Refusing the library component id \"{}\": the instance "
                                    "already has a component with that id",
                                    platform::escape_controls(id)));
        }
    }
    return {};
}

} // namespace velmora::actions::prism_pack
