/*
 * Checks the launch controls and the timed show that operates them. The first tests change the
 * velocity slider, its number box or the launch buttons and read the resulting speed and agent
 * state. The show tests first choose a generator seed that leads to a known scenario and launch
 * site, then fire the timer's handler and compare the controls with the world. Velocities are
 * whole numbers on the slider and thousandths of that in the world.
 */
#include "ui/window_scene.h"

#include "engine/launches.h"

#include <QTest>
#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace {

struct LaunchScene : WindowScene {
    LaunchScene() : WindowScene({{100, 100}, {200, 100}, {300, 100}})
    {
        // Replaces the error dialog, which would otherwise wait for an answer, with a list the
        // tests can read. The lambda holds this scene's address, so the scene must stay where it
        // was built.
        form.dialogs.showError = [this](const QString& m) { errors << m; };
    }
    QStringList errors;
};

TEST(LaunchPanel, SliderAndNumberBoxKeepInStep)
{
    struct Case {
        std::function<void(TForm1&)> change;
        int position;
        const char* box;
        long double speed;
        const char* error;
    };
    // Speed is the position divided by 1000, so 250 gives 0.25. A number above the range is cut to
    // 5000 and written back to the box. Text that is no integer, or too large for an int, leaves
    // the slider at 1500 and the text as typed, and reports one error.
    const Case cases[] = {
        {[](TForm1& f) { f.TrackBarLaunchVelocity->setPosition(1); }, 1, "1", 0.001L, nullptr},
        {[](TForm1& f) { f.TrackBarLaunchVelocity->setPosition(5000); }, 5000, "5000", 5, nullptr},
        {[](TForm1& f) { f.EditLaunchVelocity->setText("250"); }, 250, "250", 0.25L, nullptr},
        {[](TForm1& f) { f.EditLaunchVelocity->setText("9000"); }, 5000, "5000", 5, nullptr},
        {[](TForm1& f) { f.EditLaunchVelocity->setText(""); }, 1500, "", 1.5L,
         "'' is not a valid integer value"},
        {[](TForm1& f) { f.EditLaunchVelocity->setText("99999999999"); }, 1500, "99999999999", 1.5L,
         "'99999999999' is not a valid integer value"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.box);
        LaunchScene s;
        c.change(s.form);
        EXPECT_EQ(s.form.TrackBarLaunchVelocity->position(), c.position);
        EXPECT_EQ(s.w.launchVelocitySetting, c.position);
        EXPECT_EQ(s.form.EditLaunchVelocity->text().toStdString(), c.box);
        // Compared as double, so that a difference in the last bits of a long double does not
        // count.
        EXPECT_EQ(double(s.w.launchSpeed), double(c.speed));
        if (c.error) {
            ASSERT_EQ(s.errors.size(), 1);
            EXPECT_EQ(s.errors[0].toStdString(), c.error);
        } else {
            EXPECT_TRUE(s.errors.isEmpty()) << s.errors.join('\n').toStdString();
        }
    }
}

