#pragma once
// The scene emitter on a compatibility-profile GL context: each call is the fixed-pipeline call
// of the same name.

#include "surfaces/SurfaceScene.h"

class QOpenGLFunctions_2_1;

class GlSceneEmitter final : public SceneEmitter {
public:
    // blendDestination: the GL blend factor of transparent meshes' destination.
    GlSceneEmitter(QOpenGLFunctions_2_1& gl, unsigned blendDestination) : gl(gl), blendDestination(blendDestination) {}
    void setLighting(bool on) override;
    void setLights(const Light& light0, const Light& light1) override;
    void setPolygonStyle(Fill fill, bool smooth) override;
    void setBackFaceCulling(bool on) override;
    void setBaseMaterial() override;
    void setDiffuse(const SceneColour& colour) override;
    void setTransparent(bool on) override;
    void pushMatrix() override;
    void popMatrix() override;
    void scale(float s) override;
    void translate(float x, float y, float z) override;
    void rotate(float degrees, float x, float y, float z) override;
    void viewport(int x, int y, int width, int height) override;
    void begin(Primitive primitive) override;
    void end() override;
    void colour(float r, float g, float b) override;
    void normal(float x, float y, float z) override;
    void vertex(float x, float y, float z) override;
    bool drawsArrays() const override { return true; }
    void triangleArrays(const SceneMeshArrays& arrays) override;

private:
    QOpenGLFunctions_2_1& gl;
    unsigned blendDestination;
};
