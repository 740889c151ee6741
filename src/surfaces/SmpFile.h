#pragma once
// The surface-map file (.smp): a little-endian data stream of version 11, int16 version (2 as
// written; 1 lacks the switches, colours and factor), the vertex count, the maps' count, type and
// lags, the surface file's name and per map its settings, name and one float per vertex. A file is
// read whole and checked before the mesh's maps change; a refused file leaves them as they were.

#include "surfaces/SurfaceMesh.h"

// Replaces the mesh's maps by those of the file.
SurfaceFileResult loadSurfaceMaps(const QString& fileName, SurfaceMesh& mesh);
// Appends the maps of the file; they must be of the set's statistical type.
SurfaceFileResult addSurfaceMaps(const QString& fileName, SurfaceMesh& mesh);
// Writes the mesh's maps as version 2; false without maps. SMPFileName becomes fileName.
SurfaceFileResult saveSurfaceMaps(const QString& fileName, SurfaceMesh& mesh);
