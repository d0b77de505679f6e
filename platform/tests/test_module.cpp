#include "platform/export.h"
#include "platform/module.h"

V350_EXPORT int TestModuleAnswer() { return 42; }

V350_EXPORT const char* TestModuleFolder() {
  static std::string folder = V350_THIS_MODULE_FOLDER().string();
  return folder.c_str();
}

// Counts its calls while the module stays mapped.
V350_EXPORT int TestModuleCalls() {
  static int calls = 0;
  return ++calls;
}
