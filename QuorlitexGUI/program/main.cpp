// The viewer program.
#include "QuorlitexGUI/src/Standalone/GUI/Startup.h"

int main(int argc, char** argv) { return quorlitex::quorlitex_main(argc, argv); }
