#pragma once
// ZS_ASSERT(condition, message): stops the program with a message that names the
// likely mistake. On in debug builds (no NDEBUG) and wherever ZESTORY_ASSERTS is
// defined; compiled out elsewhere, where the caller's fail-safe path runs instead:
//
//     ZS_ASSERT(obj, "Destroy called with a null object");
//     if (!obj) return;
#if !defined(NDEBUG) || defined(ZESTORY_ASSERTS)
#define ZS_ASSERTS_ON 1
#define ZS_ASSERT(cond, msg)                                             \
    do {                                                                 \
        if (!(cond)) ::zs::AssertFailed(#cond, msg, __FILE__, __LINE__); \
    } while (0)
#else
#define ZS_ASSERTS_ON 0
#define ZS_ASSERT(cond, msg) \
    do {                     \
    } while (0)
#endif

namespace zs {
// Prints "Assertion failed: <message> (<condition>) at <file>:<line>" and aborts.
[[noreturn]] void AssertFailed(const char* cond, const char* msg, const char* file, int line);
}  // namespace zs
