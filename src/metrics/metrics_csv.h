#pragma once

#include "metrics/flock_metrics.h"

#include <string>
#include <string_view>
#include <vector>

// Comma-separated values as RFC 4180 has them: CRLF line ends, a field with a
// comma, a quote or a line break in double quotes with its quotes doubled.
// Numbers are written the same in every locale, with "." decimals, and read
// back to the same double; a measure that is not defined leaves its field empty.

/// Adds `text` to `line` as one field, in quotes when it needs them.
void appendCsvText(std::string& line, std::string_view text);

/// The column names, one line.
std::string csvHeader();

/// One line for the sample; `ruleCaption` is the rule's caption as the panel lists
/// it, or empty where there is no panel.
std::string csvRow(const MetricsSample& sample, std::string_view ruleCaption = {});

/// The measures' columns, as the header names them.
const std::vector<std::string>& measureColumns();

/// The lines of a CSV text split into fields, quotes taken off.
std::vector<std::vector<std::string>> readCsv(std::string_view bytes);
