/*
 * Launches asteroids, either from a button or from the timed orbit show, and keeps the launch
 * velocity in step between slider, text field and world. The slider's handler is the one place
 * here that derives the launch speed, so typed and planned velocities both go through the slider.
 */
#include "ui/unit1.h"

#include "engine/collective.h"
#include "engine/launches.h"

namespace {

/// Sets the launch velocity through its slider, so that `launchSpeed` follows, then launches.
void launchWith(TForm1& f, int velocity, LaunchSite site)
{
    f.TrackBarLaunchVelocity->setPosition(velocity);
    launchAsteroids(f.world, f, site);
}

} // namespace

void TForm1::ButtonLaunchAsteroidsFromMarsClick() { launchAsteroidsFromMars(world, *this); }
void TForm1::ButtonLaunchAsteroidsFromJupiterClick() { launchAsteroidsFromJupiter(world, *this); }
void TForm1::ButtonLaunchAsteroidsFromRadiusClick() { launchAsteroidsFromRadius(world, *this); }

void TForm1::TrackBarLaunchVelocityChange()
{
    world.launchVelocitySetting = TrackBarLaunchVelocity->position();
    EditLaunchVelocity->setText(intText(world.launchVelocitySetting));
    // Thousandths again: position 2500 launches at 2.5.
    world.launchSpeed = world.launchVelocitySetting * 0.001;
}

void TForm1::EditLaunchVelocityChange()
{
    const QString text = EditLaunchVelocity->text();
    bool ok = false;
    // Empty text, trailing letters or a number too large for an int all clear ok, and the stored
    // setting then stays unchanged.
    const int value = text.toInt(&ok, 10);
    if (!ok) {
        dialogs.showError(QString("'%1' is not a valid integer value").arg(text));
        return;
    }
    world.launchVelocitySetting = value;
    TrackBarLaunchVelocity->setPosition(value);
}

void TForm1::TimerOrbitsTimer()
{
    RadioGroupSpace->setItemIndex(2);
    // Before followNext, since a new population resets the world.
    TrackBarPopulation->setPosition(700);
    followNext(world);
    // Every draw is made here, in the show's order: none of the control changes below draws.
    const OrbitShow show = planOrbitShow([this](int n) { return random(world, n); });
    RadioGroupColor->setItemIndex(show.colourItem);
    if (show.seekFirst) {
        if (show.seekLaunches)
            launchWith(*this, show.velocity, show.site);
        TrackBarIndependence->setPosition(show.independence);
        RadioGroupRules->setItemIndex(6);
    }
    // Rule 6 was the seeking round itself. For another rule, a show with seekFirst and
    // seekLaunches launches twice in one tick, with the same velocity and site.
    if (show.rule != 6) {
        launchWith(*this, show.velocity, show.site);
        RadioGroupRules->setItemIndex(show.rule);
    }
}
