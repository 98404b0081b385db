/*
 * Checks the text format in which a World is saved: a header of four numbers, the solar bodies
 * under one rule, then a line for each agent. The stream tests go through written and readInto,
 * whose locale would disfigure any number the stream formats itself, and compare exact text or a
 * second world filled from it. The later tests use saveAgentData and openAgentData on real paths
 * and check file modes and reasons. Reading reports the population through a callback and stores
 * fields as it parses them, so where it stops decides which old values survive.
 */
#include "files/agent_data.h"
#include "platform/file_access.h"
#include "scenes/scenes.h"

#include <QTemporaryDir>
#include <cerrno>
#include <cstring>
#include <array>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <locale>
#include <sstream>
#include <sys/stat.h>
#include <vector>

namespace {

/// A locale that would show in any number left to the stream: decimal comma, grouped thousands.
struct CommaPunct : std::numpunct<char> {
    char do_decimal_point() const override { return ','; }
    char do_thousands_sep() const override { return '.'; }
    // One byte of value 3: groups of three digits, repeated to the left.
    std::string do_grouping() const override { return "\3"; }
};

std::string written(const World& w)
{
    std::ostringstream out;
    // The locale owns the facet and deletes it with its last reference, so the new needs no
    // delete.
    out.imbue(std::locale(std::locale::classic(), new CommaPunct));
    writeAgentData(w, out);
    return out.str();
}

/// Reads `text` as the window would, the population set without a reset.
void readInto(World& w, const std::string& text)
{
    std::istringstream in(text);
    in.imbue(std::locale(std::locale::classic(), new CommaPunct));
    // The callback puts the population into the world. Whether the text was complete is returned
    // by readAgentData and dropped here.
    readAgentData(in, w, [&](int n) { w.population = n; });
}

int lineCount(const std::string& text) { return int(std::count(text.begin(), text.end(), '\n')); }

} // namespace

TEST(AgentData, WritesThreeAgentsAsSevenLinesWhateverTheStreamLocale)
{
    auto w = makeWorld(900, 900);
    // The values probe six significant digits: 899.9999999 rounds to 900, 1234567 needs an
    // exponent, and 999999.5 rounds up to a million and then needs one too. Negative zero keeps
    // its sign.
    place(*w, 0, 450, 300.5L, -0.5L, 1.25L);
    place(*w, 1, 0.1L, 1234567, 0.00003L, -2);
    place(*w, 2, 899.9999999L, 1.0L / 3, -0.0L, 999999.5L);
    w->ruleIndex = 2;
    w->iteration = 120;
    w->evolvedAgents = 0;
    w->agents[0].tag = 17; // the line carries the index, not the tag

    // Population, rule, iteration and evolved agents come first, then index, x, y, dx and dy of
    // each agent.
    EXPECT_EQ(written(*w), "3\n2\n120\n0\n"
                           "0 450 300.5 -0.5 1.25\n"
                           "1 0.1 1.23457e+06 3e-05 -2\n"
                           "2 900 0.333333 -0 1e+06\n");

    // The iteration is an integer and written in full, unlike the real 1234567 above. The three
    // lines take 2 + 2 + 8 = 12 characters.
    w->iteration = 1234567;
    EXPECT_EQ(written(*w).substr(0, 12), "3\n2\n1234567\n") << "no thousands separator";
}

