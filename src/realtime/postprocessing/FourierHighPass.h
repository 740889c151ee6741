#pragma once
// Temporal high-pass filtering of a stored run: every voxel's time course is fitted with sine and
// cosine pairs of 1 .. c cycles over the run, a linear trend and a constant; the residual plus the
// voxel's mean is written back.

#include <QByteArray>
#include <QtGlobal>

#include <vector>

// The design: N rows, 2c + 2 columns (sin and cos of k cycles for k = 1..c, the trend from -1 to 1,
// the constant), row-major. Needs N >= 2.
std::vector<float> fourierDesign(int nrOfVolumes, int cycles);

// The design as text, one line per row, each value "%8.6f " and the line ended by "\n".
QByteArray fourierDesignText(const std::vector<float>& design, int nrOfVolumes, int cycles);

// Filters volumes[0 .. nrOfVolumes-1] (voxelsPerVolume samples each, read as signed 16-bit) in place:
// results limited to 0..32767; a constant time course becomes 0. Needs nrOfVolumes >= 2.
void fourierHighPassFilter(unsigned short* const* volumes, int nrOfVolumes, qint64 voxelsPerVolume, int cycles);
