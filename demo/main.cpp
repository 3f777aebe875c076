/*
 * Passes the command line on and exits with the runner's result.
 */
#include "DemoProgram.h"

int main(int argc, char** argv) { return demo::ui::runDemoProgram(argc, argv); }
