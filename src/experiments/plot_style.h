#pragma once

#include "experiments/experiment_file.h"

#include <QColor>
#include <QSizeF>
#include <QString>

#include <cstddef>
#include <limits>
#include <string>
#include <vector>

class QGraphicsScene;

/// A setting's name for an axis or a legend, with its unit: "sight radius (px)".
QString settingLabel(const std::string& setting);

/// A measure's name for an axis, with its unit: "mean speed (px/step)".
QString measureLabel(const std::string& measure);

/// The greatest value a measure can take: 1 for the order parameters, else none.
double measureCeiling(const std::string& measure);

/// The colour of the i-th line of a plot.
QColor lineColour(std::size_t line);

/// How an experiment's results are laid out in a plot: against one varied setting, a line
/// for each combination of the others (those that move with it excepted).
struct PlotLayout {
    /// None when nothing but the seed varies.
    const VariedSetting* x = nullptr;
    /// The settings that tell the lines apart, as variedSettings orders them.
    std::vector<std::size_t> lineSettings;
    std::vector<const VariedSetting*> varied;
};

/// Against the first setting of [vary], or of [together] when nothing else varies.
PlotLayout plotLayout(const Experiment& experiment);

/// The lines a plot shows of `count`: all of them up to a dozen, beyond that a dozen
/// spread evenly from the first to the last, so that the legend stays readable.
std::vector<std::size_t> shownLines(std::size_t count);

/// Most lines a legend names.
constexpr std::size_t legendLines = 12;

/// Draws `scene` (`size` in pixels) into `base`.svg and, at twice the size, `base`.png,
/// each written whole.
/// False with `error` when one cannot be written.
bool saveChart(QGraphicsScene& scene, QSizeF size, const QString& title, const std::string& base, std::string& error);
