#pragma once
// The run volume a scanner reader fills, or null when the document holds no such volume (the
// waits run the event loop, and the document may have changed meanwhile).
#include "app/document/QtMendrelDoc.h"

inline unsigned short* scannerRunVolume(const QtMendrelDoc& doc, int volume) {
    return doc.volumeData && volume >= 0 && volume < doc.NrOfVolumes ? doc.volumeData[volume] : nullptr;
}
