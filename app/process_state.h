// What the program keeps for its whole process, outside the Applet: the LCD
// manager client's state, the scrolling text's position and the choice of the
// code tables. A real process starts with all of it fresh; a host that runs the
// applet more than once in one process starts each run from here.
#pragma once

// Back to the state at the start of a process, in every library that keeps
// some. A server module still loaded goes, as at a process's end, without a
// call to the manager.
void resetProcessState();
