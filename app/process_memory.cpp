#include "app/process_memory.h"

#include <malloc.h>

namespace vantrel::app {

void limitHeapArenas() {
#ifdef M_ARENA_MAX
  mallopt(M_ARENA_MAX, 2);
#endif
#ifdef M_MMAP_THRESHOLD
  // Large blocks (a photo being decoded, frames) are mapped on their own and handed back when
  // freed. Left to itself the threshold climbs to the largest block freed so far, and then the
  // decode buffers of an album are cut from the heap between the small blocks that outlive them
  // (each photo's compressed pixels), which keeps the heap from shrinking.
  mallopt(M_MMAP_THRESHOLD, 1 << 20);
#endif
}

}  // namespace vantrel::app
