/*
 * Checks that a window's population can be saved to a text file and opened again, and what an
 * unusable file does. Each test sets the answer a dialog will give and clicks a button; the window
 * then calls the fixture's lambdas, which record the dialog's arguments or the error shown. The
 * file holds a header of population, rule, iteration and evolved count, then number, x, y, dx and
 * dy for each agent. Opening ends with one simulation step, even when nothing was loaded, so
 * expected positions and iterations lie one step past the file's.
 */
#include "platform/file_access.h"
#include "ui/unit1.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <gtest/gtest.h>
#include <vector>

namespace {

/// The window with both file dialogs answered by the test.
class AgentFile : public ::testing::Test {
protected:
    // The lambdas read the answers when they are called, so a test may change an answer between
    // two clicks. An unset answer stands for a cancelled dialog.
    AgentFile()
    {
        form.dialogs.saveFile = [this](const QString& title, const QString& ext, const QString& filter) {
            asked = {title, ext, filter};
            return saveAnswer;
        };
        form.dialogs.openFile = [this](const QString& ext, const QString& filter, const QString& initialName) {
            asked = {ext, filter, initialName};
            return openAnswer;
        };
        form.dialogs.showError = [this](const QString& message) { errors << message; };
    }

    QString fileWith(const QByteArray& text)
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly) || f.write(text) != text.size())
            ADD_FAILURE() << "cannot write the test's file";
        return path;
    }

    QByteArray fileText()
    {
        QFile f(path);
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("(unreadable)");
    }

    TForm1 form{QSize(640, 480), 5u};
    World& w = form.world;
    QTemporaryDir dir;
    QString path = dir.filePath("agents.txt");
    std::optional<QString> saveAnswer, openAnswer;
    QStringList asked, errors;
};

/// Five agents under rule 0, which leaves velocities alone, so one step moves each by (dx, dy).
const QByteArray fiveAgents = "5\n0\n40\n3\n"
                              "0 100 100 1 0.5\n1 200 100 -1 0\n2 300 200 0 2\n3 50.5 60.25 0.25 0\n4 10 400 0 -3\n";
// Agent 0 goes from (100, 100) by (1, 0.5) to (101, 100.5), and agent 4 from y 400 by -3 to 397.
// These fractions are exact in binary, so the tests can compare with equality.
const std::array<std::array<long double, 2>, 5> fiveAfterOneStep{
    {{101, 100.5L}, {199, 100}, {300, 202}, {50.75L, 60.25L}, {10, 397}}};

} // namespace

TEST_F(AgentFile, SaveWritesTheLiveAgentsOnlyWhenAFileIsChosen)
{
    form.TrackBarPopulation->setPosition(3);
    form.ButtonStep->click();
    form.ButtonSavePopulation->click();
    EXPECT_EQ(asked, QStringList({"Save Agent Data", ".txt", "Text|*.txt"}));
    EXPECT_FALSE(QFile::exists(path));

    const Agent before = w.agents[1];
    saveAnswer = path;
    form.ButtonSavePopulation->click();
    const QList<QByteArray> lines = fileText().split('\n');
    // Splitting after the last line break leaves an empty eighth piece. This is an assertion
    // because the lines are indexed next.
    ASSERT_EQ(lines.size(), 4 + 3 + 1) << "three agent lines, each ending in a line break";
    EXPECT_EQ(lines.mid(0, 4), QList<QByteArray>({"3", "2", "1", "0"}));
    EXPECT_TRUE(lines[5].startsWith("1 ")) << lines[5].toStdString();
    EXPECT_TRUE(errors.isEmpty());
    EXPECT_EQ(w.iteration, 1) << "saving leaves the world alone";
    EXPECT_EQ(w.agents[1].x, before.x);
}

