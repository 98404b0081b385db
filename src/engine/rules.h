#pragma once

struct World;

/// Applies the rule `ruleIndex` to agent `currentAgent`, placing Mars and Jupiter
/// for the current iteration on the way (whatever the rule, so the planets keep
/// circling while another rule is selected).
void applyRule(World& w);

/// The rule-17 grid: ten white vertical lines at every tenth of the width.
void drawCorkscrewGrid(World& w);
