#pragma once

// What the platform's interrupt handlers share with the portable registry of temporaries.

namespace velmora::platform::detail {

// Whether ignore_interrupts() has been called.
bool interrupts_ignored();

// Takes the commit lock for good, removes the temporary paths and runs the display's clean-up;
// the caller then ends the process.
void clean_up_before_exit();

} // namespace velmora::platform::detail
