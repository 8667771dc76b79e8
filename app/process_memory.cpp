#include "app/process_memory.h"

#include <malloc.h>

namespace vantrel::app {

void limitHeapArenas() {
#ifdef M_ARENA_MAX
  mallopt(M_ARENA_MAX, 2);
#endif
}

}  // namespace vantrel::app
