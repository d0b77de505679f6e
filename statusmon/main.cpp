#include <cstdio>

#include "platform/signals.h"
#include "statusmon/statusmonitorapp.h"

int main(int argc, char** argv) {
  int status = statusmon::StatusMonitorMain(argc, argv);
  std::fflush(nullptr);
  // Dialog threads may still run: end without static destructors.
  plat::ExitNow(status);
}
