// Which sanitizer this translation unit is built with, for GCC (__SANITIZE_*__) and Clang
// (__has_feature): ZESTORY_ASAN under AddressSanitizer, ZESTORY_TSAN under ThreadSanitizer.
#pragma once

#if defined(__SANITIZE_ADDRESS__)
#define ZESTORY_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define ZESTORY_ASAN 1
#endif
#endif

#if defined(__SANITIZE_THREAD__)
#define ZESTORY_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZESTORY_TSAN 1
#endif
#endif
