/*
 * Pins down the exact text of the metrics CSV: header, number format, caption quoting and empty
 * fields. Most tests start from one shared sample, change a single part of it and compare the row,
 * or one field of it, with literal text.
 */
#include "metrics/metrics_csv.h"

#include <gtest/gtest.h>

#include <charconv>
#include <locale>
#include <string>

namespace {

// The values probe the number format: 1.0 / 3 needs sixteen digits, and 1e-7 is shorter in
// exponent form. The caption test finds its field between "1234,20," and ",700,", so iteration,
// rule and population must keep their values.
MetricsSample sample()
{
    MetricsSample s;
    s.iteration = 1234;
    s.rule = 20;
    s.population = 700;
    s.measures.polarisation = 0.1;
    s.measures.milling = 1.0 / 3;
    s.measures.meanSpeed = 2.5;
    s.measures.nearestDistance = 12345.678;
    s.measures.groups = 3;
    s.measures.spread = 1e-7;
    return s;
}

/// A locale whose numbers read "1.234,5", as a German desktop's do.
struct CommaDecimals : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // The character with value 3, not the digit, asks for groups of three: 1234 would read 1.234.
    std::string do_grouping() const override { return "\3"; }
};

TEST(MetricsCsv, HeaderNamesEveryColumnOfARow)
{
    EXPECT_EQ(csvHeader(), "iteration,rule,rule_caption,population,polarisation,milling,mean_speed,"
                           "mean_nearest_distance,groups,spread\r\n");
}

TEST(MetricsCsv, RowIsTheSampleWithPointDecimalsInAnyLocale)
{
    // The locale takes ownership of the facet, so the facet needs no delete.
    const std::locale saved = std::locale::global(std::locale(std::locale::classic(), new CommaDecimals));
    const std::string row = csvRow(sample(), "20 Orbit Sun, Mars, Jupiter 1");
    // Restored before the check, so that the global locale is back whether or not the row matches.
    std::locale::global(saved);
    EXPECT_EQ(row, "1234,20,\"20 Orbit Sun, Mars, Jupiter 1\",700,0.1,0.3333333333333333,2.5,12345.678,3,1e-07\r\n");
}

TEST(MetricsCsv, CaptionsAreQuotedOnlyWhereTheyMustBe)
{
    struct Case {
        const char* caption;
        const char* field;
    };
    // Spaces alone need no quotes; a quote, a carriage return or a line feed does, and inner
    // quotes are doubled. The comma case is in the locale test above.
    for (const Case& c : {Case{"2 Average agents in sight", "2 Average agents in sight"},
                          Case{"", ""},
                          Case{"say \"hi\"", "\"say \"\"hi\"\"\""},
                          Case{"carriage\rreturn", "\"carriage\rreturn\""},
                          Case{"line\nfeed", "\"line\nfeed\""}}) {
        const std::string row = csvRow(sample(), c.caption);
        EXPECT_EQ(row.substr(0, row.find(",700,")), std::string("1234,20,") + c.field) << c.caption;
    }
}

TEST(MetricsCsv, MeasuresThatAreNotDefinedLeaveTheirFieldsEmpty)
{
    MetricsSample s = sample();
    // Clears the optional measures, while the group count is a plain number and is still written
    // as 0.
    s.measures = {};
    EXPECT_EQ(csvRow(s), "1234,20,,700,,,,,0,\r\n");
}

TEST(MetricsCsv, NumbersReadBackAsTheSameDoubles)
{
    MetricsSample s = sample();
    for (const double v : {0.1, 2.0 / 3, 0.7071067811865476, 1234.5678901234567, 5e-324}) {
        s.measures.meanSpeed = v;
        const std::string row = csvRow(s);
        // The seventh field: after iteration, rule, caption, population, polarisation, milling.
        std::size_t at = 0;
        // Each step moves just past the next comma. Splitting this way works only because the
        // caption is left empty; a quoted one could hold commas.
        for (int comma = 0; comma < 6; ++comma)
            at = row.find(',', at) + 1;
        double back = 0;
        // Stops at the comma after the field. On a failed parse `back` keeps its 0, which none of
        // the values equals.
        std::from_chars(row.data() + at, row.data() + row.size(), back);
        EXPECT_EQ(back, v) << row;
    }
}

} // namespace
