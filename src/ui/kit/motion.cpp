/*
 * Holds the timing and mixing behind the interface's movement, under one switch that turns it all
 * off. Ease moves a level between 0 and 1 and calls a step function for each change; with motion
 * off it jumps to the end and calls the step once. Reveal uses an Ease to slide and fade a content
 * widget in from its top edge, reporting a growing height to the layout around it, and deletes
 * itself once it has left.
 */
#include "ui/kit/motion.h"

#include "ui/kit/focus_hand_over.h"

#include <QEvent>
#include <QGraphicsOpacityEffect>
#include <QSignalBlocker>
#include <QWidget>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <numbers>

namespace kavri::Motion {

namespace {
// Relaxed order is enough, as the flag guards no other data. A change counts from the next run();
// an animation under way plays on.
std::atomic<bool> g_enabled{true};

// Rounded up, so the full level gives the whole height exactly.
int revealedPart(double level, int height) { return level >= 1 ? height : int(std::ceil(level * height)); }
} // namespace

bool enabled() { return g_enabled.load(std::memory_order_relaxed); }

void setEnabled(bool on) { g_enabled.store(on, std::memory_order_relaxed); }

// False means nothing was started: no value and no finished() will come, and the caller has to go
// to the end state itself.
bool run(QVariantAnimation& animation, int milliseconds, const QEasingCurve& curve)
{
    animation.stop();
    if (!enabled()) return false;
    animation.setEasingCurve(curve);
    animation.setDuration(milliseconds);
    animation.start();
    return true;
}

// The time until the decay factor exp(-damping * omega * t) is down to a thousandth. A response of
// 0.5 s with damping 1 gives omega 12.57 and 6.908 / 12.57 s, which is 550 ms. Response and
// damping must be above zero, since both are divided by.
int settleMs(Spring spring)
{
    const double omega = 2 * std::numbers::pi / spring.response;
    return int(std::ceil(1000 * std::log(1000.0) / (std::min(spring.damping, 1.0) * omega)));
}

double springAt(Spring spring, double seconds)
{
    const double omega = 2 * std::numbers::pi / spring.response;
    const double zeta = spring.damping;
    const double decay = std::exp(-zeta * omega * seconds);
    // At damping 1 the frequency wd below would be zero and be divided by, hence a form of its
    // own.
    if (zeta >= 1) return 1 - decay * (1 + omega * seconds);
    const double wd = omega * std::sqrt(1 - zeta * zeta);
    // Starts at 0 and tends to 1; with damping below 1 it passes 1 on the way and swings back.
    return 1 - decay * (std::cos(wd * seconds) + zeta * omega / wd * std::sin(wd * seconds));
}

QColor mix(const QColor& a, const QColor& b, double t)
{
    const double aa = a.alphaF(), ba = b.alphaF();
    const double alpha = aa + (ba - aa) * t;
    if (alpha <= 0) return QColor(0, 0, 0, 0);
    // Channels are mixed weighted by alpha, then divided by the mixed alpha. Halfway from
    // transparent black to opaque white this gives (0 + 1 * 0.5) / 0.5 = 1, white at half opacity,
    // where a plain mix would give grey.
    auto channel = [&](double ca, double cb) { return (ca * aa + (cb * ba - ca * aa) * t) / alpha; };
    return QColor::fromRgbF(float(channel(a.redF(), b.redF())), float(channel(a.greenF(), b.greenF())),
                            float(channel(a.blueF(), b.blueF())), float(alpha));
}

Ease::Ease(QWidget* owner, const QString& name, int milliseconds, std::function<void()> step)
    : QVariantAnimation(owner), m_step(step ? std::move(step) : [owner] { owner->update(); }), m_ms(milliseconds)
{
    setObjectName(name);
    connect(this, &QVariantAnimation::valueChanged, this, [this](const QVariant& v) {
        m_level = v.toDouble();
        m_step();
    });
}

void Ease::setOn(bool on)
{
    if (m_on == on) return;
    m_on = on;
    {
        // Setting the ends of a stopped animation reports its value at the
        // old time: not a step of this ease.
        const QSignalBlocker quiet(this);
        // Starts from the level reached, so turning round in mid-way does not jump; the way back
        // still takes the full duration.
        setStartValue(m_level);
        setEndValue(on ? 1.0 : 0.0);
    }
    if (run(*this, m_ms, QEasingCurve::OutCubic)) return;
    m_level = on ? 1.0 : 0.0;
    m_step();
}

void Ease::restart(double from, bool on)
{
    stop();
    m_level = from;
    // Set to the opposite so that setOn() sees a change and does not return early.
    m_on = !on;
    setOn(on);
}

Reveal::Reveal(QWidget* content, QWidget* parent)
    : QWidget(parent), m_content(nullptr), m_ease(new Ease(this, QStringLiteral("reveal"), kFadeMs, [this] {
          place();
          updateGeometry();
          if (m_step) m_step();
      }))
{
    connect(m_ease, &QAbstractAnimation::finished, this, [this] {
        // finished() comes after an entrance too, and only a departure may delete the widget.
        if (m_leaving) deleteLater();
    });
    setContent(content);
}

// `content` must not be null. The reveal becomes its parent, and the content it replaces is
// deleted.
void Reveal::setContent(QWidget* content)
{
    if (m_content) {
        // A focus in the content made again is dropped, not passed on to
        // the next control in the tab chain (another notice's Cancel).
        const FocusHandOver handOver({m_content});
        m_content->hide();
        m_content->deleteLater();
    }
    m_content = content;
    setSizePolicy(content->sizePolicy());
    content->setParent(this);
    content->installEventFilter(this);
    // Changing the parent hides a widget, so it has to be shown again.
    content->show();
    place();
    updateGeometry();
}

void Reveal::enter()
{
    m_leaving = false;
    m_ease->setOn(true);
}

void Reveal::leave()
{
    // Going, it hands a focus in it to nothing rather than to the next
    // control in the tab chain.
    const FocusHandOver handOver({this});
    m_leaving = true;
    m_ease->setOn(false);
    // Nothing runs when motion is off or the reveal was never entered; finished() will not come
    // then, so it goes right here.
    if (m_ease->state() != QAbstractAnimation::Running) {
        hide();
        deleteLater();
    }
}

int Reveal::contentHeight(int width) const
{
    // A negative answer means the content has no height of its own for this width, and its size
    // hint is used.
    const int forWidth = m_content->hasHeightForWidth() ? m_content->heightForWidth(width) : -1;
    return forWidth >= 0 ? forWidth : m_content->sizeHint().height();
}

void Reveal::setSpaceBelow(int space, std::optional<double> open)
{
    const int before = spaceBelow();
    m_space = space;
    m_spaceOpen = open;
    if (spaceBelow() != before) updateGeometry();
}

// Without a given openness the space opens along with the content.
int Reveal::spaceBelow() const { return revealedPart(m_spaceOpen.value_or(level()), m_space); }

// At level 0.5, a content part of 100 with a space of 10 makes 50 + 5 = 55.
int Reveal::room(int contentPart) const { return revealedPart(level(), contentPart) + spaceBelow(); }

QSize Reveal::sizeHint() const
{
    const QSize hint = m_content->sizeHint();
    return {hint.width(), room(hint.height())};
}

QSize Reveal::minimumSizeHint() const
{
    const QSize hint = m_content->minimumSizeHint();
    return {hint.width(), room(hint.height())};
}

bool Reveal::hasHeightForWidth() const { return true; }

int Reveal::heightForWidth(int width) const { return room(contentHeight(width)); }

void Reveal::resizeEvent(QResizeEvent*) { place(); }

bool Reveal::eventFilter(QObject* watched, QEvent* event)
{
    // The content sits in no layout, so its changes of size would otherwise go unnoticed. The test
    // also passes over replaced content still waiting to be deleted.
    if (watched == m_content && event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        place();
    }
    return QWidget::eventFilter(watched, event);
}

void Reveal::place()
{
    const double t = level();
    const int height = contentHeight(width());
    // Moved up by what is still hidden: it comes in from the top edge, its
    // bottom where its part of the room ends.
    m_content->setGeometry(0, revealedPart(t, height) - height, width(), height);
    if (t >= 1) {
        // At rest it draws as it would without the reveal.
        if (m_content->graphicsEffect()) m_content->setGraphicsEffect(nullptr);
        return;
    }
    auto* fade = qobject_cast<QGraphicsOpacityEffect*>(m_content->graphicsEffect());
    if (!fade) {
        fade = new QGraphicsOpacityEffect;
        // The content takes ownership of the effect, and setting null above deletes it.
        m_content->setGraphicsEffect(fade);
    }
    fade->setOpacity(t);
}

} // namespace kavri::Motion
