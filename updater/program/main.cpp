// The updater program.
#include "updater/src/UpdaterMain.h"

int main(int argc, char** argv) { return QuorlitexUpdater::updater_main(argc, argv); }
