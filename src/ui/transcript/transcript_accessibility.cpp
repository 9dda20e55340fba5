#include "ui/transcript/transcript_accessibility.h"

#include "review/review_state.h"
#include "ui/kit/accessibility.h"
#include "ui/transcript/transcript_view.h"
#include "ui/transcript/word_look.h"

#include <QPointer>

namespace kavri::transcript {

namespace {

// The viewport the words are painted in; its children are the shown words,
// in reading order, after any child widgets. A word's interface is made
// when a client first asks for it, never while painting.
class TranscriptWordsInterface : public QAccessibleWidget {
public:
    explicit TranscriptWordsInterface(QWidget* viewport)
        : QAccessibleWidget(viewport, QAccessible::Pane, QStringLiteral("Transcript"))
    {}

    TranscriptView* view() const { return qobject_cast<TranscriptView*>(widget()->parentWidget()); }

    int childCount() const override
    {
        auto* v = view();
        return QAccessibleWidget::childCount() + (v ? int(v->frames().count()) : 0);
    }

    QAccessibleInterface* child(int index) const override
    {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets) return QAccessibleWidget::child(index);
        auto* v = view();
        if (!v || index - widgets >= v->frames().count()) return nullptr;
        return word(v->frames().at(index - widgets).id);
    }

    int indexOfChild(const QAccessibleInterface* child) const override;

    QAccessibleInterface* childAt(int x, int y) const override
    {
        auto* v = view();
        if (!v) return nullptr;
        const auto id = v->frames().hit(v->toContent(widget()->mapFromGlobal(QPoint(x, y))));
        return id ? word(*id) : QAccessibleWidget::childAt(x, y);
    }

    QAccessibleInterface* word(const QUuid& id) const;

private:
    mutable Accessibility::ItemRegistry<QUuid> m_words;
};

class WordInterface : public Accessibility::PaintedItem {
public:
    WordInterface(TranscriptWordsInterface* parent, TranscriptView* view, const QUuid& id)
        : PaintedItem(parent), m_view(view), m_id(id)
    {}

    const QUuid& id() const { return m_id; }

    bool isValid() const override { return m_view && m_view->frames().indexOf(m_id).has_value(); }

    QString text(QAccessible::Text t) const override
    {
        const auto* w = word();
        if (!w) return {};
        if (t == QAccessible::Name) return WordLook::shownText(*w);
        if (t == QAccessible::Description) return WordLook::helpText(*w);
        return {};
    }

    QRect rect() const override
    {
        if (!m_view) return {};
        const auto r = m_view->wordRect(m_id);
        if (!r) return {};
        const QRect local = r->toAlignedRect();
        return {m_view->viewport()->mapToGlobal(local.topLeft()), local.size()};
    }

protected:
    bool isSelected() const override { return m_view->actions().review().selection().selection().contains(m_id); }
    void press() override { m_view->pressWord(m_id); }

private:
    const TranscriptWord* word() const
    {
        return m_view && isValid() ? m_view->actions().review().document().transcript().find(m_id) : nullptr;
    }

    QPointer<TranscriptView> m_view;
    QUuid m_id;
};

int TranscriptWordsInterface::indexOfChild(const QAccessibleInterface* child) const
{
    const auto* w = dynamic_cast<const WordInterface*>(child);
    if (!w) return QAccessibleWidget::indexOfChild(child);
    auto* v = view();
    const auto index = v ? v->frames().indexOf(w->id()) : std::nullopt;
    return index ? QAccessibleWidget::childCount() + int(*index) : -1;
}

QAccessibleInterface* TranscriptWordsInterface::word(const QUuid& id) const
{
    return m_words.item(id, [&] { return new WordInterface(const_cast<TranscriptWordsInterface*>(this), view(), id); });
}

QAccessibleInterface* transcriptFactory(const QString& className, QObject* object)
{
    if (!object || className != QLatin1String("QWidget")) return nullptr;
    auto* view = qobject_cast<TranscriptView*>(object->parent());
    if (!view || view->viewport() != object) return nullptr;
    return new TranscriptWordsInterface(static_cast<QWidget*>(object));
}

} // namespace

void installTranscriptAccessibility() { Accessibility::installOnce(transcriptFactory); }

} // namespace kavri::transcript
