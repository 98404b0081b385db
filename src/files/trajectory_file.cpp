#include "files/trajectory_file.h"

#include "platform/file_writing.h"
#include "world/world.h"

#include <hdf5.h>
#include <netcdf.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <iterator>
#include <limits>
#include <sys/stat.h>
#include <unistd.h>

namespace {

/// The library's text for `status`. HDF5 underneath tells a failed write only as an
/// "HDF error"; what the system said (a full disk, the file size limit) is more use.
std::string statusText(int status, int systemError)
{
    if (status > 0)
        return std::strerror(status);
    if (status == NC_EHDFERR && (systemError == ENOSPC || systemError == EFBIG || systemError == EDQUOT
                                 || systemError == EIO))
        return std::strerror(systemError);
    return nc_strerror(status);
}

struct Variable {
    const char* name;
    const char* longName;
    const char* units;
    long double Agent::* member;
};

// The field's pixels: x to the right of its left edge, y down from its top edge, z the
// depth the anaglyph shows.
constexpr Variable variables[] = {
    {"x", "place across the field, from its left edge", "px", &Agent::x},
    {"y", "place down the field, from its top edge", "px", &Agent::y},
    {"z", "depth", "px", &Agent::z},
    {"dx", "velocity across the field", "px/step", &Agent::dx},
    {"dy", "velocity down the field", "px/step", &Agent::dy},
};

} // namespace

TrajectoryFile::~TrajectoryFile()
{
    // The temporary file goes with file_.
    if (id_ >= 0)
        nc_close(id_);
}

bool TrajectoryFile::open(const std::string& path, const std::vector<TrajectoryAttribute>& attributes,
                          int agentsPerChunk, std::string& reason)
{
    int error = 0;
    const int fd = file_.open(path, error);
    if (fd < 0) {
        reason = FileBeside::reason(error);
        return false;
    }
    // The library opens it again by name.
    ::close(fd);
    const std::string& temporary = file_.temporaryPath();
    // A file whose last chunks could not be written (a full disk) stays open inside
    // HDF5, which would try again at the program's exit and crash there. The file is
    // gone by then, and the program ends anyway: HDF5 is told to leave its cleanup out.
    // It takes this only before its first use.
    static const bool noCleanupAtExit = (H5dont_atexit(), true);
    (void)noCleanupAtExit;
    errno = 0;
    int status = nc_create(temporary.c_str(), NC_NETCDF4 | NC_CLOBBER, &id_);
    int dims[2] = {-1, -1};
    const auto check = [&](int s) {
        if (status == NC_NOERR)
            status = s;
    };
    const auto text = [&](int var, const char* name, const char* value) {
        check(nc_put_att_text(id_, var, name, std::strlen(value), value));
    };
    // The flock may grow during a run (the show changes its size), so the agents are
    // a dimension that grows too; agents not alive at a time read as NaN.
    check(nc_def_dim(id_, "time", NC_UNLIMITED, &dims[0]));
    check(nc_def_dim(id_, "agent", NC_UNLIMITED, &dims[1]));
    check(nc_def_var(id_, "iteration", NC_INT, 1, &dims[0], &iterationVar_));
    text(iterationVar_, "long_name", "steps since the world was reset");
    text(iterationVar_, "units", "steps");
    const std::size_t chunk[2] = {1, std::size_t(std::max(agentsPerChunk, 1))};
    const double notAlive = std::numeric_limits<double>::quiet_NaN();
    for (std::size_t v = 0; v < std::size(variables) && status == NC_NOERR; ++v) {
        const Variable& var = variables[v];
        check(nc_def_var(id_, var.name, NC_DOUBLE, 2, dims, &vars_[v]));
        check(nc_def_var_chunking(id_, vars_[v], NC_CHUNKED, chunk));
        check(nc_def_var_deflate(id_, vars_[v], 1, 1, 1));
        check(nc_def_var_fill(id_, vars_[v], 0, &notAlive));
        text(vars_[v], "long_name", var.longName);
        text(vars_[v], "units", var.units);
        // Readers that follow the CF conventions then index the times by iteration.
        text(vars_[v], "coordinates", "iteration");
    }
    for (const TrajectoryAttribute& a : attributes)
        check(a.whole ? nc_put_att_longlong(id_, NC_GLOBAL, a.name.c_str(), NC_INT64, 1, &a.number)
                      : nc_put_att_text(id_, NC_GLOBAL, a.name.c_str(), a.text.size(), a.text.data()));
    check(nc_enddef(id_));
    if (status != NC_NOERR) {
        reason = statusText(status, errno);
        if (id_ >= 0)
            nc_close(id_);
        id_ = -1;
        file_.discard();
        return false;
    }
    return true;
}

void TrajectoryFile::addStep(const World& world)
{
    if (id_ < 0 || !failure_.empty())
        return;
    const std::size_t live = std::min<std::size_t>(std::size_t(std::max(world.population, 0)), std::size(world.agents));
    errno = 0;
    const std::size_t at[1] = {steps_};
    const std::size_t one[1] = {1};
    int status = nc_put_vara_int(id_, iterationVar_, at, one, &world.iteration);
    buffer_.resize(live);
    for (std::size_t v = 0; v < std::size(variables) && status == NC_NOERR && live > 0; ++v) {
        for (std::size_t i = 0; i < live; ++i)
            buffer_[i] = double(world.agents[i].*variables[v].member);
        const std::size_t start[2] = {steps_, 0}, count[2] = {1, live};
        status = nc_put_vara_double(id_, vars_[v], start, count, buffer_.data());
    }
    if (status != NC_NOERR)
        failure_ = statusText(status, errno);
    ++steps_;
}

bool TrajectoryFile::finish(bool keep, std::string& reason)
{
    if (id_ < 0)
        return true;
    errno = 0;
    // The chunks still in the library's cache reach the disk only now: a full disk may show here.
    const int status = nc_close(id_);
    id_ = -1;
    if (status != NC_NOERR && failure_.empty())
        failure_ = statusText(status, errno);
    if (failure_.empty() && keep)
        if (const int error = file_.keep())
            failure_ = FileBeside::reason(error);
    file_.discard();
    reason = failure_;
    return failure_.empty();
}

bool trajectoryTimes(const std::string& path, std::size_t& times, std::string& reason)
{
    // Whatever the library makes of it, it must be a regular file: a pipe would hang it.
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) {
        reason = std::strerror(errno);
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        reason = S_ISDIR(st.st_mode) ? std::strerror(EISDIR) : "Not a regular file";
        return false;
    }
    static const bool noCleanupAtExit = (H5dont_atexit(), true);
    (void)noCleanupAtExit;
    int id = -1, time = -1, iteration = -1;
    errno = 0;
    int status = nc_open(path.c_str(), NC_NOWRITE, &id);
    if (status == NC_NOERR)
        status = nc_inq_dimid(id, "time", &time);
    if (status == NC_NOERR)
        status = nc_inq_dimlen(id, time, &times);
    // The last time's iteration is read too: a file cut off in its data opens all the same.
    if (status == NC_NOERR)
        status = nc_inq_varid(id, "iteration", &iteration);
    int last = 0;
    const std::size_t at[1] = {times > 0 ? times - 1 : 0};
    if (status == NC_NOERR && times > 0)
        status = nc_get_var1_int(id, iteration, at, &last);
    if (id >= 0)
        nc_close(id);
    if (status != NC_NOERR) {
        reason = statusText(status, errno);
        return false;
    }
    return true;
}
