#include <cstdio>

#include "utility/UtilityToolApp.h"

int main(int argc, char** argv) {
  const int status = utility::UtilityToolMain(argc, argv);
  std::fflush(nullptr);
  return status;
}