TEST(AgentData, RealsTakeExponentsBelowATenThousandthAndFromAMillionAndReadBack)
{
    struct Case {
        long double value;
        const char* text;
    };
    const long double inf = std::numeric_limits<long double>::infinity();
    // The rounded value decides the notation: 999999.4 stays 999999, but 999999.5 becomes 1e+06.
    // The values near 1e-4940 and 1e600 lie outside the range of double, so a detour through
    // double would turn them into 0 and infinity.
    const Case cases[] = {
        {0.00003L, "3e-05"},       {0.0001L, "0.0001"},           {0.000099999L, "9.9999e-05"},
        {999999.4L, "999999"},     {999999.5L, "1e+06"},          {-123456789, "-1.23457e+08"},
        {2.5e-4940L, "2.5e-4940"}, {1e300L * 1e300L, "1e+600"},   {-inf, "-inf"},
    };
    for (const Case& c : cases) {
        auto w = makeWorld();
        for (int i = 0; i < 3; ++i)
            place(*w, i, 1, 1);
        w->agents[1].dx = c.value;
        const std::string text = written(*w);
        EXPECT_NE(text.find("\n1 1 1 " + std::string(c.text) + " 0\n"), std::string::npos) << text;

        auto back = makeWorld();
        readInto(*back, text);
        // The expected value is that of the text, not of the case: -123456789 is saved as
        // -1.23457e+08 and can come back only as -123457000.
        const long double expected = std::strtold(c.text, nullptr);
        EXPECT_EQ(back->agents[1].dx, expected) << c.text;
    }
    auto w = makeWorld();
    for (int i = 0; i < 3; ++i)
        place(*w, i, 1, 1);
    w->agents[1].dx = 0.00003L;
    auto back = makeWorld();
    readInto(*back, written(*w));
    EXPECT_EQ(back->agents[1].dx, 0.00003L);
    w->agents[1].dx = std::nanl("");
    readInto(*back, written(*w));
    // NaN is unequal to itself, so EXPECT_EQ would fail even on a correct read.
    EXPECT_TRUE(std::isnan(back->agents[1].dx));
}

TEST(AgentData, SolarBodiesAreStoredUnderRule19Only)
{
    // Rules 18 and 20 border on 19, so a comparison by order instead of equality would show.
    for (int rule : {2, 18, 19, 20}) {
        auto w = makeWorld();
        for (int i = 0; i < 5; ++i)
            place(*w, i, 10 * i, 20 * i, 1, -1);
        w->ruleIndex = rule;
        w->solarBodies[0].x = 100.25L, w->solarBodies[0].y = 90;
        w->solarBodies[1].x = -3.5L, w->solarBodies[1].y = 7e8L;
        w->solarBodies[2].x = 0, w->solarBodies[2].y = 1;
        const std::string text = written(*w);
        SCOPED_TRACE(rule);
        // Four header lines, three bodies and five agents make 12 lines under rule 19, and 9
        // otherwise.
        EXPECT_EQ(lineCount(text), rule == 19 ? 4 + 3 + 5 : 4 + 5);
        if (rule != 19)
            continue;
        // The bodies stand between header and agents, with x and y but no index or velocity. The
        // 45 characters end with the line of agent 0.
        EXPECT_EQ(text.substr(0, 45), "5\n19\n0\n0\n100.25 90\n-3.5 7e+08\n0 1\n0 0 0 1 -1\n");

        auto back = makeWorld();
        readInto(*back, text);
        EXPECT_EQ(back->solarBodies[1].x, -3.5L);
        EXPECT_EQ(back->solarBodies[1].y, 7e8L);
        EXPECT_EQ(back->agents[4].x, 40);
        EXPECT_EQ(back->agents[4].dy, -1);
    }
}

TEST(AgentData, ARandomWorldReadsBackToSixSignificantDigits)
{
    auto w = makeWorld(1920, 1080, 7);
    std::mt19937 rng(11);
    std::uniform_real_distribution<double> mantissa(-10, 10);
    std::uniform_int_distribution<int> exponent(-9, 9);
    // A mantissa within ±10 times a power from -9 to 9 spreads the values over both plain and
    // exponent notation.
    auto any = [&] { return mantissa(rng) * std::pow(10.0L, exponent(rng)); };
    for (int i = 0; i < 700; ++i)
        place(*w, i, any(), any(), any(), any());
    w->ruleIndex = 19;
    w->iteration = 98765;
    w->evolvedAgents = 321;
    for (Agent& b : w->solarBodies)
        b.x = any(), b.y = any();

    const std::string text = written(*w);
    auto back = makeWorld(1920, 1080, 8);
    readInto(*back, text);
    ASSERT_EQ(back->population, 700);
    EXPECT_EQ(back->ruleIndex, 19);
    EXPECT_EQ(back->iteration, 98765);
    EXPECT_EQ(back->evolvedAgents, 321);
    // Rounding to six digits is off by at most 0.000005 on a mantissa of at least 1, hence 5e-6
    // relative to the wanted value; the bound's last digit leaves room for arithmetic error. With
    // <= an exact 0 passes as well.
    auto sixDigits = [](long double got, long double want) {
        return std::fabs(got - want) <= 5.0000001e-6L * std::fabs(want);
    };
    for (int k = 0; k < 3; ++k) {
        EXPECT_TRUE(sixDigits(back->solarBodies[k].x, w->solarBodies[k].x));
        EXPECT_TRUE(sixDigits(back->solarBodies[k].y, w->solarBodies[k].y));
    }
    int off = 0;
    for (int i = 0; i < 700; ++i) {
        const Agent &a = w->agents[i], &b = back->agents[i];
        // Misses are counted, so a broken format gives one failure instead of up to 2800.
        off += !sixDigits(b.x, a.x) + !sixDigits(b.y, a.y) + !sixDigits(b.dx, a.dx) + !sixDigits(b.dy, a.dy);
    }
    EXPECT_EQ(off, 0);
    // A value already rounded to six digits prints as the same text again, so repeated saving does
    // not drift.
    EXPECT_EQ(written(*back), text) << "a reloaded world saves the same file";
}

