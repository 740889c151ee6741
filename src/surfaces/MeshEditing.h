#pragma once
// Edits of whole meshes in the 3-D view's table: merging all meshes into one, and one step of
// colour undo.

#include "surfaces/SurfaceMesh.h"

// One triangle mesh holding every mesh of `meshes[0 .. count)` in slot order: positions, normals and
// colour codes appended, ring, triangle and strip indices raised by the vertices before them (strip
// ends stay). Strips are kept only when every mesh has them. Centre and base colours are those of the
// first mesh; the result is shown, has no maps, linked mesh or undo colours.
SurfaceMesh mergedMesh(const SurfaceMesh* meshes, int count);

// True when no colour code is negative.
bool hasNoHiddenVertices(const SurfaceMesh& mesh);

void saveUndoColours(SurfaceMesh& mesh);
// Restores the saved codes when there are any; NoHiddenVertices is recomputed in any case.
void restoreUndoColours(SurfaceMesh& mesh);
