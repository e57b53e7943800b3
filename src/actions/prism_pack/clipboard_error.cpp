/*
 * Maps a clipboard write's result to the generator's single translated copy-failure message and
 * leaves success unchanged.
 */
#include "actions/prism_pack/clipboard_error.hpp"

#include "translations/translate.hpp"

namespace velmora::actions::prism_pack {

Result<void> clipboard_copy_error(Result<void> clipboard_result) {
    if (clipboard_result) {
        return {};
    }
    return fail(translations::translate_message("mmc.error.failed_to_copy_path"));
}

} // namespace velmora::actions::prism_pack
