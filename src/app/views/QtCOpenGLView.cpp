#include "app/views/QtCOpenGLView.h"

QtCOpenGLView::QtCOpenGLView(QWidget* parent) : QOpenGLWidget(parent) {}
