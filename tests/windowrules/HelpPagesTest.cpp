/*
 * Checks how a help URL becomes a reply. A URL is first rewritten to the place where its page is
 * held, then a lookup callback tells whether the file exists, and a second callback delivers its
 * bytes. The type comes from the URL's extension, with a general binary type where that yields
 * nothing, and a URL that is not held gets an error page instead. The callbacks are lambdas over
 * local data, so no help collection is needed.
 */
#include "windowrules/HelpPages.h"

#include <gtest/gtest.h>

#include <QSet>

#include <vector>

namespace {

// The extension is taken from the last path segment, without query and fragment:
// "page.htm?x=1#top" counts as htm, and neither the dots of the host nor the one in "a.b/" give
// README a type. Unknown extensions yield an empty string, which the caller has to replace.
TEST(HelpPages, MimeTypeFollowsTheLowerCaseExtension) {
    const struct {
        const char* url;
        const char* type;
    } cases[] = {
        {"qthelp://org.kestrion.guide/doc/index.html", "text/html"},
        {"qthelp://org.kestrion.guide/doc/figure.PNG", "image/png"},
        {"qthelp://org.kestrion.guide/doc/a.b/style.css", "text/css"},
        {"qthelp://org.kestrion.guide/doc/page.htm?x=1#top", "text/html"},
        {"qthelp://org.kestrion.guide/doc/image.svgz", "image/svg+xml"},
        {"qthelp://org.kestrion.guide/doc/table.wmlc", "application/vnd.wap.wmlc"},
        {"qthelp://org.kestrion.guide/doc/README", ""},
        {"qthelp://org.kestrion.guide/doc/archive.zip", ""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(mimeTypeFromUrl(QString::fromLatin1(c.url)), QString::fromLatin1(c.type)) << c.url;
}

// Host orvanex gets "qdoc/" inserted after it unless the path has it already, so rewriting twice
// changes nothing more. The host comparison is case-sensitive.
TEST(HelpPages, OnlyMissingOrvanexPagesAreRewritten) {
    const struct {
        const char* url;
        const char* served;
    } cases[] = {
        {"qthelp://orvanex/doc/page.html", "qthelp://orvanex/qdoc/doc/page.html"},
        {"qthelp://orvanex/qdoc/doc/page.html", "qthelp://orvanex/qdoc/doc/page.html"},
        {"qthelp://org.kestrion.guide/doc/page.html", "qthelp://org.kestrion.guide/doc/page.html"},
        {"qthelp://ORVANEX/doc/page.html", "qthelp://ORVANEX/doc/page.html"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(rewrittenHelpUrl(QString::fromLatin1(c.url)), QString::fromLatin1(c.served)) << c.url;
}

TEST(HelpPages, RepliesServeHeldFilesAndTheNotFoundPage) {
    // The first entry is the rewritten form; the reply for "/doc/page.html" can be found only if
    // rewriting precedes the lookup.
    const QSet<QString> held = {QStringLiteral("qthelp://orvanex/qdoc/doc/page.html"),
                                QStringLiteral("qthelp://org.kestrion.guide/doc/logo")};
    // Records the URLs whose bytes were requested, so that the missing page can be shown to cause
    // no read.
    std::vector<QString> reads;
    const auto holds = [&held](const QString& url) { return held.contains(url); };
    const auto data = [&reads](const QString& url) {
        reads.push_back(url);
        return QByteArray("bytes of ") + url.toUtf8();
    };

    const HelpReply moved = helpReplyFor(QStringLiteral("qthelp://orvanex/doc/page.html"), holds, data);
    EXPECT_TRUE(moved.found);
    EXPECT_EQ(moved.content, QByteArray("bytes of qthelp://orvanex/qdoc/doc/page.html"));
    EXPECT_EQ(moved.mimeType, QStringLiteral("text/html"));

    // Held but without an extension: the empty type turns into application/octet-stream.
    const HelpReply binary = helpReplyFor(QStringLiteral("qthelp://org.kestrion.guide/doc/logo"), holds, data);
    EXPECT_TRUE(binary.found);
    EXPECT_EQ(binary.mimeType, QStringLiteral("application/octet-stream"));

    // Drops the reads of the two replies above, which would make the emptiness check fail.
    reads.clear();
    const HelpReply missing = helpReplyFor(QStringLiteral("qthelp://org.kestrion.guide/doc/<gone>.html"), holds, data);
    EXPECT_FALSE(missing.found);
    EXPECT_TRUE(reads.empty());
    // The URL is escaped before it enters the page, so "<gone>" shows as text and does not become
    // a tag.
    EXPECT_EQ(missing.content,
              QByteArray("<title>Error 404...</title><div align=\"center\"><br><br><h1>The page could not be found</h1>"
                         "<br><h3>'qthelp://org.kestrion.guide/doc/&lt;gone&gt;.html'</h3></div>"));
}

} // namespace
