#pragma once

#include <functional>

/// Runs part(0) .. part(parts - 1) at once, part 0 on the calling thread and the others
/// on threads kept waiting between calls, and returns when all are done. A step of
/// many agents calls it several times, so the threads are started once, not per call.
void runParts(int parts, const std::function<void(int part)>& part);

/// Threads the machine runs at once; at least 1.
int machineThreads();
