/*
 * Writes trajectory files from small worlds and checks what is left on disk. The first test
 * records two steps and reads the values, units and settings back through NetcdfFile. The second
 * ends recordings without keeping them and checks that an older file of the same name survives.
 * Both follow the order open, addStep for each recorded step, then finish, whose first argument
 * says whether to keep the file.
 */
#include "files/netcdf_read.h"
#include "files/trajectory_file.h"
#include "scenes/scenes.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>


TEST(TrajectoryFile, EveryStepsAgentsNetcdfFileWithTheirUnitsAndTheRunsSettings)
{
    QTemporaryDir dir;
    const std::string path = dir.filePath("run.nc").toStdString();
    auto w = makeWorld(300, 200);
    place(*w, 0, 10.5L, 20.25L, 1, -2);
    // A third has no exact binary form, so this value shows that long double positions are rounded
    // to the nearest double, 1.0 / 3 below.
    place(*w, 1, 1.0L / 3, 150, -0.5L, 0.125L);
    place(*w, 2, 299, 0, 0, 0);
    w->agents[1].z = 7;
    w->iteration = 40;
    TrajectoryFile file;
    std::string reason;
    // The first setting carries a number and must come back as a numeric attribute, the second as
    // text.
    ASSERT_TRUE(file.open(path, {{"rule", "2", true, 2}, {"field", "300x200"}}, w->population, reason)) << reason;
    file.addStep(*w);
    // The show can make the flock bigger mid-run; the newcomer has no place before.
    place(*w, 3, 5, 6, 7, 8);
    w->agents[0].x = 11.5L;
    w->iteration = 80;
    file.addStep(*w);
    ASSERT_TRUE(file.finish(true, reason)) << reason;
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"run.nc"}) << "the temporary file took the name";

    const NetcdfFile nc(path);
    ASSERT_EQ(nc.status, NC_NOERR) << nc_strerror(nc.status);
    ASSERT_EQ(nc.times, 2u);
    ASSERT_EQ(nc.agents, 4u);
    // This variable has one value per time, but values() makes room for 2 x 4, so only the first
    // two count.
    std::vector<double> iterations = nc.values("iteration");
    iterations.resize(2);
    EXPECT_EQ(iterations, (std::vector<double>{40, 80}));
    // Values lie time by time: agent a at time t is at t * 4 + a, so x[3] is agent 3 at the first
    // time and dy[7] the same agent at the second.
    const std::vector<double> x = nc.values("x"), y = nc.values("y"), z = nc.values("z");
    const std::vector<double> dx = nc.values("dx"), dy = nc.values("dy");
    ASSERT_EQ(x.size(), 8u);
    EXPECT_EQ((std::vector<double>(x.begin(), x.begin() + 3)), (std::vector<double>{10.5, 1.0 / 3, 299}));
    EXPECT_TRUE(std::isnan(x[3])) << "agent 3 was not alive at the first time";
    EXPECT_EQ((std::vector<double>(x.begin() + 4, x.end())), (std::vector<double>{11.5, 1.0 / 3, 299, 5}));
    EXPECT_EQ(y[0], 20.25);
    EXPECT_EQ(z[1], 7);
    EXPECT_EQ(dx[1], -0.5);
    EXPECT_EQ(dy[7], 8);
    EXPECT_EQ(nc.text("x", "units"), "px");
    EXPECT_EQ(nc.text("dy", "units"), "px/step");
    EXPECT_EQ(nc.text(nullptr, "field"), "300x200");
    long long rule = -1;
    EXPECT_EQ(nc_get_att_longlong(nc.id, NC_GLOBAL, "rule", &rule), NC_NOERR);
    EXPECT_EQ(rule, 2);
}

TEST(TrajectoryFile, AFileNotKeptOrThatCannotBeMadeLeavesTheEarlierOneAndNoOther)
{
    QTemporaryDir dir;
    const QString path = dir.filePath("run.nc");
    {
        QFile earlier(path);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier\n");
    }
    auto w = makeWorld();
    place(*w, 0, 1, 2);
    std::string reason;
    {
        TrajectoryFile cut;
        ASSERT_TRUE(cut.open(path.toStdString(), {}, 1, reason)) << reason;
        cut.addStep(*w);
        // Dropping the file on request is a success, so finish returns true here too.
        EXPECT_TRUE(cut.finish(false, reason)) << reason;
    }
    {
        // Ended by an error elsewhere before finishing.
        TrajectoryFile abandoned;
        ASSERT_TRUE(abandoned.open(path.toStdString(), {}, 1, reason)) << reason;
        abandoned.addStep(*w);
    }
    TrajectoryFile nowhere;
    EXPECT_FALSE(nowhere.open(dir.filePath("no/such/folder/run.nc").toStdString(), {}, 1, reason));
    EXPECT_EQ(reason, "No such file or directory");
    QFile kept(path);
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), "earlier\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList{"run.nc"});
}
