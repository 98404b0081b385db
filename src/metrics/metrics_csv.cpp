#include "metrics/metrics_csv.h"

#include <charconv>

void appendCsvText(std::string& line, std::string_view text)
{
    if (text.find_first_of(",\"\r\n") == std::string_view::npos) {
        line += text;
        return;
    }
    line += '"';
    for (char c : text) {
        if (c == '"')
            line += '"';
        line += c;
    }
    line += '"';
}

namespace {

constexpr std::string_view lineEnd = "\r\n";

// to_chars ignores the locale, and its shortest form reads back exactly.
template <class Number> void addNumber(std::string& line, Number v)
{
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    line.append(digits, end);
}

void addMeasure(std::string& line, const std::optional<double>& v)
{
    line += ',';
    if (v)
        addNumber(line, *v);
}

} // namespace

std::string csvHeader()
{
    std::string line = "iteration,rule,rule_caption,population,polarisation,milling,mean_speed,"
                       "mean_nearest_distance,groups,spread";
    line += lineEnd;
    return line;
}

std::string csvRow(const MetricsSample& sample, std::string_view ruleCaption)
{
    std::string line;
    addNumber(line, sample.iteration);
    line += ',';
    addNumber(line, sample.rule);
    line += ',';
    appendCsvText(line, ruleCaption);
    line += ',';
    addNumber(line, sample.population);
    const FlockMetrics& m = sample.measures;
    addMeasure(line, m.polarisation);
    addMeasure(line, m.milling);
    addMeasure(line, m.meanSpeed);
    addMeasure(line, m.nearestDistance);
    line += ',';
    addNumber(line, m.groups);
    addMeasure(line, m.spread);
    line += lineEnd;
    return line;
}
