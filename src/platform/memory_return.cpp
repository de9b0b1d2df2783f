// glibc's malloc_trim releases the free pages of every heap, not only the top of the main one.
#include "platform/memory_return.h"

#include <malloc.h>

namespace quorvel {

void return_freed_memory() { malloc_trim(0); }

}  // namespace quorvel
