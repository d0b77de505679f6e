/*
 * Runs the tool and flushes every C output stream before returning its status.
 */
#include <cstdio>

#include "utility/utilitytoolapp.h"

int main(int argc, char** argv) {
  const int status = utility::UtilityToolMain(argc, argv);
  std::fflush(nullptr);
  return status;
}
