/*
 * Parses FCPXML text into a tree of elements and runs a row of checks over it, gathering their
 * results in one report. The tree is flattened into a list in document order, which the checks
 * read, some of them together with the export plan. Names and values are views into text owned by
 * the parse result, so that result has to outlive the tree, the list and the checks. A problem
 * becomes a failed check with a readable detail and the next check still runs; only malformed text
 * or a missing root ends the run early.
 */
#include "export/fcpxml_validation.h"
#include "export/fcpxml_time.h"

#include "export/fcpxml_validation_internal.h"

#include <QDir>
#include <QFileInfo>
#include <QHash>
#include <QXmlStreamReader>

#include <algorithm>
#include <limits>

namespace kavri {

using namespace fcpxml_check;

namespace fcpxml_check {

// Uses the same strict reading as the time parser: a sign and digits, with nothing returned for
// empty text, stray characters or a number beyond 64 bits.
std::optional<qint64> integer(QStringView text) { return parseDecimalInteger(text); }

} // namespace fcpxml_check

namespace {

// The passing and the failing outcome of a check carry the same name, so a report can be compared
// by name.
const QString kReferencesResolve = QStringLiteral("every ref/format resolves");
const QString kResourcesReferenced = QStringLiteral("every resource referenced");
const QString kResourceKinds = QStringLiteral("references point at the right resource kind");
const QString kSequenceFormat = QStringLiteral("sequence format is a usable <format>");
const QString kRelinks = QStringLiteral("every asset relinks to media on disk");
const QString kMediaDemands = QStringLiteral("clips only ask assets for media they have");
const QString kBounds = QStringLiteral("source ranges and anchor offsets in bounds");

// The iteration order of a set is not fixed, so the values are sorted to give the same message for
// the same document.
QStringList sorted(const QSet<QStringView>& set)
{
    QStringList list;
    list.reserve(set.size());
    for (QStringView v : set) list.append(v.toString());
    std::sort(list.begin(), list.end(),
              [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseSensitive) < 0; });
    return list;
}

// An attribute that is present but empty still wins over the second choice; the question mark
// appears only when both are absent.
QString labelOrFallback(const Element& e, QStringView first, QStringView second)
{
    if (const View v = e.attribute(first)) return v->toString();
    if (const View v = e.attribute(second)) return v->toString();
    return QStringLiteral("?");
}

QString elementLabel(const Element& e)
{
    if (const View v = e.attribute(u"name")) return v->toString();
    return orQuestionMark(e.name);
}

// Counted in UTF-16 units, the size of a text chunk in the parse result.
constexpr qsizetype kChunk = 1 << 16;

// The bytes handed to the reader, without the indentation of lines that
// hold nothing but markup: a ">", a line feed, spaces or tabs, then "<".
// Qt's reader builds every text node a character at a time, and on a long
// cut that indentation is the bulk of the document; it is text between tags,
// which no check reads (a raw "<" cannot occur inside an attribute value), so
// the elements, the attributes and well-formedness are unchanged, and so is
// every line number.
QByteArray withoutIndentation(QByteArrayView utf8)
{
    QByteArray out;
    // The result is never longer than the input, so one allocation is enough and the surplus is
    // cut off at the end.
    out.resize(utf8.size());
    char* w = out.data();
    const char* r = utf8.data();
    const char* const end = r + utf8.size();
    while (r < end) {
        const char c = *r++;
        *w++ = c;
        // The read position is already past the line feed, so the byte before the line feed is two
        // back. The range test comes first because a line feed that opens the text has no byte
        // before it. The line feed itself has been copied by now, which keeps the line count.
        if (c != '\n' || r - 2 < utf8.data() || r[-2] != '>') continue;
        const char* p = r;
        while (p < end && (*p == ' ' || *p == '\t')) ++p;
        // The blanks are skipped only when a tag follows. Before other text, or at the end of the
        // input, they are copied like the rest.
        if (p < end && *p == '<') r = p;
    }
    out.truncate(w - out.data());
    return out;
}

// A passing check reports how many items it looked at, so "0 references" tells a check that found
// nothing to test from one that tested and passed. A failing one lists problems instead of the
// count.
Check collected(const QString& name, const QStringList& problems, qsizetype counter, const QString& suffix)
{
    if (problems.isEmpty()) return makeCheck(name, true, QString::number(counter) + suffix);
    return makeCheck(name, false, firstLines(problems, 5, QStringLiteral(", ")));
}

} // namespace

