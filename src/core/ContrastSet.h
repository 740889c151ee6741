#pragma once
// The contrasts of a run: integer weightings of the contrast values, named, coloured and selected.
// One record for the document (its base), the contrast file's content and the explicit contrasts of
// a real-time protocol header.

#include <QString>
#include <QStringList>
#include <QVector>

struct ContrastSet {
    int NrOfContrasts = 0;
    QStringList ContrastNames;
    QVector<int> contrastValues;  // NrOfContrasts x NrOfValues, contrast after contrast
    QVector<int> contrastWeights; // NrOfContrasts x predictors, contrast after contrast
    int NrOfValues = 0;
    QStringList contrastValueNames;
    QVector<int> valueColorR, valueColorG, valueColorB;
    QVector<int> contrastSelected; // 0 not shown, 1 positive, 2 negative, 3 both
    QVector<int> contrastUsable;
    QVector<int> contrastColorR, contrastColorG, contrastColorB;
};

// Takes the contrasts themselves (count, names, values, selection, colours) from a file or a
// protocol header; the values' names and colours, the predictor weights and the usable flags stay.
inline void takeContrastEntries(ContrastSet& into, const ContrastSet& from) {
    into.NrOfContrasts = from.NrOfContrasts;
    into.ContrastNames = from.ContrastNames;
    into.contrastValues = from.contrastValues;
    into.contrastSelected = from.contrastSelected;
    into.contrastColorR = from.contrastColorR;
    into.contrastColorG = from.contrastColorG;
    into.contrastColorB = from.contrastColorB;
}
