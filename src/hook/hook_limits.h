// The hook registry's size, shared by the tables that grow with it.
#pragma once
#include <cstddef>

// The plug-in installs three hooks; the rest is headroom for tests and later features. A
// build that hooks thousands of functions sets it higher.
#ifndef MH_MAX_HOOKS
#define MH_MAX_HOOKS 64
#endif
constexpr size_t MAX_HOOKS = MH_MAX_HOOKS;
