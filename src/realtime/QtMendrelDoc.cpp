/*
 * Publishes the newest document through two global pointers and clears both on destruction only
 * while currentDocument is still this one, so destroying an older document leaves a newer one in
 * place.
 */
#include "QtMendrelDoc.h"

#include "TextHelpers.h"

QtMendrelDoc* currentDocument = nullptr;

QtMendrelDoc::QtMendrelDoc() : QObject(nullptr)
{
    rtpStream.setDevice(&rtpFile);
    currentDocument = this;
    currentDocumentDesigns = this;
}

QtMendrelDoc::~QtMendrelDoc()
{
    if (currentDocument == this) {
        currentDocument = nullptr;
        currentDocumentDesigns = nullptr;
    }
}

QString QtMendrelDoc::stripCurrentDirectory(const QString& path) { return ::stripCurrentDirectory(path); }
