// MORVANE_ASSERT(condition): checked in debug builds (NDEBUG not defined, as in the sanitizer
// build), compiled out otherwise. For the invariants a fast route relies on; a failure is a
// bug in this module, so it reports the condition and its place and aborts.
#pragma once

#ifdef NDEBUG
#define MORVANE_ASSERT(condition) static_cast<void>(0)
#else
#include <cstdio>
#include <cstdlib>
#define MORVANE_ASSERT(condition)                                                                \
  ((condition)                                                                                   \
       ? static_cast<void>(0)                                                                    \
       : (std::fprintf(stderr, "%s:%d: assertion failed: %s\n", __FILE__, __LINE__, #condition), \
          std::abort()))
#endif
