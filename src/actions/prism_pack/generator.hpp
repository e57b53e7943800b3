#pragma once

#include "actions/install_target.hpp"
#include "actions/progress.hpp"
#include "net/loader_type.hpp"
#include "net/meta/meta.hpp"
#include "net/records/records.hpp"
#include "result.hpp"

#include <filesystem>
#include <optional>

namespace velmora::actions::prism_pack {

// What the install task hands the instance generator.
struct InstanceRequest : InstallTarget {
    std::filesystem::path output_dir; // the `dir` argument, unchanged
    bool copy_output_path = false;
    bool generate_archive = true;
};

// Generates an MMC/PrismLauncher instance as a zip archive or a directory, sending progress.
Result<void> generate_instance(const actions::ProgressSender& progress,
                               const InstanceRequest& request);

} // namespace velmora::actions::prism_pack
