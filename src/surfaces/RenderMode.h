#pragma once
// The fill and shading a mesh's render mode asks for.

#include "surfaces/SurfaceScene.h"

// Modulo 100: 1 smooth faces, 2 lines (shading kept), 3 flat faces, 4 points (shading kept); other
// values change nothing. The transparency offset of 100 does not matter here.
void applyRenderMode(SceneStyle& style, int32_t renderMode);
