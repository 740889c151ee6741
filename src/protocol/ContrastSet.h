#pragma once
// The document's contrasts: one value per declared condition for each contrast.

#include <QList>
#include <QString>
#include <QStringList>

struct ContrastSet {
    int nrOfValues = 0; // contrast values: one per declared condition
    QStringList valueNames;
    QList<int> valueColorR, valueColorG, valueColorB;

    int nrOfContrasts = 0;
    QList<int> values; // nrOfContrasts x nrOfValues, stored contrast by contrast
    QStringList names;
    QList<int> selected;
    QList<int> colorR, colorG, colorB;

    int value(int contrast, int valueIndex) const { return values[contrast * nrOfValues + valueIndex]; }
};
