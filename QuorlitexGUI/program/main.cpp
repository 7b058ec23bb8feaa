// The viewer program.
#include "QuorlitexGUI/src/Standalone/GUI/application/Startup.h"

// Passes the arguments on; the result becomes the exit code.
int main(int argc, char** argv) { return quorlitex::quorlitex_main(argc, argv); }
