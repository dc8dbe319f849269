#pragma once
// How much memory a group of processes holds: the sum of the proportional
// set size (PSS, shared pages split among their users) of every process in
// the process group, from /proc.
#include <sys/types.h>

#include <cstddef>

namespace platform {

// Bytes; 0 when no process of the group can be read.
size_t ProcessGroupMemory(pid_t group);

}  // namespace platform
