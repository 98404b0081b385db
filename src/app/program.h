#pragma once

/// The whole program for its command line: the window, a headless run or an experiment.
/// Returns the exit status. The Python module runs it too, so that its experiments'
/// workers are the same runs as the program's.
int runProgram(int argc, char** argv);
