#pragma once

struct World;

/// Applies the rule `ruleIndex` to agent `currentAgent`. Rules 20 and 21 first
/// place Mars and Jupiter for the current iteration; under the other rules the
/// step places them once, so that they keep circling.
void applyRule(World& w);

/// The rule-17 grid: ten white vertical lines at every tenth of the width.
void drawCorkscrewGrid(World& w);
