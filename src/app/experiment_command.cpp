/*
 * Carries out an experiment's command line: it reads the experiment file, claims the output folder
 * and then prepares one run, lists the open ones, builds the tables, writes a job script, or runs
 * everything in local workers and builds the tables after them. What is done is judged from the
 * run files in the folder, so the folder is claimed before they are read. A single run is not
 * carried out here but handed back to the caller as headless options.
 */
#include "app/experiment_command.h"

#include "app/headless.h"
#include "platform/application.h"

#include "experiments/collect.h"
#include "experiments/experiment_file.h"
#include "experiments/run_folder.h"
#include "experiments/shell_words.h"
#include "experiments/slurm_script.h"
#include "experiments/summary_plots.h"
#include "experiments/summary_table.h"
#include "experiments/workers.h"
#include "platform/file_writing.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <sys/wait.h>
#include <string>
#include <unistd.h>

namespace {

/// This program's own file, so that workers and listed lines run the same build.
std::string thisProgram()
{
    std::error_code error;
    const auto path = std::filesystem::read_symlink("/proc/self/exe", error);
    // On Linux that link leads to the running executable. If it cannot be read, the bare name is
    // left for the shell to find.
    return error ? std::string("flockwork") : path.string();
}

// Returns the exit status for a bad command line or experiment file, so a caller can return the
// call itself.
int refuse(const std::string& message)
{
    std::fprintf(stderr, "flockwork: %s\n", message.c_str());
    return 2;
}

/// Builds the tables; 1 with the missing and damaged runs named when some are not done,
/// 128 + the signal when stopped before the tables were written.
int collect(const Experiment& e, const std::vector<ExperimentRun>& runs, const std::string& dir)
{
    std::vector<int> missing;
    std::vector<DamagedRun> damaged;
    std::string error;
    // Qt keeps hold of the count and the array it is given, so both must live as long as the
    // application object.
    static int qtArgc = 1;
    static char name[] = "flockwork";
    static char* qtArgv[] = {name, nullptr};
    std::optional<Application> app;
    // Qt allows one application object per process, so one is made only if none exists; it lasts
    // until this function returns.
    if (!QCoreApplication::instance())
        app.emplace(qtArgc, qtArgv);
    const auto stopped = [] { return experimentStopSignal() != 0; };
    // Both halves are needed: a signal that comes once the tables are complete does not discard
    // them, and a failure without a signal goes on to the error below.
    if (!collectRuns(e, runs, dir, missing, damaged, error, stopped) && stopped()) {
        std::fprintf(stderr, "flockwork: stopped by signal %d while collecting; the tables are those of the last "
                             "complete collect\n",
                     experimentStopSignal());
        // Signal 15, for example, gives 143.
        return 128 + experimentStopSignal();
    }
    // The steps run from left to right and stop at the first that fails, so error still holds that
    // step's reason.
    if (!error.empty() || !plotSummary(e, dir, error) || !plotSeries(e, runs, dir, error)) {
        std::fprintf(stderr, "flockwork: %s\n", error.c_str());
        return 1;
    }
    if (const std::string note = unsettledNote(e, dir); !note.empty())
        std::fprintf(stderr, "flockwork: %s\n", note.c_str());
    // A folder of thousands of damaged runs needs no thousands of lines to say so.
    const std::size_t named = 10;
    for (std::size_t i = 0; i < damaged.size() && i < named; ++i)
        std::fprintf(stderr, "flockwork: run %d is damaged: %s\n", damaged[i].run, damaged[i].fault.c_str());
    if (damaged.size() > named)
        std::fprintf(stderr, "flockwork: and %zu more damaged runs\n", damaged.size() - named);
    if (!damaged.empty())
        std::fprintf(stderr, "flockwork: the next --experiment runs the damaged runs again\n");
    if (!missing.empty()) {
        std::string list;
        for (std::size_t i = 0; i < missing.size(); ++i)
            list.append(i ? " " : "").append(std::to_string(missing[i]));
        std::fprintf(stderr, "flockwork: %zu of %zu runs missing: %s\n", missing.size(), runs.size(), list.c_str());
    }
    // The tables exist at this point; 1 tells a script that they do not cover every run.
    return missing.empty() && damaged.empty() ? 0 : 1;
}

} // namespace

