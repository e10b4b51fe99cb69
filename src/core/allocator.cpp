/*
 * Passes mallopt two process-wide byte thresholds, one for trimming the heap top and one for
 * serving a block by mmap.
 */
#include "core/allocator.h"

#include <malloc.h>

namespace medivane {

void keep_freed_memory() {
    mallopt(M_TRIM_THRESHOLD, 256 * 1024 * 1024);
    mallopt(M_MMAP_THRESHOLD, 64 * 1024 * 1024);
}

}  // namespace medivane
