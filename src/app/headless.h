#pragma once

#include "app/command_line.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

class TForm1;

/// Sets the panel's controls as the command line asks, through their handlers as a hand
/// would: the rule first, with its presets, then the other settings in the order given.
/// False, with `error` naming the option and its control's range, for a value out of range;
/// `inFile`, when given, says whether the value came from the scene file.
bool applyScene(TForm1& form, const Options& options, std::string& error, bool* inFile = nullptr);

/// Every setting of a run that the command line and experiment files can give, by the
/// experiment file's name, as the panel holds it now: the value a run starts from.
std::vector<std::pair<std::string, std::string>> runSettings(TForm1& form);

/// Widens the panel's population and variation sliders to what a headless run takes:
/// bigger flocks and the full noise, which the window never shows.
void openHeadlessRanges(TForm1& form);

/// Runs the scene of a --headless command line on the field it asks for, without showing
/// a window, and writes the outputs it asks for. Needs the application object. Returns
/// the program's exit status: 0, 1 when a file could not be read or written, 2 for a
/// setting out of range. Progress goes to `progress` (a bar on a terminal, else one line).
/// `started`, when given, sees the window once the scene is set, before the first step.
int runHeadless(const Options& options, std::FILE* progress, const std::function<void(TForm1&)>& started = {});

/// stderr carries a run's progress and errors; Qt's notes on the environment (no runtime
/// folder, no fonts of a kind) would only bury them.
void tellOnlyQtErrors();

/// The whole of a --headless program after its command line: Qt in memory only, no
/// sound, the stop signals caught, the application object, the run. Returns the exit status.
int runHeadlessProgram(const Options& options, int argc, char** argv);