TEST(LaunchPanel, ButtonsLaunchFromTheirSitesAtTheSliderSpeed)
{
    struct Case {
        // A pointer to member, so the table can name a button before any form exists.
        Button* TForm1::*button;
        int body; // solar body, or -1 for the radius
        long double ring;
    };
    const Case cases[] = {{&TForm1::ButtonLaunchAsteroidsFromMars, 1, 10},
                          {&TForm1::ButtonLaunchAsteroidsFromJupiter, 2, 20},
                          {&TForm1::ButtonLaunchAsteroidsFromRadius, -1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        LaunchScene s;
        // Makes the expected colour clock 90 / 3 + 400 = 430, which a launch that ignored the
        // iteration would miss.
        s.w.iteration = 90;
        s.form.TrackBarLaunchVelocity->setPosition(2000);
        QTest::mouseClick(s.form.*c.button, Qt::LeftButton);
        const Agent& a = s.w.agents[0];
        if (c.body > 0) {
            EXPECT_EQ(a.x, s.w.solarBodies[c.body].x + c.ring);
            EXPECT_EQ(a.y, s.w.solarBodies[c.body].y);
            // A slider at 2000 is a speed of 2, and a launch from a body goes at four times that.
            // From the radius, agent 0 gets the plain speed leftwards, -2.
            EXPECT_EQ(a.dx, 8);
        } else {
            EXPECT_EQ(a.x, s.w.fieldCentreX);
            EXPECT_EQ(a.y, s.w.fieldCentreY + 50);
            EXPECT_EQ(a.dx, -2);
        }
        EXPECT_EQ(a.dy, 0);
        EXPECT_EQ(a.prevX, a.x);
        EXPECT_EQ(s.w.colourClock, 90 / 3 + 400);
    }
}

/// Seeds the window's generator so that the show's first draws give scenario s and site l.
void seedShow(TForm1& form, int scenario, int site)
{
    // A separate world makes the trial draws, so the search uses up none of the form's own.
    auto scratch = std::make_unique<World>();
    // Has no upper bound: scenario must be 0 to 3 and site 0 to 2, or no seed ever matches. The
    // draws repeat the show's order and ranges, including the one of 8 whose result is dropped,
    // since leaving it out would shift the site's draw.
    for (unsigned seed = 1;; ++seed) {
        scratch->rng.seed(seed);
        const int s = random(*scratch, 4);
        random(*scratch, 8);
        if (s == scenario && random(*scratch, 3) == site) {
            form.world.rng.seed(seed);
            return;
        }
    }
}

// The world reference binds to the form's member, so form has to be declared before w.
struct Show : testing::Test {
    TForm1 form{QSize(1280, 800), 11u};
    World& w = form.world;
    // Goes before seedShow, so that none of these changes can use up seeded draws. Colour item 0
    // is not one the show picks, which makes its choice visible.
    void ready()
    {
        // At 700 agents the show resets nothing, so its draws come straight from the seed.
        form.TrackBarPopulation->setPosition(700);
        form.RadioGroupColor->setItemIndex(0);
    }
    void expectShowSettings()
    {
        EXPECT_EQ(form.RadioGroupSpace->itemIndex(), 2);
        EXPECT_EQ(w.spaceMode, 2);
        EXPECT_EQ(w.population, 700);
        // Targets form a closed ring: agent i seeks i + 1, and the last, 699, seeks 0.
        EXPECT_EQ(w.agents[0].target, 1);
        EXPECT_EQ(w.agents[698].target, 699);
        EXPECT_EQ(w.agents[699].target, 0);
        const int item = form.RadioGroupColor->itemIndex();
        EXPECT_TRUE(item == 1 || item == 2 || item == 3 || item == 4 || item == 7 || item == 8 || item == 12 ||
                    item == 13)
            << item;
        EXPECT_EQ(w.colourMode, item);
    }
};

TEST_F(Show, TimerIsOffAtStartAndRunsTheShowWhenItFires)
{
    EXPECT_FALSE(form.TimerOrbits.enabled());
    EXPECT_EQ(form.TimerOrbits.interval(), 45000);
    ASSERT_TRUE(form.TimerOrbits.onTimer);
    // Called directly instead of waiting 45 seconds. Neither the population nor the seed is
    // prepared here, so the show has to set 700 agents itself and any of its four rules may come
    // up.
    form.TimerOrbits.onTimer();
    expectShowSettings();
    const int rule = form.RadioGroupRules->itemIndex();
    EXPECT_TRUE(rule == 6 || rule == 18 || rule == 19 || rule == 20) << rule;
    EXPECT_EQ(w.ruleIndex, rule);
}

TEST_F(Show, SeekScenarioLaunchesFromMarsAndSeeksTheNextAgent)
{
    ready();
    // Scenario 0 is the seek and site 0 is Mars.
    seedShow(form, 0, 0);
    form.TimerOrbitsTimer();
    expectShowSettings();
    EXPECT_EQ(w.ruleIndex, 6);
    EXPECT_EQ(form.Label5->text(), "Independence");
    const int independence = form.TrackBarIndependence->position();
    EXPECT_TRUE(independence == 500 || independence == 600 || independence == 700 || independence == 800)
        << independence;
    EXPECT_EQ(w.independence, independence);
    EXPECT_EQ(form.TrackBarLaunchVelocity->position(), 1500);
    EXPECT_EQ(w.agents[0].x, w.solarBodies[1].x + 10);
    // Four times the speed of 1.5 that the slider's 1500 stands for.
    EXPECT_EQ(w.agents[0].dx, 6);
}

TEST_F(Show, SeekScenarioFromTheRadiusFallsThroughToAnOrbit)
{
    ready();
    // Site 2 is the radius, from which the seek scenario does not launch.
    seedShow(form, 0, 2);
    form.TimerOrbitsTimer();
    expectShowSettings();
    const int rule = w.ruleIndex;
    ASSERT_TRUE(rule == 18 || rule == 19 || rule == 20) << rule;
    EXPECT_EQ(form.RadioGroupRules->itemIndex(), rule);
    // The orbit's presets replaced the seek scenario's independence.
    EXPECT_EQ(form.TrackBarIndependence->position(), 1000);
    EXPECT_EQ(form.Label5->text(), "Gravitation");
    const int velocity = rule == 18 ? 1400 : rule == 19 ? 400 : 1600;
    EXPECT_EQ(form.TrackBarLaunchVelocity->position(), velocity);
    // The first, middle and last agents stand for the line: they start 50 below the centre and
    // spread downwards, so agent 350 is a further half of fieldCentreY down. Under rule 18 they
    // move at -1400 * 0.001 = -1.4.
    for (int i : {0, 350, 699}) {
        EXPECT_EQ(w.agents[i].x, w.fieldCentreX) << i;
        EXPECT_EQ(w.agents[i].y, w.fieldCentreY + 50 + (long double)i / 700 * w.fieldCentreY) << i;
        EXPECT_EQ(double(w.agents[i].dx), -velocity * 0.001) << i;
    }
}

} // namespace
