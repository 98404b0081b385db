/*
 * Turns samples into CSV text, and CSV text back into rows of strings. csvHeader and csvRow each
 * build one line with the same column order, so a column added to one must go into the other, and
 * a measure into measureColumns too. Captions pass through appendCsvText, whose quoting readCsv
 * undoes. readCsv leaves numbers as text and returns a header line as an ordinary row.
 */
#include "metrics/metrics_csv.h"

#include <charconv>

void appendCsvText(std::string& line, std::string_view text)
{
    // Other text goes in as it is; a"b becomes "a""b".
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
    // The shortest form of a double takes at most 24 characters, so the conversion always fits.
    char digits[32];
    const auto end = std::to_chars(digits, digits + sizeof digits, v).ptr;
    line.append(digits, end);
}

void addMeasure(std::string& line, const std::optional<double>& v)
{
    // The comma is written even for an empty measure, so that later columns keep their place.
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

const std::vector<std::string>& measureColumns()
{
    static const std::vector<std::string> columns = {"polarisation",          "milling", "mean_speed",
                                                     "mean_nearest_distance", "groups",  "spread"};
    return columns;
}

std::vector<std::vector<std::string>> readCsv(std::string_view bytes)
{
    std::vector<std::vector<std::string>> rows;
    std::vector<std::string> row;
    std::string field;
    bool quoted = false, any = false;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        const char c = bytes[i];
        if (quoted) {
            // A doubled quote gives one and skips its twin; a lone one ends the quoting, and
            // commas or line breaks before it belong to the field.
            if (c == '"' && i + 1 < bytes.size() && bytes[i + 1] == '"')
                field += c, ++i;
            else if (c == '"')
                quoted = false;
            else
                field += c;
        } else if (c == '"') {
            quoted = true;
        } else if (c == ',') {
            row.push_back(std::move(field));
            field.clear();
        } else if (c == '\n') {
            row.push_back(std::move(field));
            field.clear();
            rows.push_back(std::move(row));
            row.clear();
            any = false;
            // Leaves `any` false, so that a closing line break adds no extra row.
            continue;
        } else if (c != '\r') {
            field += c;
        }
        any = true;
    }
    // A last line without a line break still counts: "a," gives "a" and an empty field.
    if (any) {
        row.push_back(std::move(field));
        rows.push_back(std::move(row));
    }
    return rows;
}
