#include "ui/unit1.h"

#include "engine/step.h"
#include "files/agent_data.h"

#include <QDir>

void TForm1::ButtonSavePopulationClick()
{
    const std::optional<QString> path = dialogs.saveFile("Save Agent Data", ".txt", "Text|*.txt");
    if (!path)
        return;
    QString reason;
    if (!saveAgentData(world, *path, reason))
        dialogs.showError(QString("Cannot save file \"%1\". %2").arg(QDir::toNativeSeparators(*path), reason));
}

void TForm1::ButtonOpenPopulationClick()
{
    if (const std::optional<QString> path = dialogs.openFile(".txt", "Text|*.txt", "*.txt")) {
        redrawAll();
        // Through the slider, as a hand on it would: a new population resets the world
        // before the agents are read, and the same one keeps the counters just read.
        QString reason;
        if (!openAgentData(
                *path, world, [this](int population) { TrackBarPopulation->setPosition(population); }, reason,
                TrackBarPopulation->max()))
            dialogs.showError(QString("Cannot open file \"%1\". %2").arg(QDir::toNativeSeparators(*path), reason));
    }
    step(world, *this);
    redrawAll();
}
