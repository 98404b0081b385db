#pragma once

#include "app/command_line.h"
#include "app/headless.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

/// Runs the headless command line `args` in this process; the status, with stderr and the
/// progress line kept. `started` sees the window before the first step.
struct HeadlessRun {
    explicit HeadlessRun(std::vector<std::string> args, const std::function<void(TForm1&)>& started = {})
    {
        args.insert(args.begin(), {"flockwork", "--headless"});
        std::vector<char*> argv;
        for (std::string& a : args)
            argv.push_back(a.data());
        const Options options = readOptions(int(argv.size()), argv.data());
        EXPECT_EQ(options.error, "");
        std::FILE* progressFile = std::tmpfile();
        testing::internal::CaptureStderr();
        status = runHeadless(options, progressFile, started);
        errors = testing::internal::GetCapturedStderr();
        std::rewind(progressFile);
        char line[256] = {};
        while (std::fgets(line, sizeof line, progressFile))
            progress += line;
        std::fclose(progressFile);
    }
    int status = -1;
    std::string errors, progress;
};
