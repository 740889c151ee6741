#pragma once
// The stimulation protocols of the simulated task runs: PRT text in volumes, each condition a list
// of 1-based (first, last) volume blocks, laid out as the protocol editor writes them.

#include <QByteArray>
#include <QString>

#include <utility>
#include <vector>

struct PrtTestCondition {
    QByteArray name;
    std::vector<std::pair<int, int>> blocks;
    QByteArray color; // "R G B"
};

inline QByteArray volumesPrtText(const QByteArray& experiment, const std::vector<PrtTestCondition>& conditions) {
    QByteArray text = "FileVersion:        2\n\nResolutionOfTime:   Volumes\n\nExperiment:         " + experiment +
                      "\n\nBackgroundColor:    0 0 0\nTextColor:          255 255 255\n\n"
                      "TimeCourseColor:    255 255 255\nTimeCourseThick:    3\n"
                      "ReferenceFuncColor: 0 0 80\nReferenceFuncThick: 3\n\n"
                      "NrOfConditions:  " +
                      QByteArray::number(qsizetype(conditions.size())) + "\n";
    for (const PrtTestCondition& condition : conditions) {
        text += "\n" + condition.name + "\n" + QByteArray::number(qsizetype(condition.blocks.size())) + "\n";
        for (const auto& [first, last] : condition.blocks)
            text += QString::asprintf("%4d %4d\n", first, last).toLatin1();
        text += "Color: " + condition.color + "\n";
    }
    return text;
}

// Rest in grey and one task condition in orange.
inline QByteArray restAndTaskPrtText(const QByteArray& experiment, const std::vector<std::pair<int, int>>& restBlocks,
                                     const QByteArray& taskName, const std::vector<std::pair<int, int>>& taskBlocks) {
    return volumesPrtText(experiment, {{"Rest", restBlocks, "160 160 160"}, {taskName, taskBlocks, "255 80 40"}});
}
