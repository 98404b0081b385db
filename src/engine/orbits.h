#pragma once

struct World;

/// Puts Mars and Jupiter on their circles round the Sun for the current iteration.
void placePlanets(World& w);

/// Orbital rules 18 to 21 for agent `currentAgent`: the bodies' pull changes its
/// velocity, and at the last live agent's turn the bodies are drawn as discs: the
/// finished frame is the same as with discs drawn at every turn. Rules 20 and 21
/// expect the planets already placed for this iteration.
void applyOrbitRule(World& w, int rule);

/// The discs of the bodies of orbit rule `rule`, each over the one before.
void drawBodies(World& w, int rule);
