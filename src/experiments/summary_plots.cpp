#include "experiments/summary_plots.h"

#include "experiments/collect.h"

#include <QAreaSeries>
#include <QChart>
#include <QCoreApplication>
#include <QFile>
#include <QGraphicsScene>
#include <QImage>
#include <QLegendMarker>
#include <QLineSeries>
#include <QPainter>
#include <QScatterSeries>
#include <QValueAxis>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <map>
#include <optional>

namespace {

std::optional<double> numberIn(const std::string& text)
{
    double v = 0;
    if (text.empty() || std::from_chars(text.data(), text.data() + text.size(), v).ec != std::errc())
        return std::nullopt;
    return v;
}

/// The x position of a setting's value: the value itself, or for a switch or a file its
/// place in the list.
double place(const VariedSetting& setting, const std::string& value)
{
    if (const auto v = numberIn(value))
        return *v;
    return double(std::find(setting.values.begin(), setting.values.end(), value) - setting.values.begin());
}

const QColor lineColours[] = {QColor(31, 119, 180), QColor(255, 127, 14), QColor(44, 160, 44), QColor(214, 39, 40),
                              QColor(148, 103, 189), QColor(140, 86, 75), QColor(227, 119, 194), QColor(127, 127, 127),
                              QColor(188, 189, 34), QColor(23, 190, 207)};

} // namespace

bool plotSummary(const Experiment& e, const std::string& dir, std::string& error)
{
    // A varied seed is no setting to plot against.
    std::vector<const VariedSetting*> axes;
    for (const VariedSetting* v : variedSettings(e))
        if (v->name != "seed")
            axes.push_back(v);
    if (axes.empty())
        return true;
    QFile file(QString::fromStdString(dir + "/summary.csv"));
    if (!file.open(QIODevice::ReadOnly)) {
        error = dir + "/summary.csv: " + file.errorString().toStdString();
        return false;
    }
    const auto rows = readCsv(file.readAll());
    if (rows.empty())
        return true;
    const std::vector<std::string>& header = rows[0];
    const auto column = [&](const std::string& name) {
        return std::size_t(std::find(header.begin(), header.end(), name) - header.begin());
    };

    for (const std::string& measure : measureColumns()) {
        const std::size_t meanAt = column(measure + "_mean"), sdAt = column(measure + "_sd");
        const std::size_t xAt = column(axes[0]->name), lineAt = axes.size() > 1 ? column(axes[1]->name) : 0;
        // The lines by the second setting's value, in the file's order of values.
        std::map<std::size_t, std::vector<std::array<double, 3>>> lines;
        for (std::size_t r = 1; r < rows.size(); ++r) {
            const auto& row = rows[r];
            if (row.size() != header.size())
                continue;
            const auto mean = numberIn(row[meanAt]);
            if (!mean)
                continue;
            const double sd = numberIn(row[sdAt]).value_or(0);
            std::size_t line = 0;
            if (axes.size() > 1)
                line = std::size_t(std::find(axes[1]->values.begin(), axes[1]->values.end(), row[lineAt])
                                   - axes[1]->values.begin());
            lines[line].push_back({place(*axes[0], row[xAt]), *mean, sd});
        }

        QGraphicsScene scene;
        auto* chart = new QChart;
        scene.addItem(chart);
        const QSizeF size(960, 600);
        chart->resize(size);
        chart->setBackgroundRoundness(0);
        chart->setTitle(QString::fromStdString(measure + (e.name.empty() ? "" : " (" + e.name + ")")));
        auto* x = new QValueAxis;
        auto* y = new QValueAxis;
        x->setTitleText(QString::fromStdString(axes[0]->name));
        y->setTitleText(QString::fromStdString(measure + ", mean ± one standard deviation"));
        chart->addAxis(x, Qt::AlignBottom);
        chart->addAxis(y, Qt::AlignLeft);
        // The band keeps to what the measure can be: none is below 0, and the two order
        // parameters are not above 1.
        const double ceiling = measure == "polarisation" || measure == "milling"
                                   ? 1.0
                                   : std::numeric_limits<double>::infinity();
        double low = 0, high = 0, left = 0, right = 0;
        bool first = true;
        for (auto& [line, points] : lines) {
            std::sort(points.begin(), points.end());
            const QColor colour = lineColours[line % std::size(lineColours)];
            auto* mean = new QLineSeries;
            auto* upper = new QLineSeries;
            auto* lower = new QLineSeries;
            for (const auto& [px, m, sd] : points) {
                const double top = std::min(m + sd, ceiling), bottom = std::max(m - sd, 0.0);
                mean->append(px, m);
                upper->append(px, top);
                lower->append(px, bottom);
                low = first ? bottom : std::min(low, bottom);
                high = first ? top : std::max(high, top);
                left = first ? px : std::min(left, px);
                right = first ? px : std::max(right, px);
                first = false;
            }
            auto* band = new QAreaSeries(upper, lower);
            QColor fill = colour;
            fill.setAlpha(60);
            band->setBrush(fill);
            band->setPen(Qt::NoPen);
            chart->addSeries(band);
            mean->setPen(QPen(colour, 2));
            mean->setPointsVisible(true);
            mean->setName(axes.size() > 1 ? QString::fromStdString(axes[1]->name + " " + axes[1]->values[line])
                                          : QString::fromStdString(measure));
            chart->addSeries(mean);
            for (QAbstractSeries* s : {static_cast<QAbstractSeries*>(band), static_cast<QAbstractSeries*>(mean)}) {
                s->attachAxis(x);
                s->attachAxis(y);
            }
            chart->legend()->markers(band).front()->setVisible(false);
        }
        if (first)
            continue;
        if (ceiling == 1.0) {
            // The whole scale of an order parameter, with room above it so that a mean
            // of 1 does not run along the frame.
            y->setRange(0, 1.2);
            y->setTickCount(7);
        } else {
            const double margin = high > low ? 0 : 0.5;
            y->setRange(low - margin, high + margin);
            y->applyNiceNumbers();
        }
        x->setRange(left, right > left ? right : left + 1);
        x->setLabelFormat("%g");
        y->setLabelFormat("%g");
        // Evenly spaced values get a tick each, so that the points stand on the ticks.
        if (axes[0]->values.size() >= 2 && axes[0]->values.size() <= 12 && numberIn(axes[0]->values[0])) {
            const double first = place(*axes[0], axes[0]->values.front()), last = place(*axes[0], axes[0]->values.back());
            const double gap = (last - first) / double(axes[0]->values.size() - 1);
            bool even = true;
            for (std::size_t i = 0; i < axes[0]->values.size(); ++i)
                even = even && std::abs(place(*axes[0], axes[0]->values[i]) - (first + gap * double(i))) < 1e-9;
            if (even)
                x->setTickCount(int(axes[0]->values.size()));
        }
        chart->legend()->setVisible(axes.size() > 1);
        chart->legend()->setAlignment(Qt::AlignRight);

        // The chart lays out its axes and legend in posted events.
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents();

        QImage picture(size.toSize(), QImage::Format_RGB32);
        picture.fill(Qt::white);
        QPainter painter(&picture);
        painter.setRenderHint(QPainter::Antialiasing);
        scene.render(&painter, QRectF(QPointF(), size), QRectF(QPointF(), size));
        painter.end();
        const std::string path = dir + "/summary-" + measure + ".png";
        if (!picture.save(QString::fromStdString(path), "PNG")) {
            error = path + ": cannot write the picture";
            return false;
        }
    }
    return true;
}
