/*
 * Reports a failed assertion on stderr and ends the process, flushing first because abort need
 * not.
 */
#include "platform/object/assert.h"

#include <cstdio>
#include <cstdlib>

namespace zs {

void AssertFailed(const char* cond, const char* msg, const char* file, int line) {
    std::fprintf(stderr, "Assertion failed: %s (%s) at %s:%d\n", msg, cond, file, line);
    std::fflush(stderr);
    std::abort();
}

}  // namespace zs
