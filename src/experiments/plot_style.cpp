/*
 * Works out how an experiment's results become charts: axis and legend wording, line colours,
 * which setting goes on the x axis and which lines get shown, and the writing of a drawn scene to
 * disk. The layout step rests on variedSettings putting the settings of [together] before those of
 * [vary], so an index alone tells which group a setting is in. The helpers keep no changing state;
 * saveChart needs a running Qt application, because it handles pending events before it draws.
 */
#include "experiments/plot_style.h"

#include "platform/file_writing.h"

#include <QBuffer>
#include <QCoreApplication>
#include <QGraphicsScene>
#include <QImage>
#include <QPainter>
#include <QSvgGenerator>

#include <algorithm>
#include <map>

QString settingLabel(const std::string& setting) { return QString::fromStdString(settingCaption(setting)); }

QString measureLabel(const std::string& measure)
{
    static const std::map<std::string, const char*> labels = {
        {"mean_speed", "mean speed (px/step)"},
        {"mean_nearest_distance", "mean nearest distance (px)"},
        {"spread", "spread (px)"},
        {"polarisation_susceptibility", "susceptibility of the polarisation"},
        {"polarisation_binder", "Binder cumulant of the polarisation"},
    };
    const auto found = labels.find(measure);
    // A measure without an entry shows its own name with spaces for underscores, so a new measure
    // needs an entry only for a unit or a better wording.
    return found != labels.end() ? QString(found->second) : QString::fromStdString(measure).replace('_', ' ');
}

double measureCeiling(const std::string& measure)
{
    return measure == "polarisation" || measure == "milling" ? 1.0 : std::numeric_limits<double>::infinity();
}

QColor lineColour(std::size_t line)
{
    static const QColor colours[] = {QColor(31, 119, 180), QColor(255, 127, 14), QColor(44, 160, 44),
                                     QColor(214, 39, 40),  QColor(148, 103, 189), QColor(140, 86, 75),
                                     QColor(227, 119, 194), QColor(127, 127, 127), QColor(188, 189, 34),
                                     QColor(23, 190, 207), QColor(0, 0, 0),      QColor(174, 199, 232)};
    return colours[line % std::size(colours)];
}

PlotLayout plotLayout(const Experiment& e)
{
    PlotLayout layout;
    layout.varied = variedSettings(e);
    const std::size_t together = e.together.size();
    // The x axis: the first of [vary]; with nothing there, the first of [together],
    // whose companions then move along it.
    std::size_t x = layout.varied.size();
    // An `x` equal to the size means none is found yet, which also ends the loop at the first hit.
    for (std::size_t i = together; i < layout.varied.size() && x == layout.varied.size(); ++i)
        if (layout.varied[i]->name != "seed")
            x = i;
    if (x == layout.varied.size() && together > 0)
        x = 0;
    if (x == layout.varied.size())
        return layout;
    layout.x = layout.varied[x];
    // With a, b in [together] and seed, c in [vary], `x` is 3 and a and b (0, 1) tell the lines
    // apart. With only seed in [vary], `x` is 0 and b is left out, since it moves along with a.
    for (std::size_t i = 0; i < layout.varied.size(); ++i)
        if (i != x && !(x < together && i < together) && layout.varied[i]->name != "seed")
            layout.lineSettings.push_back(i);
    return layout;
}

std::vector<std::size_t> shownLines(std::size_t count)
{
    std::vector<std::size_t> shown;
    if (count <= legendLines) {
        for (std::size_t i = 0; i < count; ++i)
            shown.push_back(i);
        return shown;
    }
    for (std::size_t i = 0; i < legendLines; ++i)
        shown.push_back(i * (count - 1) / (legendLines - 1));
    return shown;
}

bool saveChart(QGraphicsScene& scene, QSizeF size, const QString& title, const std::string& base, std::string& error)
{
    // The chart lays out its axes and legend in posted events.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents();
    const QRectF area(QPointF(), size);

    // Twice the scene's size, so that a figure a column wide prints at 300 dots an inch.
    constexpr double pngScale = 2;
    QImage picture((size * pngScale).toSize(), QImage::Format_RGB32);
    picture.fill(Qt::white);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    scene.render(&painter, QRectF(QPointF(), size * pngScale), area);
    painter.end();
    QByteArray png;
    QBuffer pngBuffer(&png);
    pngBuffer.open(QIODevice::WriteOnly);
    picture.save(&pngBuffer, "PNG");

    QByteArray svg;
    QBuffer svgBuffer(&svg);
    QSvgGenerator generator;
    generator.setOutputDevice(&svgBuffer);
    generator.setSize(size.toSize());
    generator.setViewBox(area);
    generator.setTitle(title);
    generator.setDescription("flockwork");
    painter.begin(&generator);
    painter.fillRect(area, Qt::white);
    scene.render(&painter, area, area);
    // The generator completes the SVG text only when painting ends, so `svg` must not be read
    // before this.
    painter.end();

    // Both pictures are complete in memory before either is written. The PNG goes first, so it
    // stays on disk when the SVG then fails.
    for (const auto& [bytes, extension] : {std::pair(&png, ".png"), std::pair(&svg, ".svg")}) {
        QString reason;
        if (bytes->isEmpty())
            reason = "cannot draw the picture";
        else if (writeWholeFile(QString::fromStdString(base + extension), *bytes, reason))
            continue;
        error = base + extension + ": " + reason.toStdString();
        return false;
    }
    return true;
}
