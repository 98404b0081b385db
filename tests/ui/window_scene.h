#pragma once

#include "ui/unit1.h"

#include <QLocale>

#include <utility>
#include <vector>

/// A window whose live agents stand at the given places, moving right at speed 1.
struct WindowScene {
    explicit WindowScene(std::vector<std::pair<long double, long double>> at)
    {
        w.population = int(at.size());
        for (int i = 0; i < w.population; ++i) {
            Agent& a = w.agents[i];
            a.x = at[i].first;
            a.y = at[i].second;
            a.dx = 1;
            a.dy = 0;
            a.tag = i;
            a.hidden = false;
            a.colour = 0xFFFFFF;
        }
    }
    TForm1 form{QSize(1280, 800), 1u};
    World& w = form.world;
};

/// The default locale, which Qt takes from the environment, replaced for a test's scope.
struct DefaultLocale {
    explicit DefaultLocale(const QLocale& locale) { QLocale::setDefault(locale); }
    ~DefaultLocale() { QLocale::setDefault(saved); }
    const QLocale saved;
};
