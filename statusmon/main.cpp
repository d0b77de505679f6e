#include <cstdio>

#include "platform/signals.h"
#include "statusmon/StatusMonitorApp.h"

int main(int argc, char** argv) {
  int status = StatusMonitorMain(argc, argv);
  std::fflush(nullptr);
  // Dialog threads may still run: end without static destructors.
  plat::ExitNow(status);
}
