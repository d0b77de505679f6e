// Marks a function that a module exports by name: C linkage, and visible
// although the build hides every other symbol.
#pragma once

#define V350_EXPORT extern "C" __attribute__((visibility("default")))
