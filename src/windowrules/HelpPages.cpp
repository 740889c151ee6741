/*
 * Builds the reply to a request for a help page, reaching the collection only through two
 * callbacks. helpReplyFor settles which address to serve, derives the type from that address, and
 * then takes the content from the collection or from the built-in error page. The other functions
 * depend on nothing but the address they are given.
 */
#include "windowrules/HelpPages.h"

#include <QUrl>

QString mimeTypeFromUrl(const QString& url) {
    static const struct {
        const char* extension;
        const char* type;
    } types[] = {{".bmp", "image/bmp"},
                 {".css", "text/css"},
                 {".gif", "image/gif"},
                 {".html", "text/html"},
                 {".htm", "text/html"},
                 {".ico", "image/x-icon"},
                 {".jpeg", "image/jpeg"},
                 {".jpg", "image/jpeg"},
                 {".js", "application/x-javascript"},
                 {".mng", "video/x-mng"},
                 {".pbm", "image/x-portable-bitmap"},
                 {".pgm", "image/x-portable-graymap"},
                 {".pdf", "application/pdf"},
                 {".png", "image/png"},
                 {".ppm", "image/x-portable-pixmap"},
                 {".rss", "application/rss+xml"},
                 {".svg", "image/svg+xml"},
                 {".svgz", "image/svg+xml"},
                 {".text", "text/plain"},
                 {".tif", "image/tiff"},
                 {".tiff", "image/tiff"},
                 {".txt", "text/plain"},
                 {".xbm", "image/x-xbitmap"},
                 {".xml", "text/xml"},
                 {".xpm", "image/x-xpm"},
                 {".xsl", "text/xsl"},
                 {".xhtml", "application/xhtml+xml"},
                 {".wml", "text/vnd.wap.wml"},
                 {".wmlc", "application/vnd.wap.wmlc"}};
    // Only the path is examined, so a query or fragment does not hide the extension:
    // "a/Plan.HTML?x=1#top" gives ".html".
    const QString path = QUrl(url).path();
    const int dot = path.lastIndexOf(QLatin1Char('.'));
    if (dot < 0)
        return QString();
    // The text from the last dot must equal a table entry as a whole. A dot in a folder name, as
    // in "/v1.2/index", gives ".2/index" and so no type.
    const QString extension = path.mid(dot).toLower();
    for (const auto& entry : types)
        if (extension == QLatin1String(entry.extension))
            return QString::fromLatin1(entry.type);
    return QString();
}

QString rewrittenHelpUrl(const QString& url) {
    if (!url.startsWith(QLatin1String("qthelp://orvanex")))
        return url;
    QUrl parsed(url);
    if (parsed.path().startsWith(QLatin1String("/qdoc/")))
        return url;
    // Replacing only the path keeps the host, query and fragment: "/guide/a.html" becomes
    // "/qdoc/guide/a.html".
    parsed.setPath(QStringLiteral("/qdoc") + parsed.path());
    return parsed.toString();
}

QByteArray helpNotFoundPage(const QString& url) {
    return QStringLiteral("<title>Error 404...</title><div align=\"center\"><br><br><h1>The page could not be found"
                          "</h1><br><h3>'%1'</h3></div>")
        .arg(url.toHtmlEscaped())
        .toUtf8();
}

HelpReply helpReplyFor(const QString& url, const std::function<bool(const QString&)>& holds,
                       const std::function<QByteArray(const QString&)>& data) {
    HelpReply reply;
    reply.url = url;
    if (!holds(url))
        reply.url = rewrittenHelpUrl(url);
    reply.mimeType = mimeTypeFromUrl(reply.url);
    // Asked again because the address may have changed. data is called only after a yes, and the
    // error page names the rewritten address.
    reply.found = holds(reply.url);
    reply.content = reply.found ? data(reply.url) : helpNotFoundPage(reply.url);
    if (reply.mimeType.isEmpty())
        reply.mimeType = QStringLiteral("application/octet-stream");
    return reply;
}
