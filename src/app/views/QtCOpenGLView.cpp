#include "QtCOpenGLView.h"

QtCOpenGLView::QtCOpenGLView(QWidget* parent) : QOpenGLWidget(parent) {}