// Only --run fills single, and 0 then means that the run is ready for the caller to carry out, not
// that it is done.
int runExperimentCommand(const Options& options, std::optional<Options>& single, std::FILE* progress)
{
    std::string error;
    const std::optional<Experiment> experiment = readExperiment(options.experiment, error);
    if (!experiment)
        return refuse(error);
    const Experiment& e = *experiment;
    // Made absolute because the listed lines and the job script may be run from another working
    // directory.
    const std::string dir = std::filesystem::absolute(options.out).lexically_normal().string();
    // The new variable hides the function of the same name from here on, hence the leading colons.
    const std::size_t runCount = ::runCount(e);
    if (options.run && std::size_t(*options.run) >= runCount)
        return refuse("--run " + std::to_string(*options.run) + " is no run of the experiment, which has runs 0 to "
                      + std::to_string(runCount - 1));
    // Single runs share the folder, as a job array's tasks run many at once; a local
    // experiment or a collect has it to itself.
    const bool shared = options.run || options.list;
    // Asked before the folder is made, so a refusal leaves nothing behind.
    if (options.slurm)
        if (const std::string why = slurmFolderProblem(dir); !why.empty())
            return refuse("a Slurm script cannot name the folder given with --out: " + why);
    if (!shared)
        catchExperimentStops();
    // The order matters: a folder must exist to be claimed, and it is prepared only once the claim
    // holds.
    if (!makeRunFolder(dir, error) || !claimFolder(dir, shared ? FolderUse::Shared : FolderUse::Alone, error)
        || !prepareDirectory(e, dir, error))
        return refuse(error);
    // Left by a worker killed outright; a run of the others that share the folder may
    // be writing its own.
    if (!options.list)
        removeLeftovers(dir, options.run ? *options.run : -1);

    if (options.run) {
        const ExperimentRun run = runAt(e, *options.run);
        const RunFileState state = readRunFile(e, run, dir);
        if (state.kind == RunFileState::Damaged)
            setAsideDamaged(dir, run.number, state.fault);
        // Where it ran, for experiment.json; a run that fails leaves only this behind.
        QString reason;
        writeWholeFile(QString::fromStdString(runFiles(e, dir, *options.run).host),
                       QByteArray::fromStdString(hostName() + "\n"), reason);
        // The program name goes in before the pointers are taken, since inserting later would move
        // the strings they point to. The options keep copies, so they outlast this list.
        std::vector<std::string> args = headlessArguments(e, run, dir);
        args.insert(args.begin(), "flockwork");
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        single = readOptions(int(argv.size()), argv.data());
        if (!single->error.empty()) {
            // Copied first, because the reset destroys the text; an empty single also gives the
            // caller nothing to run.
            const std::string why = single->error;
            single.reset();
            return refuse("run " + std::to_string(*options.run) + ": " + why);
        }
        return 0;
    }
    if (options.list) {
        // A line at a time: an experiment may have millions of runs.
        const std::string program = shellWord(thisProgram());
        forEachRun(e, [&](const ExperimentRun& run) {
            const RunFileState state = readRunFile(e, run, dir);
            // Finished runs print nothing; damaged ones are set aside and listed again.
            if (state.kind == RunFileState::Whole)
                return;
            if (state.kind == RunFileState::Damaged)
                setAsideDamaged(dir, run.number, state.fault);
            std::string line = program;
            for (const std::string& a : headlessArguments(e, run, dir))
                line.append(" ").append(shellWord(a));
            std::printf("%s\n", line.c_str());
        });
        return 0;
    }
    const std::vector<ExperimentRun> runs = runList(e);
    if (options.collect)
        return collect(e, runs, dir);
    if (options.slurm) {
        std::vector<int> waiting;
        for (const ExperimentRun& run : runs)
            if (!runDone(e, run, dir))
                waiting.push_back(run.number);
        const std::string program = thisProgram();
        if (waiting.empty()) {
            std::printf("Every run is done; the tables come from:\n%s --experiment %s --out %s --collect\n",
                        shellWord(program).c_str(), shellWord(options.experiment).c_str(), shellWord(dir).c_str());
            return 0;
        }
        // Slurm limits the size of a job array, so the waiting runs may need several.
        const std::vector<SlurmArray> arrays = slurmArrays(waiting, clusterMaxArraySize());
        const std::string script = dir + "/experiment.sbatch";
        QString reason;
        if (!writeWholeFile(QString::fromStdString(script),
                            QByteArray::fromStdString(slurmScript(e, arrays, dir, program)), reason)) {
            std::fprintf(stderr, "flockwork: %s: %s\n", script.c_str(), qPrintable(reason));
            return 1;
        }
        const std::string submission = slurmSubmission(e, arrays, dir, program);
        std::printf("%s", submission.c_str());
        // Flushed so that the shell's own output cannot come out ahead of these lines.
        std::fflush(stdout);
        if (!options.submit)
            return 0;
        const int status = std::system(submission.c_str());
        // system returns a wait status, not an exit code; a shell killed by a signal counts as a
        // failure.
        return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1;
    }

    const int jobs = options.jobs > 0 ? options.jobs : availableCores();
    // Each worker a fork of this process that runs the run's headless command line.
    const auto runHere = [](const std::vector<std::string>& args) {
        std::vector<std::string> words = args;
        words.insert(words.begin(), "flockwork");
        std::vector<char*> argv;
        for (std::string& w : words)
            argv.push_back(w.data());
        // The closing null is not counted in argc, which is taken from the words.
        argv.push_back(nullptr);
        const int argc = int(words.size());
        const Options run = readOptions(argc, argv.data());
        if (!run.error.empty()) {
            std::fprintf(stderr, "flockwork: %s\n", run.error.c_str());
            return 2;
        }
        return runHeadlessProgram(run, argc, argv.data());
    };
    const int status = runLocally(e, runs, dir, jobs, progress, runHere);
    // Above 1 no tables are built; with 1 they still are, from what the folder holds.
    if (status > 1)
        return status;
    const int collected = collect(e, runs, dir);
    // The workers' failure outranks a collect that went well.
    return status != 0 ? status : collected;
}