bool FCPXMLValidation::Report::allPassed() const
{
    // An empty list of checks counts as passed, so this says something only about a report that
    // validate has filled.
    return std::all_of(checks.cbegin(), checks.cend(), [](const Check& c) { return c.passed; });
}

// A linear search in document order. None means the attribute is absent, while an empty value
// comes back as an empty view, and callers tell the two apart.
std::optional<QStringView> FCPXMLValidation::Element::attribute(QStringView attributeName) const
{
    for (const Attribute& a : attributes)
        if (a.name == attributeName) return a.value;
    return std::nullopt;
}

// Copies text out of the reader, whose views hold only until its next token, and returns a view
// that lasts as long as the chunks. Many short names and values share one allocation this way.
QStringView FCPXMLValidation::Parsed::keep(QStringView text)
{
    // Empty text needs no storage, and the view points at a literal so that it is empty but not
    // null.
    if (text.isEmpty()) return QStringView(u"");
    // A chunk is filled up to its reserved capacity and never grows, so
    // views into it stay valid.
    if (m_chunks.empty() || m_chunks.back().capacity() - m_chunks.back().size() < text.size()) {
        m_chunks.emplace_back();
        // A text longer than a chunk gets a chunk of its own size: 70000 units reserve 70000
        // instead of 65536. What was left in the chunk before it stays unused, since only the last
        // one is ever filled.
        m_chunks.back().reserve(std::max(kChunk, text.size()));
    }
    QString& chunk = m_chunks.back();
    const qsizetype at = chunk.size();
    chunk.append(text);
    return QStringView(chunk).sliced(at, text.size());
}

FCPXMLValidation::Parsed FCPXMLValidation::parse(const QString& xml)
{
    Parsed parsed;
    // Qt's stream reader resolves no external entities and fetches nothing;
    // names are taken as written, prefixes and all.
    QXmlStreamReader reader(withoutIndentation(xml.toUtf8()));
    reader.setNamespaceProcessing(false);
    // The elements whose end tag has not come yet, outermost first; the last one is the parent of
    // the next start tag.
    QList<Element*> open;
    while (!reader.atEnd()) {
        const QXmlStreamReader::TokenType token = reader.readNext();
        if (token == QXmlStreamReader::StartElement) {
            // The address of this element is kept in the open list, in its children and in its
            // parent, so the container must not move its entries when it grows.
            Element& e = parsed.elements.emplace_back();
            e.name = parsed.keep(reader.qualifiedName());
            const QXmlStreamAttributes attributes = reader.attributes();
            e.attributes.reserve(size_t(attributes.size()));
            for (const QXmlStreamAttribute& a : attributes)
                e.attributes.push_back({parsed.keep(a.qualifiedName()), parsed.keep(a.value())});
            if (!open.isEmpty()) {
                e.parent = open.last();
                open.last()->children.push_back(&e);
            } else if (!parsed.root) {
                parsed.root = &e;
            }
            open.append(&e);
        } else if (token == QXmlStreamReader::EndElement) {
            if (!open.isEmpty()) open.removeLast();
        }
    }
    // Premature end of the text counts as an error too. The root is cleared so that a half-built
    // tree is not taken for a document; the elements read so far stay in the list.
    if (reader.hasError()) {
        parsed.error = QStringLiteral("%1 (line %2, column %3)")
                           .arg(reader.errorString())
                           .arg(reader.lineNumber())
                           .arg(reader.columnNumber());
        parsed.root = nullptr;
    }
    return parsed;
}

