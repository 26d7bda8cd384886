// The Windows entry point of the graphical-subsystem program. Its arguments
// (instance handles, command line, show state) are not used; declaring them
// as plain pointers keeps the system headers out of the applet.
#include "app/applet.h"
#include "contracts/callconv.h"

extern "C" int EZR_WINAPI WinMain(void* /*instance*/, void* /*previous*/, char* /*commandLine*/,
                                  int /*show*/) {
  Applet applet;
  return applet.run();
}
