#include "platform/module.h"

extern "C" __attribute__((visibility("default"))) int TestModuleAnswer() { return 42; }

extern "C" __attribute__((visibility("default"))) const char* TestModuleFolder() {
  static std::string folder = V350_THIS_MODULE_FOLDER().string();
  return folder.c_str();
}