TEST(AgentData, AFailedReadKeepsItsTargetAndEveryLaterOne)
{
    using Values = std::array<long double, 4>;
    struct Case {
        const char* name;
        std::string text;
        int population, rule, iteration, evolved; // as passed on and read
        std::vector<Values> agents;               // agents 0 to 5 afterwards
        bool complete = false;
    };
    // Agent k starts with 1000 + k, 2000 + k, 3000 + k and 4000 + k. In the expected lists such a
    // number therefore marks a field the read left alone, and shows whose it was.
    const Values m0{1000, 2000, 3000, 4000}, m1{1001, 2001, 3001, 4001}, m2{1002, 2002, 3002, 4002},
        m3{1003, 2003, 3003, 4003}, m4{1004, 2004, 3004, 4004}, m5{1005, 2005, 3005, 4005};
    const std::string head = "3\n2\n120\n6\n";
    // A token counts as a whole or not at all. In "garbled token" agent 1 gets x = 5, then "six"
    // fails: its y, dx and dy stay, and so does agent 2, although its line is well formed.
    // Likewise 0x10 does not pass as 0, nor 6.5x as 6.5. The index must be an integer, but its
    // value is ignored: the last line of "index fields ignored" starts with 9 and fills agent 5.
    const Case cases[] = {
        {"empty", "", 4, 7, 40, 9, {m0, m1, m2, m3, m4, m5}},
        {"complete", head + "0 1 2 3 4\n1 5 6 7 8\n2 9 10 11 12\n", 3, 2, 120, 6,
         {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, m3, m4, m5}, true},
        {"other whitespace", "3\r\n2\t120 6\r\n\r\n0 1 2 3 4\r\n1 5 6 7 8\v2 9 10 11 12", 3, 2, 120, 6,
         {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, m3, m4, m5}, true},
        {"ends within an agent", head + "0 1 2 3 4\n1 5 6\n", 3, 2, 120, 6,
         {{1, 2, 3, 4}, {5, 6, 3001, 4001}, m2, m3, m4, m5}},
        {"garbled token", head + "0 1 2 3 4\n1 5 six 7 8\n2 9 10 11 12\n", 3, 2, 120, 6,
         {{1, 2, 3, 4}, {5, 2001, 3001, 4001}, m2, m3, m4, m5}},
        {"number run into text", head + "0 1 2 3 4\n1 5 6.5x 7 8\n", 3, 2, 120, 6,
         {{1, 2, 3, 4}, {5, 2001, 3001, 4001}, m2, m3, m4, m5}},
        {"NUL inside a token", head + "0 1 2 3 4\n1 5 6" + std::string(1, '\0') + "1 7 8\n", 3, 2, 120, 6,
         {{1, 2, 3, 4}, {5, 2001, 3001, 4001}, m2, m3, m4, m5}},
        {"lines beyond the population", head + "0 1 2 3 4\n1 5 6 7 8\n2 9 10 11 12\n3 13 14 15 16\n", 3, 2, 120,
         6, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, m3, m4, m5}, true},
        {"index fields ignored", "6\n2\n1\n0\n7 0 0 0 0\n7 0 0 0 0\n7 0 0 0 0\n7 0 0 0 0\n7 0 0 0 0\n9 100 200 0.5 -0.25\n",
         6, 2, 1, 0, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}, {100, 200, 0.5, -0.25}}, true},
        {"an index that is no integer", head + "0 1 2 3 4\n1.5 5 6 7 8\n", 3, 2, 120, 6,
         {{1, 2, 3, 4}, m1, m2, m3, m4, m5}},
        {"population over the range", "1000\n2\n1\n0\n0 1 2 3 4\n", 700, 2, 1, 0, {{1, 2, 3, 4}, m1, m2, m3, m4, m5}},
        {"population under the range", "2\n2\n1\n0\n0 1 2 3 4\n1 5 6 7 8\n", 3, 2, 1, 0,
         {{1, 2, 3, 4}, {5, 6, 7, 8}, m2, m3, m4, m5}},
        {"population not an integer", "3.0\n2\n1\n0\n0 1 2 3 4\n", 4, 7, 40, 9, {m0, m1, m2, m3, m4, m5}},
        {"counter beyond int", "3\n2\n99999999999\n0\n0 1 2 3 4\n", 3, 2, 40, 9, {m0, m1, m2, m3, m4, m5}},
        {"signs and exponents", "+3\n-1\n+5\n-0\n0 +1 -2 1e2 -3E-1\n", 3, -1, 5, 0,
         {{1, -2, 100, -0.3L}, m1, m2, m3, m4, m5}},
        {"sign after a plus", "3\n+-2\n", 3, 7, 40, 9, {m0, m1, m2, m3, m4, m5}},
        {"hexadecimal real", head + "0 1 0x10 3 4\n", 3, 2, 120, 6, {{1, 2000, 3000, 4000}, m1, m2, m3, m4, m5}},
        {"real beyond long double", head + "0 1 1e99999 3 4\n", 3, 2, 120, 6,
         {{1, 2000, 3000, 4000}, m1, m2, m3, m4, m5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = makeWorld();
        for (int i = 0; i < 6; ++i)
            place(*w, i, 1000 + i, 2000 + i, 3000 + i, 4000 + i);
        // Set after the loop, because placing agents raises the population too. All four numbers
        // differ from those in the header used above, so a kept value can be told from one read.
        w->population = 4;
        w->ruleIndex = 7;
        w->iteration = 40;
        w->evolvedAgents = 9;
        std::vector<int> passed;
        std::istringstream in(c.text);
        const bool complete = readAgentData(in, *w, [&](int n) {
            passed.push_back(n);
            w->population = n;
        });
        EXPECT_EQ(complete, c.complete);
        // The callback runs exactly once in each case, even on empty text or on 3.0, where the
        // present 4 is passed back. A count outside the range is moved to its nearest end: 1000
        // becomes 700, and 2 becomes 3.
        EXPECT_EQ(passed, std::vector<int>{c.population});
        EXPECT_EQ(w->ruleIndex, c.rule);
        EXPECT_EQ(w->iteration, c.iteration);
        EXPECT_EQ(w->evolvedAgents, c.evolved);
        for (int k = 0; k < 6; ++k) {
            const Agent& a = w->agents[k];
            // The outer parentheses keep the macro from taking the commas inside the braces as
            // separators of its arguments.
            EXPECT_EQ((Values{a.x, a.y, a.dx, a.dy}), c.agents[k]) << "agent " << k;
        }
    }
}

