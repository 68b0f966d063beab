// Links that reach the link field from outside the window: dropped from a
// browser, named on the command line, or found on the clipboard.
#pragma once

#include "core/extract/sites.hpp"

#include <QString>
#include <QStringList>

class QMimeData;

namespace tarnix {

// The link a drop carries: the first address of a "text/uri-list", else the
// first non-empty line of its plain text, without surrounding blanks. Empty
// when the drop carries neither.
QString DroppedLink(const QMimeData& data);

// Every link a drop carries: the addresses of a "text/uri-list", else the
// links of its plain text (LinksInText).
QStringList DroppedLinks(const QMimeData& data);

// The links of a pasted or typed text: one word is the link itself, as it
// is (so that a link of no site can say so); a text of several words gives
// each of its words that begins with "http://" or "https://", in order.
QStringList LinksInText(const QString& text);

// The links named on the command line, every argument that is not an option,
// in order (after "--" every argument counts).
QStringList CommandLineLinks(const QStringList& arguments);

// The link named on the command line (`arguments` as
// QCoreApplication::arguments() gives them, the program first): the first
// argument that is not an option; after "--" every argument counts. Empty
// when none is given.
QString CommandLineLink(const QStringList& arguments);

// The clipboard's text as a link for the field: the text without
// surrounding blanks when it is one word and a link of a site the Download
// button serves (MatchLink gives an action other than Ignore); empty
// otherwise.
QString ClipboardLink(const QString& clipboardText, const SiteHosts& hosts = RealSiteHosts());

} // namespace tarnix
