/*
 * Checks the batch script and the submission commands generated for an experiment, and the memory
 * a task asks for. Experiments are built in memory or read from a scratch TOML file; their run
 * numbers go through slurmArrays, and the strings from slurmScript and slurmSubmission are then
 * searched for the expected parts. To judge quoting, directives are split again by a small
 * imitation of sbatch's own word rules. Two tests start the real program: one expects a refused
 * folder to leave nothing on disk, the other measures peak memory from a forked child and compares
 * it with runMemoryMegabytes.
 */
#include "experiments/slurm_script.h"

#include "experiments/program.h"
#include "experiments/shell_words.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sched.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

TEST(SlurmScript, TheArrayNamesExactlyTheRunsLeftInRanges)
{
    // Two neighbours already form a range, so 9 and 10 become 9-10, while 0 and 7 stand alone.
    const struct {
        std::vector<int> runs;
        const char* array;
    } cases[] = {
        {{5}, "5"},
        {{0, 1, 2, 3}, "0-3"},
        {{0, 2, 3, 4, 7, 9, 10}, "0,2-4,7,9-10"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(arrayIndices(c.runs), c.array);
}

TEST(SlurmScript, ArraysStayBelowTheClustersLimitWithTheirRunsCountedFromABase)
{
    // With a limit of 4 the indices go from 0 to 3 and the bases are multiples of 4: run 6 becomes
    // base 4, index 2. Runs 3 and 8 are absent, hence no index 3 in the first array and no index 0
    // in the last.
    const std::vector<SlurmArray> arrays = slurmArrays({0, 1, 2, 4, 5, 6, 7, 9, 10}, 4);
    ASSERT_EQ(arrays.size(), 3u);
    EXPECT_EQ(arrays[0].base, 0);
    EXPECT_EQ(arrays[0].indices, (std::vector<int>{0, 1, 2}));
    EXPECT_EQ(arrays[1].base, 4);
    EXPECT_EQ(arrays[1].indices, (std::vector<int>{0, 1, 2, 3}));
    EXPECT_EQ(arrays[2].base, 8);
    EXPECT_EQ(arrays[2].indices, (std::vector<int>{1, 2}));
    EXPECT_EQ(slurmArrays({3, 4}, 1001).size(), 1u);
}

TEST(SlurmScript, EachTaskRunsItsRunOnOneCoreWithItsOutputInTheFolder)
{
    Experiment e;
    e.path = "/data/it's here.toml";
    // Runs 1, 2 and 5 fall under base 0, and 1003 and 1004 under base 1000 as indices 3 and 4. The
    // script's own directive names the first array; the second overrides it on the sbatch command
    // line and brings its base in FLOCKWORK_RUN_BASE.
    const std::vector<SlurmArray> arrays = slurmArrays({1, 2, 5, 1003, 1004}, 1000);
    const std::string script = slurmScript(e, arrays, "/data/out", "/usr/bin/flockwork");
    // The default of 0 lets the first array run without the variable: its task 5 takes run 5 + 0,
    // while task 3 of the second array takes run 3 + 1000.
    for (const char* line : {"#SBATCH --array=1-2,5\n", "#SBATCH --cpus-per-task=1\n", "#SBATCH --ntasks=1\n",
                             "#SBATCH --output=/data/out/slurm-%A_%a.out\n",
                             "exec /usr/bin/flockwork --experiment '/data/it'\\''s here.toml' --out /data/out --run "
                             "\"$((SLURM_ARRAY_TASK_ID + ${FLOCKWORK_RUN_BASE:-0}))\"\n"})
        EXPECT_NE(script.find(line), std::string::npos) << line << "in:\n" << script;
    const std::string submit = slurmSubmission(e, arrays, "/data/out", "/usr/bin/flockwork");
    // With --parsable sbatch prints the job id, followed by a semicolon and the cluster's name
    // where there are several clusters. The %%;* cuts that off, so that afterok gets bare ids. The
    // && after an array's submission stops the chain if sbatch refuses it.
    for (const char* part :
         {"job0=$(sbatch --parsable /data/out/experiment.sbatch) &&\n",
          "job1=$(sbatch --parsable --array=3-4 --export=ALL,FLOCKWORK_RUN_BASE=1000 /data/out/experiment.sbatch) &&\n",
          "sbatch --dependency=afterok:\"${job0%%;*}\":\"${job1%%;*}\" --job-name=flockwork-collect",
          " --out /data/out --collect'\n"})
        EXPECT_NE(submit.find(part), std::string::npos) << part << "in:\n" << submit;
}

TEST(SlurmScript, ANameOfTwoLinesStaysInItsCommentSoThatTheDirectivesAfterItCount)
{
    Experiment e;
    e.path = "/data/e.toml";
    // Copied as it is, the line break would put "second" on a line of its own, outside the
    // comment.
    e.name = "first\nsecond\r";
    const std::string script = slurmScript(e, slurmArrays({0, 1}, 1000), "/data/out", "/usr/bin/flockwork");
    // sbatch reads #SBATCH lines only until the first line of the script proper.
    const std::size_t exec = script.find("\nexec ");
    ASSERT_NE(exec, std::string::npos) << script;
    // The first line is not looked at, and the strict bound leaves out the newline before exec
    // itself. Between them even a blank line fails, since its character is a newline and not #.
    for (std::size_t at = script.find('\n'); at < exec; at = script.find('\n', at + 1))
        EXPECT_EQ(script[at + 1], '#') << script;
}

namespace {

/// The words sbatch reads from an #SBATCH line: split at blanks outside quotes, a
/// backslash escaping the next character, an unquoted # ending the line.
std::vector<std::string> sbatchWords(const std::string& line)
{
    std::vector<std::string> words;
    std::string word;
    // inWord is kept apart from word, so that a quoted empty string still counts as a word.
    bool inWord = false, escaped = false;
    char quote = 0;
    // substr throws for a line shorter than the prefix, such as the empty one lineWith gives when
    // nothing matches.
    for (char c : line.substr(std::string("#SBATCH").size())) {
        if (escaped) {
            word += c;
            escaped = false;
        } else if (c == '\\') {
            // Tested before the quote state, so a backslash escapes inside single quotes too,
            // unlike in a shell.
            escaped = inWord = true;
        } else if (quote) {
            if (c == quote)
                quote = 0;
            else
                word += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
            inWord = true;
        } else if (c == '#') {
            // This holds in the middle of a word as well: ab#c gives ab, which is added after the
            // loop.
            break;
        } else if (c == ' ' || c == '\t') {
            if (inWord)
                words.push_back(word);
            word.clear();
            inWord = false;
        } else {
            word += c;
            inWord = true;
        }
    }
    if (inWord)
        words.push_back(word);
    return words;
}

// Gives the text from the first match up to its newline, or an empty string without a match. The
// match may lie anywhere in a line. If no newline follows, the count is larger than what is left
// and substr stops at the end.
std::string lineWith(const std::string& text, const std::string& start)
{
    const std::size_t at = text.find(start);
    return at == std::string::npos ? std::string() : text.substr(at, text.find('\n', at) - at);
}

} // namespace

TEST(SlurmScript, AFolderThatCannotStandInAnSbatchLineIsRefusedAndAnyOtherIsReadBackAsItIs)
{
    // Each problem is a fragment of the expected reason. HetJob-1 shows that the word is found
    // whatever its case and inside a longer name.
    const struct {
        const char* dir;
        const char* problem;
    } refused[] = {
        {"/data/res\ntouch INJECTED\n#", "line break"},
        {"/data/res\r", "carriage return"},
        {"/data/a\tb", "control character"},
        {"/data/a\\nb", "backslash"},
        {"/data/HetJob-1", "'hetjob'"},
        {"/data/packjob", "'packjob'"},
    };
    for (const auto& c : refused)
        EXPECT_NE(slurmFolderProblem(c.dir).find(c.problem), std::string::npos) << c.dir;

    Experiment e;
    e.path = "/data/e.toml";
    for (const std::string dir : {"/data/out", "/data/50% done", "/data/it's #1", "/data/say \"hi\" 100%"}) {
        ASSERT_EQ(slurmFolderProblem(dir), "") << dir;
        const std::string script = slurmScript(e, slurmArrays({0}, 1000), dir, "/usr/bin/flockwork");
        // sbatch fills in % patterns in an output path, so a literal % is written twice:
        // "/data/50% done" becomes "/data/50%% done", while %A, %a and %j stay single.
        std::string doubled;
        for (char c : dir)
            doubled += c == '%' ? std::string("%%") : std::string(1, c);
        // Comparing the whole list shows that the path stays one word; an unquoted blank would
        // split it and an unquoted # cut it off.
        EXPECT_EQ(sbatchWords(lineWith(script, "#SBATCH --output=")),
                  std::vector<std::string>{"--output=" + doubled + "/slurm-%A_%a.out"})
            << script;
        const std::string submit = slurmSubmission(e, slurmArrays({0}, 1000), dir, "/usr/bin/flockwork");
        EXPECT_NE(submit.find(" --output=" + shellWord(doubled + "/slurm-collect-%j.out") + " "), std::string::npos)
            << submit;
    }
}

TEST(SlurmScript, ATaskHasTheFilesTimeLimitOrAGenerousEstimateThatSaysSo)
{
    // A failed read is recorded and gives an empty script, so the optional is not dereferenced and
    // the searches that follow fail too.
    const auto script = [](const std::string& toml) {
        ScratchDir dir;
        const std::string path = dir.path + "/e.toml";
        std::ofstream(path) << toml;
        std::string error;
        const std::optional<Experiment> e = readExperiment(path, error);
        EXPECT_TRUE(e) << error;
        return e ? slurmScript(*e, slurmArrays({0}, 1000), dir.path, "/usr/bin/flockwork") : std::string();
    };
    // Hours beyond a day are carried over, so 48:00:00 becomes 2-00:00:00; below a day the day
    // field is left out.
    for (const auto& [limit, line] : {std::pair{"1-02:03:04", "#SBATCH --time=1-02:03:04"},
                                      std::pair{"48:00:00", "#SBATCH --time=2-00:00:00"},
                                      std::pair{"00:00:30", "#SBATCH --time=00:00:30"}}) {
        const std::string s = script("steps = 10\ntime = \"" + std::string(limit) + "\"\n");
        EXPECT_EQ(lineWith(s, "#SBATCH --time="), line) << s;
        EXPECT_EQ(s.find("estimate"), std::string::npos) << s;
    }

    const auto estimate = [&](long long steps, int population, const std::string& more = "") {
        const std::string s = script("steps = " + std::to_string(steps) + "\n[scene]\npopulation = "
                                     + std::to_string(population) + "\n" + more);
        EXPECT_NE(s.find("no time limit"), std::string::npos) << s;
        EXPECT_NE(s.find("estimate"), std::string::npos) << s;
        int days = 0, hours = 0, minutes = 0, seconds = 0;
        const std::string line = lineWith(s, "#SBATCH --time=");
        // The form with days is tried first. On 00:10:00 it stops after one number, already stored
        // in days, which is therefore cleared before the shorter form is read.
        if (std::sscanf(line.c_str(), "#SBATCH --time=%d-%d:%d:%d", &days, &hours, &minutes, &seconds) != 4) {
            days = 0;
            EXPECT_EQ(std::sscanf(line.c_str(), "#SBATCH --time=%d:%d:%d", &hours, &minutes, &seconds), 3) << s;
        }
        // For example 1-02:03:04 gives ((24 + 2) * 60 + 3) * 60 + 4 = 93784 seconds.
        return ((days * 24LL + hours) * 60 + minutes) * 60 + seconds;
    };
    const long long small = estimate(100, 10);
    // Time to start and write the files, even for a run of a moment.
    EXPECT_GE(small, 600);
    // A million steps of 700 agents that all see each other take over an hour on one core.
    EXPECT_GT(estimate(1000000, 700), 3 * 3600);
    EXPECT_GT(estimate(1000000, 700), estimate(1000000, 70));
    EXPECT_GT(estimate(1000000, 70), estimate(10000, 70));
    // The textbook model looks only at the cells round each agent: measured every step, an
    // agent-step took 1.6 us of one core at 100,000 agents, so 1,600 s here.
    const long long textbook = estimate(1000, 1000000, "model = \"vicsek\"\n");
    EXPECT_GT(textbook, 1600);
    EXPECT_LT(textbook, estimate(1000, 1000000) / 5);
}

TEST(SlurmScript, TheCollectJobAsksForMemoryAndTime)
{
    Experiment e;
    e.path = "/data/e.toml";
    const std::string submit = slurmSubmission(e, slurmArrays({0, 1}, 1000), "/data/out", "/usr/bin/flockwork");
    int memory = 0, hours = 0, minutes = 0, seconds = 0;
    // These become offsets into the string for sscanf, so the assertions must rule out npos first.
    const std::size_t time = submit.find(" --time="), mem = submit.find(" --mem=");
    ASSERT_NE(time, std::string::npos) << submit;
    ASSERT_NE(mem, std::string::npos) << submit;
    ASSERT_EQ(std::sscanf(submit.c_str() + time, " --time=%d:%d:%d", &hours, &minutes, &seconds), 3) << submit;
    ASSERT_EQ(std::sscanf(submit.c_str() + mem, " --mem=%dM", &memory), 1) << submit;
    EXPECT_GE(hours * 3600 + minutes * 60 + seconds, 600);
    EXPECT_GE(memory, 200);

    // Ten million rows of the table are held while it is written.
    e.steps = 100000;
    // Together with the steps this makes the ten million rows; the bound below then comes to more
    // than 200 bytes a row.
    e.repetitions = 100;
    const std::string big = slurmSubmission(e, slurmArrays({0, 1}, 1000), "/data/out", "/usr/bin/flockwork");
    int bigMemory = 0;
    ASSERT_EQ(std::sscanf(big.c_str() + big.find(" --mem="), " --mem=%dM", &bigMemory), 1) << big;
    EXPECT_GT(bigMemory, 2000);
}

TEST(SlurmScript, AFolderWhoseNameWouldRunACommandInEveryTaskIsRefusedBeforeAnythingIsWritten)
{
    const ScratchDir scratch;
    const std::string file = scratch.path + "/e.toml";
    std::ofstream(file) << "steps = 5\nfield = \"32x32\"\n[scene]\npopulation = 3\n";
    // Copied into the script unquoted, the line break would make "touch INJECTED" a command, and
    // the # would turn the rest of that directive into a comment.
    const std::string dir = scratch.path + "/res\ntouch INJECTED\n#";
    const Finished slurm = runCommand({programFile(), "--experiment", file, "--out", dir, "--slurm"});
    EXPECT_EQ(slurm.status, 2) << slurm.out;
    EXPECT_NE(slurm.err.find("line break"), std::string::npos) << slurm.err;
    EXPECT_FALSE(std::filesystem::exists(dir)) << "a folder made for a script that is not written";
    // What a task would do with a script written all the same.
    if (std::filesystem::exists(dir + "/experiment.sbatch"))
        runCommand({"/bin/sh", "-c", "cd \"$1\" && sh \"$2\"", "sh", scratch.path, dir + "/experiment.sbatch"});
    EXPECT_FALSE(std::filesystem::exists(scratch.path + "/INJECTED"));
}

namespace {

/// The most memory `args` took, in megabytes, run on `cores` of the cores this process may use.
double peakMegabytes(const std::vector<std::string>& args, int cores)
{
    // The result is -1 if the pipe cannot be made, the command fails or no figure arrives, so
    // callers must check for a value above 0.
    int pipeEnds[2];
    if (pipe(pipeEnds) != 0)
        return -1;
    // In a child of its own, whose children are this command alone.
    const pid_t child = fork();
    if (child == 0) {
        cpu_set_t all, some;
        CPU_ZERO(&some);
        sched_getaffinity(0, sizeof all, &all);
        // Picks from the permitted cores by number, since the process may be confined to a set
        // that does not start at 0.
        for (int c = 0, taken = 0; c < CPU_SETSIZE && taken < cores; ++c)
            if (CPU_ISSET(c, &all)) {
                CPU_SET(c, &some);
                ++taken;
            }
        // The mask is inherited across fork and exec, so it must be set before the command starts.
        sched_setaffinity(0, sizeof some, &some);
        const Finished run = runCommand(args);
        rusage usage{};
        // ru_maxrss is the largest peak of any child waited for, in kilobytes on Linux, hence the
        // division by 1024. Asked in the test process itself, an earlier and larger command would
        // hide this one.
        getrusage(RUSAGE_CHILDREN, &usage);
        const double megabytes = run.status == 0 ? double(usage.ru_maxrss) / 1024 : -1;
        (void)!write(pipeEnds[1], &megabytes, sizeof megabytes);
        // _exit skips the exit handlers and the stdio buffers copied from the test process, which
        // exit would run and flush a second time.
        _exit(0);
    }
    // While the parent holds a write end, read cannot see the end of the pipe and would wait
    // forever if the child died without writing.
    close(pipeEnds[1]);
    double megabytes = -1;
    if (read(pipeEnds[0], &megabytes, sizeof megabytes) != sizeof megabytes)
        megabytes = -1;
    close(pipeEnds[0]);
    waitFor(child);
    return megabytes;
}

} // namespace

TEST(SlurmScript, AVideoRunTakesTheSameMemoryOnAnyMachineAndWellBelowWhatItsTaskAsks)
{
    cpu_set_t all;
    sched_getaffinity(0, sizeof all, &all);
    const int cores = CPU_COUNT(&all);
    if (cores < 2)
        GTEST_SKIP() << "one core: nothing to compare with";
    const ScratchDir scratch;
    // As a task runs it: on one core, the video with the music's soundfont.
    const std::vector<std::string> run = {programFile(), "--headless", "--one-core", "--steps",  "20", "--music",
                                          "--field",     "1920x1080",  "--record",   scratch.path + "/run.mp4"};
    const double onOne = peakMegabytes(run, 1), onAll = peakMegabytes(run, cores);
    ASSERT_GT(onOne, 0);
    ASSERT_GT(onAll, 0);
    EXPECT_LT(std::abs(onAll - onOne), 10) << "MB on one core and on " << cores;
    Experiment e;
    e.video = true;
    // The request has to leave half as much again above the larger peak: 400 MB measured would
    // need at least 600.
    EXPECT_GE(runMemoryMegabytes(e), 1.5 * std::max(onOne, onAll));
}
