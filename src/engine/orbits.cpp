#include "engine/orbits.h"

#include "app/world.h"

#include <cmath>

void placePlanets(World& w)
{
    const double n = w.iteration;
    const double mars = n * 0.004387889425186485;
    const double jupiter = n * 0.0012843565373747753;
    const Agent& sun = w.solarBodies[0];
    w.solarBodies[1].x = sun.x + std::cos(mars) * (w.fieldHeight * 0.11395);
    w.solarBodies[1].y = sun.y + std::sin(mars) * (w.fieldHeight * 0.11395);
    w.solarBodies[2].x = sun.x + std::cos(jupiter) * (w.fieldHeight * 0.3893);
    w.solarBodies[2].y = sun.y + std::sin(jupiter) * (w.fieldHeight * 0.3893);
}