TEST(AgentData, SavingReplacesAFileWholeAndAFailedSaveSaysWhy)
{
    QTemporaryDir dir;
    auto w = makeWorld();
    for (int i = 0; i < 3; ++i)
        place(*w, i, i, i);
    const QString path = dir.filePath("agents.txt");
    {
        QFile old(path);
        ASSERT_TRUE(old.open(QIODevice::WriteOnly));
        // Longer than the text saved over it, so a save that did not drop the old contents would
        // leave x characters at the end.
        old.write(std::string(5000, 'x').c_str());
    }
    const auto modeOf = [](const QString& p) {
        struct stat st {};
        // 01000 lies outside the 0777 mask, so a failed stat matches no expected mode.
        return ::stat(QFile::encodeName(p).constData(), &st) == 0 ? st.st_mode & 0777 : 01000u;
    };
    ::chmod(QFile::encodeName(path).constData(), 0640);
    QString reason;
    ASSERT_TRUE(saveAgentData(*w, path, reason));
    QFile saved(path);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll().toStdString(), written(*w));
    EXPECT_EQ(modeOf(path), 0640u) << "the earlier file's mode stays";

    const QString fresh = dir.filePath("fresh.txt");
    ASSERT_TRUE(saveAgentData(*w, fresh, reason));
    // The mask can be read only by setting another, so 0 stands in for a moment and the old one is
    // put back at once. A file created by another thread in between would get no mask.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(modeOf(fresh), 0666u & ~mask) << "not the private mode of a temporary file";

    // The folder "missing" does not exist, and saving must fail rather than create it.
    EXPECT_FALSE(saveAgentData(*w, dir.filePath("missing/agents.txt"), reason));
    EXPECT_FALSE(reason.isEmpty());
}

