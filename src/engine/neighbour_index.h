#pragma once

#include <cstdint>

struct World;
struct Agent;

/// Longest bitset of agent indices, in 64-bit words.
constexpr int indexWords = 16;

/// From here until endIndexedQueries the neighbour queries may use the index;
/// the step brackets its agent loop with these two.
void beginIndexedQueries(World& w);
void endIndexedQueries(World& w);

/// Keeps the index current after agent a changed its position.
void indexAgentMoved(World& w, const Agent& a);

/// Makes the index ready for slabs about `slabWidth` wide on the first `axes`
/// axes, whose windows answer boxes of `windowHalfWidth` at once. False when the
/// queries must scan instead: outside a step, or when the world asks for the scans.
bool prepareIndex(World& w, double slabWidth, double windowHalfWidth, int axes);

/// The agents other than i that may lie within `halfWidth` of agent i on each
/// of the first `axes` axes (x and y, or x, y and z), as a bitset in out; every agent that
/// does lie within it is included. Returns true when the box reached every slab,
/// so that out holds every agent without a NaN on those axes. An agent i with a
/// NaN coordinate on those axes gets an empty set.
bool boxCandidates(const World& w, int i, double halfWidth, int axes, std::uint64_t* out);
