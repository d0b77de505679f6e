// The library's application object: made at load, before any export can be
// called; its destruction at unload ends the unloading thread's job before
// the job table goes.
#include "formatter/jobinterface.h"

namespace {

class CW82FMTERApp {
 public:
  CW82FMTERApp() { InitInstance(); }
  virtual ~CW82FMTERApp() { ExitInstance(); }
  CW82FMTERApp(const CW82FMTERApp&) = delete;
  CW82FMTERApp& operator=(const CW82FMTERApp&) = delete;

  virtual int InitInstance() {
    fm::InitInstance();
    return 1;
  }
  virtual int ExitInstance() {
    fm::ExitInstance();
    return 0;
  }
};

CW82FMTERApp theApp;

}  // namespace
