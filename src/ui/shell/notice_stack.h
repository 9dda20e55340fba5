#pragma once

#include "app/cloud_alerts.h"
#include "ui/kit/motion.h"
#include "ui/shell/shell_context.h"

#include <QPointer>
#include <QStringList>
#include <QWidget>

#include <optional>
#include <utility>

namespace kavri {
class InlineNotice;
}

namespace kavri::shell {

// The account-wide notices under the top bar, in a fixed order: a paused
// job, a run refused for lack of minutes, a failed profile request, a
// failed request for minutes, low minutes, an MP4 render while no review
// shows it (its project closed or deleted meanwhile), and a failed save of
// the review's edits. The first four, a finished render and the save error
// dismiss to none in the model; low minutes stays while its condition holds,
// a running render until it ends or is cancelled. Without a
// notice the column takes no room.
class NoticeStack : public QWidget {
    Q_OBJECT
public:
    explicit NoticeStack(ShellContext context, QWidget* parent = nullptr);

    // One entry per notice, absent while the notice is: the alerts' ids,
    // the error texts, "low_minutes", the render's "render_working",
    // "render_done:<file>" or "render_failed:<message>", the save error's text.
    QList<std::optional<QString>> noticeIdentities() const;
    bool hasAny() const;
    QList<InlineNotice*> notices() const { return m_notices; }

private:
    void refresh();
    void showRenderProgress();
    // The top padding follows the notices coming and going.
    void followReveals();
    // Tab reaches the notices in their order, between what comes before the
    // column and the screen under it.
    void keepTabOrder();

    ShellContext m_context;
    QList<std::optional<QString>> m_shown;
    std::pair<std::optional<app::PauseAlert>, std::optional<app::MinutesAlert>> m_shownAlerts;
    QList<InlineNotice*> m_notices;
    QPointer<InlineNotice> m_renderNotice;
    // The notice shown in each place, on its way in or in place.
    QList<QPointer<Motion::Reveal>> m_slots;
    bool m_built = false;
};

} // namespace kavri::shell
