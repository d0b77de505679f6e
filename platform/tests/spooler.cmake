# The spooler stand-in, in one process and across processes.
v350_add_test(platform_spooler_tests
  SOURCES spooler_test.cpp
  LIBS v350platform)
