/*
 * Runs the encoding tool, then flushes every output stream before returning its status.
 */
#include <cstdio>

#include "encoder/stripecoderapp.h"

int main(int argc, char** argv) {
  const int status = encoder::EncodingToolMain(argc, argv);
  std::fflush(nullptr);
  return status;
}