// Walks the tree with its own stack instead of recursion, so deep nesting does not use up the call
// stack. An element comes before its children and these before its next sibling, which is the
// order of the start tags.
FCPXMLValidation::Elements FCPXMLValidation::flatten(const Element& element)
{
    Elements out;
    QList<const Element*> stack{&element};
    while (!stack.isEmpty()) {
        const Element* e = stack.takeLast();
        out.append(e);
        // Pushed last to first, because the stack hands back the latest entry: children b and c of
        // a come out as a, b, c.
        for (size_t i = e->children.size(); i-- > 0;) stack.append(e->children[i]);
    }
    return out;
}

// Runs the checks in a fixed order, which is also their order in the report. The later ones need a
// tree, so a parse error or a missing root returns with just the checks made up to there.
FCPXMLValidation::Report FCPXMLValidation::validate(const QString& xml, const ExportPlan& plan)
{
    Report report;
    const Parsed parsed = parse(xml);
    if (parsed.error) {
        report.checks.append(Check{QStringLiteral("well-formed XML"), false, parsed.error});
        return report;
    }
    report.checks.append(Check{QStringLiteral("well-formed XML"), true, std::nullopt});
    if (!parsed.root) {
        report.checks.append(makeCheck(QStringLiteral("root element"), false, QStringLiteral("missing")));
        return report;
    }

    const Elements elements = flatten(*parsed.root);
    report.checks.append(referenceChecks(elements));
    report.checks.append(semanticChecks(elements));
    report.checks.append(timecodeCheck(elements, plan));
    report.checks.append(timeFormatCheck(elements));
    report.checks.append(frameAlignmentChecks(*parsed.root, elements));
    report.checks.append(layoutChecks(elements, plan));
    report.checks.append(ghostAudioCheck(elements, plan));
    const Check dtd = dtdCheck(xml);
    report.checks.append(dtd);
    // A skipped DTD check counts as passed and so does not fail the report, but it must not claim
    // a validation that did not run. The two are told apart by the first word of the detail, so
    // that wording has to stay in step with dtdCheck.
    report.dtdValidated = dtd.passed && !dtd.detail.value_or(QString()).startsWith(u"skipped");
    return report;
}

// Compares the ids with the references in both directions. With ids r1 and r2 and references r1
// and r3, r3 is unresolved and r2 is orphaned. Both are sets, so ten clips that use r1 count as
// one reference, and an id given twice is not noticed here.
QList<FCPXMLValidation::Check> FCPXMLValidation::referenceChecks(const Elements& elements)
{
    QSet<QStringView> ids, references;
    for (const Element* e : elements) {
        for (const Element::Attribute& a : e->attributes) {
            if (a.name == u"id")
                ids.insert(a.value);
            else if (a.name == u"ref" || a.name == u"format")
                references.insert(a.value);
        }
    }
    const QStringList unresolved = sorted(references - ids);
    const QStringList orphaned = sorted(ids - references);
    return {
        unresolved.isEmpty()
            ? makeCheck(kReferencesResolve, true, QString::number(references.size()) + QStringLiteral(" references"))
            : makeCheck(kReferencesResolve, false,
                        QStringLiteral("unresolved: ") + unresolved.join(QStringLiteral(", "))),
        orphaned.isEmpty()
            ? makeCheck(kResourcesReferenced, true, QString::number(ids.size()) + QStringLiteral(" resources"))
            : makeCheck(kResourcesReferenced, false,
                        QStringLiteral("orphaned: ") + orphaned.join(QStringLiteral(", "))),
    };
}

// Tells which media an element cannot do without: the first flag is video, the second audio. None
// means the element is not a clip that reads media, which differs from a demand with both flags
// off.
std::optional<FCPXMLValidation::Demand> FCPXMLValidation::mediaDemand(const Element& element)
{
    if (element.name == u"audio") return Demand{false, true};
    if (element.name == u"video") return Demand{true, false};
    if (element.name != u"asset-clip") return std::nullopt;
    const View srcEnable = element.attribute(u"srcEnable");
    if (srcEnable && *srcEnable == u"audio") return Demand{false, true};
    if (srcEnable && *srcEnable == u"video") return Demand{true, false};
    // Without a srcEnable of audio or video the clip takes whatever its asset has, so nothing is
    // demanded. The exception is a clip with all its channel sources off: only the picture is
    // left, so the asset must have one.
    return Demand{channelSourcesMuted(element), false};
}

