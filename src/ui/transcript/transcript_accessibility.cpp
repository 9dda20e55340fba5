#include "ui/transcript/transcript_accessibility.h"

#include "review/review_state.h"
#include "review/timecode.h"
#include "ui/kit/accessibility.h"
#include "ui/transcript/selection_action_bar.h"
#include "ui/transcript/transcript_view.h"
#include "ui/transcript/word_look.h"

#include <QPointer>

namespace kavri::transcript {

namespace {

// The viewport the words are painted in; its children are the laid-out
// words, in reading order, after any child widgets. A client is answered
// from what is laid out (the part on screen at once, the rest as idle
// slices add it, each slice announced), so its first question does not lay
// out a long transcript. A word's interface is made when a client first
// asks for it, never while painting.
class TranscriptWordsInterface : public QAccessibleWidget {
public:
    explicit TranscriptWordsInterface(QWidget* viewport)
        : QAccessibleWidget(viewport, QAccessible::Pane, QStringLiteral("Transcript"))
    {}

    TranscriptView* view() const { return qobject_cast<TranscriptView*>(widget()->parentWidget()); }

    int childCount() const override
    {
        auto* v = view();
        return QAccessibleWidget::childCount() + (v ? int(v->laidOutFrames().count()) : 0);
    }

    QAccessibleInterface* child(int index) const override
    {
        const int widgets = QAccessibleWidget::childCount();
        if (index < widgets) return QAccessibleWidget::child(index);
        auto* v = view();
        if (!v || index - widgets >= v->laidOutFrames().count()) return nullptr;
        return word(v->laidOutFrames().at(index - widgets).id);
    }

    int indexOfChild(const QAccessibleInterface* child) const override;

    QAccessibleInterface* childAt(int x, int y) const override
    {
        auto* v = view();
        if (!v) return nullptr;
        const auto id = v->laidOutFrames().hit(v->toContent(widget()->mapFromGlobal(QPoint(x, y))));
        return id ? word(*id) : QAccessibleWidget::childAt(x, y);
    }

    QAccessibleInterface* word(const QUuid& id) const;
    bool holds(const QUuid& id) const { return m_words.holds(id); }
    void announceChanges() { m_words.announceChanges(); }
    void announceChanges(const QUuid& id) { m_words.announceChanges(id); }

private:
    mutable Accessibility::ItemRegistry<QUuid> m_words;
};

class WordInterface : public Accessibility::PaintedItem {
public:
    WordInterface(TranscriptWordsInterface* parent, TranscriptView* view, const QUuid& id)
        : PaintedItem(parent), m_view(view), m_id(id)
    {}

    const QUuid& id() const { return m_id; }

    bool isPresent() const override { return m_view && m_view->isShownWord(m_id); }

    QString text(QAccessible::Text t) const override
    {
        const auto* w = word();
        if (!w) return {};
        if (t == QAccessible::Name) return WordLook::shownText(*w);
        if (t != QAccessible::Description) return {};
        const QString help = WordLook::helpText(*w);
        // The focused word of a selection says how many words are selected
        // and the stretch they cover: a screen reader reads it with the focus.
        if (!isFocused() || !isSelected()) return help;
        const auto& selection = m_view->actions().review().selection();
        QString said = ActionBarText::count(selection.selection().size());
        if (const auto& range = selection.selectedRange())
            said += QStringLiteral(", %1 to %2").arg(Timecode::string(range->lower), Timecode::string(range->upper));
        return help.isEmpty() ? said : said + QStringLiteral(", ") + help;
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
    // A cut word is on: its description says why.
    std::optional<bool> isOn() const override
    {
        const auto* w = word();
        return w && w->cutReason.has_value();
    }
    bool isFocused() const override { return m_view->hasFocus() && m_view->focusedWordID() == m_id; }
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
    const auto index = v ? v->laidOutFrames().indexOf(w->id()) : std::nullopt;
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

// The view's interface, when a client listens.
TranscriptWordsInterface* heard(TranscriptView& view)
{
    if (!Accessibility::isHeard()) return nullptr;
    return dynamic_cast<TranscriptWordsInterface*>(QAccessible::queryAccessibleInterface(view.viewport()));
}

} // namespace

void installTranscriptAccessibility() { Accessibility::installOnce(transcriptFactory); }

void announceWordChanges(TranscriptView& view, const QList<QUuid>& ids)
{
    if (auto* words = heard(view))
        for (const QUuid& id : ids) words->announceChanges(id);
}

void announceWordFocus(TranscriptView& view, const QUuid& id)
{
    auto* words = heard(view);
    if (!words || !view.hasFocus() || !view.isShownWord(id)) return;
    const bool held = words->holds(id);
    auto* word = words->word(id);
    QAccessibleEvent focus(word, QAccessible::Focus);
    QAccessible::updateAccessibility(&focus);
    // Then its selection and what it says of it, told of the focused word: a
    // screen reader says those of the focus only. A word made for the focus
    // has been told nothing yet.
    if (held) {
        words->announceChanges(id);
    } else if (word->state().selected) {
        QAccessibleEvent added(word, QAccessible::SelectionAdd);
        QAccessible::updateAccessibility(&added);
    }
}

void announceWordsAdded(TranscriptView& view, qsizetype from, qsizetype to)
{
    auto* words = heard(view);
    if (!words) return;
    const int widgets = words->QAccessibleWidget::childCount();
    for (qsizetype i = from; i < to; ++i)
        Accessibility::announceChild(view.viewport(), widgets + int(i), QAccessible::ObjectCreated);
}

void announceWordsReplaced(TranscriptView& view)
{
    auto* words = heard(view);
    if (!words) return;
    words->announceChanges();
    Accessibility::announce(view.viewport(), QAccessible::ObjectReorder);
}

} // namespace kavri::transcript