// Case 5 finds the slider already at the file's population, so the file's iteration 40 and evolved
// count 3 survive and the step makes them 41 and 3. Case 300 has to move the slider, which resets
// both to 0, and the step makes them 1 and 0. The agents come from the file either way.
TEST_F(AgentFile, OpenKeepsTheCountersOnlyWhenThePopulationStaysThenSteps)
{
    struct Case {
        int sliderBefore;
        int iteration, evolved; // after the open's step
    };
    for (const Case c : {Case{5, 41, 3}, Case{300, 1, 0}}) {
        SCOPED_TRACE(c.sliderBefore);
        form.TrackBarPopulation->setPosition(c.sliderBefore);
        openAnswer = fileWith(fiveAgents);
        form.ButtonOpenPopulation->click();
        EXPECT_EQ(asked, QStringList({".txt", "Text|*.txt", "*.txt"}));
        EXPECT_EQ(w.population, 5);
        EXPECT_EQ(form.TrackBarPopulation->position(), 5);
        EXPECT_EQ(form.EditPop->text(), "5");
        EXPECT_EQ(w.iteration, c.iteration);
        EXPECT_EQ(w.evolvedAgents, c.evolved);
        EXPECT_EQ(form.EditIterations->text(), QString::number(c.iteration));
        EXPECT_EQ(w.ruleIndex, 0);
        EXPECT_EQ(form.RadioGroupRules->itemIndex(), 2) << "the selector keeps its item, the presets stay";
        for (int k = 0; k < 5; ++k) {
            EXPECT_EQ(w.agents[k].x, fiveAfterOneStep[k][0]) << k;
            EXPECT_EQ(w.agents[k].y, fiveAfterOneStep[k][1]) << k;
        }
        EXPECT_EQ(form.PaintBox1->grab().toImage().convertToFormat(w.frameBitmap.image().format()),
                  w.frameBitmap.image());
        // The open left rule 0 in the world while the selector still shows item 2. Selecting item
        // 2 directly would be no change and run no handler, so the detour through item 0 restores
        // rule 2 for the next case.
        form.RadioGroupRules->setItemIndex(0);
        form.RadioGroupRules->setItemIndex(2);
    }
}

// A population of 1000 is cut to 700 and one of 2 is raised to 3, although the files list no agent
// and one agent. The iteration is 1 in both, from 0 plus the open's step.
TEST_F(AgentFile, AnOpenedPopulationIsLimitedToTheSlidersRange)
{
    for (const auto& [text, population] :
         std::vector<std::pair<QByteArray, int>>{{"1000\n2\n0\n0\n", 700}, {"2\n2\n0\n0\n0 1 2 3 4\n", 3}}) {
        openAnswer = fileWith(text);
        form.ButtonOpenPopulation->click();
        EXPECT_EQ(w.population, population);
        EXPECT_EQ(form.TrackBarPopulation->position(), population);
        EXPECT_EQ(form.EditPop->text(), QString::number(population));
        EXPECT_EQ(w.iteration, 1);
    }
    EXPECT_TRUE(errors.isEmpty()) << "a file that reads partly is no failure";
}

