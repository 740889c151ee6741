#include "QtMendrelDoc.h"

#include "TextHelpers.h"

QtMendrelDoc* currentDocument = nullptr;

QtMendrelDoc::QtMendrelDoc() { currentDocument = this; }

QtMendrelDoc::~QtMendrelDoc()
{
    if (currentDocument == this)
        currentDocument = nullptr;
}

QString QtMendrelDoc::stripCurrentDirectory(const QString& path) { return ::stripCurrentDirectory(path); }
