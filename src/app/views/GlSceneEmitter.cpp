/*
 * Turns the calls of a scene writer into OpenGL 2.1 fixed-function calls through a borrowed
 * function table. Lights, materials, matrices and modes live in the GL context and stay set until
 * changed, so a caller has to set them before the geometry they apply to. Geometry takes one of
 * two routes: vertex by vertex between begin and end, or as a whole indexed mesh through
 * triangleArrays. The context must be current during every call.
 */
#include "app/views/GlSceneEmitter.h"

#include <QOpenGLFunctions_2_1>

void GlSceneEmitter::setLighting(bool on) {
    on ? gl.glEnable(GL_LIGHTING) : gl.glDisable(GL_LIGHTING);
}

void GlSceneEmitter::setLights(const Light& light0, const Light& light1) {
    const GLfloat ambient[4] = {0.1f, 0.1f, 0.1f, 1.0f};
    const GLfloat specular[4] = {0.3f, 0.3f, 0.3f, 1.0f};
    const struct {
        GLenum name;
        const Light& light;
    } lights[2] = {{GL_LIGHT0, light0}, {GL_LIGHT1, light1}};
    for (const auto& l : lights) {
        if (!l.light.on) {
            gl.glDisable(l.name);
            continue;
        }
        gl.glEnable(l.name);
        gl.glLightfv(l.name, GL_AMBIENT, ambient);
        // GL transforms the position by the modelview matrix of this moment, so the viewpoint must
        // already be in place.
        gl.glLightfv(l.name, GL_POSITION, l.light.position.data());
        gl.glLightfv(l.name, GL_DIFFUSE, l.light.diffuse.data());
        gl.glLightfv(l.name, GL_SPECULAR, specular);
    }
}

void GlSceneEmitter::setPolygonStyle(Fill fill, bool smooth) {
    gl.glPolygonMode(GL_FRONT_AND_BACK, fill == Fill::Faces ? GL_FILL : (fill == Fill::Lines ? GL_LINE : GL_POINT));
    gl.glShadeModel(smooth ? GL_SMOOTH : GL_FLAT);
}

void GlSceneEmitter::setBackFaceCulling(bool on) {
    // Triangles that run clockwise on screen count as front faces; this is set even with culling
    // off.
    gl.glFrontFace(GL_CW);
    if (on) {
        gl.glEnable(GL_CULL_FACE);
        gl.glCullFace(GL_BACK);
    } else {
        gl.glDisable(GL_CULL_FACE);
    }
}

void GlSceneEmitter::setBaseMaterial() {
    const GLfloat ambient[4] = {0.2f, 0.2f, 0.2f, 0.5f};
    const GLfloat diffuse[4] = {0.2f, 0.1f, 0.5f, 0.5f};
    const GLfloat specular[4] = {0.3f, 0.3f, 0.3f, 0.5f};
    gl.glMaterialfv(GL_FRONT, GL_AMBIENT, ambient);
    gl.glMaterialfv(GL_FRONT, GL_DIFFUSE, diffuse);
    gl.glMaterialfv(GL_FRONT, GL_SPECULAR, specular);
    gl.glMaterialf(GL_FRONT, GL_SHININESS, 64.0f);
    // With colour tracking off, a glColor call cannot overwrite the diffuse material set here or
    // by setDiffuse.
    gl.glDisable(GL_COLOR_MATERIAL);
}

void GlSceneEmitter::setDiffuse(const SceneColour& colour) {
    gl.glMaterialfv(GL_FRONT, GL_DIFFUSE, colour.data());
}

void GlSceneEmitter::setTransparent(bool on) {
    if (on) {
        gl.glEnable(GL_BLEND);
        // Transparent surfaces are still depth-tested but do not write depth, so they cannot hide
        // what is drawn behind them later.
        gl.glDepthMask(GL_FALSE);
        gl.glBlendFunc(GL_SRC_ALPHA, blendDestination);
    } else {
        // Depth writes must come back on before the next frame, because glClear leaves the depth
        // buffer untouched while the mask is off.
        gl.glDepthMask(GL_TRUE);
        gl.glDisable(GL_BLEND);
    }
}

void GlSceneEmitter::pushMatrix() {
    gl.glPushMatrix();
}
void GlSceneEmitter::popMatrix() {
    gl.glPopMatrix();
}
void GlSceneEmitter::scale(float s) {
    gl.glScalef(s, s, s);
}
void GlSceneEmitter::translate(float x, float y, float z) {
    gl.glTranslatef(x, y, z);
}
void GlSceneEmitter::rotate(float degrees, float x, float y, float z) {
    gl.glRotatef(degrees, x, y, z);
}
void GlSceneEmitter::viewport(int x, int y, int width, int height) {
    gl.glViewport(x, y, width, height);
}

void GlSceneEmitter::begin(Primitive primitive) {
    switch (primitive) {
    case Primitive::Lines:
        gl.glBegin(GL_LINES);
        break;
    case Primitive::LineLoop:
        gl.glBegin(GL_LINE_LOOP);
        break;
    case Primitive::Triangles:
        gl.glBegin(GL_TRIANGLES);
        break;
    case Primitive::TriangleStrip:
        gl.glBegin(GL_TRIANGLE_STRIP);
        break;
    }
}

void GlSceneEmitter::end() {
    gl.glEnd();
}
void GlSceneEmitter::colour(float r, float g, float b) {
    gl.glColor3f(r, g, b);
}
void GlSceneEmitter::normal(float x, float y, float z) {
    gl.glNormal3f(x, y, z);
}
void GlSceneEmitter::vertex(float x, float y, float z) {
    gl.glVertex3f(x, y, z);
}

void GlSceneEmitter::triangleArrays(const SceneMeshArrays& a) {
    if (a.indices.empty())
        return;
    // The per-vertex colour becomes the front diffuse material, as the vertex-by-vertex path sets it.
    gl.glColorMaterial(GL_FRONT, GL_DIFFUSE);
    // Enabled only after glColorMaterial: the default mode tracks the ambient colour too and would
    // overwrite it.
    gl.glEnable(GL_COLOR_MATERIAL);
    gl.glEnableClientState(GL_VERTEX_ARRAY);
    gl.glEnableClientState(GL_NORMAL_ARRAY);
    gl.glEnableClientState(GL_COLOR_ARRAY);
    // Stride 0 means tightly packed: index 5 reads positions 15 to 17 and colours 20 to 23. The
    // arrays must stay alive until glDrawElements returns.
    gl.glVertexPointer(3, GL_FLOAT, 0, a.positions.data());
    gl.glNormalPointer(GL_FLOAT, 0, a.normals.data());
    gl.glColorPointer(4, GL_FLOAT, 0, a.colours.data());
    gl.glDrawElements(GL_TRIANGLES, static_cast<GLsizei>(a.indices.size()), GL_UNSIGNED_INT, a.indices.data());
    gl.glDisableClientState(GL_COLOR_ARRAY);
    gl.glDisableClientState(GL_NORMAL_ARRAY);
    gl.glDisableClientState(GL_VERTEX_ARRAY);
    gl.glDisable(GL_COLOR_MATERIAL);
}