TEST(AgentData, OpeningWhatIsNoAgentDataFileLoadsNothingAndSaysWhy)
{
    // QTemporaryDir makes a folder that its owner alone may enter; mode 0755 lets other users
    // reach the files, as the opening under FileAccessAsNobody needs.
    QTemporaryDir dir;
    ::chmod(QFile::encodeName(dir.path()).constData(), 0755);
    // The mode is changed after the text is written, so even a file of mode 0 can be given
    // contents.
    auto fileWith = [&](const char* name, const QByteArray& text, mode_t mode = 0644) {
        QFile f(dir.filePath(name));
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            ADD_FAILURE() << "cannot write " << name;
        f.close();
        ::chmod(QFile::encodeName(f.fileName()).constData(), mode);
        return f.fileName();
    };
    const QString fifo = dir.filePath("pipe");
    ASSERT_EQ(::mkfifo(QFile::encodeName(fifo).constData(), 0644), 0);
    // Taken from strerror at run time, so the comparison does not depend on the system's wording
    // or language.
    const auto osText = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    const QString notAgentData = "Not an agent data file", notRegular = "Not a regular file";

    struct Case {
        const char* name;
        QString path;
        QString reason; // empty when the open succeeds
    };
    // The first number decides whether a file is accepted: partly.txt ends after its rule and
    // still opens, while huge.txt fails because its population does not fit an int.
    const Case cases[] = {
        {"missing", dir.filePath("missing.txt"), osText(ENOENT)},
        {"unreadable", fileWith("unreadable.txt", "3\n2\n0\n0\n", 0), osText(EACCES)},
        {"folder", dir.path(), osText(EISDIR)},
        {"named pipe", fifo, notRegular},
        {"device", "/dev/null", notRegular},
        {"empty", fileWith("empty.txt", ""), notAgentData},
        {"text", fileWith("text.txt", "Dear diary,\n3 agents today\n"), notAgentData},
        {"binary", fileWith("binary", QByteArray("\x7f" "ELF\x02\x01\x01\x00\x00\x00", 10)), notAgentData},
        {"population beyond int", fileWith("huge.txt", "99999999999\n2\n0\n0\n"), notAgentData},
        {"read partly", fileWith("partly.txt", "3\n2\n"), ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto w = makeWorld();
        for (int i = 0; i < 4; ++i)
            place(*w, i, 10 + i, 20 + i, 1, 2);
        w->ruleIndex = 7;
        w->iteration = 40;
        std::vector<int> passed;
        QString reason;
        // Opening a named pipe for reading waits for a writer, so an open that did not look at the
        // file's type first could hang the test; hence the wrapper with the pipe's path.
        const bool opened = notBlockingOn(QFile::encodeName(fifo).toStdString(), [&] {
            // Root may read a file of mode 0, so in a test run as root the unreadable case can
            // give EACCES only with reduced rights.
            FileAccessAsNobody nobody;
            return openAgentData(c.path, *w, [&](int n) { passed.push_back(n); }, reason);
        });
        EXPECT_EQ(opened, c.reason.isEmpty());
        EXPECT_EQ(reason, c.reason);
        if (!opened) {
            // A failed open still calls back once, with the population the world already has.
            EXPECT_EQ(passed, std::vector<int>{4}) << "the unchanged population";
            EXPECT_EQ(w->ruleIndex, 7);
            EXPECT_EQ(w->iteration, 40);
        } else {
            EXPECT_EQ(passed, std::vector<int>{3});
            EXPECT_EQ(w->ruleIndex, 2);
        }
        // This holds for partly.txt too, which has no agent lines.
        EXPECT_EQ(w->agents[0].x, 10);
    }
}