TEST_F(AgentFile, AnOpenThatLoadsNothingSaysWhyAndStillStepsAndRedraws)
{
    const QString missing = dir.filePath("none.txt"), garbage = dir.filePath("garbage.txt");
    struct Case {
        std::optional<QString> answer;
        QByteArray text; // written to the answer, unless empty
        QString error;   // the message shown, if any
    };
    const auto osText = [](int error) { return QString::fromLocal8Bit(std::strerror(error)); };
    const auto message = [](const QString& file, const QString& reason) {
        return QString("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(file), reason);
    };
    // In turn: a cancelled dialog, a file that does not exist, a directory, text that is no agent
    // file, and bytes that begin with a zero. The last needs its explicit length, because a
    // QByteArray made from a plain C string ends at the first zero byte and would be empty here.
    const Case cases[] = {
        {std::nullopt, "", ""},
        {missing, "", message(missing, osText(ENOENT))},
        {dir.path(), "", message(dir.path(), osText(EISDIR))},
        {garbage, "<html>five agents</html>", message(garbage, "Not an agent data file")},
        {garbage, QByteArray("\0\1\2\3 5\n", 6), message(garbage, "Not an agent data file")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.answer.value_or("cancelled").toStdString() + " " + c.text.toStdString());
        form.TrackBarPopulation->setPosition(3);
        // The reset and two steps make the iteration 2, so the 3 expected below means that the
        // open took its own step but neither reset nor loaded the counters.
        form.ButtonResetClick();
        const int agentsBefore = w.population;
        form.ButtonStep->click();
        form.ButtonStep->click();
        // A stray mark that only a full redraw takes away.
        Canvas& canvas = w.frameBitmap.canvas();
        canvas.brushColour = canvas.penColour = 0xFFFFFF;
        canvas.rectangle(0, 0, 640, 480);
        const int x0 = truncToInt(w.agents[0].x);
        if (!c.text.isEmpty()) {
            QFile f(*c.answer);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(c.text);
        }

        errors.clear();
        openAnswer = c.answer;
        form.ButtonOpenPopulation->click();
        EXPECT_EQ(errors, c.error.isEmpty() ? QStringList() : QStringList{c.error});
        EXPECT_EQ(w.iteration, 3) << "no reset, one step";
        EXPECT_EQ(w.population, agentsBefore);
        EXPECT_EQ(w.ruleIndex, 2);
        EXPECT_NEAR(truncToInt(w.agents[0].x), x0, 2);
        EXPECT_EQ(w.frameBitmap.pixel(0, 0), 0u);
        EXPECT_EQ(w.frameBitmap.pixel(639, 479), 0u);
        EXPECT_EQ(form.PaintBox1->grab().toImage().convertToFormat(w.frameBitmap.image().format()),
                  w.frameBitmap.image());
    }
}

TEST_F(AgentFile, ARuleIndexBeyondTheRulesIsKeptAndHarmsNothing)
{
    form.TrackBarPopulation->setPosition(5);
    for (int rule : {22, 99, -1, -2147483647 - 1}) {
        SCOPED_TRACE(rule);
        QByteArray text = fiveAgents;
        // Only the header has a 5 followed by a line holding just 0, so nothing but the rule is
        // replaced; for 99 the file starts 5, 99, 40, 3.
        text.replace("5\n0\n", "5\n" + QByteArray::number(rule) + "\n");
        openAnswer = fileWith(text);
        form.ButtonOpenPopulation->click();
        EXPECT_EQ(w.ruleIndex, rule);
        EXPECT_EQ(w.iteration, 41);
        EXPECT_EQ(w.agents[4].y, 397) << "no rule steers";
        EXPECT_EQ(form.RadioGroupRules->itemIndex(), 2);
        EXPECT_EQ(form.Label5->text(), "Independence");
        form.ButtonStep->click();
        form.ButtonSavePopulation->click();
        form.RadioGroupRules->setItemIndex(19);
        EXPECT_EQ(w.ruleIndex, 19);
        form.ButtonStep->click();
        form.RadioGroupRules->setItemIndex(2);
    }
}

TEST_F(AgentFile, ASavedWorldOpensAgainAfterThePopulationChanged)
{
    form.TrackBarPopulation->setPosition(40);
    form.RadioGroupRules->setItemIndex(0);
    for (int i = 0; i < 7; ++i)
        form.ButtonStep->click();
    std::vector<Agent> saved(w.agents.begin(), w.agents.begin() + 40);
    saveAnswer = openAnswer = path;
    form.ButtonSavePopulation->click();

    // Makes the open change the population, so the iteration restarts from 0 instead of the saved
    // 7 and reads 1 after the step.
    form.TrackBarPopulation->setPosition(200);
    form.ButtonOpenPopulation->click();
    ASSERT_EQ(w.population, 40);
    EXPECT_EQ(w.iteration, 1);
    int off = 0;
    for (int k = 0; k < 40; ++k) {
        // Where one step under rule 0 takes the saved agent, to the file's 6 digits;
        // the toroidal field may have wrapped it.
        const long double x = std::fmod(saved[k].x + saved[k].dx + 640, 640);
        // Adding the field's height first handles a negative sum, because fmod keeps the sign: -2
        // becomes 478, and 482 becomes 2.
        const long double y = std::fmod(saved[k].y + saved[k].dy + 480, 480);
        off += std::fabs(w.agents[k].x - x) > 0.01L || std::fabs(w.agents[k].y - y) > 0.01L;
        // Velocity is compared relatively, since rounding to 6 significant digits changes a value
        // by at most 5 parts in a million. Failures are counted, so many bad agents give one
        // message.
        off += std::fabs(w.agents[k].dx - saved[k].dx) > 1e-5L * std::fabs(saved[k].dx);
    }
    EXPECT_EQ(off, 0);
}

TEST_F(AgentFile, AFailedSaveSaysSoAndLeavesTheEarlierFile)
{
    saveAnswer = dir.filePath("missing/agents.txt");
    form.ButtonSavePopulation->click();
    ASSERT_EQ(errors.size(), 1);
    EXPECT_TRUE(errors[0].contains(QDir::toNativeSeparators(*saveAnswer))) << errors[0].toStdString();

    // A disk that fills up halfway through the save, played by a file size limit.
    fileWith("earlier file\n");
    saveAnswer = path;
    {
        // The block ends this object before the checks. Its 1000 bytes have to be fewer than the
        // whole save needs, or the save would succeed.
        FileSizeLimit limit(1000);
        form.ButtonSavePopulation->click();
    }

    ASSERT_EQ(errors.size(), 2);
    EXPECT_TRUE(errors[1].contains(QDir::toNativeSeparators(path))) << errors[1].toStdString();
    EXPECT_EQ(fileText(), "earlier file\n");
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), QStringList({"agents.txt"})) << "no temporary file left";
}
