#pragma once
// The surface mesh file (.srf): a little-endian data stream of version 11 with 4-byte floats, no
// magic number, beginning with its version. Versions below 1.0 carry no base colours, below 3.0 no
// triangle strips, below 4.0 no linked mesh name. The reader trusts nothing in the file: a file that
// ends early, names a vertex that does not exist or gives a ring more than 12 neighbours is refused
// and the target is not touched.

#include "surfaces/SurfaceMesh.h"

// Longest linked mesh name read from a file (bytes before its terminating 0).
inline constexpr int maxLinkedMeshName = 4096;

// Reads `fileName` into `mesh` (only on success; otherwise mesh is unchanged). The mesh keeps its
// base colours for a file older than 1.0. A negative surface type ends the file: the mesh then
// holds only that type. On success the mesh's render state is reset, FileColors copies the colour
// codes, the normals are recomputed and a linked mesh named by the file (or found by its name in
// the surface file's folder) is read.
SurfaceFileResult readSurfaceFile(const QString& fileName, SurfaceMesh& mesh);

// Reads the vertex positions of the linked mesh `fileName` into `mesh`. quiet: no message when it
// cannot be opened. On failure the mesh has no linked positions.
SurfaceFileResult readLinkedMesh(const QString& fileName, SurfaceMesh& mesh, bool quiet);

// Writes a version 3.0 file; a mesh of a type other than 0 gives a file with the version only.
// Nothing is replaced unless the whole file was written.
SurfaceFileResult writeSurfaceFile(const QString& fileName, const SurfaceMesh& mesh);

// Unit vertex normals from the neighbour rings (triangle meshes) or the grid neighbours. A visible
// vertex without a usable pair of visible neighbours gets the normal (0, 0, 0) and is hidden.
void computeMeshNormals(SurfaceMesh& mesh);
