#pragma once

#include "export/export_plan.h"

#include <QList>
#include <QSet>
#include <QString>
#include <QStringView>
#include <QUrl>

#include <chrono>
#include <deque>
#include <optional>
#include <utility>
#include <vector>

namespace kavri {

// The checks a written FCPXML document must pass before it goes to the
// editor. The text is parsed again here, by an XML parser that has nothing to
// do with the writer's node tree, and compared with the plan it came from.
struct FCPXMLValidation {
    FCPXMLValidation() = delete;

    struct Check {
        QString name;
        bool passed = false;
        std::optional<QString> detail;

        bool operator==(const Check&) const = default;
    };

    struct Report {
        QList<Check> checks;       // in the order they ran
        bool dtdValidated = false; // xmllint really ran against the DTD and accepted the document

        bool operator==(const Report&) const = default;
        bool allPassed() const;
    };

    // An element of the parsed document. Only element children are kept.
    // Names and values are views into text that the Parsed value owns.
    struct Element {
        struct Attribute {
            QStringView name;
            QStringView value;
        };

        QStringView name;
        std::vector<Attribute> attributes; // in document order
        std::vector<const Element*> children;
        const Element* parent = nullptr;

        // The attribute's text, or none.
        std::optional<QStringView> attribute(QStringView attributeName) const;
    };

    // A parsed document: the elements and their text live as long as this
    // value.
    struct Parsed {
        std::deque<Element> elements; // document order
        const Element* root = nullptr;
        std::optional<QString> error; // the parser's complaint when the text is not well-formed

        Parsed() = default;
        Parsed(const Parsed&) = delete;
        Parsed& operator=(const Parsed&) = delete;
        Parsed(Parsed&&) = default;
        Parsed& operator=(Parsed&&) = default;

        // Keeps a copy of text that must outlive the parser's own buffer;
        // the view stays valid as long as this value.
        QStringView keep(QStringView text);

    private:
        std::deque<QString> m_chunks; // never reallocated once filled
    };

    using Elements = QList<const Element*>;
    using Demand = std::pair<bool, bool>; // (video, audio)

    // Parses UTF-8 text without loading anything from outside it.
    static Parsed parse(const QString& xml);

    // Every check in its fixed order; never throws.
    static Report validate(const QString& xml, const ExportPlan& plan);

    // The element and all its descendants, depth-first, in document order.
    static Elements flatten(const Element& element);

    // "every ref/format resolves", "every resource referenced".
    static QList<Check> referenceChecks(const Elements& elements);
    // Resource kinds, the sequence format, media on disk, media demands,
    // source ranges and anchor offsets.
    static QList<Check> semanticChecks(const Elements& elements);
    // What a clip asks of its asset; none for elements that take no media.
    static std::optional<Demand> mediaDemand(const Element& element);
    // At least one audio-channel-source child, and every one switched off.
    static bool channelSourcesMuted(const Element& element);

    static Check timecodeCheck(const Elements& elements, const ExportPlan& plan);
    static Check timeFormatCheck(const Elements& elements);
    static QList<Check> frameAlignmentChecks(const Element& root, const Elements& elements);
    // The names of the attributes that hold times.
    static const QSet<QString>& timeAttributes();

    static QList<Check> layoutChecks(const Elements& elements, const ExportPlan& plan);
    static Check ghostAudioCheck(const Elements& elements, const ExportPlan& plan);

    // The DTD of a version ("1.13" looks for FCPXMLv1_13.dtd): where an
    // editor install keeps it, else in the application's data folder "dtd/".
    static std::optional<QUrl> dtdURL(const QString& version);
    // Runs xmllint on a temporary copy of the text; passes as "skipped" when
    // the DTD or xmllint is missing or cannot be run.
    static Check dtdCheck(const QString& xml);

    // Tests point the data folder elsewhere; none restores the installed one
    // (<exe dir>/../share/kavri). Process-wide.
    static void setDataDirectoryOverride(std::optional<QString> directory);
    // How long xmllint may run before it is stopped.
    static constexpr std::chrono::seconds xmllintTimeout{60};

    // The standardized, percent-decoded file path of a file URL; none for
    // other URLs.
    static std::optional<QString> mediaKey(const QUrl& url);
};

} // namespace kavri
