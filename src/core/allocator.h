#pragma once

namespace medivane {

// Process-wide allocator tuning for the workstation program. Registry lists of
// 100 000 rows are built and dropped on every refresh; by default the
// allocator hands the freed tens of megabytes back to the system after each
// list and faults them in again for the next. This keeps them instead.
// Applied by the program's start-up (and the benchmarks that measure it),
// never by a library object: the process decides how its allocator behaves.
void keep_freed_memory();

}  // namespace medivane
