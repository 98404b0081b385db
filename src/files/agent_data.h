#pragma once

#include <functional>
#include <iosfwd>

class QString;
struct World;

/// The population slider's range in the window, which an opened file's population is
/// limited to; a headless run's slider reaches further.
constexpr int minOpenedPopulation = 3;
constexpr int maxOpenedPopulation = 700;

/// Writes the agent data file: population, rule index, iteration and evolved count,
/// the three solar bodies under rule 19 only, then "index x y dx dy" for each live
/// agent. Reals as %Lg in the C locale, whatever the stream's or the process's locale.
void writeAgentData(const World& w, std::ostream& out);

/// Writes the agent data file at `path` as writeWholeFile does. On failure, `reason` says why.
bool saveAgentData(const World& w, const QString& path, QString& reason);

/// Reads an agent data file into the world, in the file's order. `setPopulation` gets
/// the file's population limited to 3..`largest` (the world's own when that read failed)
/// and must make it the world's population before the agents are read. A read that
/// fails leaves its target and every later target unchanged; what follows the last
/// live agent is not read. Index fields are skipped: line k fills agent k.
/// True when every read succeeded.
bool readAgentData(std::istream& in, World& w, const std::function<void(int)>& setPopulation,
                   int largest = maxOpenedPopulation);

/// Reads the regular file at `path` as readAgentData does. False, with `reason`
/// saying why, when it cannot be opened or does not even begin with the population;
/// nothing is loaded then and only the unchanged population is passed on. A file that
/// reads partly is not a failure here.
bool openAgentData(const QString& path, World& w, const std::function<void(int)>& setPopulation,
                   QString& reason, int largest = maxOpenedPopulation);
