#pragma once
// How the documentation viewer serves a page of the help collection: the MIME type of a URL, the
// rewrite of the guide's old page addresses, and the page shown for an address the collection
// does not hold.

#include <QByteArray>
#include <QString>

#include <functional>

// The type of the URL's extension (compared in lower case); empty for an unknown or missing one.
QString mimeTypeFromUrl(const QString& url);

// A "qthelp://orvanex" address whose path does not start with "/qdoc/" gains "qdoc" in front of its
// path; every other address stays as it is.
QString rewrittenHelpUrl(const QString& url);

// The built-in page for an address the collection does not hold (UTF-8).
QByteArray helpNotFoundPage(const QString& url);

struct HelpReply {
    QString url; // the address served, after the rewrite
    QByteArray content;
    QString mimeType; // "application/octet-stream" when the extension tells none
    bool found = false;
};

// The reply for url: holds(u) tells whether the collection has a file for u, data(u) reads it.
HelpReply helpReplyFor(const QString& url, const std::function<bool(const QString&)>& holds,
                       const std::function<QByteArray(const QString&)>& data);