// True when there is at least one audio-channel-source and each of them is switched off, by either
// enabled or active. A single one left on makes it false, and so does having none, since then
// nothing mutes the clip.
bool FCPXMLValidation::channelSourcesMuted(const Element& element)
{
    bool any = false;
    for (const Element* child : element.children) {
        if (child->name != u"audio-channel-source") continue;
        any = true;
        if (!attrIs(*child, u"enabled", u"0") && !attrIs(*child, u"active", u"0")) return false;
    }
    return any;
}

// Gives one spelling per path so that two URLs can be compared as text: /a/./b/../c.mov becomes
// /a/c.mov. The cleaning works on the text alone, so the file need not exist and symbolic links
// are not followed. A relative path is taken from the current directory.
std::optional<QString> FCPXMLValidation::mediaKey(const QUrl& url)
{
    if (!url.isLocalFile()) return std::nullopt;
    QString path = url.toLocalFile();
    if (QDir::isRelativePath(path)) path = QFileInfo(path).absoluteFilePath();
    return QDir::cleanPath(path);
}

// Five checks that need to know what an id points at, not just that it exists. They share one
// index from id to element, and each adds exactly one result, in the order below.
QList<FCPXMLValidation::Check> FCPXMLValidation::semanticChecks(const Elements& elements)
{
    // When an id occurs twice, the later element replaces the earlier one.
    QHash<QStringView, const Element*> ids;
    for (const Element* e : elements)
        if (const View id = e->attribute(u"id")) ids.insert(*id, e);
    // Null stands both for an absent attribute and for an id that no element has; the messages
    // show either as "missing".
    const auto lookup = [&](const View& id) -> const Element* { return id ? ids.value(*id, nullptr) : nullptr; };
    const auto target = [](const Element* e) { return e ? e->name.toString() : QStringLiteral("missing"); };

    QList<Check> checks;

    // 1. Resource kinds.
    {
        QStringList problems;
        qsizetype counter = 0;
        for (const Element* e : elements) {
            // An element with both a format and a ref is counted twice, once for each reference it
            // makes.
            if (const View format = e->attribute(u"format")) {
                ++counter;
                const Element* t = lookup(format);
                if (!t || t->name != u"format")
                    problems.append(orQuestionMark(e->name) + QStringLiteral("@format=") + format->toString()
                                    + QStringLiteral(" → <") + target(t) + u'>');
            }
            const View ref = e->attribute(u"ref");
            // Other elements may use ref for resources that are not assets, so only media elements
            // are held to one.
            if (ref && isMediaElement(*e)) {
                ++counter;
                const Element* t = lookup(ref);
                if (!t || t->name != u"asset")
                    problems.append(orQuestionMark(e->name) + QStringLiteral("@ref=") + ref->toString()
                                    + QStringLiteral(" → <") + target(t) + u'>');
            }
        }
        checks.append(collected(kResourceKinds, problems, counter, QStringLiteral(" references")));
    }

    // 2. The sequence format.
    {
        // Only the first sequence in document order is looked at. A document without one passes,
        // as there is no format to judge.
        const auto sequence =
            std::find_if(elements.cbegin(), elements.cend(), [](const Element* e) { return e->name == u"sequence"; });
        if (sequence == elements.cend()) {
            checks.append(makeCheck(kSequenceFormat, true, QStringLiteral("no sequence")));
        } else {
            const View formatID = (*sequence)->attribute(u"format");
            const Element* format = lookup(formatID);
            if (format && format->name == u"format") {
                QStringList missing;
                for (const char16_t* key : {u"name", u"frameDuration", u"width", u"height"}) {
                    const View v = format->attribute(QStringView(key));
                    // An empty value is as bad as an absent one here. When nothing is missing, the
                    // name is known to be present, and the passing message below reads it without
                    // another test.
                    if (!v || v->isEmpty()) missing.append(QString::fromUtf16(key));
                }
                if (missing.isEmpty())
                    checks.append(makeCheck(kSequenceFormat, true,
                                            formatID->toString() + QStringLiteral(" = ")
                                                + format->attribute(u"name")->toString()));
                else
                    checks.append(makeCheck(kSequenceFormat, false,
                                            QStringLiteral("format ") + formatID->toString()
                                                + QStringLiteral(" is missing ") + missing.join(QStringLiteral(", "))));
            } else {
                // Covers three cases: no format attribute, shown as nil, an id that nothing has,
                // shown as missing, and an id that belongs to another kind of element, shown by
                // its tag.
                checks.append(makeCheck(kSequenceFormat, false,
                                        (formatID ? formatID->toString() : QStringLiteral("nil"))
                                            + QStringLiteral(" is <") + target(format)
                                            + QStringLiteral(">, not a <format>")));
            }
        }
    }

    // 3. Media on disk.
    {
        QStringList problems;
        qsizetype counter = 0;
        for (const Element* e : elements) {
            if (e->name != u"asset") continue;
            ++counter;
            const QString label = labelOrFallback(*e, u"name", u"id");
            const Element* rep = nullptr;
            for (const Element* child : e->children) {
                if (child->name != u"media-rep") continue;
                const View kind = child->attribute(u"kind");
                // A media-rep without a kind is taken as the original media. The first match
                // decides, and reps of another kind, such as proxies, are passed over.
                if (!kind || *kind == u"original-media") {
                    rep = child;
                    break;
                }
            }
            if (!rep) {
                problems.append(label + QStringLiteral(": no original-media rep"));
                continue;
            }
            const View src = rep->attribute(u"src");
            // Strict parsing refuses a malformed URL, where the tolerant mode would quietly repair
            // it and hide the problem.
            const QUrl url = src ? QUrl(src->toString(), QUrl::StrictMode) : QUrl();
            if (!src || !url.isValid() || src->isEmpty()) {
                problems.append(label + QStringLiteral(": src missing or unparseable"));
                continue;
            }
            const QString path = url.isLocalFile() ? url.toLocalFile() : QString();
            // The file scheme alone is not enough: file:clip.mov is a local file URL too, but its
            // path is relative.
            if (!url.isLocalFile() || !path.startsWith(u'/')) {
                problems.append(label + QStringLiteral(": src is not an absolute file:// URL — ") + src->toString());
                continue;
            }
            // Only the presence on disk is tested; the media is not opened.
            if (!QFileInfo::exists(path)) problems.append(label + QStringLiteral(": media missing at ") + path);
        }
        checks.append(collected(kRelinks, problems, counter, QStringLiteral(" asset(s)")));
    }

    // 4. Media that clips ask of their assets.
    {
        QStringList problems;
        qsizetype counter = 0;
        for (const Element* e : elements) {
            const auto demand = mediaDemand(*e);
            if (!demand) continue;
            const View ref = e->attribute(u"ref");
            const Element* asset = lookup(ref);
            // Without an asset there is nothing to compare the demand with, and the broken ref has
            // its own checks. Getting past this line also proves that ref is present, which the
            // label and messages below rely on.
            if (!asset || asset->name != u"asset") continue;
            ++counter;
            const bool hasVideo = attrIs(*asset, u"hasVideo", u"1");
            const bool hasAudio = attrIs(*asset, u"hasAudio", u"1");
            const View name = e->attribute(u"name");
            const QString label = u'<' + e->name.toString() + QStringLiteral("> ") + (name ? *name : *ref).toString();
            if (demand->first && !hasVideo)
                problems.append(label + QStringLiteral(" needs video, ") + ref->toString()
                                + QStringLiteral(" has none"));
            if (demand->second && !hasAudio)
                problems.append(label + QStringLiteral(" needs audio, ") + ref->toString()
                                + QStringLiteral(" has none"));
            // An anchored clip with sound only has to name a format without a frameDuration. It
            // fails when it names no format, when the id is not a format, or when that format has
            // a frame duration and so describes video. Clips in lane 0 are exempt.
            if (e->name == u"asset-clip" && !hasVideo && laneOf(*e) != 0) {
                const View format = e->attribute(u"format");
                const Element* f = lookup(format);
                if (!f || f->name != u"format" || f->attribute(u"frameDuration"))
                    problems.append(label + QStringLiteral(" is audio-only but inherits or names a video format (")
                                    + (format ? format->toString() : QStringLiteral("no format attribute"))
                                    + QStringLiteral(") — it needs its own FFVideoFormatRateUndefined format"));
            }
        }
        checks.append(collected(kMediaDemands, problems, counter, QStringLiteral(" clip(s)")));
    }

    // 5. Source ranges inside their assets, anchors inside their parents.
    {
        QStringList problems;
        qsizetype counter = 0;
        for (const Element* e : elements) {
            if (!isMediaElement(*e)) continue;
            const QString label = elementLabel(*e);
            const double start = secondsOr0(*e, u"start");
            // Stays empty when the duration is absent, which skips the source range test below,
            // while a missing start simply counts as 0.
            const std::optional<double> duration = seconds(*e, u"duration");

            const Element* asset = lookup(e->attribute(u"ref"));
            if (asset && asset->name == u"asset") {
                const std::optional<double> assetDuration = seconds(*asset, u"duration");
                if (assetDuration && duration) {
                    ++counter;
                    // Clip starts are on the asset's own clock. For an asset that starts at 3600
                    // s, a clip start of 2 s lies outside.
                    const double assetStart = secondsOr0(*asset, u"start");
                    const double assetEnd = assetStart + *assetDuration;
                    // The 0.05 s of slack absorbs rounding to frames. With an asset of 0–10 s, a
                    // clip that starts at 8 s may last 2.04 s, while 2.1 s ends at 10.1 s and
                    // fails.
                    if (start < assetStart - 0.05 || start + *duration > assetEnd + 0.05)
                        problems.append(
                            QStringLiteral("%1 reads %2–%3s of an asset that holds %4–%5s")
                                .arg(label, f3(start), f3(start + *duration), f3(assetStart), f3(assetEnd)));
                }
            }

            const qint64 lane = laneOf(*e);
            // Only a clip anchored to another media element is measured against its parent; in
            // lane 0 or under any other element, the offset is not tested.
            if (lane != 0 && e->parent && isMediaElement(*e->parent)) {
                ++counter;
                // The offset of an anchored clip counts from its parent's start, not from 0: in a
                // parent of 3600–3605 s, an offset of 3602 s lies 2 s in.
                const double parentStart = secondsOr0(*e->parent, u"start");
                const double parentDuration = secondsOr0(*e->parent, u"duration");
                const double offset = secondsOr0(*e, u"offset");
                // Above the parent only the anchor point must fall inside it, so the clip may run
                // on past the end. Below, the whole clip must fit. In that parent of 3600–3605 s,
                // a 4 s clip at 3602 s passes in lane 1, but in lane -1 it ends at 3606 s and
                // fails.
                const double anchoredEnd = lane > 0 ? offset : offset + duration.value_or(0);
                if (offset < parentStart - 0.05 || anchoredEnd > parentStart + parentDuration + 0.05)
                    problems.append(QStringLiteral("anchored %1 sits %2–%3s in a parent local timeline of %4–%5s")
                                        .arg(label, f3(offset), f3(anchoredEnd), f3(parentStart),
                                             f3(parentStart + parentDuration)));
            }
        }
        checks.append(collected(kBounds, problems, counter, QStringLiteral(" range(s)")));
    }

    return checks;
}

} // namespace kavri
