/*
 * Opens a NetCDF file read-only for as long as the object lives and gives its variables as doubles
 * and its attributes as text. The constructor reads the lengths of the time and agent dimensions,
 * from which values() sizes its buffer, so check status for NC_NOERR before using the rest.
 */
#pragma once

// A NetCDF file read back with the netCDF C library, for the tests that write one.
#include <netcdf.h>

#include <string>
#include <vector>

/// The file as the netCDF library reads it back.
struct NetcdfFile {
    explicit NetcdfFile(const std::string& path)
    {
        status = nc_open(path.c_str(), NC_NOWRITE, &id);
        if (status != NC_NOERR)
            return;
        int dim = -1;
        nc_inq_dimid(id, "time", &dim);
        nc_inq_dimlen(id, dim, &times);
        nc_inq_dimid(id, "agent", &dim);
        nc_inq_dimlen(id, dim, &agents);
    }
    ~NetcdfFile()
    {
        if (status == NC_NOERR)
            nc_close(id);
    }
    std::vector<double> values(const char* name) const
    {
        // Room for one value per time and agent; a variable with fewer values leaves zeros at the
        // end.
        std::vector<double> v(times * agents);
        int var = -1;
        if (nc_inq_varid(id, name, &var) != NC_NOERR || nc_get_var_double(id, var, v.data()) != NC_NOERR)
            v.clear();
        return v;
    }
    std::string text(const char* variable, const char* name) const
    {
        // A null variable asks for an attribute of the file itself.
        int var = NC_GLOBAL;
        if (variable)
            nc_inq_varid(id, variable, &var);
        std::size_t length = 0;
        if (nc_inq_attlen(id, var, name, &length) != NC_NOERR)
            return "(none)";
        std::string t(length, '\0');
        nc_get_att_text(id, var, name, t.data());
        return t;
    }
    int status = -1, id = -1;
    std::size_t times = 0, agents = 0;
};

