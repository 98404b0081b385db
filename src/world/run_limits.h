#pragma once

/// What a headless run and an experiment take beyond the panel's ranges: the panel
/// stays a window onto a few hundred agents, while a study of how order depends on
/// the flock's size and noise needs far more of both.
constexpr int headlessPopulationLimit = 1'000'000;
/// Thousandths of a radian: a whole turn, every heading equally likely.
constexpr int headlessVariationLimit = 6283;
/// The widest field when nothing is drawn; a picture or video keeps to drawnFieldLimit.
constexpr int undrawnFieldLimit = 1'000'000;
constexpr int drawnFieldLimit = 8192;
