#pragma once

// What the platform's interrupt handlers share with the portable registry of temporaries.

#include "platform/process.hpp"

#include <functional>

namespace velmora::platform::detail {

// Whether pass_interrupts_to() has been called.
bool interrupts_ignored();

// Runs `use` with the child that pass_interrupts_to() named, unless it has ended by now; the
// child is not reaped before `use` returns.
void with_interrupt_receiver(const std::function<void(ProcessId)>& use);

// Called with a child that has ended, before it is reaped: its id is no longer signalled, since
// the system may give it to another process once the child is reaped.
void forget_interrupt_receiver(ProcessId child);

// Takes the commit lock for good, removes the temporary paths and runs the display's clean-up;
// the caller then ends the process.
void clean_up_before_exit();

} // namespace velmora::platform::detail
