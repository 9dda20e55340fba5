#include "model/plan_document.h"

#include <QHashFunctions>
#include <QSet>

#include <algorithm>
#include <iterator>
#include <map>

namespace kavri {

namespace {

const QString kDash = QStringLiteral(" \u2014 ");

QString num(qint64 n) { return QString::number(n); }

struct ClipSlot {
    QString clip;
    qint64 start = 0;
    qint64 count = 0;
    bool repeated = false; // a later listing of a clip already laid out
};

} // namespace

std::vector<PlanSections::Resolved> PlanSections::resolve(const C1Plan& plan, const QHash<QString, qint64>& counts,
                                                          QStringList& notes)
{
    const QString prefix = QStringLiteral("c1_plan: ");
    if (plan.schemaVersion != supportedSchemaVersion) {
        notes << prefix + QStringLiteral("schema ") + num(plan.schemaVersion) + QStringLiteral(" is not ")
                     + num(supportedSchemaVersion) + kDash + QStringLiteral("no sections");
        return {};
    }
    if (plan.planFallback.value_or(false)) {
        notes << prefix + QStringLiteral("the plan was refused") + kDash + QStringLiteral("no sections");
        return {};
    }

    // Lay the clips end to end. A clip listed twice keeps the positions of
    // every listing, so the clips after it stay where the plan counted them,
    // but only its first listing maps to its words: the same words are never
    // handed out twice.
    std::vector<ClipSlot> layout;
    layout.reserve(plan.clipOrder.size());
    QSet<QString> seen;
    qint64 total = 0;
    for (const QString& id : plan.clipOrder) {
        const auto it = counts.constFind(id);
        if (it == counts.constEnd()) {
            notes << prefix + QStringLiteral("clip ") + id + QStringLiteral(" is not in this build") + kDash
                         + QStringLiteral("no sections");
            return {};
        }
        const bool repeated = seen.contains(id);
        seen.insert(id);
        layout.push_back({id, total, it.value(), repeated});
        total += it.value();
    }

    std::vector<Resolved> out;
    if (plan.sections.empty()) return out;

    // The first listings in word order (their starts only grow), so a
    // section finds its clips by a search rather than a walk over all.
    std::vector<ClipSlot> firsts;
    firsts.reserve(layout.size());
    for (const ClipSlot& slot : layout)
        if (!slot.repeated) firsts.push_back(slot);

    // The sections taken so far never overlap each other: start → end.
    std::map<qint64, qint64> taken;
    for (std::size_t i = 0; i < plan.sections.size(); ++i) {
        const C1Plan::Section& section = plan.sections[i];
        const qint64 start = section.start, end = section.end;
        auto drop = [&](const QString& reason) {
            notes << prefix + QStringLiteral("section ") + num(qint64(i)) + QStringLiteral(" (") + section.name
                         + QStringLiteral(") dropped") + kDash + reason;
        };

        if (start >= end) {
            drop(QStringLiteral("it is empty"));
            continue;
        }
        if (start < 0 || end > total) {
            drop(QLatin1Char('[') + num(start) + QStringLiteral(", ") + num(end) + QStringLiteral(") is outside the ")
                 + num(total) + QStringLiteral(" words this build has"));
            continue;
        }
        // Only the taken section starting last at or before `start` and the
        // first one starting after it can overlap.
        const auto after = taken.upper_bound(start);
        const bool overlaps = (after != taken.end() && after->first < end)
                              || (after != taken.begin() && std::prev(after)->second > start);
        if (overlaps) {
            drop(QStringLiteral("it overlaps a section already taken"));
            continue;
        }

        std::vector<Resolved::Span> spans;
        const auto first = std::partition_point(firsts.begin(), firsts.end(),
                                                [&](const ClipSlot& slot) { return slot.start + slot.count <= start; });
        for (auto it = first; it != firsts.end() && it->start < end; ++it) {
            const ClipSlot& slot = *it;
            const qint64 s = slot.start;
            const qint64 lower = std::max(start, std::min(s, end));
            const qint64 upper = std::max(start, std::min(s + slot.count, end));
            if (lower < upper) spans.push_back({slot.clip, {lower - s, upper - s}});
        }
        if (spans.empty()) {
            drop(QStringLiteral("it covers no clip's words"));
            continue;
        }
        taken.emplace(start, end);
        out.push_back({section.name, section.about, qint64(i), std::move(spans)});
    }
    return out;
}

size_t qHash(const PlanSections::Resolved::Span& span, size_t seed) noexcept
{
    return qHashMulti(seed, span.clip, span.words.start, span.words.end);
}

} // namespace kavri
