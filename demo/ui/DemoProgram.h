#pragma once
// The program's entry: single copy, start-up, the main window, and the options for unattended
// runs (--scan N, --screenshot FILE).
namespace demo::ui {

int runDemoProgram(int argc, char** argv);

} // namespace demo::ui
